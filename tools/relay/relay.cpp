// vx-relay: pairs a vx-client with the player it asks for, over secure WebSocket at /ws. Players
// prove their 8-digit ID with a key from the relay's key file; clients ask for an ID; the relay
// passes text frames both ways between the pair.
//
// Player:  {"tipo":"registrar","id":"12345678","clave":"…"}  ->  {"tipo":"registrado"}
// Client:  {"tipo":"connect","id":"12345678"}                ->  {"tipo":"connected"}
// Either, when refused: {"tipo":"error","msg":"…"}, then the relay closes the connection.
// When either side of a pair leaves, the relay closes the other; a player registers again.
#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>

#include "claves.hpp"
#include "config_relay.hpp"
#include "marcos.hpp"
#include "tls_directo.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace vx::relay;

namespace {

// Before a peer has proved anything it gets this much: a registration or a connect is a few
// hundred bytes.
constexpr std::size_t kMaxPrimerMensaje = 4 * 1024;
// A goodbye (queued frames, close frames, TLS's close_notify) that takes longer is cut.
constexpr auto kPlazoCierre = 5s;
// A player whose ID is claimed again with its key has this long to answer a ping.
constexpr auto kPlazoSonda = 5s;
// SIGTERM waits this long for the goodbyes, then cuts what is left.
constexpr auto kPlazoDetencion = 3s;
// How often the deadlines of every connection are looked at.
constexpr auto kRevision = 250ms;
// Descriptors the relay needs besides its connections: the listener, the loop's own, the files a
// reload reads.
constexpr std::size_t kDescriptoresPropios = 64;

void registro(const std::string& texto) {
  std::fprintf(stderr, "[vx-relay] %s\n", texto.c_str());
  std::fflush(stderr);
}

using Flujo = websocket::stream<TlsDirecto>;

// Reads one whole message into `buf`, in small pieces, so a connection waiting for its next
// message holds a small buffer. The stream's own limit refuses a frame that declares too much.
asio::awaitable<boost::system::error_code> leer_mensaje(Flujo& ws, beast::flat_buffer& buf) {
  buf.clear();
  if (buf.capacity() > 64 * 1024) buf.shrink_to_fit();  // a large message once is not kept for good
  for (;;) {
    auto [ec, n] = co_await ws.async_read_some(buf, 4 * 1024, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
    if (ws.is_message_done()) co_return boost::system::error_code{};
  }
}

std::shared_ptr<ssl::context> contexto_tls(const ConfigRelay& c) {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  tls->use_certificate_chain_file(c.certificado);
  tls->use_private_key_file(c.clave_privada, ssl::context::pem);
  // An idle connection gives its TLS buffers back: thousands of them wait most of the time.
  SSL_CTX_set_mode(tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
  // A client may not make the relay redo the handshake (it costs the relay far more than the client).
  SSL_CTX_set_options(tls->native_handle(), SSL_OP_NO_RENEGOTIATION);
  return tls;
}

// The end of a task spawned on the loop: an exception is logged, never thrown out of the loop.
auto avisar_de_fallos(const char* donde) {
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
  bool abierta = false;    // the first frame was read: the opening deadline no longer applies
  bool vencida = false;    // the opening deadline cut it
  bool atascada = false;   // cut for not taking what was sent to it
  bool sondeando = false;  // a ping asks whether it is still there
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

class Relay {
 public:
  Relay(asio::io_context& io, ConfigRelay cfg, std::shared_ptr<ssl::context> tls, Claves claves)
      : io_(io),
        cfg_(std::move(cfg)),
        tls_(std::move(tls)),
        claves_(std::move(claves)),
        cupos_(cfg_.max_conexiones, cfg_.max_por_direccion),
        intentos_(cfg_.intentos_por_minuto),
        acc_(io),
        pausa_aceptar_(io),
        revision_(io),
        gracia_(io) {}

  std::uint16_t escuchar() {
    const tcp::endpoint ep(asio::ip::make_address(cfg_.escuchar), cfg_.puerto);
    acc_.open(ep.protocol());
    acc_.set_option(tcp::acceptor::reuse_address(true));
    acc_.bind(ep);
    acc_.listen(asio::socket_base::max_listen_connections);
    const auto puerto = acc_.local_endpoint().port();
    aceptando_ = true;
    asio::co_spawn(io_, aceptar(), avisar_de_fallos("accept"));
    asio::co_spawn(io_, vigilar(), avisar_de_fallos("plazos"));
    return puerto;
  }

  // SIGHUP: the certificate, its key and the player key file read again; connections stay.
  void recargar() {
    try {
      tls_ = contexto_tls(cfg_);
      registro("recarga: certificado y clave privada leídos de nuevo");
    } catch (const std::exception& e) {
      registro(std::string("recarga: el certificado o la clave no sirven, se siguen usando los anteriores: ") + e.what());
    }
    auto c = cargar_claves(cfg_.players);
    if (auto* claves = std::get_if<Claves>(&c)) {
      claves_ = std::move(*claves);
      registro("recarga: " + std::to_string(claves_.size()) + " players en " + cfg_.players);
    } else {
      registro("recarga: se siguen usando los players anteriores: " + std::get<std::string>(c));
    }
  }

  // SIGUSR1: one line with what the relay holds.
  void estado() const {
    std::size_t pares = 0, bytes = 0, players = 0;
    for (const auto* c : abiertas_) {
      if (c->papel == Conexion::Papel::cliente && !c->par.expired()) ++pares;
      bytes += c->en_espera();
    }
    for (const auto& [id, j] : jugadores_) players += !j.expired();
    registro("estado: " + std::to_string(abiertas_.size()) + " conexiones, " + std::to_string(vivas_) + " en memoria, " +
             std::to_string(players) + " players, " + std::to_string(pares) + " pares, " + std::to_string(bytes) +
             " bytes en espera");
  }

  // SIGTERM: no new connections; every WebSocket gets a close frame; what has not gone after
  // kPlazoDetencion is cut. Calls `listo` once every connection's task has ended, so nothing
  // pending refers to the relay any more.
  void detener(std::function<void()> listo) {
    if (deteniendo_) return;
    deteniendo_ = true;
    listo_ = std::move(listo);
    boost::system::error_code e;
    acc_.close(e);
    pausa_aceptar_.cancel();
    registro("deteniendo: " + std::to_string(abiertas_.size()) + " conexiones por cerrar");
    for (auto* c : abiertas_) {
      if (c->abierta) c->cerrar();
      else c->cortar();
    }
    gracia_.expires_after(kPlazoDetencion);
    gracia_.async_wait([this](boost::system::error_code ec) {
      if (ec || terminado_) return;
      registro("deteniendo: se cortan " + std::to_string(abiertas_.size()) + " conexiones que no se despidieron");
      for (auto* c : abiertas_) c->cortar();
    });
    comprobar_fin();
  }

  // A player leaves the table as soon as it starts to go.
  void retirar(const Conexion& c) {
    if (c.papel != Conexion::Papel::player) return;
    if (const auto j = jugadores_.find(c.id); j != jugadores_.end() && j->second.lock().get() == &c) jugadores_.erase(j);
  }

  std::size_t vivas_ = 0;  // connection objects in memory

 private:
  void comprobar_fin() {
    if (!deteniendo_ || terminado_ || aceptando_ || !abiertas_.empty()) return;
    terminado_ = true;
    gracia_.cancel();
    revision_.cancel();
    if (auto f = std::exchange(listo_, nullptr)) f();
  }

  std::shared_ptr<Conexion> jugador_de(const std::string& id) {
    const auto j = jugadores_.find(id);
    return j == jugadores_.end() ? nullptr : j->second.lock();
  }

  asio::awaitable<void> aceptar() {
    auto pausa = 0ms;
    std::optional<Reloj::time_point> avisado;
    std::size_t callados = 0;
    for (;;) {
      auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (deteniendo_) break;
      if (ec) {
        // Out of descriptors (or memory) the same error comes back at once: wait, growing the
        // pause, and say so once in a while rather than at every try.
        const bool sin_recursos = ec == asio::error::no_descriptors || ec.value() == ENFILE ||
                                  ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
        const auto ahora = Reloj::now();
        if (!avisado || ahora - *avisado >= 10s) {
          registro("accept: " + ec.message() +
                   (sin_recursos ? ": sin descriptores libres, se espera antes de aceptar más" : "") +
                   (callados ? " (" + std::to_string(callados) + " veces más desde el último aviso)" : ""));
          avisado = ahora;
          callados = 0;
        } else {
          ++callados;
        }
        pausa = sin_recursos ? std::clamp(pausa * 2, std::chrono::milliseconds(50), std::chrono::milliseconds(1000)) : 10ms;
        pausa_aceptar_.expires_after(pausa);
        co_await pausa_aceptar_.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      pausa = 0ms;
      boost::system::error_code e;
      const auto ep = s.remote_endpoint(e);
      const std::string dir = e ? "?" : ep.address().to_string();
      const std::string nombre = e ? "?" : dir + ":" + std::to_string(ep.port());
      // Over a limit the connection goes at once, before any TLS work is spent on it.
      if (!cupos_.tomar(dir)) {
        registro(nombre + ": conexión rechazada: " +
                 (cupos_.en_uso() >= cfg_.max_conexiones ? "límite de conexiones del relay"
                                                         : "límite de conexiones por dirección"));
        s.close(e);
        continue;
      }
      // Small frames go out at once: the relay forwards messages, it does not batch them.
      s.set_option(tcp::no_delay(true), e);
      std::shared_ptr<Conexion> c;
      try {
        c = std::make_shared<Conexion>(*this, std::move(s), tls_, dir, nombre, Reloj::now() + cfg_.plazo_apertura);
      } catch (const std::exception& x) {
        registro(nombre + ": " + x.what());
        cupos_.soltar(dir);
        continue;
      }
      abiertas_.insert(c.get());
      asio::co_spawn(io_, atender(std::move(c)), avisar_de_fallos("conexión"));
    }
    aceptando_ = false;
    comprobar_fin();
  }

  // Every connection's deadlines, a few times a second; the failed-attempt counters, every minute.
  asio::awaitable<void> vigilar() {
    auto limpieza = Reloj::now();
    while (!terminado_) {
      revision_.expires_after(kRevision);
      co_await revision_.async_wait(asio::as_tuple(asio::use_awaitable));
      const auto ahora = Reloj::now();
      for (auto* c : abiertas_) c->revisar(ahora, cfg_.plazo_atasco);
      if (ahora - limpieza >= 60s) {
        intentos_.limpiar();
        limpieza = ahora;
      }
    }
  }

  asio::awaitable<void> atender(std::shared_ptr<Conexion> c) {
    // Whatever way the task ends, the connection is cut and gives its place back.
    struct Turno {
      Relay& r;
      Conexion& c;
      ~Turno() {
        c.cortar();
        r.cupos_.soltar(c.dir);
        r.abiertas_.erase(&c);
        r.comprobar_fin();
      }
    } turno{*this, *c};
    registro(c->nombre + ": conexión aceptada");
    std::string primero;
    const bool abierta = co_await abrir(c, primero);
    if (abierta) co_await despachar(c, primero);
    c->cerrar();
    co_await c->esperar_escritor();
  }

  // TLS, the upgrade and the first frame, within the opening deadline; false when the connection
  // ended on the way (said in the log).
  asio::awaitable<bool> abrir(std::shared_ptr<Conexion> c, std::string& primero) {
    const auto fallo = [&c](const std::string& que) {
      registro(c->nombre + (c->vencida ? ": sin mensaje inicial a tiempo" : ": " + que));
      return false;
    };
    auto& ws = c->ws();
    auto [ec_tls, n_tls] = co_await ws.next_layer().async_handshake(asio::as_tuple(asio::use_awaitable));
    if (ec_tls || c->cortada()) co_return fallo("TLS: " + ec_tls.message());
    beast::flat_buffer buf;
    http::request_parser<http::string_body> lector;
    lector.header_limit(8 * 1024);
    lector.body_limit(0);
    auto [ec_http, n_http] = co_await http::async_read(ws.next_layer(), buf, lector, asio::as_tuple(asio::use_awaitable));
    if (ec_http || c->cortada()) co_return fallo("petición HTTP no válida");
    http::request<http::string_body> pedido = lector.release();
    if (!websocket::is_upgrade(pedido) || pedido.target() != "/ws") {
      http::response<http::string_body> no{http::status::not_found, pedido.version()};
      no.set(http::field::content_type, "text/plain");
      no.body() = "vx-relay: WebSocket en /ws\n";
      no.prepare_payload();
      co_await http::async_write(ws.next_layer(), no, asio::as_tuple(asio::use_awaitable));
      co_return fallo("petición sin WebSocket en /ws");
    }
    // What came right behind the request (a first frame sent without waiting for the 101).
    ws.next_layer().devolver(buf.data());
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(kMaxPrimerMensaje);
    ws.control_callback([w = std::weak_ptr<Conexion>(c)](websocket::frame_type tipo, beast::string_view) {
      if (tipo != websocket::frame_type::pong) return;
      if (auto x = w.lock(); x && x->sondeando) x->senal_de_vida();
    });
    auto [ec_ws] = co_await ws.async_accept(pedido, asio::as_tuple(asio::use_awaitable));
    if (ec_ws || c->cortada()) co_return fallo("WebSocket: " + ec_ws.message());
    c->arrancar_escritor();
    beast::flat_buffer entrada;
    const auto ec = co_await leer_mensaje(ws, entrada);
    if (ec || c->cortada()) {
      co_return fallo(ec == websocket::error::message_too_big ? "mensaje inicial demasiado grande"
                                                              : "se fue sin mensaje inicial");
    }
    c->abrir_paso();  // in the same turn as the read: a deadline check after this finds nothing to do
    primero = beast::buffers_to_string(entrada.data());
    co_return true;
  }

  asio::awaitable<void> despachar(std::shared_ptr<Conexion> c, const std::string& texto) {
    if (deteniendo_) co_return;
    const auto p = leer_primero(texto);
    const bool es_intento = p.ok && (p.tipo == "registrar" || p.tipo == "connect");
    if (es_intento && intentos_.rechazar(c->dir)) {
      registro(c->nombre + ": rechazado: demasiados intentos fallidos desde " + c->dir);
      c->enviar(marco_error("demasiados intentos"));
      co_return;
    }
    if (p.ok && p.tipo == "registrar") co_await jugador(c, p);
    else if (p.ok && p.tipo == "connect") co_await cliente(c, p.id);
    else {
      registro(c->nombre + ": primer mensaje no reconocido");
      c->enviar(marco_error("primer mensaje no reconocido"));
    }
  }

  // A refused registration or connect: said to the peer and logged with its address; counted
  // against the address when it was a guess (an unknown ID, a wrong key).
  void rechazar(Conexion& c, const std::string& motivo, const std::string& al_peer, bool es_fallo) {
    if (es_fallo) intentos_.fallo(c.dir);
    registro(c.nombre + ": " + motivo);
    c.enviar(marco_error(al_peer));
  }

  asio::awaitable<void> jugador(std::shared_ptr<Conexion> c, Primero p) {
    const auto it = claves_.find(p.id);
    // The same answer for an unknown ID and a wrong key: nothing to learn from it. The log says
    // which, and never the key.
    if (!id_valido(p.id) || it == claves_.end()) {
      rechazar(*c, "registro rechazado: ID desconocido (" + (id_valido(p.id) ? p.id : "no válido") + ")",
               "ID o clave no válidos", true);
      co_return;
    }
    if (!clave_correcta(p.clave, it->second)) {
      rechazar(*c, "registro rechazado: clave incorrecta para ID=" + p.id, "ID o clave no válidos", true);
      co_return;
    }
    const std::string ya = "registro rechazado: el ID=" + p.id + " ya tiene un player conectado";
    if (auto viejo = jugador_de(p.id)) {
      // The right key for a held ID: the holder may have died without a word. It keeps the ID if
      // it answers a ping in time.
      if (viejo->sondeando) {
        rechazar(*c, ya, "ID ya registrado", false);
        co_return;
      }
      const bool vivo = co_await sondear(viejo);
      if (c->terminando()) co_return;
      if (!vivo && jugador_de(p.id) == viejo) {
        registro(viejo->nombre + ": el player con ID=" + p.id + " no contesta en " + std::to_string(kPlazoSonda.count()) +
                 " s: se corta y su ID pasa a " + c->nombre);
        viejo->cortar();
      }
      if (jugador_de(p.id)) {
        rechazar(*c, ya, "ID ya registrado", false);
        co_return;
      }
    }
    c->id = p.id;
    c->papel = Conexion::Papel::player;
    jugadores_[p.id] = c;
    c->ws().read_message_max(cfg_.max_mensaje);
    c->enviar(kRegistrado);
    registro(c->nombre + ": player registrado con ID=" + p.id);
    const std::string como = co_await pasar(c);
    registro(c->nombre + ": el player con ID=" + p.id + " se fue (" + como + ")");
  }

  // Whether `j` answers a ping (or sends anything) within kPlazoSonda.
  asio::awaitable<bool> sondear(std::shared_ptr<Conexion> j) {
    j->sondeando = true;
    j->dio_senal = false;
    j->pedir_ping();
    j->sonda.expires_after(kPlazoSonda);
    co_await j->sonda.async_wait(asio::as_tuple(asio::use_awaitable));
    j->sondeando = false;
    co_return j->dio_senal && !j->terminando();
  }

  asio::awaitable<void> cliente(std::shared_ptr<Conexion> c, std::string id) {
    const auto jugador = jugador_de(id);
    if (!jugador) {
      rechazar(*c, "connect rechazado: ID no encontrado (" + (id_valido(id) ? id : "no válido") + ")", "ID no encontrado",
               true);
      co_return;
    }
    if (!jugador->par.expired()) {
      rechazar(*c, "connect rechazado: el player ID=" + id + " ya tiene un cliente",
               "ID ocupado: ya hay un cliente con ese player", false);
      co_return;
    }
    c->id = id;
    c->papel = Conexion::Papel::cliente;
    c->par = jugador;
    jugador->par = c;
    c->ws().read_message_max(cfg_.max_mensaje);
    c->enviar(kConectado);
    registro(c->nombre + ": cliente enlazado con el player ID=" + id);
    const std::string como = co_await pasar(c);
    registro(c->nombre + ": el cliente del player ID=" + id + " se fue (" + como + ")");
  }

  // Passes the text frames of one side to its pair until it leaves; then closes both. While what
  // waits for the pair is over the bound, this side is not read. Says how it left: with a close
  // frame and its code, or without one.
  asio::awaitable<std::string> pasar(std::shared_ptr<Conexion> c) {
    beast::flat_buffer buf;
    std::string como = "cerrado por el relay";
    const std::size_t tope = cfg_.en_espera_max();
    for (;;) {
      const auto ec = co_await leer_mensaje(c->ws(), buf);
      if (ec == websocket::error::message_too_big) como = "mensaje demasiado grande";
      else if (ec == websocket::error::closed) como = "cierre " + std::to_string(c->ws().reason().code);
      else if (c->atascada) como = "atascado";
      else if (ec) como = "sin cierre: " + ec.message();
      if (ec || c->terminando()) break;
      if (c->sondeando) c->senal_de_vida();
      if (!c->ws().got_text()) continue;
      auto par = c->par.lock();
      if (!par) continue;
      par->enviar(beast::buffers_to_string(buf.data()));
      // Back-pressure: past the bound this side is not read until the pair has taken half of it.
      if (par->en_espera() > tope) {
        while (par->en_espera() > tope / 2 && !par->terminando() && !c->terminando()) {
          c->espera.expires_at(Reloj::time_point::max());
          co_await c->espera.async_wait(asio::as_tuple(asio::use_awaitable));
        }
      }
    }
    c->cerrar();
    if (auto par = c->par.lock()) par->cerrar();
    co_return como;
  }

  asio::io_context& io_;
  ConfigRelay cfg_;
  std::shared_ptr<ssl::context> tls_;
  Claves claves_;
  Cupos cupos_;
  Intentos intentos_;
  tcp::acceptor acc_;
  asio::steady_timer pausa_aceptar_, revision_, gracia_;
  std::map<std::string, std::weak_ptr<Conexion>> jugadores_;  // registered players by id
  std::unordered_set<Conexion*> abiertas_;                    // every connection whose task has not ended
  bool aceptando_ = false, deteniendo_ = false, terminado_ = false;
  std::function<void()> listo_;
};

Conexion::Conexion(Relay& relay, tcp::socket s, std::shared_ptr<ssl::context> tls, std::string dir_, std::string nombre_,
                   Reloj::time_point plazo_apertura)
    : dir(std::move(dir_)),
      nombre(std::move(nombre_)),
      espera(s.get_executor()),
      sonda(s.get_executor()),
      relay_(relay),
      tls_(std::move(tls)),
      ws_(beast::tcp_stream(std::move(s)), *tls_),
      limite_(plazo_apertura),
      aviso_(ws_.get_executor()),
      fin_(ws_.get_executor()) {
  ++relay_.vivas_;
  // The TLS goodbye waits for the peer's close_notify: no longer than any other goodbye.
  // The TLS goodbye comes last, after the close frames, whoever began: the connection is leaving.
  // It waits for the peer's close_notify no longer than any goodbye, and its pair need not wait.
  ws_.next_layer().al_despedirse([this] {
    despidiendo_ = true;
    limite_ = std::min(limite_, Reloj::now() + kPlazoCierre);
    relay_.retirar(*this);
    if (auto p = par.lock()) p->cerrar();
  });
}

Conexion::~Conexion() { --relay_.vivas_; }

void Conexion::enviar(std::string texto) {
  if (terminando()) return;
  en_espera_ += texto.size();
  salida_.push_back(std::move(texto));
  aviso_.cancel();
}

void Conexion::cerrar() {
  if (terminando()) return;
  if (!escritor_vivo_) return cortar();  // no WebSocket yet: nothing to say goodbye with
  cerrando_ = true;
  limite_ = std::min(limite_, Reloj::now() + kPlazoCierre);
  relay_.retirar(*this);
  espera.cancel();
  sonda.cancel();
  despertar_par();
  aviso_.cancel();
}

void Conexion::cortar() {
  if (cortada_) return;
  cortada_ = true;
  boost::system::error_code e;
  beast::get_lowest_layer(ws_).socket().close(e);
  relay_.retirar(*this);
  salida_.clear();
  en_espera_ = en_vuelo_;
  aviso_.cancel();
  espera.cancel();
  sonda.cancel();
  despertar_par();
}

void Conexion::revisar(Reloj::time_point ahora, std::chrono::seconds plazo_atasco) {
  if (cortada_) return;
  if (ahora >= limite_) {
    vencida = !abierta && !cerrando_ && !despidiendo_;
    cortar();
  } else if (escribiendo_ && ahora - escribe_desde_ >= plazo_atasco) {
    atascada = true;
    registro(nombre + ": atascado: en " + std::to_string(plazo_atasco.count()) +
             " s no ha tomado lo que se le envía; se corta" + (id.empty() ? "" : " (ID=" + id + ")"));
    cortar();
  }
}

void Conexion::arrancar_escritor() {
  escritor_vivo_ = true;
  asio::co_spawn(ws_.get_executor(), escritor(shared_from_this()), avisar_de_fallos("escritor"));
}

asio::awaitable<void> Conexion::esperar_escritor() {
  while (escritor_vivo_) {
    fin_.expires_at(Reloj::time_point::max());
    co_await fin_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<void> Conexion::escritor(std::shared_ptr<Conexion> c) {
  for (;;) {
    if (c->cortada_) break;
    if (c->ping_pedido_) {
      c->ping_pedido_ = false;
      const websocket::ping_data nada;
      auto [ec] = co_await c->ws_.async_ping(nada, asio::as_tuple(asio::use_awaitable));
      if (ec) c->cortar();
      continue;
    }
    if (c->salida_.empty()) {
      if (c->cerrando_) break;
      c->aviso_.expires_at(Reloj::time_point::max());
      co_await c->aviso_.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    const std::string texto = std::move(c->salida_.front());
    c->salida_.pop_front();
    c->en_vuelo_ = texto.size();
    c->escribiendo_ = true;
    c->escribe_desde_ = Reloj::now();
    c->ws_.text(true);
    auto [ec, n] = co_await c->ws_.async_write(asio::buffer(texto), asio::as_tuple(asio::use_awaitable));
    c->escribiendo_ = false;
    c->en_espera_ -= c->en_vuelo_;
    c->en_vuelo_ = 0;
    c->despertar_par();
    if (ec) c->cortar();
  }
  if (!c->cortada_) co_await c->ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
  c->cortar();
  c->escritor_vivo_ = false;
  c->fin_.cancel();
}

void ayuda() {
  std::puts(
      "Uso: vx-relay [--config ARCHIVO] [--cert ARCHIVO] [--clave ARCHIVO] [--players ARCHIVO]\n"
      "              [--direccion DIR] [--puerto N]\n"
      "     vx-relay --nuevo-player [--config ARCHIVO | --players ARCHIVO]\n"
      "\n"
      "Relay de vx-client: WebSocket seguro en /ws que enlaza cada cliente con el player que pide.\n"
      "  --config ARCHIVO  configuración «nombre = valor» (por defecto /etc/vx-relay/vx-relay.conf si existe)\n"
      "  --cert ARCHIVO    certificado del servidor (PEM, con la cadena); sustituye a «certificado»\n"
      "  --clave ARCHIVO   su clave privada (PEM); sustituye a «clave_privada»\n"
      "  --players ARCHIVO archivo de claves de los players; sustituye a «players»\n"
      "  --direccion DIR   dirección de escucha; sustituye a «escuchar»\n"
      "  --puerto N        puerto (0 elige uno libre y lo anuncia); sustituye a «puerto»\n"
      "  --nuevo-player    da de alta un player: elige un ID libre de 8 dígitos, guarda el verificador\n"
      "                    de una clave nueva en el archivo de players e imprime «ID CLAVE» una sola vez\n"
      "\n"
      "Un player se registra con {\"tipo\":\"registrar\",\"id\":\"…\",\"clave\":\"…\"} y recibe {\"tipo\":\"registrado\"};\n"
      "un cliente pide {\"tipo\":\"connect\",\"id\":\"…\"} y recibe {\"tipo\":\"connected\"} o "
      "{\"tipo\":\"error\",\"msg\":\"…\"}.\n"
      "SIGHUP vuelve a leer el certificado, la clave y los players sin cortar conexiones; SIGTERM cierra\n"
      "todas con un cierre normal y termina; SIGUSR1 escribe una línea con lo que tiene abierto.\n"
      "tools/relay/crear_certificados.sh hace una CA local y un certificado para localhost.");
}

// Raises the soft limit of open descriptors to the hard one; the limit then in force (0 when
// unknown).
rlim_t subir_limite_descriptores() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    rlimit nuevo = r;
    nuevo.rlim_cur = r.rlim_max == RLIM_INFINITY ? 1u << 20 : r.rlim_max;  // no descriptor limit is infinite
    if (::setrlimit(RLIMIT_NOFILE, &nuevo) == 0) r = nuevo;
  }
  return r.rlim_cur == RLIM_INFINITY ? 0 : r.rlim_cur;
}

std::optional<std::string> leer_archivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL writes the sockets itself: a peer that has gone must be an error, not the end.
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<std::string> config, cert, clave, players, direccion;
  std::optional<long> puerto;
  bool nuevo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vx-relay: falta el valor de %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--config") config = valor();
    else if (a == "--cert") cert = valor();
    else if (a == "--clave") clave = valor();
    else if (a == "--players") players = valor();
    else if (a == "--direccion") direccion = valor();
    else if (a == "--nuevo-player") nuevo = true;
    else if (a == "--puerto") {
      const std::string v = valor();
      char* fin = nullptr;
      puerto = std::strtol(v.c_str(), &fin, 10);
      if (v.empty() || *fin || *puerto < 0 || *puerto > 65535) {
        std::fprintf(stderr, "vx-relay: puerto no válido: %s\n", v.c_str());
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      ayuda();
      return 0;
    } else {
      std::fprintf(stderr, "vx-relay: opción desconocida: %s (prueba --help)\n", a.c_str());
      return 2;
    }
  }

  // The settings file, when there is one; the options override it.
  ConfigRelay cfg;
  const std::string ruta_config = config.value_or(kConfigPorDefecto);
  if (const auto texto = leer_archivo(ruta_config)) {
    auto r = leer_config(*texto);
    if (auto* e = std::get_if<std::string>(&r)) {
      std::fprintf(stderr, "vx-relay: %s: %s\n", ruta_config.c_str(), e->c_str());
      return 2;
    }
    cfg = std::get<ConfigRelay>(r);
  } else if (config) {
    std::fprintf(stderr, "vx-relay: no se puede leer %s\n", config->c_str());
    return 2;
  }
  if (cert) cfg.certificado = *cert;
  if (clave) cfg.clave_privada = *clave;
  if (players) cfg.players = *players;
  if (direccion) cfg.escuchar = *direccion;
  if (puerto) cfg.puerto = static_cast<std::uint16_t>(*puerto);

  if (nuevo) {
    auto r = nuevo_player(cfg.players);
    if (auto* e = std::get_if<std::string>(&r)) {
      std::fprintf(stderr, "vx-relay: %s\n", e->c_str());
      return 1;
    }
    const auto& [id, k] = std::get<std::pair<std::string, std::string>>(r);
    std::printf("%s %s\n", id.c_str(), k.c_str());
    return 0;
  }

  // Every connection is a descriptor: a limit that cannot hold them all is found now, not when the
  // relay is full.
  if (const rlim_t limite = subir_limite_descriptores(); limite && cfg.max_conexiones + kDescriptoresPropios > limite) {
    std::fprintf(stderr,
                 "vx-relay: max_conexiones = %zu no cabe en el límite de descriptores (%llu): hacen falta al menos %zu; "
                 "súbalo (LimitNOFILE en la unidad de systemd, ulimit -n en una consola) o baje max_conexiones\n",
                 cfg.max_conexiones, static_cast<unsigned long long>(limite), cfg.max_conexiones + kDescriptoresPropios);
    return 2;
  }

  try {
    auto tls = contexto_tls(cfg);
    Claves claves;
    auto leidas = cargar_claves(cfg.players);
    if (auto* c = std::get_if<Claves>(&leidas)) claves = std::move(*c);
    else registro("sin players: " + std::get<std::string>(leidas) + " (vx-relay --nuevo-player da de alta uno)");

    asio::io_context io{1};  // one thread runs it: posted work needs no wake-up of the reactor
    Relay relay(io, cfg, tls, std::move(claves));
    const auto p = relay.escuchar();
    registro("escuchando en wss://" + cfg.escuchar + ":" + std::to_string(p) + "/ws");
    asio::signal_set senales(io, SIGINT, SIGTERM, SIGHUP);
    senales.add(SIGUSR1);
    bool detenido = false;
    std::function<void()> esperar_senal = [&] {
      senales.async_wait([&](boost::system::error_code ec, int senal) {
        if (ec || detenido) return;
        if (senal == SIGHUP) relay.recargar();
        else if (senal == SIGUSR1) relay.estado();
        else
          relay.detener([&] {
            registro("detenido");
            detenido = true;
            senales.cancel();
          });
        if (!detenido) esperar_senal();
      });
    };
    esperar_senal();
    // The loop runs out of work only once every connection's task has ended (after SIGTERM):
    // nothing pending is left to outlive the relay.
    io.run();
    // A signal from here on must not end the process with its default action.
    sigset_t todas;
    sigemptyset(&todas);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&todas, s);
    sigprocmask(SIG_BLOCK, &todas, nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
