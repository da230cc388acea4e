// The monitor area of the player tab: the stream's level (left and right, or one meter for a mono
// stream), the listening toggle, the state line and what the stream says is on air. It runs the
// stream monitor and the alarm rules; the window is told when the alarms change.
// The widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <array>
#include <functional>
#include <optional>

#include "estado.hpp"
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
  std::function<void(std::optional<monitor::Reloj::time_point>, std::optional<monitor::Reloj::time_point>)> al_alarmas;

  monitor::MonitorStream& flujo() { return flujo_; }
  // A stream URL is set: the monitor is on.
  bool encendido() const { return !url_.empty(); }
  const monitor::Alarmas& alarmas() const { return alarmas_; }
  // The level shown by meter `i` (0 left, 1 right), in dBFS.
  double nivel_mostrado(std::size_t i) const { return mostrado_[i]; }

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 2};
  Gtk::Widget& raiz() { return contenedor; }
  Gtk::LevelBar nivel_izq, nivel_der;
  Gtk::ToggleButton btn_escuchar;
  Gtk::Label lbl_estado, lbl_titulo;

  static constexpr double kPisoDb = -60;  // the meters' bottom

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

  monitor::MonitorStream flujo_;
  monitor::EstadoStream estado_;  // as the stream last told it
  monitor::Alarmas alarmas_;
  std::string url_;
  bool sin_salida_ = false;
  bool cambiando_boton_ = false;
  std::optional<monitor::Reloj::time_point> silencio_, caido_;
  // Peak hold: the highest level of the last second, per meter.
  std::array<double, 2> mostrado_{kPisoDb, kPisoDb};
  std::array<double, 2> retenido_{kPisoDb, kPisoDb};
  std::array<monitor::Reloj::time_point, 2> retenido_hasta_{};
  sigc::connection reloj_;
};

}  // namespace vx::ui
