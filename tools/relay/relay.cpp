// vx-relay: pairs a vx-client with the player it asks for, over secure WebSocket at /ws. Players
// prove their 8-digit ID with a key from the relay's key file; clients ask for an ID; the relay
// passes text frames both ways between the pair.
//
// Player:  {"tipo":"registrar","id":"12345678","clave":"…"}  ->  {"tipo":"registrado"}
// Client:  {"tipo":"connect","id":"12345678"}                ->  {"tipo":"connected"}
// Either, when refused: {"tipo":"error","msg":"…"}, then the relay closes the connection.
// When either side of a pair leaves, the relay closes the other; a player registers again.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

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
using namespace std::chrono_literals;
using namespace vx::relay;

namespace {

void registro(const std::string& texto) {
  std::fprintf(stderr, "[vx-relay] %s\n", texto.c_str());
  std::fflush(stderr);
}

using Flujo = websocket::stream<TlsDirecto>;

// Reads one whole message into `buf`, piece by piece, so a message over `max` is seen as soon as
// it passes the bound (and said, by `grande`) instead of being read to its end.
asio::awaitable<boost::system::error_code> leer_mensaje(Flujo& ws, beast::flat_buffer& buf, std::size_t max,
                                                         bool& grande) {
  buf.clear();
  if (buf.capacity() > 64 * 1024) buf.shrink_to_fit();  // a large message once is not kept for good
  grande = false;
  for (;;) {
    // Small pieces: a connection waiting for its next message holds a small buffer.
    auto [ec, n] = co_await ws.async_read_some(buf, 4 * 1024, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
    if (buf.size() > max) {
      grande = true;
      co_return websocket::error::message_too_big;
    }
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

// One WebSocket connection, player's or client's, with its own writer.
class Lado : public std::enable_shared_from_this<Lado> {
 public:
  Lado(std::shared_ptr<Flujo> ws, std::shared_ptr<ssl::context> tls, std::string quien)
      : nombre(std::move(quien)), ws_(std::move(ws)), tls_(std::move(tls)), aviso_(ws_->get_executor()) {}

  void arrancar_escritor() { asio::co_spawn(ws_->get_executor(), escritor(shared_from_this()), asio::detached); }

  void enviar(std::string texto) {
    if (cerrado) return;
    salida_.push_back(std::move(texto));
    aviso_.cancel();
  }

  // Sends what is queued, then a close frame.
  void cerrar() {
    if (cerrado) return;
    cerrado = true;
    aviso_.cancel();
  }

  // Drops the connection at once.
  void cortar() {
    boost::system::error_code e;
    beast::get_lowest_layer(*ws_).socket().close(e);
  }

  Flujo& ws() { return *ws_; }

  std::string nombre;
  std::string id;  // of the pair it belongs to
  std::weak_ptr<Lado> par;
  bool cerrado = false;

 private:
  static asio::awaitable<void> escritor(std::shared_ptr<Lado> self) {
    auto& s = *self;
    for (;;) {
      while (s.salida_.empty() && !s.cerrado) {
        s.aviso_.expires_at(asio::steady_timer::time_point::max());
        co_await s.aviso_.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      if (s.salida_.empty()) break;
      const std::string texto = std::move(s.salida_.front());
      s.salida_.pop_front();
      s.ws_->text(true);
      auto [ec, n] = co_await s.ws_->async_write(asio::buffer(texto), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        s.cerrado = true;
        s.salida_.clear();
        break;
      }
    }
    co_await s.ws_->async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
    s.cortar();
  }

  std::shared_ptr<Flujo> ws_;
  std::shared_ptr<ssl::context> tls_;  // kept for this connection across a reload
  asio::steady_timer aviso_;
  std::deque<std::string> salida_;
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
        limpieza_(io) {}

  std::uint16_t escuchar() {
    const tcp::endpoint ep(asio::ip::make_address(cfg_.escuchar), cfg_.puerto);
    acc_.open(ep.protocol());
    acc_.set_option(tcp::acceptor::reuse_address(true));
    acc_.bind(ep);
    acc_.listen(asio::socket_base::max_listen_connections);
    const auto puerto = acc_.local_endpoint().port();
    asio::co_spawn(io_, aceptar(), asio::detached);
    asio::co_spawn(io_, limpiar(), asio::detached);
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

  // SIGTERM: no new connections; every WebSocket gets a close frame; the rest is cut. Calls
  // `listo` when every connection has gone, or after 3 s.
  void detener(std::function<void()> listo) {
    if (deteniendo_) return;
    deteniendo_ = true;
    listo_ = std::move(listo);
    boost::system::error_code e;
    acc_.close(e);
    limpieza_.cancel();
    registro("deteniendo: " + std::to_string(abiertas_.size()) + " conexiones por cerrar");
    for (auto* c : abiertas_) {
      if (auto l = c->lado.lock()) l->cerrar();
      else if (c->ws) beast::get_lowest_layer(*c->ws).socket().close(e);
    }
    auto plazo = std::make_shared<asio::steady_timer>(io_, 3s);
    plazo->async_wait([this, plazo](boost::system::error_code) { terminar(); });
    if (abiertas_.empty()) terminar();
  }

 private:
  // A connection from its accept to its end: holds its place under the limits.
  struct Abierta {
    std::string dir;
    std::shared_ptr<Flujo> ws;
    std::weak_ptr<Lado> lado;
  };
  struct Turno {
    Relay& r;
    Abierta a;
    explicit Turno(Relay& relay, std::string dir) : r(relay) {
      a.dir = std::move(dir);
      r.abiertas_.insert(&a);
    }
    ~Turno() {
      r.cupos_.soltar(a.dir);
      r.abiertas_.erase(&a);
      if (r.deteniendo_ && r.abiertas_.empty()) r.terminar();
    }
  };

  void terminar() {
    if (auto f = std::exchange(listo_, nullptr)) f();
  }

  asio::awaitable<void> aceptar() {
    for (;;) {
      auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted || deteniendo_) co_return;
      if (ec) {
        registro(std::string("accept: ") + ec.message());
        continue;
      }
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
      asio::co_spawn(io_, atender(std::move(s), dir, nombre), asio::detached);
    }
  }

  asio::awaitable<void> limpiar() {
    for (;;) {
      limpieza_.expires_after(60s);
      auto [ec] = co_await limpieza_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec || deteniendo_) co_return;
      intentos_.limpiar();
    }
  }

  asio::awaitable<void> atender(tcp::socket s, std::string dir, std::string nombre) {
    Turno turno(*this, dir);
    auto tls = tls_;
    std::shared_ptr<Flujo> ws;
    try {
      ws = std::make_shared<Flujo>(beast::tcp_stream(std::move(s)), *tls);
    } catch (const std::exception& e) {
      registro(nombre + ": " + e.what());
      co_return;
    }
    turno.a.ws = ws;
    registro(nombre + ": conexión aceptada");

    // TLS, the upgrade and the first frame, within one deadline.
    asio::steady_timer plazo(io_, cfg_.plazo_apertura);
    bool vencido = false;
    plazo.async_wait([&vencido, ws](boost::system::error_code ec) {
      if (ec) return;
      vencido = true;
      boost::system::error_code e;
      beast::get_lowest_layer(*ws).socket().close(e);
    });
    auto [ec_tls, n_tls] = co_await ws->next_layer().async_handshake(asio::as_tuple(asio::use_awaitable));
    if (ec_tls) {
      registro(nombre + (vencido ? ": sin mensaje inicial a tiempo" : ": TLS: " + ec_tls.message()));
      co_return;
    }
    beast::flat_buffer buf;
    http::request<http::string_body> pedido;
    http::request_parser<http::string_body> lector;
    lector.header_limit(8 * 1024);
    lector.body_limit(0);
    auto [ec_http, n_http] = co_await http::async_read(ws->next_layer(), buf, lector, asio::as_tuple(asio::use_awaitable));
    if (ec_http) {
      registro(nombre + (vencido ? ": sin mensaje inicial a tiempo" : ": petición HTTP no válida"));
      co_return;
    }
    pedido = lector.release();
    if (!websocket::is_upgrade(pedido) || pedido.target() != "/ws") {
      http::response<http::string_body> no{http::status::not_found, pedido.version()};
      no.set(http::field::content_type, "text/plain");
      no.body() = "vx-relay: WebSocket en /ws\n";
      no.prepare_payload();
      co_await http::async_write(ws->next_layer(), no, asio::as_tuple(asio::use_awaitable));
      registro(nombre + ": petición sin WebSocket en /ws");
      co_return;
    }
    ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws->read_message_max(0);  // the bound is leer_mensaje's
    auto [ec_ws] = co_await ws->async_accept(pedido, asio::as_tuple(asio::use_awaitable));
    if (ec_ws) {
      registro(nombre + (vencido ? ": sin mensaje inicial a tiempo" : ": WebSocket: " + ec_ws.message()));
      co_return;
    }

    auto lado = std::make_shared<Lado>(ws, tls, nombre);
    turno.a.lado = lado;
    lado->arrancar_escritor();
    beast::flat_buffer entrada;
    bool grande = false;
    const auto ec = co_await leer_mensaje(lado->ws(), entrada, cfg_.max_mensaje, grande);
    plazo.cancel();
    if (ec) {
      registro(nombre + (grande     ? ": mensaje inicial demasiado grande"
                         : vencido ? ": sin mensaje inicial a tiempo"
                                   : ": se fue sin mensaje inicial"));
      lado->cortar();
      co_return;
    }
    if (deteniendo_) {
      lado->cerrar();
      co_return;
    }
    const auto primero = leer_primero(beast::buffers_to_string(entrada.data()));
    const bool es_intento = primero.ok && (primero.tipo == "registrar" || primero.tipo == "connect");
    if (es_intento && intentos_.rechazar(dir)) {
      registro(nombre + ": rechazado: demasiados intentos fallidos desde " + dir);
      lado->enviar(marco_error("demasiados intentos"));
      lado->cerrar();
      co_return;
    }
    if (primero.ok && primero.tipo == "registrar") co_await jugador(lado, dir, primero);
    else if (primero.ok && primero.tipo == "connect") co_await cliente(lado, dir, primero.id);
    else {
      registro(nombre + ": primer mensaje no reconocido");
      lado->enviar(marco_error("primer mensaje no reconocido"));
      lado->cerrar();
    }
  }

  // A refused registration or connect: said to the peer, logged with its address, counted.
  void rechazar(const std::shared_ptr<Lado>& lado, const std::string& dir, const std::string& motivo,
                const std::string& al_peer) {
    intentos_.fallo(dir);
    registro(lado->nombre + ": " + motivo);
    lado->enviar(marco_error(al_peer));
    lado->cerrar();
  }

  asio::awaitable<void> jugador(std::shared_ptr<Lado> lado, std::string dir, Primero p) {
    const auto it = claves_.find(p.id);
    // The same answer for an unknown ID and a wrong key: nothing to learn from it. The log says
    // which, and never the key.
    if (!id_valido(p.id) || it == claves_.end()) {
      rechazar(lado, dir, "registro rechazado: ID desconocido (" + (id_valido(p.id) ? p.id : "no válido") + ")",
               "ID o clave no válidos");
      co_return;
    }
    if (!clave_correcta(p.clave, it->second)) {
      rechazar(lado, dir, "registro rechazado: clave incorrecta para ID=" + p.id, "ID o clave no válidos");
      co_return;
    }
    if (jugadores_.count(p.id)) {
      rechazar(lado, dir, "registro rechazado: el ID=" + p.id + " ya tiene un player conectado", "ID ya registrado");
      co_return;
    }
    lado->id = p.id;
    jugadores_[p.id] = lado;
    lado->enviar(kRegistrado);
    registro(lado->nombre + ": player registrado con ID=" + p.id);
    const std::string como = co_await pasar(lado, cfg_.max_mensaje);
    if (auto j = jugadores_.find(p.id); j != jugadores_.end() && j->second == lado) jugadores_.erase(j);
    registro(lado->nombre + ": el player con ID=" + p.id + " se fue (" + como + ")");
  }

  asio::awaitable<void> cliente(std::shared_ptr<Lado> lado, std::string dir, std::string id) {
    const auto it = jugadores_.find(id);
    if (it == jugadores_.end()) {
      rechazar(lado, dir, "connect rechazado: ID no encontrado (" + (id_valido(id) ? id : "no válido") + ")",
               "ID no encontrado");
      co_return;
    }
    const auto jugador = it->second;
    if (!jugador->par.expired()) {
      registro(lado->nombre + ": connect rechazado: el player ID=" + id + " ya tiene un cliente");
      lado->enviar(marco_error("ID ocupado: ya hay un cliente con ese player"));
      lado->cerrar();
      co_return;
    }
    lado->id = id;
    lado->par = jugador;
    jugador->par = lado;
    lado->enviar(kConectado);
    registro(lado->nombre + ": cliente enlazado con el player ID=" + id);
    const std::string como = co_await pasar(lado, cfg_.max_mensaje);
    registro(lado->nombre + ": el cliente del player ID=" + id + " se fue (" + como + ")");
  }

  // Passes the text frames of one side to its pair until it leaves; then closes both. Says how it
  // left: with a close frame and its code, or without one.
  static asio::awaitable<std::string> pasar(std::shared_ptr<Lado> lado, std::size_t max) {
    beast::flat_buffer buf;
    std::string como = "cerrado por el relay";
    bool grande = false;
    for (;;) {
      const auto ec = co_await leer_mensaje(lado->ws(), buf, max, grande);
      if (grande) como = "mensaje demasiado grande";
      else if (ec == websocket::error::closed) como = "cierre " + std::to_string(lado->ws().reason().code);
      else if (ec) como = "sin cierre: " + ec.message();
      if (ec || lado->cerrado) break;
      if (!lado->ws().got_text()) continue;
      if (auto par = lado->par.lock()) par->enviar(beast::buffers_to_string(buf.data()));
    }
    // Over the bound the connection is cut: a peer that sends that much is not waited for.
    if (grande) lado->cortar();
    lado->cerrar();
    if (auto par = lado->par.lock()) par->cerrar();
    co_return como;
  }

  asio::io_context& io_;
  ConfigRelay cfg_;
  std::shared_ptr<ssl::context> tls_;
  Claves claves_;
  Cupos cupos_;
  Intentos intentos_;
  tcp::acceptor acc_;
  asio::steady_timer limpieza_;
  std::map<std::string, std::shared_ptr<Lado>> jugadores_;  // registered players by id
  std::set<Abierta*> abiertas_;
  bool deteniendo_ = false;
  std::function<void()> listo_;
};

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
      "un cliente pide {\"tipo\":\"connect\",\"id\":\"…\"} y recibe {\"tipo\":\"connected\"} o {\"tipo\":\"error\",\"msg\":\"…\"}.\n"
      "SIGHUP vuelve a leer el certificado, la clave y los players sin cortar conexiones; SIGTERM cierra\n"
      "todas con un cierre normal y termina.\n"
      "tools/relay/crear_certificados.sh hace una CA local y un certificado para localhost.");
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
    std::function<void()> esperar_senal = [&] {
      senales.async_wait([&](boost::system::error_code ec, int senal) {
        if (ec) return;
        if (senal == SIGHUP) {
          relay.recargar();
          esperar_senal();
          return;
        }
        relay.detener([&] {
          registro("detenido");
          io.stop();
        });
      });
    };
    esperar_senal();
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
