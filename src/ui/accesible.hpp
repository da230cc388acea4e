// Names that a screen reader speaks for controls whose visible text does not say what they do.
#pragma once

#include <gtkmm.h>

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

// A control named by the visible label beside it.
inline void etiquetado_por(Gtk::Widget& w, Gtk::Widget& etiqueta) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(w.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, etiqueta.gobj(),
                                 nullptr, -1);
}

// A button whose label is only a symbol: its tooltip is what it does, so it is also its name.
inline void con_ayuda(Gtk::Button& b, const Glib::ustring& ayuda) {
  b.set_tooltip_text(ayuda);
  nombrar(b, ayuda);
}

}  // namespace vx::ui
