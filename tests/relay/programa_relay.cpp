// The relay tests' peers, compiled once for every test file: Beast's WebSocket over TLS costs
// most of a file's compile time wherever it is instantiated.
#include "programa_relay.hpp"

namespace prueba_relay {

Peer::Peer(std::uint16_t puerto, const std::string& ca, const std::string& origen)
    : tls_(ssl::context::tls_client), ws_(io_, tls_) {
  tls_.add_certificate_authority(asio::buffer(ca));
  ws_.next_layer().set_verify_mode(ssl::verify_peer);  // the stream was made before: set it on the stream
  // A limit of 0 lifts Beast's cap on message size, so tests can receive frames of any length the
  // relay sends.
  ws_.read_message_max(0);
  auto& s = beast::get_lowest_layer(ws_).socket();
  boost::system::error_code ec;
  s.open(tcp::v4(), ec);
  // Binding to `origen` with port 0 before connecting fixes the source address the relay sees,
  // while the kernel picks the port; errors here are ignored and show up as a failed connect.
  s.bind(tcp::endpoint(asio::ip::make_address(origen), 0), ec);
  // Both are shared so the coroutine and its completion handler can still write to them if the 5s
  // deadline passes and the constructor returns first.
  auto hecho = std::make_shared<bool>(false);
  auto fallo_ = std::make_shared<std::string>();
  asio::co_spawn(
      io_,
      [this, puerto, fallo_]() -> asio::awaitable<void> {
        auto [e1] = co_await beast::get_lowest_layer(ws_).socket().async_connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto), asio::as_tuple(asio::use_awaitable));
        if (e1) {
          *fallo_ = "tcp: " + e1.message();
          co_return;
        }
        vx::tls::verificar_host(ws_.next_layer().native_handle(), "localhost");
        auto [e2] = co_await ws_.next_layer().async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
        if (e2) {
          *fallo_ = "tls: " + e2.message();
          co_return;
        }
        auto [e3] = co_await ws_.async_handshake("localhost", "/ws", asio::as_tuple(asio::use_awaitable));
        if (e3) *fallo_ = "ws: " + e3.message();
      },
      [hecho](std::exception_ptr) { *hecho = true; });
  correr(
      io_, [&] { return *hecho; }, 5s);
  // If the deadline passed before the coroutine ended, `fallo_` may still be empty, so an explicit
  // failure is set and `ok()` is false.
  fallo = *hecho ? *fallo_ : "sin respuesta";
}

bool Peer::enviar(const std::string& texto, std::chrono::milliseconds plazo) {
  // Beast allows one write in flight; the flag is shared so a write that outlives a timed-out call
  // can still clear it from its handler.
  if (*escribiendo_) return false;
  *escribiendo_ = true;
  auto bien = std::make_shared<std::optional<bool>>();
  // The handler holds the copy, so the buffer stays valid while the write goes on after `plazo`.
  auto copia = std::make_shared<std::string>(texto);
  ws_.text(true);
  ws_.async_write(asio::buffer(*copia), [bien, copia, e = escribiendo_](boost::system::error_code ec, std::size_t) {
    *e = false;
    *bien = !ec;
  });
  correr(
      io_, [&] { return bien->has_value(); }, plazo);
  return bien->value_or(false);
}

// Writes to the TLS layer under the WebSocket, so no framing or masking is added; the deadline is
// a fixed 5s.
bool Peer::escribir_crudo(const std::string& bytes) {
  auto bien = std::make_shared<std::optional<bool>>();
  auto copia = std::make_shared<std::string>(bytes);
  asio::async_write(ws_.next_layer(), asio::buffer(*copia),
                    [bien, copia](boost::system::error_code ec, std::size_t) { *bien = !ec; });
  correr(
      io_, [&] { return bien->has_value(); }, 5s);
  return bien->value_or(false);
}

std::optional<std::string> Peer::recibir(std::chrono::milliseconds plazo) {
  // A read left pending by an earlier timed-out call is not restarted; its result lands in
  // `listo_` for this call.
  if (!leyendo_ && !cerrado) {
    leyendo_ = true;
    buf_.clear();
    ws_.async_read(buf_, [this](boost::system::error_code ec, std::size_t) {
      leyendo_ = false;
      if (ec) {
        cerrado = true;
        // `codigo` is taken only for a close handshake; other errors leave it at -1.
        if (ec == websocket::error::closed) codigo = ws_.reason().code;
        return;
      }
      listo_ = beast::buffers_to_string(buf_.data());
    });
  }
  correr(
      io_, [&] { return listo_.has_value() || cerrado; }, plazo);
  // Clearing `listo_` makes the next call start a new read.
  return std::exchange(listo_, std::nullopt);
}

bool Peer::esperar_cierre(std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  while (!cerrado && std::chrono::steady_clock::now() < fin) recibir(100ms);
  return cerrado;
}

PeerCrudo::PeerCrudo(std::uint16_t puerto, const std::string& ca) : tls_(ssl::context::tls_client), s_(io_, tls_) {
  tls_.add_certificate_authority(asio::buffer(ca));
  s_.set_verify_mode(ssl::verify_peer);
  s_.next_layer().open(tcp::v4());
  s_.next_layer().set_option(tcp::no_delay(true));
  vx::tls::verificar_host(s_.native_handle(), "localhost");
  auto hecho = std::make_shared<std::optional<boost::system::error_code>>();
  s_.next_layer().async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto),
                                [this, hecho](boost::system::error_code ec) {
                                  // `hecho` holds either the connect error or the handshake's
                                  // result, so `ok` is true only when both succeeded within 5s.
                                  if (ec) *hecho = ec;
                                  else s_.async_handshake(ssl::stream_base::client, [hecho](auto e) { *hecho = e; });
                                });
  correr(
      io_, [&] { return hecho->has_value(); }, 5s);
  ok = hecho->has_value() && !**hecho;
}

bool PeerCrudo::escribir(const std::string& bytes) {
  auto bien = std::make_shared<std::optional<bool>>();
  auto copia = std::make_shared<std::string>(bytes);
  asio::async_write(s_, asio::buffer(*copia), [bien, copia](boost::system::error_code ec, std::size_t) { *bien = !ec; });
  correr(
      io_, [&] { return bien->has_value(); }, 5s);
  return bien->value_or(false);
}

void PeerCrudo::leer(std::function<bool(const std::string&)> basta, std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  while (!terminado && !basta(recibido) && std::chrono::steady_clock::now() < fin) {
    // After `reiniciar` closes the socket no new read is started, and `terminado` ends the loop.
    if (!leyendo_ && s_.next_layer().is_open()) {
      leyendo_ = true;
      s_.async_read_some(asio::buffer(trozo_), [this](boost::system::error_code ec, std::size_t n) {
        leyendo_ = false;
        // Bytes read before an error are kept; an end of stream sets `terminado`.
        recibido.append(trozo_.data(), n);
        if (ec) terminado = true;
      });
    }
    io_.restart();
    io_.run_for(10ms);
  }
}

bool PeerCrudo::abrir_ws(const std::string& detras) {
  // `detras` goes in the same write, so frames can reach the relay together with the upgrade
  // request.
  if (!escribir(kPedidoWs + detras)) return false;
  leer([](const std::string& r) { return r.find("\r\n\r\n") != std::string::npos; });
  const auto fin = recibido.find("\r\n\r\n");
  // The reply must start with `HTTP/1.1 101`; the headers and the blank line (`fin` + 4 bytes) are
  // removed so `recibido` starts at the first frame.
  if (fin == std::string::npos || recibido.rfind("HTTP/1.1 101", 0) != 0) return false;
  recibido.erase(0, fin + 4);
  return true;
}

// Parses unmasked frames: a 7-bit length, or 126 then 16 bits, or 127 then 64 bits, big-endian.
// For example 88 02 03 E8 gives opcode 8 and a two-byte payload, close code 1000. Parsing stops at
// the first incomplete frame.
std::vector<Marco> PeerCrudo::marcos() const {
  std::vector<Marco> r;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(recibido[k]); };
  while (i + 2 <= recibido.size()) {
    std::uint64_t largo = byte(i + 1) & 0x7f;
    std::size_t cab = 2;
    if (largo == 126) {
      if (i + 4 > recibido.size()) break;
      largo = (byte(i + 2) << 8) | byte(i + 3);
      cab = 4;
    } else if (largo == 127) {
      if (i + 10 > recibido.size()) break;
      largo = 0;
      for (int k = 0; k < 8; ++k) largo = (largo << 8) | byte(i + 2 + k);
      cab = 10;
    }
    if (i + cab + largo > recibido.size()) break;
    r.push_back({byte(i) & 0x0f, recibido.substr(i + cab, largo)});
    i += cab + largo;
  }
  return r;
}

int PeerCrudo::esperar_cierre(std::chrono::milliseconds plazo) {
  const auto hay_cierre = [this](const std::string&) {
    for (const auto& m : marcos())
      if (m.opcode == 8) return true;
    return false;
  };
  leer(hay_cierre, plazo);
  for (const auto& m : marcos())
    if (m.opcode == 8) return m.codigo_cierre();
  return -1;
}

void PeerCrudo::cerrar_escritura() {
  boost::system::error_code ec;
  // A TCP half-close under TLS: no TLS goodbye is sent, and errors are ignored.
  s_.next_layer().shutdown(tcp::socket::shutdown_send, ec);
}

void PeerCrudo::despedirse() {
  auto hecho = std::make_shared<bool>(false);
  s_.async_shutdown([hecho](boost::system::error_code) { *hecho = true; });
  correr(
      io_, [&] { return *hecho; }, 3s);
  // The predicate never holds, so this reads until the stream ends or 3s pass.
  leer([](const std::string&) { return false; }, 3s);
}

void PeerCrudo::reiniciar() {
  boost::system::error_code ec;
  // Linger on with a zero timeout makes the close send a reset instead of an orderly FIN.
  s_.next_layer().set_option(asio::socket_base::linger(true, 0), ec);
  s_.next_layer().close(ec);
  terminado = true;
}

}  // namespace prueba_relay
