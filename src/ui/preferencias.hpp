// "Preferencias": connect at start, the end-of-track warning, desktop notifications and the
// cartwall keys; saved with the other settings and in force at once.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "estado.hpp"

namespace vx::ui {

class DialogoPreferencias : public Gtk::Window {
 public:
  // A change goes into `estado`'s settings, is saved, and `aplicar` puts it in force.
  DialogoPreferencias(Gtk::Window* padre, std::shared_ptr<estado::EstadoCliente> estado,
                      std::function<void()> aplicar);

  Gtk::CheckButton chk_auto;
  Gtk::SpinButton spin_aviso;
  Gtk::CheckButton chk_avisos;
  Gtk::CheckButton chk_atajos;
  Gtk::Button btn_cerrar;

 private:
  void cambiado();

  std::shared_ptr<estado::EstadoCliente> estado_;
  std::function<void()> aplicar_;
};

// Opens the dialog over `padre` (modal); it deletes itself when closed.
DialogoPreferencias* abrir_preferencias(Gtk::Window* padre, std::shared_ptr<estado::EstadoCliente> estado,
                                        std::function<void()> aplicar);

}  // namespace vx::ui
