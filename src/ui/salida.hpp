// Where a panel's requests go: the link of the station shown. Panels never hold a link; the
// window points this at the slot of the station it shows.
#pragma once

#include <memory>

#include "conexion.hpp"

namespace vx::ui {

class Salida {
 public:
  Salida() = default;
  explicit Salida(std::shared_ptr<conexion::RanuraConexion> ranura) : ranura_(std::move(ranura)) {}

  // Sends when the station shown has a link; nothing otherwise.
  void enviar(protocol::MsgCliente m) const {
    if (ranura_) ranura_->enviar(std::move(m));
  }
  // The station shown has a link (up, or trying).
  bool con_enlace() const { return ranura_ && ranura_->ocupada(); }
  void apuntar(std::shared_ptr<conexion::RanuraConexion> ranura) { ranura_ = std::move(ranura); }

 private:
  std::shared_ptr<conexion::RanuraConexion> ranura_;
};

}  // namespace vx::ui
