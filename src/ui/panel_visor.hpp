// The reports page: a kind and a day asked of the player, the lines shown as they came.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "conexion.hpp"
#include "ui/salida.hpp"

namespace vx::ui {

class PanelVisor {
 public:
  static std::shared_ptr<PanelVisor> nuevo(std::shared_ptr<Salida> salida);

  // Asks for the report of the kind selected and the day typed.
  void pedir();
  void mostrar_reporte(const std::vector<std::string>& lineas);

  // Connected or not: the report's kind and day follow the link.
  void set_activo(bool activo);

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::ComboBoxText combo_tipo;
  Gtk::Entry entry_fecha;
  Glib::RefPtr<Gtk::TextBuffer> buffer = Gtk::TextBuffer::create();
  Gtk::Label lbl_info;
  Gtk::Button btn_cargar{"⟳ Cargar"};
  Gtk::TextView texto;

  PanelVisor(const PanelVisor&) = delete;
  PanelVisor& operator=(const PanelVisor&) = delete;

 private:
  PanelVisor() = default;
  void construir();
  std::shared_ptr<Salida> salida_;
};

}  // namespace vx::ui
