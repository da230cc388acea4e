// What the window does to each page of a station, the same for every one: it puts the page in
// place once, lets it follow the link, binds its command buttons to the application's actions,
// and has it keep what it shows for a station while another station is shown.
#pragma once

#include <gtkmm.h>

#include <any>
#include <functional>
#include <string>

namespace vx::ui {

// Makes a button run the named action ("play") and take its sensitivity from it.
using LigarBoton = std::function<void(Gtk::Button&, const std::string& accion)>;

class Pagina {
 public:
  virtual ~Pagina() = default;

  // The page's widget.
  virtual Gtk::Widget& raiz() = 0;
  // Its tab's title; empty for the one page that is not a tab (the search, beside the tabs).
  virtual Glib::ustring titulo() const = 0;
  // Connected or not: the controls that follow the link.
  virtual void set_activo(bool activo) = 0;
  // The buttons that give an operator command, bound to their actions.
  virtual void ligar(const LigarBoton&) {}
  // What it shows for the station leaving; given back when that station is shown again (an empty
  // value: as for a station never shown). Pages filled from the session keep nothing.
  virtual std::any recordar() const { return {}; }
  virtual void volver(const std::any&) {}
};

}  // namespace vx::ui
