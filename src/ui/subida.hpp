// A track dropped at a row of the playlist: the player appends it, and it climbs to the row one
// step at a time, each step answered by the whole list. The steps go in windows: the next window
// only once the newest list shows the last one done and nothing else changed, so a lost link or
// another desk's edit stops the climb where it is instead of moving the wrong track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol.hpp"

namespace vx::ui {

class Subida {
 public:
  static constexpr std::size_t kVentana = 50;

  // `antes`: the list as shown when the track was dropped; `destino`: the row it climbs to.
  Subida(std::string ruta, std::vector<protocol::TrackRemoto> antes, std::size_t destino, std::size_t ventana = kVentana);

  enum class Fin { Llegada, OtroCambio };
  struct Paso {
    std::vector<std::uint64_t> pasos;  // MoverEnPlaylist{i, arriba} to send now, in order
    std::optional<Fin> fin;            // the climb is over
  };
  // A newer list from the player (not every one: superseded lists may be skipped).
  Paso lista(const std::vector<protocol::TrackRemoto>& l);

  // Where the track is, as the newest list showed (before it arrives: where it will be appended).
  std::size_t posicion() const { return pos_; }
  std::size_t destino() const { return destino_; }
  const std::string& ruta() const { return ruta_; }

 private:
  // Whether `l` is the list before the drop with the track at `q` (and nothing else changed).
  bool es_con_pista_en(const std::vector<protocol::TrackRemoto>& l, std::size_t q) const;
  Paso ventana_desde(std::size_t q);

  std::string ruta_;
  std::vector<protocol::TrackRemoto> antes_;
  std::size_t destino_;
  std::size_t ventana_;
  bool agregada_ = false;  // a list with the track appended has arrived
  std::size_t pos_;        // where the newest list shows the track
  std::size_t hasta_;      // where the steps sent so far will take it
};

}  // namespace vx::ui
