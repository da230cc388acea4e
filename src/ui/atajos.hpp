// Keys of the whole main window: the cartwall's F1..F12, the tabs, the search, the preferences,
// and the window that lists every key of the program.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "ui/rutas.hpp"

namespace vx::ui {

// True while a window of ours stands over `ventana` (a dialog): its keys are not the main
// window's then.
bool hay_dialogo_sobre(const Gtk::Window& ventana);

// Installs the keys on the main window. F1..F12 fire the first twelve board buttons while
// `atajos_botonera()` allows it; Alt+1..Alt+7 select the tabs of `cuaderno` in order; Ctrl+F
// focuses the search entry; Ctrl+comma calls `abrir_preferencias`; Ctrl+? shows the shortcuts
// window; Ctrl+Page Down and Ctrl+Page Up call `otra_estacion` with 1 and -1. With `disparar`,
// F1..F12 call it (with 0..11) instead of firing the board's buttons themselves.
void instalar_atajos(Gtk::Window& ventana, Gtk::Notebook* cuaderno, const Paneles& paneles,
                     std::function<bool()> atajos_botonera, std::function<void()> abrir_preferencias,
                     std::function<void(int)> otra_estacion = nullptr, std::function<void(std::size_t)> disparar = nullptr);

// The description of the shortcuts window, in the current language (a GtkBuilder document).
std::string documento_atajos();
// Shows the window listing every key of the program, over `padre`.
Gtk::ShortcutsWindow* mostrar_atajos(Gtk::Window& padre);

}  // namespace vx::ui
