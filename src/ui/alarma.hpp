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
  // With several stations, whose alarm this is: its texts begin with "<station>: " and its
  // notification is its own (one station's does not replace another's). Empty: neither.
  void set_estacion(const std::string& nombre);

  Gtk::Revealer revelador;
  Gtk::Label lbl_texto;

 private:
  Gtk::Window* ventana_;
  std::string id_;
  std::string id_base_;
  std::string prefijo_;
  bool notificado_ = false;
};

}  // namespace vx::ui
