// The internet link: secure WebSocket to the relay, the connect frame and its confirmation, Auth,
// then one JSON message per text frame, a Ping every 45 s, and retries with a growing delay.
#include <algorithm>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>

#include "conexion_interna.hpp"
#include "json.hpp"
#include "tls.hpp"

namespace vx::conexion {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;

// ---------------------------------------------------------------------------------------------
// The endpoint, the connect frame and the relay's answer

std::optional<DestinoRelay> leer_url_relay(std::string_view url) {
  constexpr std::string_view kEsquema = "wss://";
  if (url.size() < kEsquema.size()) return std::nullopt;
  for (std::size_t i = 0; i < kEsquema.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kEsquema[i]) return std::nullopt;
  std::string_view resto = url.substr(kEsquema.size());
  for (char c : resto)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '#' || c == '\\') return std::nullopt;
  const auto barra = resto.find('/');
  std::string_view autoridad = resto.substr(0, barra);
  DestinoRelay d;
  d.ruta = barra == std::string_view::npos ? "/" : std::string(resto.substr(barra));
  if (autoridad.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in the URL

  std::string_view puerto;
  if (!autoridad.empty() && autoridad.front() == '[') {
    const auto cierre = autoridad.find(']');
    if (cierre == std::string_view::npos) return std::nullopt;
    d.host = std::string(autoridad.substr(1, cierre - 1));
    boost::system::error_code ec;
    asio::ip::make_address_v6(d.host, ec);
    if (ec) return std::nullopt;
    const std::string_view tras = autoridad.substr(cierre + 1);
    if (!tras.empty()) {
      if (tras.front() != ':') return std::nullopt;
      puerto = tras.substr(1);
      if (puerto.empty()) return std::nullopt;
    }
  } else {
    const auto dos_puntos = autoridad.find(':');
    d.host = std::string(autoridad.substr(0, dos_puntos));
    if (dos_puntos != std::string_view::npos) {
      puerto = autoridad.substr(dos_puntos + 1);
      if (puerto.empty()) return std::nullopt;
    }
    for (char c : d.host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return std::nullopt;
  }
  if (d.host.empty()) return std::nullopt;
  if (!puerto.empty()) {
    if (puerto.size() > 5) return std::nullopt;
    unsigned v = 0;
    for (char c : puerto) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) return std::nullopt;
    d.puerto = static_cast<std::uint16_t>(v);
  }
  return d;
}

std::variant<DestinoRelay, std::string> destino_relay() {
  const char* url = std::getenv(kVariableRelay);
  if (!url) return DestinoRelay{kHostRelay, 443, "/ws"};
  if (auto d = leer_url_relay(url)) return *d;
  return std::string("relay: ") + kVariableRelay + " no es una URL válida («" + url +
         "»); se espera wss://host[:puerto]/ruta";
}

// ---------------------------------------------------------------------------------------------
// The link task

namespace {

using tcp = asio::ip::tcp;
using protocol::MsgCliente;
using protocol::MsgServidor;
using Flujo = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

constexpr std::size_t kTrozoLectura = 64 * 1024;

class EnlaceRelay final : public Enlace {
 public:
  EnlaceRelay(std::string relay_id, std::string token, EmisorMensajes m, EmisorEstados e,
              std::variant<DestinoRelay, std::string> destino, TiemposRelay t)
      : Enlace(std::move(m), std::move(e)),
        relay_id_(std::move(relay_id)),
        token_(std::move(token)),
        destino_(std::move(destino)),
        t_(t),
        resolver_(ex) {}

 private:
  // On an established connection the session itself says goodbye with a close frame (bounded
  // by TiemposRelay::despedida); in every other step the socket goes at once.
  void cortar_io() override {
    resolver_.cancel();
    if (!en_sesion_) cerrar_socket();
  }

  // Closing the socket ends whatever is under way on it (a pending expiry finds it closed).
  void cerrar_socket() override {
    if (!ws_) return;
    boost::system::error_code ec;
    beast::get_lowest_layer(*ws_).socket().close(ec);
  }

  const char* nombre() const override { return "relay"; }
  asio::awaitable<void> tarea() override { return bucle(); }

  // A fixed wait after a failed step, then Conectando; false when the handle went meanwhile.
  asio::awaitable<bool> reintentar(std::chrono::milliseconds d) {
    cerrar_socket();
    const FinEspera fin = co_await esperar(d, true);
    if (fin == FinEspera::Cerrada) co_return false;
    co_await estado_conectando();
    co_return true;
  }

  asio::awaitable<void> bucle() {
    co_await estado_conectando();
    if (const auto* error = std::get_if<std::string>(&destino_)) {
      // A relay address that cannot be used is said once; nothing else is tried in its place.
      log_->error("{}", *error);
      co_await estado_error(*error);
      for (;;) {
        const FinEspera fin = co_await esperar(std::chrono::hours(24), false);
        if (fin == FinEspera::Cerrada) break;
      }
      co_await estado_desconectado(true);
      co_return;
    }
    const DestinoRelay& destino = std::get<DestinoRelay>(destino_);
    auto espera = t_.espera_inicial;

    while (!cerrada) {
      // The secure connector, made anew for every attempt.
      std::optional<ssl::context> contexto;
      std::string fallo_tls;
      try {
        contexto.emplace(ssl::context::tls_client);
        contexto->set_default_verify_paths();
        contexto->set_verify_mode(ssl::verify_peer);
      } catch (const boost::system::system_error& e) {
        contexto.reset();
        fallo_tls = e.code().message();
      }
      if (!contexto) {
        co_await estado_error("TLS: " + fallo_tls);
        const FinEspera fin = co_await esperar(t_.tras_fallo_tls, true);
        if (fin == FinEspera::Cerrada) break;
        continue;  // without Conectando
      }

      const std::optional<std::string> fallo = co_await abrir(*contexto, destino);
      if (cerrada) break;
      if (fallo) {
        co_await estado_error(destino.host + ": " + *fallo);
        cerrar_socket();
        const FinEspera fin = co_await esperar(espera, true);
        if (fin == FinEspera::Cerrada) break;
        espera = std::min(espera * 2, t_.espera_maxima);
        co_await estado_conectando();
        continue;
      }
      espera = t_.espera_inicial;

      // Frame 1 and the relay's confirmation.
      const std::string connect = marco_connect(relay_id_);
      const auto [ec_connect, n_connect] =
          co_await ws_->async_write(asio::buffer(connect), asio::as_tuple(asio::use_awaitable));
      if (cerrada) break;
      if (ec_connect) {
        co_await estado_error("Error conectando al relay");
        const bool sigue = co_await reintentar(t_.tras_fallo_enlace);
        if (!sigue) break;
        continue;
      }
      beast::flat_buffer respuesta;
      beast::get_lowest_layer(*ws_).expires_after(t_.confirmacion);
      const auto [ec_conf, n_conf] = co_await ws_->async_read(respuesta, asio::as_tuple(asio::use_awaitable));
      if (cerrada) break;
      beast::get_lowest_layer(*ws_).expires_never();
      if (ec_conf == beast::error::timeout) {
        co_await estado_error("relay: timeout esperando confirmación");
        const bool sigue = co_await reintentar(t_.tras_fallo_enlace);
        if (!sigue) break;
        continue;
      }
      if (ec_conf || !ws_->got_text()) {
        co_await estado_error("relay: sin respuesta al connect");
        const bool sigue = co_await reintentar(t_.tras_fallo_enlace);
        if (!sigue) break;
        continue;
      }
      const std::string texto = beast::buffers_to_string(respuesta.data());
      const RespuestaRelay r = leer_respuesta_relay(texto);
      if (r.tipo == "error") {
        co_await estado_error("ID " + relay_id_ + ": " + r.msg.value_or("ID no encontrado"));
        const bool sigue = co_await reintentar(t_.tras_id_rechazado);
        if (!sigue) break;
        continue;
      }
      if (r.tipo != "connected") {
        co_await estado_error("relay: respuesta inesperada: " + texto);
        const bool sigue = co_await reintentar(t_.tras_fallo_enlace);
        if (!sigue) break;
        continue;
      }
      log_->info("relay: conectado al servidor con ID={}", relay_id_);

      // Frame 3: Auth, even with an empty token.
      const std::string auth = codificar(MsgCliente::Auth{token_});
      const auto [ec_auth, n_auth] = co_await ws_->async_write(asio::buffer(auth), asio::as_tuple(asio::use_awaitable));
      if (cerrada) break;
      if (ec_auth) {
        co_await estado_desconectado();
        const bool sigue = co_await reintentar(t_.tras_auth);
        if (!sigue) break;
        continue;
      }

      const FinSesion fin_sesion = co_await sesion();
      if (fin_sesion == FinSesion::Cerrada) break;

      co_await estado_desconectado();
      log_->info("relay: desconectado. Reintentando en {}s…", segundos(espera));
      const FinEspera fin = co_await esperar(espera, true);
      if (fin == FinEspera::Cerrada) break;
      espera = std::min(espera * 2, t_.espera_maxima);
      co_await estado_conectando();
    }
    cerrar_socket();
    if (!final_dicho_) co_await estado_desconectado(true);
  }

  // Resolves, connects, and performs TLS (peer and host name verified, SNI set) and the
  // WebSocket opening handshake, each step but the resolution bounded by TiemposRelay::apreton.
  // The cause when any of it fails.
  asio::awaitable<std::optional<std::string>> abrir(ssl::context& contexto, const DestinoRelay& d) {
    ws_.reset();
    ws_.emplace(ex, contexto);
    auto [ec, destinos] =
        co_await resolver_.async_resolve(d.host, std::to_string(d.puerto), asio::as_tuple(asio::use_awaitable));
    if (cerrada) co_return std::nullopt;
    if (ec) co_return ec.message();
    auto& tcp_ws = beast::get_lowest_layer(*ws_);
    tcp_ws.expires_after(t_.apreton);
    auto [ec_tcp, punto] = co_await tcp_ws.async_connect(destinos, asio::as_tuple(asio::use_awaitable));
    if (cerrada) co_return std::nullopt;
    if (ec_tcp == beast::error::timeout) co_return agotado("en la conexión TCP");
    if (ec_tcp) co_return ec_tcp.message();
    // A command is a few bytes: it goes at once, not after the last one's acknowledgement.
    boost::system::error_code sin_demora;
    tcp_ws.socket().set_option(tcp::no_delay(true), sin_demora);

    SSL* tls = ws_->next_layer().native_handle();
    if (!tls::verificar_host(tls, d.host)) co_return "nombre de host no utilizable para verificar";
    tcp_ws.expires_after(t_.apreton);
    auto [ec_tls] =
        co_await ws_->next_layer().async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
    if (cerrada) co_return std::nullopt;
    if (ec_tls == beast::error::timeout) co_return agotado("en el saludo TLS");
    if (ec_tls) co_return tls::causa(tls, ec_tls);
    // From here on the WebSocket layer keeps its own time limits.
    tcp_ws.expires_never();

    ws_->read_message_max(0);  // the bound is the reader's own (TiemposRelay::max_mensaje)
    websocket::stream_base::timeout limites{};
    limites.handshake_timeout = t_.apreton;
    limites.idle_timeout = websocket::stream_base::none();
    limites.keep_alive_pings = false;
    ws_->set_option(limites);
    auto [ec_ws] =
        co_await ws_->async_handshake(tls::cabecera_host(d.host, d.puerto), d.ruta, asio::as_tuple(asio::use_awaitable));
    if (cerrada) co_return std::nullopt;
    if (ec_ws == beast::error::timeout) co_return agotado("en el saludo WebSocket");
    if (ec_ws) co_return ec_ws.message();
    co_return std::nullopt;
  }

  std::string agotado(const char* paso) const {
    return "tiempo de espera agotado " + std::string(paso) + " (" + segundos(t_.apreton) + " s)";
  }

  // One established connection: a Ping every keep-alive period whatever the traffic.
  asio::awaitable<FinSesion> sesion() {
    en_sesion_ = true;
    auto self = std::static_pointer_cast<EnlaceRelay>(shared_from_this());
    auto proximo_ping = Reloj::now() + t_.keepalive;
    const FinSesion fin = co_await atender(
        lector(self), escritor(self), [&proximo_ping] { return proximo_ping; },
        [this, &proximo_ping](bool ping) {
          if (ping) proximo_ping += t_.keepalive;
        });
    if (fin == FinSesion::Cerrada) {
      // The GUI hears the end at once; the goodbye that follows is the relay's business.
      co_await estado_desconectado(true);
      final_dicho_ = true;
      co_await despedirse();
    }
    co_await cerrar_conexion();
    en_sesion_ = false;
    ws_.reset();
    co_return fin;
  }

  // The operator left: a close frame with the normal code, and a bounded wait for the relay's
  // answer, so the relay can tell a departure from a network failure. A relay that never answers
  // holds nothing: at the deadline the socket is closed.
  asio::awaitable<void> despedirse() {
    const auto limite = Reloj::now() + t_.despedida;
    // One write at a time on the stream: the writer goes first (what it still held is dropped).
    const bool libre = co_await parar_escritor(limite);
    if (!libre) co_return;  // a send that does not move leaves no room for a close frame
    asio::steady_timer plazo(ex);
    plazo.expires_at(limite);
    plazo.async_wait([self = shared_from_this(), this](boost::system::error_code ec) {
      if (!ec) cerrar_socket();
    });
    const auto [ec] = co_await ws_->async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
    plazo.cancel();
    if (ec) log_->debug("relay: cierre sin respuesta del relay: {}", ec.message());
  }

  static asio::awaitable<void> escritor(std::shared_ptr<EnlaceRelay> self) {
    auto& s = *self;
    for (;;) {
      std::optional<std::string> texto = co_await s.siguiente_salida();
      if (!texto) break;
      while (!texto->empty() && texto->back() == '\n') texto->pop_back();
      s.ws_->text(true);
      const auto [ec, n] = co_await s.ws_->async_write(asio::buffer(*texto), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        s.escritor_caido();
        break;
      }
    }
    s.escritor_terminado();
  }

  static asio::awaitable<void> lector(std::shared_ptr<EnlaceRelay> self) {
    auto& s = *self;
    beast::flat_buffer buf;
    for (;;) {
      // A message is read piece by piece so that one over the bound is dropped with the
      // connection as soon as it is seen, without waiting on a closing handshake.
      buf.clear();
      bool grande = false;
      boost::system::error_code ec;
      do {
        const auto [e, n] = co_await s.ws_->async_read_some(buf, kTrozoLectura, asio::as_tuple(asio::use_awaitable));
        ec = e;
        s.recibidos.fetch_add(n, std::memory_order_relaxed);
        grande = buf.size() > s.t_.max_mensaje;
      } while (!ec && !grande && s.en_curso() && !s.ws_->is_message_done());
      if (!s.en_curso()) break;
      if (grande) {
        s.log_->info("relay: mensaje de más de {} bytes; se da la conexión por perdida", s.t_.max_mensaje);
        break;
      }
      if (ec) break;  // a close frame, a receive error or the end of the stream
      if (!s.ws_->got_text()) continue;
      const std::string crudo = beast::buffers_to_string(buf.data());
      const std::string_view texto = recortar(crudo);
      if (texto.empty()) continue;
      co_await s.tratar_recibido(texto, "relay JSON inválido");
      if (!s.en_curso()) break;
    }
    s.fin_lector();
  }

  const std::string relay_id_;
  const std::string token_;
  const std::variant<DestinoRelay, std::string> destino_;
  const TiemposRelay t_;

  tcp::resolver resolver_;
  std::optional<Flujo> ws_;
  bool en_sesion_ = false;    // between the start of an established connection and its end
  bool final_dicho_ = false;  // the last Desconectado went out before the goodbye
};

}  // namespace

Conexion Conexion::conectar_relay(std::string relay_id, std::string token, EmisorMensajes mensajes, EmisorEstados estados) {
  return conectar_relay(std::move(relay_id), std::move(token), std::move(mensajes), std::move(estados), destino_relay());
}

Conexion Conexion::conectar_relay(std::string relay_id, std::string token, EmisorMensajes mensajes, EmisorEstados estados,
                                  std::variant<DestinoRelay, std::string> destino, TiemposRelay tiempos) {
  return Conexion(std::make_shared<EnlaceRelay>(std::move(relay_id), std::move(token), std::move(mensajes),
                                                std::move(estados), std::move(destino), tiempos));
}

}  // namespace vx::conexion
