// vx-relay: a small relay to run yourself. Players register under an 8-digit id, clients ask for
// an id; the relay pairs one client with the player and passes text frames both ways, over secure
// WebSocket at /ws.
//
// Player:  {"tipo":"registrar","id":"12345678"}  ->  {"tipo":"registrado"}
// Client:  {"tipo":"connect","id":"12345678"}    ->  {"tipo":"connected"}
// Either, when refused: {"tipo":"error","msg":"…"}, then the relay closes the connection.
// When either side of a pair leaves, the relay closes the other; a player registers again.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "marcos.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

void registro(const std::string& texto) {
  std::fprintf(stderr, "[vx-relay] %s\n", texto.c_str());
  std::fflush(stderr);
}

using Flujo = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One WebSocket connection, player's or client's, with its own writer.
class Lado : public std::enable_shared_from_this<Lado> {
 public:
  Lado(Flujo ws, std::string quien) : nombre(std::move(quien)), ws_(std::move(ws)), aviso_(ws_.get_executor()) {}

  void arrancar_escritor() { asio::co_spawn(ws_.get_executor(), escritor(shared_from_this()), asio::detached); }

  void enviar(std::string texto) {
    if (cerrado) return;
    salida_.push_back(std::move(texto));
    aviso_.cancel();
  }

  // Sends what is queued, then closes.
  void cerrar() {
    if (cerrado) return;
    cerrado = true;
    aviso_.cancel();
  }

  Flujo& ws() { return ws_; }

  std::string nombre;
  std::string id;                // of the pair it belongs to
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
      s.ws_.text(true);
      auto [ec, n] = co_await s.ws_.async_write(asio::buffer(texto), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        s.cerrado = true;
        s.salida_.clear();
        break;
      }
    }
    co_await s.ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignorado;
    beast::get_lowest_layer(s.ws_).socket().close(ignorado);
  }

  Flujo ws_;
  asio::steady_timer aviso_;
  std::deque<std::string> salida_;
};

class Relay {
 public:
  explicit Relay(ssl::context& tls) : tls_(tls) {}

  asio::awaitable<void> aceptar(tcp::acceptor acc) {
    for (;;) {
      auto [ec, s] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      asio::co_spawn(acc.get_executor(), atender(std::move(s)), asio::detached);
    }
  }

 private:
  asio::awaitable<void> atender(tcp::socket s) {
    boost::system::error_code e;
    const auto ep = s.remote_endpoint(e);
    const std::string nombre = e ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
    Flujo ws(beast::tcp_stream(std::move(s)), tls_);

    // TLS and the upgrade request, within a bounded time.
    beast::get_lowest_layer(ws).expires_after(15s);
    auto [ec_tls] = co_await ws.next_layer().async_handshake(ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (ec_tls) {
      registro(nombre + ": TLS: " + ec_tls.message());
      co_return;
    }
    beast::flat_buffer buf;
    http::request<http::string_body> pedido;
    auto [ec_http, n_http] = co_await http::async_read(ws.next_layer(), buf, pedido, asio::as_tuple(asio::use_awaitable));
    if (ec_http) co_return;
    if (!websocket::is_upgrade(pedido) || pedido.target() != "/ws") {
      http::response<http::string_body> no{http::status::not_found, pedido.version()};
      no.set(http::field::content_type, "text/plain");
      no.body() = "vx-relay: WebSocket en /ws\n";
      no.prepare_payload();
      co_await http::async_write(ws.next_layer(), no, asio::as_tuple(asio::use_awaitable));
      co_return;
    }
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto [ec_ws] = co_await ws.async_accept(pedido, asio::as_tuple(asio::use_awaitable));
    if (ec_ws) co_return;

    auto lado = std::make_shared<Lado>(std::move(ws), nombre);
    lado->arrancar_escritor();
    beast::flat_buffer entrada;
    auto [ec, n] = co_await lado->ws().async_read(entrada, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      lado->cerrar();
      co_return;
    }
    const auto primero = vx::relay::leer_primero(beast::buffers_to_string(entrada.data()));
    if (primero.ok && primero.tipo == "registrar") co_await jugador(lado, primero.id);
    else if (primero.ok && primero.tipo == "connect") co_await cliente(lado, primero.id);
    else {
      lado->enviar(vx::relay::marco_error("primer mensaje no reconocido"));
      lado->cerrar();
    }
  }

  asio::awaitable<void> jugador(std::shared_ptr<Lado> lado, const std::string& id) {
    if (!vx::relay::id_valido(id)) {
      lado->enviar(vx::relay::marco_error("ID no válido: se esperan 8 dígitos"));
      lado->cerrar();
      co_return;
    }
    if (jugadores_.count(id)) {
      lado->enviar(vx::relay::marco_error("ID ya registrado"));
      lado->cerrar();
      co_return;
    }
    lado->id = id;
    jugadores_[id] = lado;
    lado->enviar(vx::relay::kRegistrado);
    registro(lado->nombre + ": player registrado con ID=" + id);
    const std::string como = co_await pasar(lado);
    if (auto it = jugadores_.find(id); it != jugadores_.end() && it->second == lado) jugadores_.erase(it);
    registro(lado->nombre + ": el player con ID=" + id + " se fue (" + como + ")");
  }

  asio::awaitable<void> cliente(std::shared_ptr<Lado> lado, const std::string& id) {
    const auto it = jugadores_.find(id);
    if (it == jugadores_.end()) {
      lado->enviar(vx::relay::marco_error("ID no encontrado"));
      lado->cerrar();
      co_return;
    }
    const auto jugador = it->second;
    if (!jugador->par.expired()) {
      lado->enviar(vx::relay::marco_error("ID ocupado: ya hay un cliente con ese player"));
      lado->cerrar();
      co_return;
    }
    lado->id = id;
    lado->par = jugador;
    jugador->par = lado;
    lado->enviar(vx::relay::kConectado);
    registro(lado->nombre + ": cliente enlazado con el player ID=" + id);
    const std::string como = co_await pasar(lado);
    registro(lado->nombre + ": el cliente del player ID=" + id + " se fue (" + como + ")");
  }

  // Passes the text frames of one side to its pair until it leaves; then closes both. Says how it
  // left: with a close frame and its code, or without one.
  static asio::awaitable<std::string> pasar(std::shared_ptr<Lado> lado) {
    beast::flat_buffer buf;
    std::string como = "cerrado por el relay";
    for (;;) {
      buf.clear();
      auto [ec, n] = co_await lado->ws().async_read(buf, asio::as_tuple(asio::use_awaitable));
      if (ec == websocket::error::closed)
        como = "cierre " + std::to_string(lado->ws().reason().code);
      else if (ec)
        como = "sin cierre: " + ec.message();
      if (ec || lado->cerrado) break;
      if (!lado->ws().got_text()) continue;
      if (auto par = lado->par.lock()) par->enviar(beast::buffers_to_string(buf.data()));
    }
    lado->cerrar();
    if (auto par = lado->par.lock()) par->cerrar();
    co_return como;
  }

  ssl::context& tls_;
  std::map<std::string, std::shared_ptr<Lado>> jugadores_;  // registered players by id
};

void ayuda() {
  std::puts(
      "Uso: vx-relay --cert ARCHIVO --clave ARCHIVO [--direccion DIR] [--puerto N]\n"
      "\n"
      "Un relay de desarrollo para vx-client: WebSocket seguro en /ws.\n"
      "  --cert ARCHIVO    certificado del servidor (PEM, con la cadena)\n"
      "  --clave ARCHIVO   su clave privada (PEM)\n"
      "  --direccion DIR   dirección de escucha (127.0.0.1)\n"
      "  --puerto N        puerto (8443; 0 elige uno libre y lo anuncia)\n"
      "\n"
      "Un player se registra con {\"tipo\":\"registrar\",\"id\":\"12345678\"} y recibe {\"tipo\":\"registrado\"};\n"
      "un cliente pide {\"tipo\":\"connect\",\"id\":\"12345678\"} y recibe {\"tipo\":\"connected\"} o\n"
      "{\"tipo\":\"error\",\"msg\":\"ID no encontrado\"}. Luego el relay pasa los mensajes de texto de uno a otro.\n"
      "tools/relay/crear_certificados.sh hace una CA local y un certificado para localhost.");
}

}  // namespace

int main(int argc, char** argv) {
  std::string direccion = "127.0.0.1", cert, clave;
  long puerto = 8443;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vx-relay: falta el valor de %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--cert") cert = valor();
    else if (a == "--clave") clave = valor();
    else if (a == "--direccion") direccion = valor();
    else if (a == "--puerto") {
      const std::string v = valor();
      char* fin = nullptr;
      puerto = std::strtol(v.c_str(), &fin, 10);
      if (v.empty() || *fin || puerto < 0 || puerto > 65535) {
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
  if (cert.empty() || clave.empty()) {
    std::fprintf(stderr, "vx-relay: faltan --cert y --clave (prueba --help)\n");
    return 2;
  }
  try {
    ssl::context tls(ssl::context::tls_server);
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    tls.use_certificate_chain_file(cert);
    tls.use_private_key_file(clave, ssl::context::pem);

    asio::io_context io;
    const tcp::endpoint ep(asio::ip::make_address(direccion), static_cast<std::uint16_t>(puerto));
    tcp::acceptor acc(io);
    acc.open(ep.protocol());
    acc.set_option(tcp::acceptor::reuse_address(true));
    acc.bind(ep);
    acc.listen();
    registro("escuchando en wss://" + direccion + ":" + std::to_string(acc.local_endpoint().port()) + "/ws");
    Relay relay(tls);
    asio::co_spawn(io, relay.aceptar(std::move(acc)), asio::detached);
    asio::signal_set senales(io, SIGINT, SIGTERM);
    senales.async_wait([&](auto, int) { io.stop(); });
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
