// Small pieces the panels build the same way.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <utility>
#include <vector>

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

// An editor's list: headers shown, one row selectable, filling the page.
inline void vista_de_lista(Gtk::TreeView& vista, const Glib::RefPtr<Gtk::TreeModel>& modelo) {
  vista.set_model(modelo);
  vista.set_headers_visible(true);
  vista.get_selection()->set_mode(Gtk::SelectionMode::SINGLE);
  vista.set_hexpand(true);
  vista.set_vexpand(true);
}

// The save button at the right end of a tool row.
inline void guardar_al_final(Gtk::Button& b) {
  b.add_css_class("suggested-action");
  b.set_hexpand(true);
  b.set_halign(Gtk::Align::END);
}

// The position of the row selected in a flat list, if any.
inline std::optional<std::size_t> fila_seleccionada(const Gtk::TreeView& vista) {
  auto it = vista.get_selection()->get_selected();
  if (!it) return std::nullopt;
  return static_cast<std::size_t>(vista.get_model()->get_path(it)[0]);
}

// Removes the selected row from the store and its element from the list it shows; false when no
// row is selected.
template <class T>
bool quitar_seleccionada(Gtk::TreeView& vista, const Glib::RefPtr<Gtk::ListStore>& store, std::vector<T>& lista) {
  auto it = vista.get_selection()->get_selected();
  if (!it) return false;
  const auto i = static_cast<std::size_t>(store->get_path(it)[0]);
  if (i < lista.size()) lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(i));
  store->erase(it);
  return true;
}

// Swaps the selected element with the one above or below; false, and nothing changes, without a
// selection or at that end of the list.
template <class T>
bool mover_seleccionada(const Gtk::TreeView& vista, std::vector<T>& lista, bool arriba) {
  const auto i = fila_seleccionada(vista);
  if (!i || (arriba ? *i == 0 : *i + 1 >= lista.size())) return false;
  std::swap(lista[*i], lista[arriba ? *i - 1 : *i + 1]);
  return true;
}

}  // namespace vx::ui
