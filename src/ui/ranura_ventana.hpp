// The main-window slot: empty until the main window is realized, then the parent of the
// editors' dialogs.
#pragma once

#include <gtkmm.h>

namespace vx::ui {

struct RanuraVentana {
  Gtk::Window* ventana = nullptr;  // the main window lives until the process ends
};

}  // namespace vx::ui
