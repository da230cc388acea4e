// Helpers for GUI tests: running the main loop until idle, dialogs on screen, a player to send to.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer_tcp.hpp"
#include "protocol.hpp"

// Emits "clicked" as a pointer click would.
inline void clic(Gtk::Button& b) { g_signal_emit_by_name(b.gobj(), "clicked"); }

inline void iterar() {
  while (g_main_context_iteration(nullptr, false)) {
  }
}

// Message dialogs currently shown, by their text.
inline std::vector<std::string> dialogos_visibles() {
  std::vector<std::string> textos;
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) textos.push_back(d->property_text().get_value());
  return textos;
}

inline void cerrar_dialogos() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) d->response(Gtk::ResponseType::OK);
  iterar();
}

// The far end of a Conexion made by the code under test: reads what the GUI sends.
class PlayerDePrueba {
 public:
  std::uint16_t puerto() const { return servidor_.puerto(); }
  // Accepts the link and returns its Auth line.
  std::optional<std::string> aceptar() {
    conexion_ = servidor_.aceptar();
    return conexion_ ? conexion_->leer_linea() : std::nullopt;
  }
  std::optional<std::string> linea(std::chrono::milliseconds plazo = std::chrono::seconds(3)) {
    return conexion_ ? conexion_->leer_linea(plazo) : std::nullopt;
  }
  peer::Conexion* conexion() { return conexion_.get(); }

 private:
  peer::Servidor servidor_;
  std::unique_ptr<peer::Conexion> conexion_;
};
