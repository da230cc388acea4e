// The player page: what is on air, the transport, the volume, and the playlist below them.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "conexion.hpp"
#include "protocol.hpp"

namespace vx::ui {

class PanelPlayer;

// One track of the playlist model, as the player sent it.
class PistaModelo : public Glib::Object {
 public:
  static Glib::RefPtr<PistaModelo> crear(protocol::TrackRemoto t);
  const protocol::TrackRemoto track;

 protected:
  explicit PistaModelo(protocol::TrackRemoto t);
};

// The widgets of one playlist row. Rows are recycled: a row shows whichever track its list item
// is bound to, and its handlers read the position and the track at click time.
class FilaPlaylist : public Gtk::Box {
 public:
  FilaPlaylist(PanelPlayer& panel, GtkListItem* item);

  void ligar();
  void desligar();
  void soltar_item();  // the list item is going away
  // Shows the marker when this row is the one on air.
  void actualizar_marcador();
  // Position in the playlist, or -1 when unbound.
  std::int64_t posicion() const;
  const protocol::TrackRemoto* track() const;

  Gtk::Label marcador, numero, titulo, duracion;
  Gtk::Button btn_play, btn_subir, btn_bajar, btn_eliminar;

 private:
  void al_cambiar_posicion();
  PanelPlayer& panel_;
  GtkListItem* item_;
  gulong id_posicion_ = 0;
};

class PanelPlayer {
 public:
  static std::shared_ptr<PanelPlayer> nuevo(std::shared_ptr<conexion::RanuraConexion> conexion);

  // Connected or not: transport, volume and the list follow; on false the remote label empties.
  void set_activo(bool activo);
  // Shows one player status. Moving the slider here sends nothing back to the player.
  void actualizar_estado_player(const protocol::EstadoRemoto& e);
  // Shows a playlist with the track at `indice_actual` marked. Only what differs from the list
  // shown is handed to the view, so a status that moves the marker touches two rows at most.
  void actualizar_playlist(const std::vector<protocol::TrackRemoto>& tracks, std::uint64_t indice_actual);
  // Rows in the list.
  std::size_t contar_filas() const;

  // The drop handler of the playlist: `x`, `y` in the scrolled window's coordinates.
  bool soltar(const Glib::ValueBase& valor, double x, double y);

  // The row shown at a position, when one is bound there.
  FilaPlaylist* fila_en_posicion(std::size_t posicion) const;

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 0};
  Gtk::ListView lista;
  Gtk::Label lbl_track;
  Gtk::Label lbl_tiempo;
  Gtk::Label lbl_remoto;
  Gtk::Scale progreso;
  Gtk::Button btn_play, btn_pausa, btn_stop, btn_stop_after, btn_skip;
  Gtk::Scale vol;
  Gtk::Label lbl_vol;
  Gtk::ScrolledWindow desplazable;
  Glib::RefPtr<Gtk::DropTarget> destino;

  PanelPlayer(const PanelPlayer&) = delete;
  PanelPlayer& operator=(const PanelPlayer&) = delete;

 private:
  friend class FilaPlaylist;
  PanelPlayer();
  void construir();
  void comando(const char* cmd);
  void al_mover_volumen();
  FilaPlaylist* fila_bajo(double x, double y);
  // Row buttons.
  void reproducir(std::int64_t posicion);
  void mover(std::int64_t posicion, bool arriba);
  void eliminar(std::int64_t posicion);

  std::shared_ptr<conexion::RanuraConexion> conexion_;
  Glib::RefPtr<Gio::ListStore<PistaModelo>> modelo_;
  Glib::RefPtr<Gtk::SignalListItemFactory> fabrica_;
  std::vector<protocol::TrackRemoto> pistas_;  // what the model holds, for comparing a new copy
  std::uint64_t indice_actual_ = 0;
  std::set<FilaPlaylist*> ligadas_;
  sigc::connection conexion_vol_;
};

}  // namespace vx::ui
