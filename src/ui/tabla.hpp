// A read-only table of text cells over rows its owner keeps, that a screen reader can read row by
// row; and the list edits the programming editors share.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx::ui {

// A column view whose items are positions, not rows: showing other rows signals the model only
// when their number changes and rebinds only the cells on screen, so no row widget is rebuilt.
// Every cell, every row (its cells joined) and every column title carries its text as the name a
// screen reader speaks.
class TablaTexto {
 public:
  struct Columna {
    std::string titulo;
    bool expande = false;
    int ancho_minimo = -1;
  };
  // The text of a cell, read when it is shown.
  using Celda = std::function<std::string(std::size_t fila, std::size_t columna)>;

  TablaTexto(std::vector<Columna> columnas, Celda celda, Gtk::SelectionMode modo);
  ~TablaTexto();
  TablaTexto(const TablaTexto&) = delete;
  TablaTexto& operator=(const TablaTexto&) = delete;

  // Cells for which `resaltar` says so carry the CSS class `clase` (a warning, say).
  void set_resalte(std::function<bool(std::size_t fila, std::size_t columna)> resaltar, std::string clase);

  // The table's name for a screen reader (also given to the list GTK keeps inside it).
  void nombrar(const std::string& nombre);

  // There are `n` rows now; rows from `desde` on may show other texts.
  void mostrar(std::size_t n, std::size_t desde = 0);
  std::size_t filas() const;

  // The row at a point of `vista` (its own coordinates); nothing on the titles or below the last
  // row.
  std::optional<std::size_t> fila_en(double x, double y);
  // The row that holds the keyboard focus, if one does.
  std::optional<std::size_t> fila_con_foco() const;
  // Gives the keyboard focus to a row, when it is on screen; false otherwise.
  bool enfocar(std::size_t fila);
  // The widget of a row on screen (what a screen reader reads as the row), if the row is on
  // screen.
  Gtk::Widget* widget_de_fila(std::size_t fila);
  // Where a row is drawn, in `vista`'s coordinates, when it is on screen.
  std::optional<Gdk::Rectangle> area_de(std::size_t fila);
  // The row the keyboard acts on: the focused one, else the first selected.
  std::optional<std::size_t> fila_activa() const;

  std::vector<std::size_t> seleccionadas() const;
  std::optional<std::size_t> seleccionada() const;  // the first one
  // Selects a row alone, or (`anadir`) besides those selected.
  void seleccionar(std::size_t fila, bool anadir = false);
  void deseleccionar();

  Gtk::ColumnView vista;

 private:
  // A cell on screen. Its label is a plain GtkLabel: made in C, a row of them costs a third less
  // than gtkmm's, which counts when a view first fills its 200 rows.
  struct Ligada {
    GtkWidget* etiqueta;
    GtkListItem* item;
    std::size_t columna;
  };
  void ligar(const Ligada& l);
  static std::optional<std::size_t> posicion(GtkListItem* item);
  // The cell widget, and the row widget, a cell's label sits in.
  static GtkWidget* celda_de(GtkWidget* etiqueta) { return gtk_widget_get_parent(etiqueta); }
  static GtkWidget* fila_de(GtkWidget* etiqueta);

  std::vector<Columna> columnas_;
  Celda celda_;
  std::function<bool(std::size_t, std::size_t)> resaltar_;
  std::string clase_resalte_;
  Glib::RefPtr<Gio::ListModel> modelo_;  // positions only
  std::size_t filas_ = 0;                // the rows to show; the model reaches them soon
  sigc::connection resto_;               // the growth left for after the frame
  static constexpr std::size_t kFilasDeUnaVez = 60;
  static constexpr std::size_t kFilasQueGtkConstruye = 260;
  bool crecer();
  Glib::RefPtr<Gtk::SelectionModel> seleccion_;
  std::vector<Ligada> ligadas_;
};

// Delete, Alt+Up and Alt+Down (and Return, with `editar`) on the focused row of `tabla` select it
// and do what the remove, up and down (and edit) buttons do; after a move the focus follows the
// row to where `mover` says it went.
void teclas_de_edicion(TablaTexto& tabla, std::function<void()> eliminar,
                       std::function<std::optional<std::size_t>(bool arriba)> mover, std::function<void()> editar = nullptr);

// A list the operator edits in place, shown in a table: the grid's items, a slot's entries.
// Removing and moving act on the selected row and leave no row selected.
template <class T>
class ListaEditable {
 public:
  ListaEditable(std::vector<TablaTexto::Columna> columnas,
                std::function<std::string(const T&, std::size_t fila, std::size_t columna)> texto)
      : tabla(
            std::move(columnas),
            [this, texto = std::move(texto)](std::size_t f, std::size_t c) {
              return f < lista.size() ? texto(lista[f], f, c) : std::string();
            },
            Gtk::SelectionMode::SINGLE) {}

  // Replaces the whole list.
  void reemplazar(std::vector<T> nueva) {
    lista = std::move(nueva);
    tabla.deseleccionar();
    tabla.mostrar(lista.size());
  }
  void agregar(T v) {
    lista.push_back(std::move(v));
    tabla.mostrar(lista.size(), lista.size() - 1);
  }
  void cambiar(std::size_t i, T v) {
    if (i >= lista.size()) return;
    lista[i] = std::move(v);
    tabla.deseleccionar();
    tabla.mostrar(lista.size(), i);
  }
  // The row removed, if one was selected.
  std::optional<std::size_t> eliminar() {
    const auto i = tabla.seleccionada();
    if (!i || *i >= lista.size()) return std::nullopt;
    lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(*i));
    tabla.deseleccionar();
    tabla.mostrar(lista.size(), *i);
    return i;
  }
  // Where the selected element went, if it moved (not at that end of the list).
  std::optional<std::size_t> mover(bool arriba) {
    const auto i = tabla.seleccionada();
    if (!i || *i >= lista.size() || (arriba ? *i == 0 : *i + 1 >= lista.size())) return std::nullopt;
    const std::size_t j = arriba ? *i - 1 : *i + 1;
    std::swap(lista[*i], lista[j]);
    tabla.deseleccionar();
    tabla.mostrar(lista.size(), std::min(*i, j));
    return j;
  }

  std::vector<T> lista;
  TablaTexto tabla;
};

}  // namespace vx::ui
