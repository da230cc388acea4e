// A scripted relay for link tests: secure WebSocket on 127.0.0.1, one thread of its own, and
// blocking calls with deadlines for the test.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "certificados.hpp"

namespace peer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using FlujoWss = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Runs a coroutine on the relay's thread and waits for its result, at most `plazo`.
template <class T, class F>
std::optional<T> en_hilo(asio::io_context& io, F f, std::chrono::milliseconds plazo) {
  auto fut = asio::co_spawn(io, std::move(f), asio::use_future);
  if (fut.wait_for(plazo) != std::future_status::ready) return std::nullopt;
  return fut.get();
}

// One connection on the relay's side.
class LadoRelay {
 public:
  LadoRelay(asio::io_context& io, std::shared_ptr<FlujoWss> ws) : io_(io), ws_(std::move(ws)) {
    ws_->control_callback([this](websocket::frame_type tipo, beast::string_view) {
      if (tipo == websocket::frame_type::pong) ++pongs_;
    });
  }
  ~LadoRelay() { cortar(); }
  LadoRelay(const LadoRelay&) = delete;
  LadoRelay& operator=(const LadoRelay&) = delete;

  // The next message (text or binary), or nothing at the deadline, at a close or on an error. A
  // read still under way at the deadline is kept for the next call.
  std::optional<std::string> leer(std::chrono::milliseconds plazo = 3s) {
    if (!pendiente_.valid())
      pendiente_ = asio::co_spawn(
          io_,
          [this]() -> asio::awaitable<std::optional<std::string>> {
            beast::flat_buffer b;
            auto [ec, n] = co_await ws_->async_read(b, asio::as_tuple(asio::use_awaitable));
            if (ec) {
              if (ec == websocket::error::closed) codigo_cierre_ = ws_->reason().code;
              terminado_ = true;
              co_return std::nullopt;
            }
            ultimo_texto_ = ws_->got_text();
            co_return beast::buffers_to_string(b.data());
          },
          asio::use_future);
    if (pendiente_.wait_for(plazo) != std::future_status::ready) return std::nullopt;
    return pendiente_.get();
  }
  bool ultimo_fue_texto() const { return ultimo_texto_; }
  // The code of the client's close frame, once a read has met it (-1 before, or without one).
  int codigo_cierre() const { return codigo_cierre_; }

  // True when the client has closed (or the connection ended) within the deadline; messages
  // read meanwhile are dropped.
  bool esperar_cierre(std::chrono::milliseconds plazo = 3s) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (!terminado_) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
      if (resta.count() <= 0) return false;
      leer(resta);
    }
    return true;
  }

  bool escribir(std::string texto, bool como_texto = true) {
    return en_hilo<bool>(
               io_,
               [this, texto = std::move(texto), como_texto]() -> asio::awaitable<bool> {
                 ws_->text(como_texto);
                 auto [ec, n] = co_await ws_->async_write(asio::buffer(texto), asio::as_tuple(asio::use_awaitable));
                 co_return !ec;
               },
               20s)
        .value_or(false);
  }

  // One text message sent in several frames.
  bool escribir_en_trozos(std::string texto, std::size_t trozos) {
    return en_hilo<bool>(
               io_,
               [this, texto = std::move(texto), trozos]() -> asio::awaitable<bool> {
                 ws_->text(true);
                 const std::size_t paso = (texto.size() + trozos - 1) / trozos;
                 for (std::size_t i = 0; i < texto.size(); i += paso) {
                   const bool ultimo = i + paso >= texto.size();
                   auto [ec, n] = co_await ws_->async_write_some(
                       ultimo, asio::buffer(texto.data() + i, std::min(paso, texto.size() - i)),
                       asio::as_tuple(asio::use_awaitable));
                   if (ec) co_return false;
                 }
                 co_return true;
               },
               5s)
        .value_or(false);
  }

  bool ping() {
    return en_hilo<bool>(
               io_,
               [this]() -> asio::awaitable<bool> {
                 auto [ec] = co_await ws_->async_ping({}, asio::as_tuple(asio::use_awaitable));
                 co_return !ec;
               },
               5s)
        .value_or(false);
  }
  int pongs() const { return pongs_; }

  // A WebSocket close frame.
  bool cerrar() {
    return en_hilo<bool>(
               io_,
               [this]() -> asio::awaitable<bool> {
                 auto [ec] = co_await ws_->async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
                 co_return !ec;
               },
               5s)
        .value_or(false);
  }

  // Drops the connection without a word.
  void cortar() {
    if (!ws_) return;
    asio::post(io_, [ws = ws_.get()] {
      boost::system::error_code ec;
      beast::get_lowest_layer(*ws).socket().close(ec);
    });
    if (pendiente_.valid()) pendiente_.wait_for(2s);
    // The stream is destroyed on the relay's thread, after anything still running on it.
    auto fin = asio::post(io_, asio::use_future([ws = std::move(ws_)] {}));
    fin.wait_for(2s);
  }

 private:
  asio::io_context& io_;
  std::shared_ptr<FlujoWss> ws_;
  std::future<std::optional<std::string>> pendiente_;
  std::atomic<int> pongs_{0};
  std::atomic<bool> terminado_{false};
  std::atomic<int> codigo_cierre_{-1};
  bool ultimo_texto_ = true;
};

// Listens on 127.0.0.1 at a free port with a server certificate.
class Relay {
 public:
  explicit Relay(const cert::Par& servidor) : tls_(ssl::context::tls_server), acc_(io_) {
    tls_.use_certificate_chain(asio::buffer(servidor.certificado));
    tls_.use_private_key(asio::buffer(servidor.clave), ssl::context::pem);
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acc_.open(ep.protocol());
    acc_.set_option(tcp::acceptor::reuse_address(true));
    acc_.bind(ep);
    acc_.listen();
    puerto_ = acc_.local_endpoint().port();
    hilo_ = std::thread([this] { io_.run(); });
  }
  ~Relay() {
    asio::post(io_, [this] {
      boost::system::error_code ec;
      acc_.close(ec);
    });
    trabajo_.reset();
    io_.stop();
    hilo_.join();
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  std::string url(const std::string& host = "localhost") const {
    return "wss://" + host + ":" + std::to_string(puerto_) + "/ws";
  }

  // The next connection, through TLS and the WebSocket opening handshake; nothing when none
  // comes in time or a handshake fails (the client refused the certificate, say). An accept
  // still under way at the deadline is kept for the next call.
  std::unique_ptr<LadoRelay> aceptar(std::chrono::milliseconds plazo = 5s) {
    if (!pendiente_.valid())
      pendiente_ = asio::co_spawn(
          io_,
          [this]() -> asio::awaitable<std::shared_ptr<FlujoWss>> {
            auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return nullptr;
            auto ws = std::make_shared<FlujoWss>(beast::tcp_stream(std::move(s)), tls_);
            auto [ec_tls] =
                co_await ws->next_layer().async_handshake(ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
            if (ec_tls) co_return nullptr;
            auto [ec_ws] = co_await ws->async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec_ws) co_return nullptr;
            co_return ws;
          },
          asio::use_future);
    if (pendiente_.wait_for(plazo) != std::future_status::ready) return nullptr;
    auto ws = pendiente_.get();
    return ws ? std::make_unique<LadoRelay>(io_, std::move(ws)) : nullptr;
  }

  // Accepts the TCP connection and then never answers: a TLS handshake that hangs.
  bool aceptar_y_callar(std::chrono::milliseconds plazo = 5s) {
    auto aceptado = en_hilo<bool>(
        io_,
        [this]() -> asio::awaitable<bool> {
          auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
          if (ec) co_return false;
          mudos_.push_back(std::make_unique<tcp::socket>(std::move(s)));
          co_return true;
        },
        plazo);
    return aceptado.value_or(false);
  }
  // True when a connection accepted by aceptar_y_callar was closed by the client.
  bool mudo_cerrado(std::chrono::milliseconds plazo = 3s) {
    return en_hilo<bool>(
               io_,
               [this]() -> asio::awaitable<bool> {
                 char b[256];
                 for (;;) {
                   auto [ec, n] =
                       co_await mudos_.back()->async_read_some(asio::buffer(b), asio::as_tuple(asio::use_awaitable));
                   if (ec) co_return true;
                 }
               },
               plazo)
        .value_or(false);
  }

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> trabajo_{io_.get_executor()};
  ssl::context tls_;
  tcp::acceptor acc_;
  std::uint16_t puerto_ = 0;
  std::thread hilo_;
  std::vector<std::unique_ptr<tcp::socket>> mudos_;
  std::future<std::shared_ptr<FlujoWss>> pendiente_;
};

}  // namespace peer
