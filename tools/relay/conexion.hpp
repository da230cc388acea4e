// One accepted connection of the relay, player's or client's: its TLS WebSocket, the writer that
// sends what is queued for it, its deadlines, and the one way it closes.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>

#include "tls_directo.hpp"

namespace vx::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Reloj = std::chrono::steady_clock;
using Flujo = websocket::stream<TlsDirecto>;

// A goodbye (queued frames, close frames, TLS's close_notify) that takes longer is cut.
inline constexpr auto kPlazoCierre = std::chrono::seconds(5);

// One line of the relay's log, on standard error.
void registro(const std::string& texto);

// The end of a task spawned on the loop: an exception is logged, never thrown out of the loop.
inline auto avisar_de_fallos(const char* donde) {
  return [donde](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      registro(std::string(donde) + ": " + x.what());
    } catch (...) {
      registro(std::string(donde) + ": error desconocido");
    }
  };
}

// Reads one whole message into `buf`, in small pieces, so a connection waiting for its next
// message holds a small buffer. The stream's own limit refuses a frame that declares too much.
asio::awaitable<boost::system::error_code> leer_mensaje(Flujo& ws, beast::flat_buffer& buf);

class Relay;

// One accepted connection, player's or client's, from its accept to its end. What may run after
// a wait was abandoned (the deadline check, the writer, a pong) finds its state here, never in a
// coroutine's locals; the connection's task ends only once its writer has.
class Conexion : public std::enable_shared_from_this<Conexion> {
 public:
  enum class Papel { ninguno, player, cliente };

  Conexion(Relay& relay, tcp::socket s, std::shared_ptr<ssl::context> tls, std::string dir, std::string nombre,
           Reloj::time_point plazo_apertura);
  ~Conexion();
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;

  Flujo& ws() { return ws_; }

  // Queues a text frame; nothing once the connection is ending.
  void enviar(std::string texto);
  // Sends what is queued, then a close frame; cut when that takes longer than kPlazoCierre.
  void cerrar();
  // Closes the socket at once: every operation on it ends, and every wait of this connection.
  void cortar();
  bool terminando() const { return cerrando_ || cortada_; }
  bool cortada() const { return cortada_; }
  std::size_t en_espera() const { return en_espera_; }

  // The WebSocket is open: from here on a writer sends what is queued.
  void arrancar_escritor();
  // The first frame is in: the opening deadline no longer applies.
  void abrir_paso() {
    abierta = true;
    limite_ = Reloj::time_point::max();
  }
  asio::awaitable<void> esperar_escritor();

  // The deadlines at `ahora`: the opening's, the goodbye's, and a write the peer has not taken.
  void revisar(Reloj::time_point ahora, std::chrono::seconds plazo_atasco);

  // A ping goes out between two messages; `senal_de_vida` notes the answer (or any frame).
  void pedir_ping() {
    ping_pedido_ = true;
    aviso_.cancel();
  }
  void senal_de_vida() {
    dio_senal = true;
    sonda.cancel();
  }

  const std::string dir, nombre;
  std::string id;
  Papel papel = Papel::ninguno;
  std::weak_ptr<Conexion> par;
  std::uint64_t cruce = 0;  // its pair on another relay, by the fleet's number; 0: none
  bool abierta = false;     // the first frame was read: the opening deadline no longer applies
  bool vencida = false;     // the opening deadline cut it
  bool atascada = false;    // cut for not taking what was sent to it
  bool sondeando = false;   // a ping asks whether it is still there
  bool dio_senal = false;
  asio::steady_timer espera;  // this side's reader waits here while its pair's queue drains
  asio::steady_timer sonda;   // a registration waits here for this player's pong

 private:
  static asio::awaitable<void> escritor(std::shared_ptr<Conexion> c);
  void despertar_par() {
    if (auto p = par.lock()) p->espera.cancel();
  }

  Relay& relay_;
  std::shared_ptr<ssl::context> tls_;  // kept for this connection across a reload
  Flujo ws_;
  Reloj::time_point limite_;  // the opening deadline, then the goodbye's
  asio::steady_timer aviso_;  // wakes the writer
  asio::steady_timer fin_;    // wakes the task when the writer has ended
  std::deque<std::string> salida_;
  std::size_t en_espera_ = 0;  // queued, and being written
  std::size_t en_vuelo_ = 0;
  bool escribiendo_ = false;
  Reloj::time_point escribe_desde_{};
  bool escritor_vivo_ = false;
  bool ping_pedido_ = false;
  bool cerrando_ = false, cortada_ = false;
  bool despidiendo_ = false;  // TLS's goodbye has begun (the WebSocket may have failed the connection)
};

}  // namespace vx::relay
