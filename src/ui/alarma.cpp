// The alarm banner and its desktop notification.
#include "ui/alarma.hpp"

namespace vx::ui {

Alarma::Alarma(Gtk::Window* ventana, std::string id_notificacion)
    : ventana_(ventana), id_(id_notificacion), id_base_(std::move(id_notificacion)) {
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

void Alarma::set_estacion(const std::string& nombre) {
  prefijo_ = nombre.empty() ? "" : nombre + ": ";
  // A notification already sent keeps its id until it is withdrawn.
  if (!notificado_) id_ = nombre.empty() ? id_base_ : id_base_ + "-" + nombre;
}

void Alarma::empezar(const std::string& titulo_sin_estacion, const std::string& texto_sin_estacion, bool notificar) {
  const std::string titulo = prefijo_ + titulo_sin_estacion;
  const std::string texto = prefijo_ + texto_sin_estacion;
  lbl_texto.set_text(texto);
  revelador.set_visible(true);
  revelador.set_reveal_child(true);
  if (!notificar) return;
  auto app = ventana_ ? ventana_->get_application() : Glib::RefPtr<Gtk::Application>();
  if (!app) return;
  auto n = Gio::Notification::create(titulo);
  n->set_body(texto);
  n->set_priority(Gio::Notification::Priority::URGENT);
  app->send_notification(id_, n);
  notificado_ = true;
}

void Alarma::terminar() {
  revelador.set_reveal_child(false);
  if (!notificado_) return;
  notificado_ = false;
  if (auto app = ventana_ ? ventana_->get_application() : Glib::RefPtr<Gtk::Application>()) app->withdraw_notification(id_);
}

}  // namespace vx::ui
