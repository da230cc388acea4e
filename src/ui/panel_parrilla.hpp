// The weekly programming grid: one day and hour at a time, edited locally, saved back whole.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conexion.hpp"
#include "ui/ranura_ventana.hpp"

namespace vx::ui {

// The path prompt: hands the typed text to its action on "Aceptar"; "Cancelar" and closing hand
// nothing.
class DialogoRuta : public Gtk::Window {
 public:
  DialogoRuta(Gtk::Window* padre, const Glib::ustring& titulo, std::function<void(std::string)> al_aceptar);

  Gtk::Entry entrada;
  Gtk::Button btn_cancelar{"Cancelar"};
  Gtk::Button btn_aceptar{"Aceptar"};

 private:
  std::function<void(std::string)> al_aceptar_;
};

DialogoRuta* dialogo_ruta(const RanuraVentana& ventana, const Glib::ustring& titulo,
                          std::function<void(std::string)> al_aceptar);

// "/*" completes a folder: kept when there, "*" after a trailing "/", "/*" otherwise.
std::string completar_carpeta(const std::string& t);

class PanelParrilla {
 public:
  static std::shared_ptr<PanelParrilla> nuevo(std::shared_ptr<conexion::RanuraConexion> conexion);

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
  std::optional<std::size_t> seleccionada() const;
  const std::vector<std::string>& lista() const { return *items; }

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::ComboBoxText combo_dia;
  Gtk::ComboBoxText combo_hora;
  Glib::RefPtr<Gtk::ListStore> store;
  Gtk::TreeView vista;
  Gtk::Button btn_guardar{"💾 Guardar"};
  Gtk::Button btn_cargar{"⟳ Cargar"};
  Gtk::Button btn_archivo{"+ Archivo"}, btn_carpeta{"+ Carpeta/*"}, btn_hora{"+ Hora"}, btn_url{"+ URL"};
  Gtk::Button btn_eliminar{"✗"}, btn_subir{"↑"}, btn_bajar{"↓"};
  Glib::RefPtr<Gtk::DropTarget> destino;
  std::shared_ptr<std::vector<std::string>> items = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<RanuraVentana> ventana = std::make_shared<RanuraVentana>();

  PanelParrilla(const PanelParrilla&) = delete;
  PanelParrilla& operator=(const PanelParrilla&) = delete;

 private:
  PanelParrilla() = default;
  void construir();
  void mostrar_lista();

  std::shared_ptr<conexion::RanuraConexion> conexion_;
};

// Appends a row: column 0 the number, column 1 the text.
void agregar_item(const Glib::RefPtr<Gtk::ListStore>& store, std::size_t numero, const std::string& texto);
// Numbers the rows 1, 2, 3… in order.
void renumerar_store(const Glib::RefPtr<Gtk::ListStore>& store);

}  // namespace vx::ui
