// The link-loss banner and its desktop notification.
#include "ui/aviso_enlace.hpp"

#include "i18n.hpp"
#include "registro.hpp"

namespace vx::ui {

using conexion::EstadoCon;

AvisoEnlace::AvisoEnlace(Gtk::Window* ventana)
    : hora([] { return std::string(Glib::DateTime::create_now_local().format("%H:%M:%S")); }),
      ventana_activa([ventana] { return ventana && ventana->is_active(); }),
      ventana_(ventana) {
  // The alert role is fixed when the widget is made: a screen reader announces it when it shows.
  auto* caja = Gtk::manage(Glib::wrap(GTK_BOX(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL,
                                                           "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr))));
  caja->add_css_class("aviso-enlace");
  lbl_texto.set_xalign(0);
  lbl_texto.set_wrap(true);
  lbl_texto.set_hexpand(true);
  caja->append(lbl_texto);
  revelador.set_child(*caja);
  revelador.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
  revelador.set_reveal_child(false);
  // Once slid away it is hidden for good, so a screen reader no longer finds it.
  revelador.set_visible(false);
  revelador.property_child_revealed().signal_changed().connect([this] {
    if (!revelador.get_child_revealed() && !revelador.get_reveal_child()) revelador.set_visible(false);
  });
}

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
  lbl_texto.set_text(texto);
  revelador.set_visible(true);
  revelador.set_reveal_child(true);
  auto log = registro::obtener(registro::kVentana);
  log->warn("conexión con el player perdida a las {}", cuando);
  if (!notificaciones_ || ventana_activa()) {
    log->debug("aviso de escritorio: no ({})", notificaciones_ ? "la ventana está delante" : "desactivado");
    return;
  }
  auto app = ventana_ ? ventana_->get_application() : Glib::RefPtr<Gtk::Application>();
  if (!app) return;
  log->debug("aviso de escritorio: enviado");
  auto n = Gio::Notification::create(i18n::tr("aviso.titulo"));
  n->set_body(texto);
  n->set_priority(Gio::Notification::Priority::URGENT);
  app->send_notification(kIdNotificacion, n);
  notificado_ = true;
}

void AvisoEnlace::recuperado() {
  revelador.set_reveal_child(false);
  if (!notificado_) return;
  notificado_ = false;
  if (auto app = ventana_ ? ventana_->get_application() : Glib::RefPtr<Gtk::Application>())
    app->withdraw_notification(kIdNotificacion);
}

}  // namespace vx::ui
