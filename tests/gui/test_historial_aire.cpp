// The air's history as the operator meets it: a minute gathered by the monitor and handed on with
// its day, and a day's window: what a screen reader hears of the graph, the table, the minute
// under the pointer, zoom, and saving the day or the graph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "temporal.hpp"
#include "ui/historial_aire.hpp"
#include "ui/monitor_aire.hpp"
#include "ui/puesto.hpp"

namespace {

using namespace vx::monitor;
using vx::historial::Minuto;
using vx::i18n::con;
using vx::i18n::tr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

EstadoStream arriba() {
  EstadoStream e;
  e.fase = Fase::arriba;
  return e;
}

// The monitor gathers a minute from its figures, levels and alarms, and hands it on when the wall
// clock's minute turns, with the day it belongs to; nothing while no stream is set.
TEST(HistorialAire, ElMonitorEntregaCadaMinutoConSuDia) {
  vx::ui::PanelMonitor p;
  auto reloj = Glib::DateTime::create_local(2026, 12, 14, 23, 59, 10);
  int lecturas = 0;
  p.ahora_local = [&] {
    ++lecturas;
    return reloj;
  };
  std::vector<std::pair<std::string, Minuto>> minutos;
  p.al_minuto = [&](const std::string& f, const Minuto& m) { minutos.emplace_back(f, m); };
  vx::estado::ConfigCliente c;
  c.stream_url = "http://127.0.0.1:9/radio.ogg";
  c.silencio_db = -40;
  p.configurar(c);
  auto& f = p.flujo();
  f.fijar_url("");  // the panel has a stream; its reports are ours
  f.al_estado(arriba());
  ASSERT_TRUE(iterar_hasta([&] { return lecturas > 0; }));  // the minute under way is known
  f.al_sonoridad({-14, -16, -16, 2, {-3.0, -2.5}, 0.7});
  f.al_sonoridad({-12, -18, -17, 2, {-1.0, -4.0}, 0.4});
  f.al_nivel({{-50.0, -60.0}, {-45.0, -50.0}});  // 100 ms of silence
  reloj = Glib::DateTime::create_local(2026, 12, 15, 0, 0, 1);
  ASSERT_TRUE(iterar_hasta([&] { return !minutos.empty(); }, 2s));
  EXPECT_EQ(minutos[0].first, "2026-12-14") << "the day the minute began in";
  const Minuto& m = minutos[0].second;
  EXPECT_EQ(m.hora, 23);
  EXPECT_EQ(m.minuto, 59);
  EXPECT_DOUBLE_EQ(m.corto_media, -17);
  EXPECT_DOUBLE_EQ(m.corto_min, -18);
  EXPECT_DOUBLE_EQ(m.momentanea_max, -12);
  EXPECT_DOUBLE_EQ(m.pico_real_max, -1);
  EXPECT_DOUBLE_EQ(m.correlacion_min, 0.4);
  EXPECT_DOUBLE_EQ(m.silencio_s, 0.1);
  // A quiet minute with the monitor off writes nothing.
  vx::estado::ConfigCliente apagado;
  p.configurar(apagado);
  f.al_sonoridad({-14, -16, -16, 2, {-3.0, -2.5}, 0.7});
  reloj = Glib::DateTime::create_local(2026, 12, 15, 0, 1, 1);
  const int antes = lecturas;
  ASSERT_TRUE(iterar_hasta([&] { return lecturas > antes; })) << "the turn of the minute seen";
  EXPECT_EQ(minutos.size(), 1u);
}

class VentanaHistorial : public ::testing::Test {
 protected:
  void SetUp() override {
    // 03:10 to 03:20 at -16 LUFS, silence from 03:12 to 03:15, inverted phase from 03:15 to the
    // data's end; an older day; the half line of a crash.
    std::vector<Minuto> minutos;
    for (int m = 10; m <= 20; ++m) {
      Minuto x;
      x.hora = 3;
      x.minuto = m;
      x.corto_media = -16;
      x.corto_min = -18;
      x.corto_max = -15;
      x.momentanea_max = -13;
      x.pico_real_max = -0.8;
      x.correlacion_min = m >= 15 ? -0.9 : 0.6;
      x.silencio_s = m >= 12 && m < 15 ? 60 : 0;
      if (m == 12) x.alarmas = {"+silencio"};
      if (m == 15) x.alarmas = {"-silencio", "+fase"};
      minutos.push_back(x);
    }
    for (const auto& x : minutos)
      ASSERT_EQ(vx::historial::anexar(vx::historial::archivo_dia(carpeta, "2026-12-14"), x), std::nullopt);
    std::ofstream(vx::historial::archivo_dia(carpeta, "2026-12-14"), std::ios::app) << "03:21,-16";
    ASSERT_EQ(vx::historial::anexar(vx::historial::archivo_dia(carpeta, "2026-12-13"), minutos[0]), std::nullopt);
    v = std::make_unique<vx::ui::VentanaHistorial>(nullptr, "Radio Norte", carpeta, -16);
    v->set_default_size(1000 + 52, 400);
    v->present();
    ASSERT_TRUE(esperar_pintado(*v));
  }
  Temporal dir;
  std::filesystem::path carpeta = dir.ruta() / "aire" / "Radio%20Norte";
  std::unique_ptr<vx::ui::VentanaHistorial> v;
};

TEST_F(VentanaHistorial, LaDescripcionDiceLaSonoridadYLasAlarmasDelDia) {
  EXPECT_THAT(v->dias(), ElementsAre("2026-12-14", "2026-12-13")) << "newest first";
  EXPECT_EQ(v->dia().minutos.size(), 11u);
  EXPECT_EQ(v->dia().descartadas, 1u) << "the half line";
  const std::string d = v->descripcion();
  EXPECT_THAT(d, HasSubstr(con(tr("historial.integrada"), "−16,0")));
  EXPECT_THAT(d, HasSubstr(std::string(tr("alarma.silencio_titulo")) + " " + con(tr("historial.desde"), "03:12") + " " +
                           con(tr("historial.hasta"), "03:15")));
  EXPECT_THAT(d, HasSubstr(std::string(tr("alarma.fase_titulo")) + " " + con(tr("historial.desde"), "03:15") + " " +
                           con(tr("historial.hasta"), "03:20")))
      << "one still up when the data ends lasts to its last minute";
  EXPECT_EQ(v->lbl_resumen.get_text().raw(), d);
  EXPECT_TRUE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(v->grafico.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));

  v->selector_dia.set_selected(1);
  EXPECT_EQ(v->dia().minutos.size(), 1u);
  EXPECT_THAT(v->descripcion(), HasSubstr(tr("historial.sin_alarmas")));
}

TEST_F(VentanaHistorial, TablaMinutoSenaladoYZoom) {
  EXPECT_FALSE(v->desplazable_tabla.get_visible());
  v->btn_tabla.set_active(true);
  EXPECT_TRUE(v->desplazable_tabla.get_visible());
  EXPECT_FALSE(v->grafico.get_visible());
  EXPECT_EQ(v->tabla.filas(), 11u);
  v->btn_tabla.set_active(false);
  ASSERT_TRUE(esperar_pintado(*v));

  // The whole day across the graph: the minute under x.
  const int ancho = v->grafico.get_width();
  ASSERT_GT(ancho, 100);
  const auto x_de = [&](int minuto, int desde, int n) { return 44 + (minuto - desde + 0.5) * (ancho - 52.0) / n; };
  EXPECT_THAT(v->texto_en(x_de(3 * 60 + 13, 0, 1440)), HasSubstr(con(tr("historial.silencio_s"), vx::i18n::numero(60, 1))));
  EXPECT_THAT(v->texto_en(x_de(3 * 60 + 13, 0, 1440)), ::testing::StartsWith("03:13 · "));
  EXPECT_EQ(v->texto_en(x_de(9 * 60, 0, 1440)), con(tr("historial.sin_datos_minuto"), "09:00"));
  // + zooms to the hour under the pointer; − back to the day.
  v->texto_en(x_de(3 * 60 + 13, 0, 1440));  // the pointer there
  EXPECT_TRUE(activar_atajo(*v, "plus"));
  EXPECT_EQ(v->hora_ampliada(), 3);
  EXPECT_THAT(v->texto_en(x_de(3 * 60 + 15, 180, 60)), ::testing::StartsWith("03:15 · "));
  EXPECT_TRUE(activar_atajo(*v, "minus"));
  EXPECT_EQ(v->hora_ampliada(), std::nullopt);
}

TEST_F(VentanaHistorial, GuardarElDiaOElGrafico) {
  const auto csv = dir.ruta() / "norte.csv";
  ASSERT_EQ(v->guardar_en(csv), std::nullopt);
  std::ifstream f(csv);
  const std::string texto((std::istreambuf_iterator<char>(f)), {});
  EXPECT_TRUE(texto.starts_with(vx::historial::kCabecera));
  EXPECT_TRUE(texto.ends_with("\n"));
  EXPECT_THAT(texto, ::testing::Not(HasSubstr("03:21,"))) << "the half line is not copied";
  const auto png = dir.ruta() / "norte.png";
  ASSERT_EQ(v->guardar_en(png), std::nullopt);
  std::ifstream g(png, std::ios::binary);
  std::string cabeza(8, '\0');
  g.read(cabeza.data(), 8);
  EXPECT_EQ(cabeza, "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(v->guardar_en(dir.ruta() / "no-existe" / "x.csv").has_value());
  EXPECT_THAT(v->lbl_resumen.get_text().raw(), HasSubstr(con(tr("historial.no_guardado"), "")));
}

// Each station writes its minutes under the user's data folder, by its name; days older than
// `aire_dias` go when it starts.
TEST(HistorialAire, CadaEstacionEscribeSuCarpetaYOlvidaLosDiasViejos) {
  Temporal dir;
  EntornoTemporal datos("XDG_DATA_HOME", (dir.ruta() / "datos").string());
  const auto carpeta = dir.ruta() / "datos" / "vx-client" / "aire" / "Radio%2FNorte";
  const std::string hoy = Glib::DateTime::create_now_local().format("%Y-%m-%d");
  Minuto m;
  m.hora = 1;
  m.corto_media = -16;
  for (const std::string& d : {std::string("2020-01-01"), hoy})
    ASSERT_EQ(vx::historial::anexar(vx::historial::archivo_dia(carpeta, d), m), std::nullopt);
  vx::estado::ConfigCliente c;
  c.aire_dias = 30;
  vx::ui::Puesto puesto("Radio/Norte", c, nullptr);
  EXPECT_EQ(puesto.carpeta_historial(), carpeta) << "a name with a slash stays one folder";
  EXPECT_THAT(vx::historial::dias(carpeta), ElementsAre(hoy));
  m.minuto = 1;
  puesto.monitor->al_minuto(hoy, m);
  EXPECT_EQ(vx::historial::leer_dia(vx::historial::archivo_dia(carpeta, hoy)).minutos.size(), 2u);
}

TEST(HistorialAire, SinHistorialLoDice) {
  Temporal dir;
  vx::ui::VentanaHistorial v(nullptr, "Radio Sur", dir.ruta() / "nada", -16);
  EXPECT_EQ(v.descripcion(), tr("historial.sin_dias"));
  EXPECT_FALSE(v.btn_guardar.get_sensitive());
  EXPECT_TRUE(v.guardar_en(dir.ruta() / "x.csv").has_value());
}

}  // namespace
