// The monitor area as the operator reads it: the state line for each state of the stream, the
// title, the meters and their held peaks, the alarms from the player's status, and a listening
// toggle with no sound output. The stream's own reports are fed by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "temporal.hpp"
#include "ui/monitor_aire.hpp"

namespace {

using namespace vx::monitor;
using vx::i18n::con;
using vx::i18n::tr;
using vx::ui::PanelMonitor;
using namespace std::chrono_literals;

EstadoStream en(Fase f) {
  EstadoStream e;
  e.fase = f;
  return e;
}

MonitorStream::Nivel nivel(std::vector<double> rms, std::vector<double> pico) { return {std::move(rms), std::move(pico)}; }

TEST(PanelMonitor, LaLineaDeEstadoDiceLoQuePasaConElStream) {
  PanelMonitor p;
  auto& f = p.flujo();
  EXPECT_EQ(p.lbl_estado.get_text().raw(), tr("monitor.apagado"));
  EXPECT_FALSE(p.btn_escuchar.get_sensitive()) << "nothing to listen to";

  EstadoStream arriba = en(Fase::arriba);
  arriba.codec = "Vorbis";
  arriba.kbps = 112;
  arriba.titulo = "Horizonte viaje 1";
  EstadoStream caido = en(Fase::caido);
  caido.causa = Causa::falta_decodificador;
  caido.detalle = "audio/x-sid";
  caido.reintento = Reloj::now() + 4s;
  EstadoStream invalida = en(Fase::caido);
  invalida.causa = Causa::url_no_valida;
  const struct {
    EstadoStream e;
    std::string linea;
    std::string titulo;  // empty: hidden
  } casos[] = {
      {en(Fase::conectando), tr("monitor.conectando"), ""},
      {arriba, std::string(tr("monitor.en_el_aire")) + " · Vorbis 112 kbit/s",
       con(tr("monitor.en_el_stream"), "Horizonte viaje 1")},
      {en(Fase::arriba), tr("monitor.en_el_aire"), ""},
      {caido,
       con(tr("monitor.caido"), con(tr("monitor.falta_decodificador"), "audio/x-sid")) + " · " +
           con(tr("monitor.reintento"), "4"),
       ""},
      {invalida, con(tr("monitor.caido"), tr("monitor.url_no_valida")), ""},
      {en(Fase::apagado), tr("monitor.apagado"), ""},
  };
  for (const auto& c : casos) {
    f.al_estado(c.e);
    EXPECT_EQ(p.lbl_estado.get_text().raw(), c.linea);
    EXPECT_EQ(p.lbl_titulo.get_visible(), !c.titulo.empty()) << c.linea;
    if (!c.titulo.empty()) {
      EXPECT_EQ(p.lbl_titulo.get_text().raw(), c.titulo);
    }
  }
  // The countdown counts down.
  caido.reintento = Reloj::now() + 2200ms;
  f.al_estado(caido);
  EXPECT_THAT(p.lbl_estado.get_text().raw(), ::testing::EndsWith(con(tr("monitor.reintento"), "3")));
  EXPECT_TRUE(iterar_hasta([&] { return p.lbl_estado.get_text().raw().ends_with(con(tr("monitor.reintento"), "1")); }, 3s));
}

TEST(PanelMonitor, MedidoresEnDbfsConElPicoRetenidoUnSegundo) {
  PanelMonitor p;
  auto& f = p.flujo();
  f.al_estado(en(Fase::arriba));
  f.al_nivel(nivel({-20, -30}, {-6, -12.4}));
  EXPECT_EQ(p.nivel_mostrado(0), -6);
  EXPECT_EQ(p.nivel_mostrado(1), -12);
  EXPECT_DOUBLE_EQ(p.nivel_izq.get_value(), 54);  // drawn on 0..60
  // A lower peak within the second keeps the held one; a higher one replaces it at once.
  f.al_nivel(nivel({-40, -40}, {-30, -3}));
  EXPECT_EQ(p.nivel_mostrado(0), -6);
  EXPECT_EQ(p.nivel_mostrado(1), -3);
  std::this_thread::sleep_for(1100ms);
  f.al_nivel(nivel({-40, -40}, {-30, -30}));
  EXPECT_EQ(p.nivel_mostrado(0), -30);
  EXPECT_EQ(p.nivel_mostrado(1), -30);
  // Below the floor, and silence itself (-700 dB from the level element), show the floor.
  f.al_nivel(nivel({-700, -700}, {-700, -75}));
  std::this_thread::sleep_for(1100ms);
  f.al_nivel(nivel({-700, -700}, {-700, -75}));
  EXPECT_EQ(p.nivel_mostrado(0), -60);
  EXPECT_EQ(p.nivel_mostrado(1), -60);
  // A mono stream has one meter, named for what it is.
  EXPECT_TRUE(p.nivel_der.get_visible());
  f.al_nivel(nivel({-20}, {-10}));
  EXPECT_FALSE(p.nivel_der.get_visible());
  f.al_nivel(nivel({-20, -20}, {-10, -10}));
  EXPECT_TRUE(p.nivel_der.get_visible());
  // A stream that goes down empties the meters.
  f.al_estado(en(Fase::conectando));
  EXPECT_EQ(p.nivel_mostrado(0), -60);
}

// The rules on the player's word: silence while it plays raises dead air; paused or stopped it
// does not; without a link its state is unknown and silence counts.
TEST(PanelMonitor, ElSilencioCuentaSoloSiElPlayerDiceQueSuena) {
  PanelMonitor p;
  vx::estado::ConfigCliente c;
  c.silencio_segundos = 2;
  c.silencio_db = -40;
  p.configurar(c);
  std::vector<std::optional<Reloj::time_point>> silencios;
  p.al_alarmas = [&](const vx::monitor::Vigentes& v) { silencios.push_back(v.silencio); };
  auto& f = p.flujo();
  vx::protocol::EstadoRemoto pausado;
  pausado.reproduciendo = true;
  pausado.pausado = true;
  p.estado_player(pausado);
  f.al_estado(en(Fase::arriba));
  const auto callar = [&](std::chrono::milliseconds cuanto) {
    const auto fin = Reloj::now() + cuanto;
    while (Reloj::now() < fin) {
      f.al_nivel(nivel({-60, -55}, {-50, -50}));
      iterar_hasta([] { return false; }, 100ms);
    }
  };
  callar(2500ms);
  EXPECT_TRUE(silencios.empty()) << "paused: silence is expected";
  vx::protocol::EstadoRemoto sonando;
  sonando.reproduciendo = true;
  const auto desde = Reloj::now();
  p.estado_player(sonando);
  callar(2500ms);
  ASSERT_EQ(silencios.size(), 1u);
  ASSERT_TRUE(silencios[0]);
  EXPECT_GE(*silencios[0], desde) << "it counts from the moment the player plays again";
  EXPECT_THAT(p.lbl_estado.get_text().raw(), ::testing::StartsWith(con(tr("monitor.silencio_desde"), "")));
  // Two seconds of sound end it.
  const auto fin = Reloj::now() + 2500ms;
  while (Reloj::now() < fin && silencios.size() < 2) {
    f.al_nivel(nivel({-12, -12}, {-6, -6}));
    iterar_hasta([] { return false; }, 100ms);
  }
  ASSERT_EQ(silencios.size(), 2u);
  EXPECT_FALSE(silencios[1]);
  // Without a link, silence counts even though the last word was "paused".
  p.estado_player(pausado);
  p.enlace(false);
  callar(2500ms);
  EXPECT_EQ(silencios.size(), 3u);
}

TEST(PanelMonitor, SinSalidaDeAudioElBotonLoDiceYSeSigueMidiendo) {
  Temporal dir;
  EntornoTemporal pulse("PULSE_SERVER", "unix:" + (dir.ruta() / "nadie").string());
  PanelMonitor p;
  auto& f = p.flujo();
  f.al_estado(en(Fase::arriba));
  ASSERT_TRUE(p.btn_escuchar.get_sensitive());
  p.btn_escuchar.set_active(true);
  EXPECT_FALSE(p.btn_escuchar.get_active()) << "nothing to play on";
  EXPECT_EQ(p.btn_escuchar.get_tooltip_text().raw(), tr("monitor.sin_salida"));
  EXPECT_THAT(p.lbl_estado.get_text().raw(), ::testing::EndsWith(std::string(" · ") + tr("monitor.sin_salida")));
  f.al_nivel(nivel({-20, -20}, {-9, -9}));
  EXPECT_EQ(p.nivel_mostrado(0), -9) << "the meters go on";
}

// The loudness row as the operator reads it: the short-term figure on its bar with the target
// marked, momentary, integrated with its range, the true peak (red above -1 dBTP, held a second),
// the correlation (red under -0.3); dashes before any figure and while the stream is not up.
TEST(PanelMonitor, LaSonoridadYLaFaseSeLeenEnLaFila) {
  PanelMonitor p;
  vx::estado::ConfigCliente c;
  c.stream_url = "http://127.0.0.1:9/radio.ogg";
  c.objetivo_lufs = -23;
  p.configurar(c);
  auto& f = p.flujo();
  f.fijar_url("");  // the panel has a stream; its reports are ours
  f.al_estado(en(Fase::arriba));
  EXPECT_TRUE(p.fila_sonoridad.get_visible());
  EXPECT_EQ(p.lbl_corto.get_text().raw(), con(tr("monitor.lufs"), "—"));
  EXPECT_EQ(p.lbl_pico_real.get_text().raw(), con(tr("monitor.pico_real"), "—"));
  EXPECT_EQ(p.objetivo(), -23);

  const double nada = Medida::kNada;
  const struct {
    Medida m;
    std::string corto, momentanea, integrada, rango, pico, correlacion;
    bool pico_rojo;
    double barra;  // the bar's value, 0..40
    double fase;   // the correlation bar's, 0..2
  } casos[] = {
      {{-15.2, -16.44, -16.0, 4.1, {-1.25, -3.0}, 0.853},
       "−16,4 LUFS",
       "M −15,2",
       "I −16,0",
       "LRA 4,1 LU",
       "pico real −1,2 dBTP",
       "+0,85",
       false,
       23.56,
       1.853},
      {{-8.0, -9.0, -12.0, 6.0, {-0.4, -2.0}, -0.5},
       "−9,0 LUFS",
       "M −8,0",
       "I −12,0",
       "LRA 6,0 LU",
       "pico real −0,4 dBTP",
       "−0,50",
       true,
       31.0,
       0.5},
      // A quieter peak within the second: the held one stays.
      {{nada, -50.0, nada, 0.0, {-30.0, -30.0}, std::nullopt},
       "−50,0 LUFS",
       "M —",
       "I —",
       "LRA 0,0 LU",
       "pico real −0,4 dBTP",
       "—",
       true,
       0,
       1},
  };
  for (const auto& x : casos) {
    SCOPED_TRACE(x.corto);
    f.al_sonoridad(x.m);
    EXPECT_EQ(p.lbl_corto.get_text().raw(), x.corto);
    EXPECT_EQ(p.lbl_momentanea.get_text().raw(), x.momentanea);
    EXPECT_EQ(p.lbl_integrada.get_text().raw(), x.integrada);
    EXPECT_EQ(p.lbl_rango.get_text().raw(), x.rango);
    EXPECT_EQ(p.lbl_pico_real.get_text().raw(), x.pico);
    EXPECT_EQ(p.lbl_pico_real.has_css_class("estado-error"), x.pico_rojo);
    EXPECT_EQ(p.lbl_correlacion.get_text().raw(), x.correlacion);
    EXPECT_NEAR(p.sonoridad.get_value(), x.barra, 1e-9);
    EXPECT_NEAR(p.correlacion.get_value(), x.fase, 1e-9);
  }
  // The held peak lets go after a second.
  EXPECT_TRUE(iterar_hasta(
      [&] {
        f.al_sonoridad({-20, -20, -20, 0, {-30.0, -30.0}, 0.9});
        return p.lbl_pico_real.get_text().raw() == "pico real −30,0 dBTP";
      },
      3s))
      << p.lbl_pico_real.get_text().raw();
  EXPECT_FALSE(p.lbl_pico_real.has_css_class("estado-error"));
  // Down: no figures.
  f.al_estado(en(Fase::caido));
  EXPECT_EQ(p.lbl_corto.get_text().raw(), con(tr("monitor.lufs"), "—"));
  EXPECT_EQ(p.sonoridad.get_value(), 0);
  // Every figure is named for a screen reader.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&p.lbl_corto, &p.lbl_momentanea, &p.lbl_integrada, &p.lbl_rango,
                                                            &p.lbl_pico_real, &p.lbl_correlacion})
    EXPECT_TRUE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(w->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&p.sonoridad, &p.correlacion, &p.btn_reiniciar})
    EXPECT_TRUE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(w->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL));
}

// The levels per channel and the correlation reach the rules: a right channel silent while the
// left plays raises its alarm after the set time.
TEST(PanelMonitor, UnCanalMudoLlegaALasAlarmas) {
  PanelMonitor p;
  vx::estado::ConfigCliente c;
  c.silencio_segundos = 2;
  c.silencio_db = -40;
  p.configurar(c);
  std::optional<Vigentes> ultimas;
  p.al_alarmas = [&](const Vigentes& v) { ultimas = v; };
  auto& f = p.flujo();
  f.al_estado(en(Fase::arriba));
  const auto inicio = Reloj::now();
  EXPECT_TRUE(iterar_hasta(
      [&] {
        f.al_nivel(nivel({-20, -70}, {-10, -60}));
        f.al_sonoridad({-20, -20, -20, 0, {-10.0, -60.0}, std::nullopt});
        return ultimas && ultimas->canal_der;
      },
      5s));
  EXPECT_GE(Reloj::now() - inicio, 2s);
  EXPECT_FALSE(ultimas->canal_izq);
  EXPECT_FALSE(ultimas->silencio) << "the left one plays";
}

}  // namespace
