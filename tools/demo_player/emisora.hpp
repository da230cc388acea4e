// The demo player's in-memory station: library, playlist, board, queues, grid, schedules, reports.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "protocol.hpp"

namespace vx::demo {

class Emisora {
 public:
  // `pistas`: length of the playlist at start, drawn from the library.
  // `segundos_musica`: every song lasts this long instead of its own 2:30 to 5:00. `primera`: the
  // playlist starts from that song of the library, so that two stations play different lists.
  explicit Emisora(std::string version, std::size_t pistas = 40, std::optional<int> segundos_musica = std::nullopt,
                   std::size_t primera = 0);

  const std::string& version() const { return version_; }

  // Answers one request. Replies go back to the sender; `difundir` reaches every client.
  using Difundir = std::function<void(const protocol::MsgServidor&)>;
  std::vector<protocol::MsgServidor> atender(const protocol::MsgCliente& m, const Difundir& difundir);

  // One second: the queues fill now and then; while playing, the position advances. Everyone is
  // told what changed.
  void segundo(const Difundir& difundir);

  std::size_t tamano_biblioteca() const { return biblioteca_.size(); }
  const protocol::EstadoRemoto& estado() const { return estado_; }
  // Starts playing what is on air, as the play command does.
  void reproducir() {
    estado_.reproduciendo = true;
    estado_.pausado = false;
  }

  // The answer to an index rebuild, which the server sends a moment after the request; with a
  // failure text set, the rebuild fails with it.
  protocol::MsgServidor indice_actualizado() const;
  void fallar_indice(std::optional<std::string> mensaje) { falla_indice_ = std::move(mensaje); }

  // A report of one kind for one day (YYYYMMDD), or an Error.
  protocol::MsgServidor reporte(const std::string& tipo, const std::string& fecha) const;

  // The clock the station stamps what it airs with; tests may set it.
  std::function<std::time_t()> reloj = [] { return std::time(nullptr); };

 private:
  struct Audio {
    std::string ruta, titulo;
    int segundos;
  };
  const Audio* buscar_audio(const std::string& ruta) const;
  protocol::TrackRemoto track_de(const std::string& ruta, const std::string& duracion) const;
  void poner_en_aire(std::uint64_t indice);
  void registrar_emision(const std::string& ruta);
  void siguiente(const Difundir& difundir);
  void actualizar_contadores();
  std::vector<std::string>* cola(const std::string& tipo);
  void cola_cambiada(const std::string& tipo, const Difundir& difundir);
  void llenar_colas(const Difundir& difundir);

  std::string version_;
  std::vector<Audio> biblioteca_;
  std::vector<protocol::TrackRemoto> playlist_;
  protocol::EstadoRemoto estado_;
  bool parar_al_final_ = false;
  std::vector<protocol::BotonRemoto> botones_;
  std::map<std::string, std::vector<std::string>> colas_;
  std::map<std::pair<int, int>, std::vector<std::string>> parrilla_;
  std::map<std::tuple<std::string, int, int>, std::vector<protocol::EntradaRemota>> pautaje_;
  struct Emision {
    std::time_t cuando;
    std::string ruta;
  };
  std::vector<Emision> historial_;  // what really went on air
  std::optional<std::string> falla_indice_;
  std::uint64_t reloj_ = 0;         // seconds since start
  std::uint32_t nuevos_spots_ = 0;  // spots queued so far, to vary them
};

// "m:ss"
std::string duracion_texto(int segundos);

// Lower case, ASCII and the accented Latin-1 letters (UTF-8), for case-insensitive matching.
std::string minusculas(std::string s);

}  // namespace vx::demo
