// The player page. So far: the root and the remote label the event pump sets; transport,
// status and playlist widgets come with their own work.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "conexion.hpp"

namespace vx::ui {

class PanelPlayer {
 public:
  static std::shared_ptr<PanelPlayer> nuevo(std::shared_ptr<conexion::RanuraConexion> conexion);

  // Connected or not; on false the remote label is emptied.
  void set_activo(bool activo);

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label lbl_remoto;

  PanelPlayer(const PanelPlayer&) = delete;
  PanelPlayer& operator=(const PanelPlayer&) = delete;

 private:
  PanelPlayer() = default;
  std::shared_ptr<conexion::RanuraConexion> conexion_;
};

}  // namespace vx::ui
