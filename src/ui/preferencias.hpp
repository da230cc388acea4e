// "Preferencias": connect at start, the end-of-track warning, desktop notifications, the
// cartwall keys, the air monitor and the control surfaces (OSC); saved with the other settings and in force at once (the
// stream's address once it has been entered: Enter, or leaving the field or the dialog).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "estado.hpp"
#include "ui/ajustes.hpp"

namespace vx::ui {

class DialogoPreferencias : public Gtk::Window {
 public:
  // A change goes into `config`, is saved, and `aplicar` puts it in force. `config` outlives the
  // dialog.
  DialogoPreferencias(Gtk::Window* padre, estado::ConfigCliente& config, std::function<void()> aplicar,
                      GuardarAjustes guardar = guardar_sin_ventana);

  Gtk::CheckButton chk_auto;
  Gtk::SpinButton spin_aviso;
  Gtk::CheckButton chk_avisos;
  Gtk::CheckButton chk_atajos;
  // The stream URL as typed but without its password, which has a field of its own.
  Gtk::Entry entrada_url;
  Gtk::PasswordEntry entrada_clave;
  Gtk::SpinButton spin_silencio_db, spin_silencio_segundos, spin_volumen, spin_objetivo;
  // Control surfaces: the lists as comma-separated text; a value that is not valid is shown in
  // `lbl_osc_error` and not saved.
  Gtk::SpinButton spin_osc_puerto;
  Gtk::Entry entrada_osc_direccion, entrada_osc_permitidos, entrada_osc_destinos;
  Gtk::Label lbl_osc_error;
  Gtk::Button btn_cerrar;

 private:
  void cambiado();

 public:
  void aplicar_url();  // the address and its password, taken together
  // The OSC fields, taken together; false (and the reason shown) when one of them is not valid.
  bool aplicar_osc();

 private:
  estado::ConfigCliente& config_;
  std::function<void()> aplicar_;
  GuardarAjustes guardar_;
};

// Opens the dialog over `padre` (modal); it deletes itself when closed.
DialogoPreferencias* abrir_preferencias(Gtk::Window* padre, estado::ConfigCliente& config, std::function<void()> aplicar,
                                        GuardarAjustes guardar = guardar_sin_ventana);

}  // namespace vx::ui
