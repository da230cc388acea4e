// The link-loss banner and its desktop notification.
#include "ui/aviso_enlace.hpp"

#include "i18n.hpp"
#include "registro.hpp"

namespace vx::ui {

using conexion::EstadoCon;

// The default hora gives local HH:MM:SS. With a null window, ventana_activa is always false, so
// notifications are not held back.
AvisoEnlace::AvisoEnlace(Gtk::Window* ventana)
    : hora([] { return std::string(Glib::DateTime::create_now_local().format("%H:%M:%S")); }),
      ventana_activa([ventana] { return ventana && ventana->is_active(); }),
      alarma_(ventana, kIdNotificacion) {}

// Conectado clears the alarm. A fall from Conectado while the operator still holds a link raises
// it once, on that transition. Staying disconnected while retrying leaves the banner unchanged,
// and a disconnect by the operator clears it.
void AvisoEnlace::actualizar(const EstadoCon& e, bool operador_conectado) {
  const bool conectado = e.como<EstadoCon::Conectado>() != nullptr;
  if (conectado) recuperado();
  else if (conectado_ && operador_conectado) perdida();
  else if (!operador_conectado) recuperado();  // the operator disconnected: nothing to retry
  conectado_ = conectado;
}

void AvisoEnlace::perdida() {
  const std::string cuando = hora();
  const std::string texto = i18n::con(i18n::tr("aviso.perdida"), cuando);
  auto log = registro::obtener(registro::kVentana);
  log->warn("conexión con el player perdida a las {}", cuando);
  // A notification goes out only when enabled and the window is not in front; the banner shows
  // either way.
  const bool notificar = notificaciones_ && !ventana_activa();
  log->debug("aviso de escritorio: {}", notificar         ? "enviado"
                                        : notificaciones_ ? "no (la ventana está delante)"
                                                          : "no (desactivado)");
  alarma_.empezar(i18n::tr("aviso.titulo"), texto, notificar);
}

void AvisoEnlace::recuperado() { alarma_.terminar(); }

}  // namespace vx::ui
