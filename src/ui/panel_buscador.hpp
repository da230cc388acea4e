// The library search: the query, the results table, its menu and the drag of a result's path.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n.hpp"
#include "conexion.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"
#include "protocol.hpp"
#include "ui/tabla.hpp"

namespace vx::ui {

class PanelBuscador : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return {}; }
  static std::shared_ptr<PanelBuscador> nuevo(std::shared_ptr<Salida> salida);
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
  // The same for a row, from the keyboard (the focused row, else the first selected); false when
  // there is none.
  bool abrir_menu_del_teclado();
  // Ctrl+C: the path of the focused row, else of the first selected, to the clipboard.
  bool copiar_ruta_del_teclado();
  // What the drag source offers for a drag starting at (x, y) of `vista`: the row's path as
  // text, or nothing (no drag) when there is no row there.
  Glib::RefPtr<Gdk::ContentProvider> preparar_arrastre(double x, double y);

  // The row at (x, y) of `vista`, in the widget's own coordinates; nothing on the titles or below
  // the last row.
  std::optional<std::size_t> fila_en(double x, double y) { return tabla.fila_en(x, y); }
  const protocol::ResultadoBusqueda& leer_fila(std::size_t fila) const { return resultados_.at(fila); }
  std::size_t filas() const { return resultados_.size(); }

  // What the column holds for one station while another is shown.
  struct Recuerdo {
    std::string consulta, ruta;
    std::vector<protocol::ResultadoBusqueda> resultados;
    std::string estado;
  };
  std::any recordar() const override;
  void volver(const std::any& r) override;

  // Connected or not: the query, the folder and the index rebuild follow the link.
  void set_activo(bool activo) override;
  // Puts the keyboard in the query (Ctrl+F); false while it is insensitive.
  bool enfocar_consulta();

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::Entry entrada_consulta;
  Gtk::Entry entrada_ruta;
  Gtk::Label lbl_estado;
  Gtk::Button btn_indice{i18n::tr("busq.indice")};
  Gtk::Button btn_buscar{i18n::tr("busq.boton")};
  Gtk::PopoverMenu menu;
  Glib::RefPtr<Gtk::DragSource> origen;

  PanelBuscador(const PanelBuscador&) = delete;
  PanelBuscador& operator=(const PanelBuscador&) = delete;

 private:
  PanelBuscador() = default;
  void construir();
  void menu_de(std::size_t fila, const Gdk::Rectangle& donde);

  std::shared_ptr<Salida> salida_;
  std::vector<protocol::ResultadoBusqueda> resultados_;
  std::optional<std::size_t> fila_menu_;  // the row whose menu is open

 public:
  // Name, duration, path; several rows can be selected.
  TablaTexto tabla{
      {{i18n::tr("col.nombre"), true, -1}, {i18n::tr("col.duracion"), false, 80}, {i18n::tr("col.ruta"), false, 80}},
      [this](std::size_t f, std::size_t c) {
        if (f >= resultados_.size()) return std::string();
        const auto& r = resultados_[f];
        return c == 0 ? r.nombre : c == 1 ? r.duracion : r.ruta;
      },
      Gtk::SelectionMode::MULTIPLE};
  Gtk::ColumnView& vista = tabla.vista;
};

}  // namespace vx::ui
