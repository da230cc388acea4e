// The demo station's air as listeners get it: each song a chord of its own (silence while paused
// or stopped), encoded as Ogg Vorbis with the song's title in its comments, and sent as a source
// to an Icecast mount. A new Ogg chain starts with each song, so its title reaches the listeners.
#pragma once

#include <gst/gst.h>

#include <boost/asio.hpp>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "protocol.hpp"

namespace vx::demo {

// Where the air goes: http://host:port/mount, with the source password.
struct DestinoIcecast {
  std::string host;
  std::uint16_t puerto = 8000;
  std::string montaje;  // "/radio.ogg"
  std::string clave;
};
// http://host[:port]/mount; nothing when it is not such a URL.
std::optional<DestinoIcecast> leer_url_icecast(const std::string& url);

class Antena {
 public:
  // `aire_muerto`: in every other song the air goes silent for a while (from 5 s to 17 s) while
  // the station still says it plays. `canal_averiado`: over the same stretch the right channel is
  // silent in the first song of every two and inverted in the second.
  Antena(boost::asio::any_io_executor ex, DestinoIcecast destino, bool aire_muerto, bool canal_averiado = false);
  ~Antena();

  // What the station airs now; called whenever its status is told to the clients.
  void actualizar(const protocol::EstadoRemoto& e);

 private:
  struct Cadena;
  void nueva_cadena();
  void terminar_cadena();
  boost::asio::awaitable<void> enviar();
  boost::asio::awaitable<std::string> abrir(boost::asio::ip::tcp::socket& s);
  boost::asio::awaitable<std::string> emitir(boost::asio::ip::tcp::socket& s);
  void recibir_bytes(std::string bytes);

  boost::asio::any_io_executor ex_;
  DestinoIcecast destino_;
  bool aire_muerto_;
  // What plays: -1 while paused or stopped, else the song's position in the playlist.
  long cancion_ = -2;
  std::string titulo_;
  bool mudo_ = false;
  bool canal_averiado_;
  // What the right channel suffers now: 0 nothing, 1 silent, 2 inverted; read on the pipeline's
  // thread.
  std::shared_ptr<std::atomic<int>> averia_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<Cadena> cadena_;
  // The source connection and what waits to go through it.
  std::deque<std::string> cola_;
  std::size_t en_cola_ = 0;
  bool conectada_ = false;
  boost::asio::steady_timer aviso_;
  std::shared_ptr<bool> viva_ = std::make_shared<bool>(true);
};

}  // namespace vx::demo
