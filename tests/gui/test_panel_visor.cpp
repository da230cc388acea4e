// The reports page as the operator uses it: kind, day, load, and the lines shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "formato.hpp"
#include "i18n.hpp"
#include "gui_util.hpp"
#include "temporal.hpp"
#include "ui/panel_visor.hpp"

using vx::ui::PanelVisor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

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

// Saving: the report shown, whole or not at all.

std::string leer_archivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entradas(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Visor, GuardarElReporteMostrado) {
  EXPECT_FALSE(panel->btn_guardar.get_sensitive()) << "no report shown yet";
  panel->entry_fecha.set_text("20261213");
  clic(panel->btn_cargar);
  EXPECT_FALSE(panel->btn_guardar.get_sensitive()) << "asked for, not shown";
  panel->mostrar_reporte({"08:00  /música/a.mp3", "08:04  /b.mp3"});
  EXPECT_TRUE(panel->btn_guardar.get_sensitive());
  panel->entry_fecha.set_text("20991231");  // typed after: the name is the shown report's
  EXPECT_EQ(panel->nombre_sugerido(), "reporte-emitidos-20261213.txt");

  Temporal dir;
  const fs::path p = dir.ruta() / "r.txt";
  ASSERT_TRUE(panel->guardar_en(p));
  EXPECT_EQ(leer_archivo(p), "08:00  /música/a.mp3\n08:04  /b.mp3\n");
  EXPECT_EQ(std::string(panel->lbl_info.get_text()), vx::i18n::con(vx::i18n::tr("visor.guardado"), p.string()));
  // Over a file of the operator's: replaced, its permissions kept, nothing else left.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  panel->mostrar_reporte({"otra"});
  ASSERT_TRUE(panel->guardar_en(p));
  EXPECT_EQ(leer_archivo(p), "otra\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_THAT(entradas(dir.ruta()), ElementsAre("r.txt"));
}

TEST_F(Visor, UnGuardadoQueFallaDiceQuePasaYNoDejaNada) {
  panel->mostrar_reporte({"una"});
  Temporal dir;
  const fs::path ocupado = dir.ruta() / "carpeta";
  fs::create_directory(ocupado);
  const struct {
    fs::path ruta;
    const char* error;
  } casos[] = {{dir.ruta() / "no-existe" / "r.txt", "No such file or directory"}, {ocupado, "Is a directory"}};
  for (const auto& c : casos) {
    EXPECT_FALSE(panel->guardar_en(c.ruta)) << c.ruta;
    EXPECT_EQ(std::string(panel->lbl_info.get_text()), vx::i18n::con(vx::i18n::tr("visor.no_guardado"), c.error)) << c.ruta;
  }
  EXPECT_THAT(entradas(dir.ruta()), ElementsAre("carpeta")) << "no half file, no temporary left";
  EXPECT_TRUE(fs::is_empty(ocupado));
}

TEST_F(Visor, ElNombreOfrecidoSoloLlevaLoSeguro) {
  const struct {
    const char* tipo;
    const char* fecha;
    const char* nombre;
  } casos[] = {{"emitidos", "2024-05-01", "reporte-emitidos-2024-05-01.txt"},
               {"playlist", "../../etc/x", "reporte-playlist-etcx.txt"},
               {"comerciales", "", "reporte-comerciales.txt"},
               {"eventos", "2024/05/01 ñ", "reporte-eventos-20240501.txt"}};
  for (const auto& c : casos) {
    panel->entry_fecha.set_text(c.fecha);
    panel->combo_tipo.set_active_id(c.tipo);
    clic(panel->btn_cargar);
    panel->mostrar_reporte({"x"});
    EXPECT_EQ(panel->nombre_sugerido(), c.nombre) << c.fecha;
  }
}

TEST_F(Visor, ElDialogoOfreceElNombreYGuardaLoElegido) {
  Gtk::Window ventana;
  ventana.set_child(panel->contenedor);
  ventana.present();
  iterar();
  panel->entry_fecha.set_text("20261213");
  clic(panel->btn_cargar);
  panel->mostrar_reporte({"a", "b"});
  Temporal dir;
  panel->carpeta_guardar = dir.ruta();
  clic(panel->btn_guardar);
  ASSERT_TRUE(panel->dialogo_guardar);
  EXPECT_TRUE(panel->dialogo_guardar->get_modal());
  EXPECT_EQ(panel->dialogo_guardar->get_transient_for(), &ventana);
  EXPECT_EQ(panel->dialogo_guardar->get_current_name(), "reporte-emitidos-20261213.txt");
  EXPECT_EQ(panel->dialogo_guardar->get_title(), vx::i18n::tr("visor.guardar_titulo"));
  const auto primero = panel->dialogo_guardar;
  clic(panel->btn_guardar);
  EXPECT_EQ(panel->dialogo_guardar, primero) << "a second press while it is open opens no second dialog";

  const fs::path elegido = dir.ruta() / "reporte-emitidos-20261213.txt";
  ASSERT_TRUE(iterar_hasta([&] {
    auto f = panel->dialogo_guardar->get_file();
    return f && f->get_path() == elegido.string();
  })) << "the dialog opens in the folder last saved to, with the name offered";
  g_signal_emit_by_name(panel->dialogo_guardar->gobj(), "response", GTK_RESPONSE_ACCEPT);
  iterar();
  EXPECT_FALSE(panel->dialogo_guardar) << "closed once answered";
  EXPECT_EQ(leer_archivo(elegido), "a\nb\n");
  EXPECT_EQ(panel->carpeta_guardar, dir.ruta());
  ventana.unset_child();
  ventana.hide();
  iterar();
}

TEST_F(Visor, NombresParaLectoresDePantalla) { EXPECT_EQ(fallo_nombre(panel->texto, "Reporte"), ""); }

}  // namespace
