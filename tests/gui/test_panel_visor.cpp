// The reports page as the operator uses it: kind, day, load, and the lines shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formato.hpp"
#include "gui_util.hpp"
#include "ui/panel_visor.hpp"

using vx::ui::PanelVisor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Visor : public ::testing::Test {
 protected:
  void SetUp() override { panel = PanelVisor::nuevo(slot.salida); }
  std::string texto() { return panel->buffer->get_text(); }

  RanuraDePrueba slot;
  std::shared_ptr<PanelVisor> panel;
};

TEST_F(Visor, EstadoInicial) {
  EXPECT_EQ(panel->combo_tipo.get_active_id(), "emitidos");
  EXPECT_EQ(panel->combo_tipo.get_active_text(), "Audios emitidos");
  const std::string hoy = vx::formato::fecha_de_hoy();
  EXPECT_EQ(std::string(panel->entry_fecha.get_text()), hoy);
  ASSERT_EQ(hoy.size(), 8u);
  for (char c : hoy) EXPECT_TRUE(c >= '0' && c <= '9') << hoy;
  EXPECT_EQ(panel->lbl_info.get_text(), "");
  EXPECT_FALSE(panel->texto.get_editable());
  EXPECT_TRUE(panel->texto.get_monospace());
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "building the page asks for nothing";
}

TEST_F(Visor, PedirConElTipoYLaFechaTalCual) {
  panel->entry_fecha.set_text("2024-05-01");
  panel->combo_tipo.set_active_id("comerciales");
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerReportes","tipo_r":"comerciales","fecha":"2024-05-01"})"));
  EXPECT_EQ(panel->lbl_info.get_text(), "Cargando…");
  panel->entry_fecha.set_text("20240502");
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "a new date asks for nothing by itself";
  clic(panel->btn_cargar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerReportes","tipo_r":"comerciales","fecha":"20240502"})"));
  panel->combo_tipo.unset_active();
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerReportes","tipo_r":"","fecha":"20240502"})"));
}

TEST_F(Visor, SinEnlaceMuestraCargandoYNoEnvia) {
  slot.vaciar();
  clic(panel->btn_cargar);
  EXPECT_EQ(panel->lbl_info.get_text(), "Cargando…");
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

TEST_F(Visor, MostrarLineas) {
  const struct {
    std::vector<std::string> lineas;
    const char* texto;
    const char* info;
  } casos[] = {
      {{"08:00  /a.mp3", "08:04  /b.mp3", ""}, "08:00  /a.mp3\n08:04  /b.mp3\n", "3 líneas"},
      {{"una"}, "una", "1 líneas"},
      {{}, "", "0 líneas"},
  };
  for (const auto& c : casos) {
    panel->lbl_info.set_text("Cargando…");
    panel->mostrar_reporte(c.lineas);
    EXPECT_EQ(texto(), c.texto);
    EXPECT_EQ(panel->lbl_info.get_text(), c.info);
  }
}

TEST_F(Visor, NombresParaLectoresDePantalla) {
  EXPECT_EQ(fallo_nombre(panel->texto, "Reporte"), "");
}

}  // namespace
