// The weekly programming grid: one day and hour at a time, edited locally, saved back whole.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "i18n.hpp"
#include "conexion.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"
#include "ui/editor_ranura.hpp"
#include "ui/guardado.hpp"
#include "ui/tabla.hpp"
#include "ui/ranura_ventana.hpp"

namespace vx::ui {

// The path prompt: hands the typed text to its action on "Aceptar"; "Cancelar" and closing hand
// nothing.
class DialogoRuta : public Gtk::Window {
 public:
  DialogoRuta(Gtk::Window* padre, const Glib::ustring& titulo, std::function<void(std::string)> al_aceptar);

  Gtk::Entry entrada;
  Gtk::Button btn_cancelar{i18n::tr("btn.cancel")};
  Gtk::Button btn_aceptar{i18n::tr("btn.aceptar")};

 private:
  std::function<void(std::string)> al_aceptar_;
};

DialogoRuta* dialogo_ruta(const RanuraVentana& ventana, const Glib::ustring& titulo,
                          std::function<void(std::string)> al_aceptar);

// "/*" completes a folder: kept when there, "*" after a trailing "/", "/*" otherwise.
std::string completar_carpeta(const std::string& t);

class PanelParrilla : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return i18n::tr("tab.parrilla"); }
  static std::shared_ptr<PanelParrilla> nuevo(std::shared_ptr<Salida> salida);

  // Shows the items of an hour, when it is the hour selected.
  void cargar_items(std::uint8_t dia, std::uint8_t hora, const std::vector<std::string>& items);

  // The slot the selectors show.
  std::uint8_t dia() const;
  std::uint8_t hora() const;

  void pedir();
  void guardar();
  void agregar(const std::string& t);
  void eliminar();
  void mover(bool arriba);
  bool soltar(const Glib::ValueBase& valor, double x, double y);

  // The row selected, if any.
  std::optional<std::size_t> seleccionada() const { return editor.tabla.seleccionada(); }
  const std::vector<std::string>& lista() const { return editor.lista; }

  // The items, numbered, in a table a screen reader reads row by row; Load, Save and drops.
  EditorRanura<std::string> ranura{{{"#", false, 36}, {i18n::tr("col.item"), true, -1}},
                                   [](const std::string& item, std::size_t fila, std::size_t columna) {
                                     return columna == 0 ? std::to_string(fila + 1) : item;
                                   }};
  ListaEditable<std::string>& editor = *ranura.lista;
  Gtk::ColumnView& vista = editor.tabla.vista;
  // Save checks the player's copy first; its outcome shows beside the button.
  GuardadoLista<std::string>& guardado = ranura.guardado;

  // What the tab holds for one station while another is shown: the slot and the list as edited.
  struct Recuerdo {
    std::string dia = "1", hora = "0";
    std::vector<std::string> lista;
    std::vector<std::string> base;  // as loaded, for the next save's check
  };
  std::any recordar() const override;
  // Shows what was kept, asking the player for nothing.
  void volver(const std::any& r) override;

  // Connected or not: the day, the hour and saving follow the link.
  void set_activo(bool activo) override;
  // The window the path prompt opens over.
  void set_ventana(Gtk::Window* v) { ventana->ventana = v; }

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::ComboBoxText combo_dia;
  Gtk::ComboBoxText combo_hora;
  Gtk::Button& btn_guardar = ranura.btn_guardar;
  Gtk::Button& btn_cargar = ranura.btn_cargar;
  Gtk::Button btn_archivo{i18n::tr("parrilla.archivo")}, btn_carpeta{i18n::tr("parrilla.carpeta")},
      btn_hora{i18n::tr("parrilla.hora")}, btn_url{i18n::tr("parrilla.url_boton")};
  Gtk::Button btn_eliminar{"✗"}, btn_subir{"↑"}, btn_bajar{"↓"};
  Glib::RefPtr<Gtk::DropTarget>& destino = ranura.destino;
  std::shared_ptr<RanuraVentana>& ventana = ranura.ventana;

  PanelParrilla(const PanelParrilla&) = delete;
  PanelParrilla& operator=(const PanelParrilla&) = delete;

 private:
  PanelParrilla() = default;
  void construir();
  void nombrar_tabla();

  std::shared_ptr<Salida> salida_;
};

}  // namespace vx::ui
