// The player page: what is on air, the transport, the volume, and the playlist below them.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <set>
#include <vector>

#include "conexion.hpp"
#include "i18n.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"
#include "ui/subida.hpp"
#include "protocol.hpp"

namespace vx::ui {

class PanelPlayer;

// The widgets of one playlist row. Rows are recycled: a row shows the track at the position its
// list item is bound to, and its handlers read the position and the track at click time.
class FilaPlaylist : public Gtk::Box {
 public:
  FilaPlaylist(PanelPlayer& panel, GtkListItem* item);

  // Shows the track now at this row's position.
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
  PanelPlayer& panel_;
  GtkListItem* item_;
};

class PanelPlayer : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return i18n::tr("tab.player"); }
  static std::shared_ptr<PanelPlayer> nuevo(std::shared_ptr<Salida> salida);
  ~PanelPlayer();

  // Connected or not: transport, volume and the list follow; on false the remote label empties
  // and the end-of-track warning ends.
  void set_activo(bool activo) override;
  // Where the player is reached from, under the transport ("Remoto desde: …").
  void mostrar_remoto(const std::string& texto) { lbl_remoto.set_text(texto); }
  // Seconds before the end of a playing track at which the warning starts; 0 turns it off.
  void set_aviso_fin(unsigned segundos);
  // Whether the end-of-track warning is showing.
  bool aviso_fin_activo() const { return aviso_puesto_; }
  // Shows one player status. Moving the slider here sends nothing back to the player.
  void actualizar_estado_player(const protocol::EstadoRemoto& e);
  // Shows a playlist with the track at `indice_actual` marked. The list's items are positions,
  // not tracks: only a change of length is signalled to the view, and only the rows bound in the
  // range that differs from the list shown are refreshed, so a status that moves the marker
  // touches two rows at most and no row widget is ever rebuilt.
  void actualizar_playlist(const std::vector<protocol::TrackRemoto>& tracks, std::uint64_t indice_actual);
  // No status yet (a station shown before its player said anything): the line as at start.
  void sin_estado();
  // The list shown stays; only the entry on air may have moved.
  void actualizar_indice(std::uint64_t indice_actual);
  // Rows in the list.
  std::size_t contar_filas() const;
  // The transport buttons run their actions.
  void ligar(const LigarBoton& ligar) override {
    for (const auto& [boton, accion] :
         {std::pair{&btn_play, "play"}, std::pair{&btn_pausa, "pause"}, std::pair{&btn_stop, "stop"},
          std::pair{&btn_stop_after, "stop-after"}, std::pair{&btn_skip, "next"}})
      ligar(*boton, accion);
  }
  // The slider moved as the operator would (the player is told).
  void poner_volumen(int v) { vol.set_value(v); }
  // Whether the keyboard is in the list, which `ocultar_lista` takes it from.
  bool foco_en_lista() const;
  // While another station's rows are not yet there, the list is not shown; back, with the
  // keyboard if it had it.
  void ocultar_lista() { lista.set_visible(false); }
  void mostrar_lista(bool con_foco) {
    lista.set_visible(true);
    if (con_foco) lista.grab_focus();
  }
  // Puts a stream monitor's area under the transport, in place of any other (each station has
  // its own).
  void poner_monitor(Gtk::Widget& area) {
    while (Gtk::Widget* w = ranura_monitor_.get_first_child()) ranura_monitor_.remove(*w);
    ranura_monitor_.append(area);
  }

  // The drop handler of the playlist: `x`, `y` in the scrolled window's coordinates.
  bool soltar(const Glib::ValueBase& valor, double x, double y);

  // The operator's choice of a row (a press on it, the focus coming to it, a drag over it): what
  // it showed then. An action on that row after a newer list arrived acts on that track, found by
  // its path near its old position, or on nothing.
  void elegir(std::size_t posicion);
  // Where the operator hears that an action was not sent (the bar's message area).
  std::function<void(const std::string&)> avisar;
  // How far from its old position a chosen track is looked for in a newer list.
  static constexpr std::size_t kCerca = 5;
  // A drop that needs more steps than this asks first.
  static constexpr std::size_t kPasosSinPreguntar = 200;
  // The climb of a dropped track under way, if any.
  const std::optional<Subida>& subida() const { return subida_; }

  // The row shown at a position, when one is bound there.
  FilaPlaylist* fila_en_posicion(std::size_t posicion) const;
  // The row that holds the keyboard focus (the row itself or one of its buttons), if any.
  FilaPlaylist* fila_con_foco() const;

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 0};
  Gtk::ListView lista;
  Gtk::Label lbl_track;
  Gtk::Label lbl_tiempo;
  Gtk::Label lbl_restante;   // "−m:ss" left in the track on air
  Gtk::Label lbl_siguiente;  // the entry after the one on air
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
  void aplicar_aviso();
  void mostrar_siguiente(std::uint64_t indice_actual);
  void al_mover_volumen();
  FilaPlaylist* fila_bajo(double x, double y);
  // Row buttons.
  void reproducir(std::int64_t posicion);
  // `foco`: what gets the keyboard focus in the moved track's row once the new list arrives.
  void mover(std::int64_t posicion, bool arriba, Gtk::Button FilaPlaylist::*foco = nullptr);
  void eliminar(std::int64_t posicion);
  void instalar_teclas();
  // The position an action on row `posicion` applies to now; nothing (and the operator is told)
  // when the chosen track cannot be found without doubt.
  std::optional<std::size_t> resolver(std::int64_t posicion);
  // After an action of ours, the list that answers it re-reads the focused row as chosen.
  void accion_enviada();
  // Appends a dropped track; with `fila`, it then climbs to that row.
  void agregar(const std::string& ruta, std::optional<std::size_t> fila);
  void seguir_subida();
  void detener_subida(const std::string& motivo);

  std::shared_ptr<Salida> salida_;
  Gtk::Box ranura_monitor_{Gtk::Orientation::VERTICAL, 0};
  Glib::RefPtr<Gtk::StringList> modelo_;  // one (empty) item per position
  Glib::RefPtr<Gtk::SignalListItemFactory> fabrica_;
  std::vector<protocol::TrackRemoto> pistas_;  // the playlist shown
  std::uint64_t indice_actual_ = 0;
  std::uint64_t version_ = 0;  // counts the lists that changed what is shown
  struct Eleccion {
    std::size_t posicion;
    std::string ruta;
    std::uint64_t version;
  };
  std::optional<Eleccion> eleccion_;
  std::optional<Subida> subida_;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);  // for the drop's question
  bool reelegir_ = false;
  std::set<FilaPlaylist*> ligadas_;
  sigc::connection conexion_vol_;
  // After a move, where the moved track will be and what of its row takes the focus (null: the
  // row itself).
  std::optional<std::uint64_t> foco_en_;
  Gtk::Button FilaPlaylist::*foco_boton_ = nullptr;
  std::chrono::steady_clock::time_point foco_hasta_;
  // The end-of-track warning: what the last status said, and whether it shows.
  bool activo_ = false;
  bool sonando_ = false;
  std::optional<std::uint64_t> restante_;
  unsigned aviso_fin_ = 10;
  bool aviso_puesto_ = false;
};

}  // namespace vx::ui
