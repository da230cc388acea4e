// The language selector of the connection bar: a changed choice is saved and applies at the next
// start, which a dialog says.
#pragma once

#include <gtkmm.h>

#include "estado.hpp"
#include "ui/ajustes.hpp"
#include "ui/panel_conexion.hpp"

namespace vx::ui {

void al_cambiar_idioma(PanelConexion& panel, estado::ConfigCliente& config, Gtk::Window& ventana,
                       const GuardarAjustes& guardar = guardar_sin_ventana);
void show_lang_restart_dialog(Gtk::Window& parent);

}  // namespace vx::ui
