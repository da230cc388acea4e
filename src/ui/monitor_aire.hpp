// The monitor area of the player tab: the stream's level (left and right, or one meter for a mono
// stream), the listening toggle, the state line, what the stream says is on air, and under them the
// loudness (short-term on a bar with the target marked, momentary, integrated and its range, true
// peak) and the phase correlation. It runs the
// stream monitor and the alarm rules; the window is told when the alarms change.
// The widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <array>
#include <functional>
#include <optional>

#include "estado.hpp"
#include "historial.hpp"
#include "monitor.hpp"
#include "monitor_stream.hpp"
#include "protocol.hpp"

namespace vx::ui {

class PanelMonitor {
 public:
  PanelMonitor();
  ~PanelMonitor();
  PanelMonitor(const PanelMonitor&) = delete;
  PanelMonitor& operator=(const PanelMonitor&) = delete;

  // The settings in force: the URL, the silence threshold and time, the listening volume.
  void configurar(const estado::ConfigCliente& c);
  // A status from the player, while the link is up.
  void estado_player(const protocol::EstadoRemoto& e);
  // The link to the player: without it, what the player does is unknown.
  void enlace(bool conectado);

  // The alarms changed: since when each is up, or nothing.
  std::function<void(const monitor::Vigentes&)> al_alarmas;

  monitor::MonitorStream& flujo() { return flujo_; }
  // A stream URL is set: the monitor is on.
  bool encendido() const { return !url_.empty(); }
  const monitor::Alarmas& alarmas() const { return alarmas_; }
  // The level shown by meter `i` (0 left, 1 right), in dBFS.
  double nivel_mostrado(std::size_t i) const { return mostrado_[i]; }
  // The loudness figures last shown; the target the bar marks.
  const std::optional<monitor::Medida>& medida() const { return medida_; }
  int objetivo() const { return objetivo_; }
  // Every loudness figure, as it comes.
  std::function<void(const monitor::Medida&)> al_medida;
  // A minute of the air's history is complete: its day (YYYY-MM-DD) and its figures. Only while a
  // stream is set.
  std::function<void(const std::string& fecha, const historial::Minuto&)> al_minuto;
  // The operator asked for the air's history.
  std::function<void()> al_pedir_historial;
  // The local wall-clock time; tests replace it.
  std::function<Glib::DateTime()> ahora_local = [] { return Glib::DateTime::create_now_local(); };

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 2};
  Gtk::Widget& raiz() { return contenedor; }
  Gtk::LevelBar nivel_izq, nivel_der;
  Gtk::ToggleButton btn_escuchar;
  Gtk::Label lbl_estado, lbl_titulo;
  Gtk::LevelBar sonoridad;  // short-term loudness, -40..0 LUFS
  Gtk::Overlay capa_sonoridad;
  Gtk::Box marca_objetivo;  // the target, over the bar
  Gtk::Label lbl_corto, lbl_momentanea, lbl_integrada, lbl_rango, lbl_pico_real, lbl_correlacion;
  Gtk::LevelBar correlacion;  // -1..+1
  Gtk::Button btn_reiniciar, btn_historial;
  Gtk::Box fila_sonoridad{Gtk::Orientation::HORIZONTAL, 8};

  static constexpr double kPisoDb = -60;       // the meters' bottom
  static constexpr double kPisoLufs = -40;     // the loudness bar's bottom
  static constexpr double kPicoRealRojo = -1;  // dBTP above which the true peak shows red
  static constexpr double kCorrelacionRoja = -0.3;

 private:
  void al_estado_stream(const monitor::EstadoStream& e);
  void al_nivel(const monitor::MonitorStream::Nivel& n);
  void al_pulsar_escuchar();
  // There is no sound output to play on: the toggle goes off and says so.
  void sin_salida();
  // Four times a second: the rules' time, the retry countdown, the held peaks.
  bool tick();
  void evaluar_alarmas();
  void mostrar_estado();
  void mostrar_medidor(std::size_t i, double db);
  void al_sonoridad(const monitor::Medida& m);
  void mostrar_sonoridad();
  void construir_sonoridad();
  std::optional<monitor::Medida> medida_;
  // The minute of history being gathered, and which minute it is (day, minute of the day).
  historial::Acumulador minuto_;
  std::optional<std::pair<std::string, int>> minuto_actual_;
  monitor::Reloj::time_point ultimo_tick_ = monitor::Reloj::now();
  double silencio_db_ = -40;
  void pasar_minuto();
  int objetivo_ = -16;
  // True peak hold: the highest of the last second.
  double pico_real_ = monitor::Medida::kNada;
  monitor::Reloj::time_point pico_real_hasta_{};

  monitor::MonitorStream flujo_;
  monitor::EstadoStream estado_;  // as the stream last told it
  monitor::Alarmas alarmas_;
  std::string url_;
  bool sin_salida_ = false;
  bool cambiando_boton_ = false;
  monitor::Vigentes vigentes_;
  // Peak hold: the highest level of the last second, per meter.
  std::array<double, 2> mostrado_{kPisoDb, kPisoDb};
  std::array<double, 2> retenido_{kPisoDb, kPisoDb};
  std::array<monitor::Reloj::time_point, 2> retenido_hasta_{};
  sigc::connection reloj_;
};

}  // namespace vx::ui
