// The library search: the query, the results table, its menu and the drag of a result's path.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conexion.hpp"
#include "protocol.hpp"

namespace vx::ui {

class PanelBuscador {
 public:
  static std::shared_ptr<PanelBuscador> nuevo(std::shared_ptr<conexion::RanuraConexion> conexion);
  ~PanelBuscador();

  // Replaces the table with the results received.
  void cargar_resultados(const std::vector<protocol::ResultadoBusqueda>& resultados);
  // The player's answer to an index rebuild.
  void indice_actualizado(bool ok, const std::string& mensaje);

  void buscar();
  void actualizar_indice();

  // What a press of the secondary button at (x, y) of `vista` does: selects the row there and
  // shows its menu. False, and nothing happens, when there is no row there.
  bool abrir_menu(double x, double y);
  // What the drag source offers for a drag starting at (x, y) of `vista`: the row's path as
  // text, or nothing (no drag) when there is no row there.
  Glib::RefPtr<Gdk::ContentProvider> preparar_arrastre(double x, double y);

  struct Fila {
    std::string nombre, duracion, ruta;
  };
  // The row at (x, y) of `vista`, in the widget's own coordinates (below the headers).
  std::optional<Gtk::TreeModel::Path> fila_en(double x, double y);
  Fila leer_fila(const Gtk::TreeModel::Path& p) const;

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::Entry entrada_consulta;
  Gtk::Entry entrada_ruta;
  Glib::RefPtr<Gtk::TreeModel> modelo;  // three text columns: name, duration, path
  Gtk::TreeView vista;
  Gtk::Label lbl_estado;
  Gtk::Button btn_indice{"⟳ Índice"};
  Gtk::Button btn_buscar{"🔍 Buscar"};
  Gtk::PopoverMenu menu;
  Glib::RefPtr<Gtk::DragSource> origen;

  PanelBuscador(const PanelBuscador&) = delete;
  PanelBuscador& operator=(const PanelBuscador&) = delete;

 private:
  PanelBuscador() = default;
  void construir();

  std::shared_ptr<conexion::RanuraConexion> conexion_;
};

}  // namespace vx::ui
