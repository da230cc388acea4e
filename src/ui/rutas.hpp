// What the window shows of the session it shows: each message routed to the panel that shows it,
// and each link state to the bar, the alarms and the controls that follow the link.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "estado.hpp"
#include "ui/aviso_enlace.hpp"
#include "ui/avisos_aire.hpp"
#include "ui/monitor_aire.hpp"
#include "ui/panel_botonera.hpp"
#include "ui/panel_buscador.hpp"
#include "ui/panel_comercios.hpp"
#include "ui/panel_conexion.hpp"
#include "ui/panel_parrilla.hpp"
#include "ui/panel_pautaje.hpp"
#include "ui/panel_player.hpp"
#include "ui/panel_visor.hpp"
#include "ui/sesion.hpp"

namespace vx::ui {

// The panels a session is shown in; any may be missing (tests build a few).
struct Paneles {
  std::shared_ptr<PanelConexion> conexion;
  std::shared_ptr<PanelPlayer> player;
  std::shared_ptr<PanelBotonera> botonera;
  std::shared_ptr<PanelComercial> comercial;
  std::shared_ptr<PanelBuscador> buscador;
  std::shared_ptr<PanelVisor> visor;
  std::shared_ptr<PanelParrilla> parrilla;
  std::shared_ptr<PanelPautaje> pautaje;
  std::shared_ptr<AvisoEnlace> aviso;
  std::shared_ptr<PanelMonitor> monitor;
  std::shared_ptr<AvisosAire> avisos_aire;

  // The pages present, the tabs in their order and then the search.
  std::vector<Pagina*> paginas() const;
};

// Puts the preferences of `c` in force on the panels.
void aplicar_preferencias(const Paneles& p, const estado::ConfigCliente& c);
// Connected (`c`) or not: every panel's controls that follow the link.
void aplicar_sensibilidad(const Paneles& p, bool c);

class RutasPaneles : public Sesion::Vista {
 public:
  // `ventana`: the parent of the player's error dialogs (none: no dialog).
  RutasPaneles(Paneles paneles, const Sesion& sesion, Gtk::Window* ventana);

  void mensaje(const protocol::MsgServidor& m) override;
  void enlace(const conexion::EstadoCon& e, bool con_enlace) override;

  // From now on the panels show `sesion`.
  void mostrar(const Sesion& sesion) { sesion_ = &sesion; }
  // Paints what the session holds, asking the player for nothing: the bar, the link state, the
  // status and the board first; then (`listas`) the playlist and the queues, which may take a
  // frame's time and more.
  void repintar_estado();
  void repintar_listas();

  const Paneles& paneles() const { return paneles_; }
  // Told after anything that changes which commands can be used: the link, the board.
  std::function<void()> al_cambiar;

 private:
  void estado_player(const protocol::EstadoRemoto& e);
  // The session's playlist to the player page, remembering which one it was.
  void playlist_al_panel(std::uint64_t indice_actual);
  const Sesion* lista_de_ = nullptr;  // the session and version the page was last given
  std::uint64_t version_lista_ = 0;
  void dialogo_error(const std::string& mensaje);

  Paneles paneles_;
  const Sesion* sesion_;
  Gtk::Window* ventana_;
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace vx::ui
