// Names that a screen reader speaks for controls whose visible text does not say what they do.
#pragma once

#include <gtkmm.h>

#include "i18n.hpp"

namespace vx::ui {

inline void nombrar(Gtk::Widget& w, const Glib::ustring& nombre) {
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  v.set(nombre);
  w.update_property(Gtk::Accessible::Property::LABEL, v);
}

// What a widget is for, spoken after its name: for labels whose text alone does not say it.
inline void describir(Gtk::Widget& w, const Glib::ustring& descripcion) {
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  v.set(descripcion);
  w.update_property(Gtk::Accessible::Property::DESCRIPTION, v);
}

// The first descendant of a type, for widgets GTK builds inside ours.
template <class W>
W* descendiente(Gtk::Widget& w) {
  for (Gtk::Widget* h = w.get_first_child(); h; h = h->get_next_sibling()) {
    if (auto* x = dynamic_cast<W*>(h)) return x;
    if (auto* x = descendiente<W>(*h)) return x;
  }
  return nullptr;
}

// A control named by the visible label beside it. A combo box's own button, which GTK makes and
// a screen reader reaches on its own, gets the same name.
inline void etiquetado_por(Gtk::Widget& w, Gtk::Widget& etiqueta) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(w.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, etiqueta.gobj(), nullptr,
                                 -1);
  if (dynamic_cast<Gtk::ComboBox*>(&w))
    if (auto* boton = descendiente<Gtk::ToggleButton>(w))
      gtk_accessible_update_relation(GTK_ACCESSIBLE(boton->gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, etiqueta.gobj(),
                                     nullptr, -1);
}

// The on-air marker of a list row: "▶" spoken as what it means; when empty it is left out of what
// a screen reader reads, instead of being announced by its widget type.
inline void poner_marcador(Gtk::Label& marcador, bool en_aire) {
  marcador.set_text(en_aire ? "▶" : "");
  if (en_aire) marcador.add_css_class("estado-conectado");
  else marcador.remove_css_class("estado-conectado");
  if (en_aire) nombrar(marcador, i18n::tr("monitor.en_el_aire"));
  gtk_accessible_update_state(GTK_ACCESSIBLE(marcador.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, !en_aire, -1);
}

// A click on a row (not on one of its buttons, which keep their clicks) gives it the keyboard
// focus, so the row's keys apply to it.
inline void foco_al_pulsar(Gtk::Widget& fila) {
  auto clic = Gtk::GestureClick::create();
  clic->signal_pressed().connect([&fila](int, double, double) { fila.grab_focus(); });
  fila.add_controller(clic);
}

// A button whose label is only a symbol: its tooltip is what it does, so it is also its name.
// For buttons being built: GTK re-runs the tooltip query over the whole window when a shown
// widget gets a tooltip (about 0.15 ms each here), which a widget not shown yet skips.
inline void con_ayuda(Gtk::Button& b, const Glib::ustring& ayuda) {
  const bool visible = b.get_visible();
  b.set_visible(false);
  b.set_tooltip_text(ayuda);
  b.set_visible(visible);
  nombrar(b, ayuda);
}

}  // namespace vx::ui
