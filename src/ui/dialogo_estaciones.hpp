// The "Estaciones…" dialog: the stations in order, to add, duplicate, rename, reorder and remove.
// Each change goes to the window at once, which saves it; removing the shown station asks first.
// The widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::ui {

// What the dialog asks of the window.
struct CambiosEstaciones {
  std::function<std::vector<std::string>()> nombres;  // in order
  std::function<std::size_t()> mostrada;
  // A new station named `nombre`: a copy of station `copia_de`'s settings, or the defaults.
  std::function<void(const std::string& nombre, std::optional<std::size_t> copia_de)> agregar;
  std::function<void(std::size_t, const std::string& nombre)> renombrar;
  std::function<void(std::size_t, bool arriba)> mover;
  std::function<void(std::size_t)> quitar;
};

// Why a name cannot be given to a station (`salvo`: the station being renamed); nothing when it can.
std::optional<std::string> problema_nombre(const std::string& nombre, const std::vector<std::string>& nombres,
                                           std::optional<std::size_t> salvo);

// A name asked for over `padre`: an entry, what is wrong with it, Cancelar and Aceptar.
class DialogoNombre : public Gtk::Window {
 public:
  DialogoNombre(Gtk::Window& padre, const std::string& inicial,
                std::function<std::optional<std::string>(const std::string&)> problema,
                std::function<void(const std::string&)> al_aceptar);
  void aceptar();

  Gtk::Entry entrada;
  Gtk::Label lbl_error;
  Gtk::Button btn_cancelar, btn_aceptar;

 private:
  std::function<std::optional<std::string>(const std::string&)> problema_;
  std::function<void(const std::string&)> al_aceptar_;
};

class DialogoEstaciones : public Gtk::Window {
 public:
  DialogoEstaciones(Gtk::Window& padre, CambiosEstaciones cambios);

  // The list again from the window.
  void refrescar();
  std::optional<std::size_t> seleccionada() const;
  void seleccionar(std::size_t i);

  // What each button does, on the station selected.
  DialogoNombre* agregar();
  DialogoNombre* duplicar();
  DialogoNombre* renombrar();
  void mover(bool arriba);
  // Removing the shown station asks first: the question is returned then.
  Gtk::MessageDialog* quitar();

  Gtk::ListBox lista;
  Gtk::Button btn_agregar, btn_duplicar, btn_renombrar, btn_subir, btn_bajar, btn_quitar, btn_cerrar;

 private:
  void sensibilidad();
  CambiosEstaciones cambios_;
  std::vector<std::string> nombres_;
};

// Opens the dialog over `padre`; it deletes itself once closed.
DialogoEstaciones* abrir_estaciones(Gtk::Window& padre, CambiosEstaciones cambios);

}  // namespace vx::ui
