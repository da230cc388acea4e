// The board of stations: one row per station, read row by row like the other tables. Enter or a
// double click on a row asks to show that station.
// The widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <vector>

#include "ui/puesto.hpp"
#include "ui/tabla.hpp"

namespace vx::ui {

class Tablero {
 public:
  Tablero();
  Tablero(const Tablero&) = delete;
  Tablero& operator=(const Tablero&) = delete;

  // The rows as they are now; only rows that changed are drawn again.
  void actualizar(std::vector<FilaEstacion> filas);
  const std::vector<FilaEstacion>& filas() const { return filas_; }

  std::function<void(std::size_t)> al_elegir;

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  TablaTexto tabla;

 private:
  std::vector<FilaEstacion> filas_;
};

}  // namespace vx::ui
