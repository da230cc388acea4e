// Player page.
#include "ui/panel_player.hpp"

namespace vx::ui {

std::shared_ptr<PanelPlayer> PanelPlayer::nuevo(std::shared_ptr<conexion::RanuraConexion> conexion) {
  std::shared_ptr<PanelPlayer> p(new PanelPlayer);
  p->conexion_ = std::move(conexion);
  p->lbl_remoto.add_css_class("remoto-label");
  p->lbl_remoto.set_halign(Gtk::Align::CENTER);
  p->lbl_remoto.set_margin_top(2);
  p->lbl_remoto.set_margin_bottom(2);
  p->contenedor.append(p->lbl_remoto);
  return p;
}

void PanelPlayer::set_activo(bool activo) {
  if (!activo) lbl_remoto.set_text("");
}

}  // namespace vx::ui
