// Small pieces the panels build the same way.
#pragma once

#include <gtkmm.h>

namespace vx::ui {

// The text a drop carries, or nothing when it is not a text (or a null one).
inline const char* texto_soltado(const Glib::ValueBase& valor) {
  const GValue* g = valor.gobj();
  return G_VALUE_HOLDS_STRING(g) ? g_value_get_string(g) : nullptr;
}

// A scrolled window that expands vertically, around `hijo`.
inline Gtk::ScrolledWindow* desplazable_con(Gtk::Widget& hijo) {
  auto* d = Gtk::make_managed<Gtk::ScrolledWindow>();
  d->set_vexpand(true);
  d->set_child(hijo);
  return d;
}

// The save button at the right end of a tool row.
inline void guardar_al_final(Gtk::Button& b) {
  b.add_css_class("suggested-action");
  b.set_hexpand(true);
  b.set_halign(Gtk::Align::END);
}

}  // namespace vx::ui
