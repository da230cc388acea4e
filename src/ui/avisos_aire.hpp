// The air's alarms in the window: dead air, a stream that is down, a dead channel and inverted
// phase, each a banner under the link-loss one (they stack) and, with the window in the background, a desktop notification
// of its own; a log line when each begins (warning) and when it ends (info).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor.hpp"
#include "ui/alarma.hpp"

namespace vx::ui {

class AvisosAire {
 public:
  explicit AvisosAire(Gtk::Window* ventana);

  // The alarms as the rules give them now: since when each is up, or nothing.
  void actualizar(const monitor::Vigentes& v);
  void set_notificaciones(bool si) { notificaciones_ = si; }
  void set_estacion(const std::string& nombre) {
    for (Alarma* a : todas()) a->set_estacion(nombre);
  }
  // In the order they stack.
  std::vector<Alarma*> todas() { return {&silencio, &caido, &canal_izq, &canal_der, &fase}; }
  bool alguna_mostrada() const {
    return silencio.mostrado() || caido.mostrado() || canal_izq.mostrado() || canal_der.mostrado() || fase.mostrado();
  }

  inline static const char* const kIdSilencio = "silencio-aire";
  inline static const char* const kIdCaido = "stream-caido";
  inline static const char* const kIdCanalIzq = "canal-izquierdo";
  inline static const char* const kIdCanalDer = "canal-derecho";
  inline static const char* const kIdFase = "fase-invertida";

  // The local wall-clock time of a moment, and whether the window is in front; tests replace them.
  std::function<std::string(monitor::Reloj::time_point)> hora;
  std::function<bool()> ventana_activa;

  Alarma silencio, caido, canal_izq, canal_der, fase;

 private:
  void una(Alarma& a, std::optional<monitor::Reloj::time_point>& antes, std::optional<monitor::Reloj::time_point> ahora,
           const char* clave_texto, const char* clave_titulo, const char* que);

  monitor::Vigentes antes_;
  bool notificaciones_ = true;
};

// "HH:MM:SS", local time, of a moment of the steady clock.
std::string hora_local(monitor::Reloj::time_point t);

}  // namespace vx::ui
