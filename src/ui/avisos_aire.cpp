// The dead-air and stream-down banners and notifications.
#include "ui/avisos_aire.hpp"

#include "i18n.hpp"
#include "registro.hpp"

namespace vx::ui {

// Moves a monitor::Reloj instant to wall time by subtracting its age from system_clock::now(). For
// example, an instant 90 s old at 12:00:00 gives "11:58:30"; fractions of a second are dropped.
std::string hora_local(monitor::Reloj::time_point t) {
  const auto pared = std::chrono::system_clock::now() -
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(monitor::Reloj::now() - t);
  const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(pared.time_since_epoch()).count();
  return Glib::DateTime::create_now_local(segundos).format("%H:%M:%S");
}

AvisosAire::AvisosAire(Gtk::Window* ventana)
    : hora(hora_local),
      ventana_activa([ventana] { return ventana && ventana->is_active(); }),
      silencio(ventana, kIdSilencio),
      caido(ventana, kIdCaido),
      canal_izq(ventana, kIdCanalIzq),
      canal_der(ventana, kIdCanalDer),
      fase(ventana, kIdFase) {}

// The five alarms are independent; each is compared with its own previous value kept in antes_.
void AvisosAire::actualizar(const monitor::Vigentes& v) {
  una(silencio, antes_.silencio, v.silencio, "alarma.silencio", "alarma.silencio_titulo", "silencio en el aire");
  una(caido, antes_.caido, v.caido, "alarma.caido", "alarma.caido_titulo", "stream caído");
  una(canal_izq, antes_.canal_izq, v.canal_izq, "alarma.canal_izq", "alarma.canal_izq_titulo",
      "canal izquierdo en silencio");
  una(canal_der, antes_.canal_der, v.canal_der, "alarma.canal_der", "alarma.canal_der_titulo", "canal derecho en silencio");
  una(fase, antes_.fase, v.fase, "alarma.fase", "alarma.fase_titulo", "fase invertida");
}

// Acts only on a change. A new or different start time (re)starts the alarm with that time, and a
// cleared one ends it. An unchanged value does nothing, so a lasting condition is logged and
// notified once.
void AvisosAire::una(Alarma& a, std::optional<monitor::Reloj::time_point>& antes,
                     std::optional<monitor::Reloj::time_point> ahora, const char* clave_texto, const char* clave_titulo,
                     const char* que) {
  if (ahora == antes) return;
  auto log = registro::obtener(registro::kMonitor);
  if (ahora) {
    const std::string cuando = hora(*ahora);
    log->warn("{} desde las {}", que, cuando);
    // Notified only when enabled and the window is not in front; a changed start time sends again
    // under the same id.
    a.empezar(i18n::tr(clave_titulo), i18n::con(i18n::tr(clave_texto), cuando), notificaciones_ && !ventana_activa());
  } else {
    log->info("{}: terminó", que);
    a.terminar();
  }
  // Stored last, so the next call compares against the value just handled.
  antes = ahora;
}

}  // namespace vx::ui
