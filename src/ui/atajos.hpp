// Keys of the whole main window: the cartwall's F1..F12 and the preferences.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "estado.hpp"
#include "ui/ventana_principal.hpp"

namespace vx::ui {

// True while a window of ours stands over `ventana` (a dialog): its keys are not the main
// window's then.
bool hay_dialogo_sobre(const Gtk::Window& ventana);

// Installs the keys on the main window. F1..F12 fire the first twelve board buttons while the
// settings allow it; Ctrl+comma calls `abrir_preferencias`.
void instalar_atajos(Gtk::Window& ventana, const ventana_principal::Paneles& paneles,
                     std::shared_ptr<const estado::EstadoCliente> estado, std::function<void()> abrir_preferencias);

}  // namespace vx::ui
