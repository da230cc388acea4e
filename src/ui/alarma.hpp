// An alarm across the main window: a banner a screen reader announces when it shows, and, when
// asked, one desktop notification (a fixed id per kind, so a second replaces the first) withdrawn
// when the alarm ends.
#pragma once

#include <gtkmm.h>

#include <string>

namespace vx::ui {

class Alarma {
 public:
  // `ventana`: whose application sends the notification.
  Alarma(Gtk::Window* ventana, std::string id_notificacion);

  void empezar(const std::string& titulo, const std::string& texto, bool notificar);
  void terminar();
  bool mostrado() const { return revelador.get_visible() && revelador.get_reveal_child(); }
  bool notificado() const { return notificado_; }

  Gtk::Revealer revelador;
  Gtk::Label lbl_texto;

 private:
  Gtk::Window* ventana_;
  std::string id_;
  bool notificado_ = false;
};

}  // namespace vx::ui
