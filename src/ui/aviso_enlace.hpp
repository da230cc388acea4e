// The link-loss alarm: a banner across the window while a lost link retries, and a desktop
// notification when the loss happens with the window in the background.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "conexion.hpp"
#include "ui/alarma.hpp"

namespace vx::ui {

class AvisoEnlace {
 public:
  // `ventana`: whose activity decides the notification, and whose application sends it.
  explicit AvisoEnlace(Gtk::Window* ventana);

  // Each link state as the pump handles it. `operador_conectado`: the connection slot still holds
  // a handle, so leaving Conectado was not the operator's Disconnect.
  void actualizar(const conexion::EstadoCon& e, bool operador_conectado);
  void set_notificaciones(bool si) { notificaciones_ = si; }
  void set_estacion(const std::string& nombre) { alarma_.set_estacion(nombre); }

  bool mostrado() const { return alarma_.mostrado(); }

  inline static const char* const kIdNotificacion = "enlace-perdido";

  // The local time of the loss as the banner shows it, and whether the window is in front;
  // tests replace them.
  std::function<std::string()> hora;
  std::function<bool()> ventana_activa;

 private:
  Alarma alarma_;

 public:
  Gtk::Revealer& revelador = alarma_.revelador;
  Gtk::Label& lbl_texto = alarma_.lbl_texto;

 private:
  void perdida();
  void recuperado();

  bool conectado_ = false;
  bool notificaciones_ = true;
};

}  // namespace vx::ui
