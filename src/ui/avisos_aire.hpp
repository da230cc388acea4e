// The air's alarms in the window: dead air and a stream that is down, each a banner under the
// link-loss one (they stack) and, with the window in the background, a desktop notification of its
// own; a log line when each begins (warning) and when it ends (info).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "monitor.hpp"
#include "ui/alarma.hpp"

namespace vx::ui {

class AvisosAire {
 public:
  explicit AvisosAire(Gtk::Window* ventana);

  // The alarms as the rules give them now: since when each is up, or nothing.
  void actualizar(std::optional<monitor::Reloj::time_point> silencio, std::optional<monitor::Reloj::time_point> caido);
  void set_notificaciones(bool si) { notificaciones_ = si; }
  void set_estacion(const std::string& nombre) {
    silencio.set_estacion(nombre);
    caido.set_estacion(nombre);
  }

  inline static const char* const kIdSilencio = "silencio-aire";
  inline static const char* const kIdCaido = "stream-caido";

  // The local wall-clock time of a moment, and whether the window is in front; tests replace them.
  std::function<std::string(monitor::Reloj::time_point)> hora;
  std::function<bool()> ventana_activa;

  Alarma silencio, caido;

 private:
  void una(Alarma& a, std::optional<monitor::Reloj::time_point>& antes, std::optional<monitor::Reloj::time_point> ahora,
           const char* clave_texto, const char* clave_titulo, const char* que);

  std::optional<monitor::Reloj::time_point> silencio_, caido_;
  bool notificaciones_ = true;
};

// "HH:MM:SS", local time, of a moment of the steady clock.
std::string hora_local(monitor::Reloj::time_point t);

}  // namespace vx::ui
