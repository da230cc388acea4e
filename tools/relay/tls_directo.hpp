// TLS straight on the socket for the relay's server side: OpenSSL reads and writes the descriptor
// itself, so a connection that waits holds no buffers of its own (asio's ssl::stream keeps about
// 68 KB per connection for good: its two record buffers and a BIO pair). Thousands of connections
// wait most of the time. One thread only: the relay runs one io_context on one thread.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vx::relay {

class TlsDirecto {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  // Server side of a TLS connection on `s`, with the settings of `ctx` (kept by OpenSSL for as
  // long as this connection lives, so a reload does not touch it).
  TlsDirecto(next_layer_type s, boost::asio::ssl::context& ctx);
  ~TlsDirecto();
  TlsDirecto(const TlsDirecto&) = delete;
  TlsDirecto& operator=(const TlsDirecto&) = delete;

  executor_type get_executor() noexcept { return s_.get_executor(); }
  next_layer_type& next_layer() noexcept { return s_; }
  SSL* native_handle() noexcept { return ssl_; }

  template <class Token>
  auto async_handshake(Token&& token) {
    return iniciar([](SSL* s, std::size_t&) { return SSL_do_handshake(s); }, std::forward<Token>(token));
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& token) {
    const boost::asio::mutable_buffer m = primero_con_algo(b);  // one piece per call, as read_some may
    return iniciar(
        [this, m](SSL* s, std::size_t& hecho) {
          if (m.size() == 0) return 1;
          if (!devueltos_.empty()) {
            hecho = boost::asio::buffer_copy(m, boost::asio::buffer(devueltos_));
            devueltos_.erase(0, hecho);
            return 1;
          }
          return SSL_read_ex(s, m.data(), m.size(), &hecho);
        },
        std::forward<Token>(token));
  }

  // Bytes read past what the reader above needed (the HTTP request's reader reads in pieces): the
  // next reads return them first.
  void devolver(boost::asio::const_buffer b) { devueltos_.append(static_cast<const char*>(b.data()), b.size()); }

  // Called once when the TLS goodbye starts (after the WebSocket's close frames, or when the
  // WebSocket fails the connection): the owner bounds how long it may wait for the peer's.
  void al_despedirse(std::function<void()> f) { al_despedirse_ = std::move(f); }

  // Several pieces (a frame's header and its payload) go out as one record: copied together, at
  // most one record's worth per call.
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& token) {
    std::vector<char> junto;
    const boost::asio::const_buffer primero = primero_con_algo(b);
    const std::size_t total = boost::beast::buffer_bytes(b);
    if (total > primero.size() && primero.size() < kRegistro) {
      junto.resize(std::min(total, kRegistro));
      boost::asio::buffer_copy(boost::asio::buffer(junto), b);
    }
    return iniciar(
        [junto = std::move(junto), primero](SSL* s, std::size_t& hecho) {
          const boost::asio::const_buffer m = junto.empty() ? primero : boost::asio::buffer(junto);
          return m.size() == 0 ? 1 : SSL_write_ex(s, m.data(), m.size(), &hecho);
        },
        std::forward<Token>(token));
  }

  // Sends close_notify and takes the peer's: closing a socket with the peer's still unread would
  // reset the connection, and the peer could lose what was sent last. What the peer still sends
  // before its close_notify (the rest of a message the WebSocket refused) is read and dropped.
  // Nothing is sent after a fatal error or before the handshake ended, as OpenSSL requires.
  template <class Token>
  auto async_shutdown(Token&& token) {
    if (auto f = std::exchange(al_despedirse_, nullptr)) f();
    const bool nada = roto_ || !SSL_is_init_finished(ssl_);
    return iniciar(
        [nada, enviado = false](SSL* s, std::size_t&) mutable {
          if (nada) return 1;
          if (!enviado) {
            const int r = SSL_shutdown(s);
            if (r < 0) return r;
            enviado = true;
            if (r == 1) return 1;  // the peer's had come already
          }
          char resto[4096];
          std::size_t n = 0;
          for (;;) {
            const int r = SSL_read_ex(s, resto, sizeof resto, &n);
            if (r <= 0) return r;  // wants more, or the peer's close_notify (the stream's end)
          }
        },
        std::forward<Token>(token));
  }

 private:
  static constexpr std::size_t kRegistro = 16 * 1024;

  template <class Buffers>
  static auto primero_con_algo(const Buffers& b) {
    for (auto i = boost::asio::buffer_sequence_begin(b); i != boost::asio::buffer_sequence_end(b); ++i)
      if (auto m = *i; m.size() > 0) return m;
    return std::decay_t<decltype(*boost::asio::buffer_sequence_begin(b))>{};
  }

  enum class Paso { hecho, leer, escribir };
  // What an OpenSSL call that returned `r` (with `err` the errno right after it) came to.
  Paso resultado(int r, int err, boost::system::error_code& ec);

  // Runs `llamada` until it neither wants to read nor to write, waiting for the socket between
  // tries. When it ends at once it completes through the executor, so a peer whose data keeps
  // coming never deepens the stack.
  template <class Llamada>
  struct Op {
    TlsDirecto& t;
    Llamada llamada;
    enum { inicio, espera, fin } estado = inicio;
    boost::system::error_code ec_fin{};
    std::size_t n = 0;

    template <class Self>
    void operator()(Self& self, boost::system::error_code ec = {}) {
      if (estado == fin) return self.complete(ec_fin, n);
      if (ec) return self.complete(ec, 0);  // the wait ended: the socket was closed
      const bool de_inmediato = estado == inicio;
      boost::system::error_code e;
      Paso paso = Paso::hecho;
      // A closed socket's number may already belong to another connection: never hand it to OpenSSL.
      if (!t.s_.socket().is_open()) e = boost::asio::error::bad_descriptor;
      else {
        ERR_clear_error();
        errno = 0;
        const int r = llamada(t.ssl_, n);
        paso = t.resultado(r, errno, e);
      }
      if (paso != Paso::hecho) {
        estado = espera;
        return t.s_.socket().async_wait(
            paso == Paso::leer ? boost::asio::socket_base::wait_read : boost::asio::socket_base::wait_write,
            std::move(self));
      }
      if (!de_inmediato) return self.complete(e, e ? 0 : n);
      estado = fin;
      ec_fin = e;
      if (e) n = 0;
      // A continuation of the handler that started it: queued on this thread, no reactor wake-up.
      boost::asio::defer(t.get_executor(), std::move(self));
    }
  };

  template <class Llamada, class Token>
  auto iniciar(Llamada&& llamada, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        Op<std::decay_t<Llamada>>{*this, std::forward<Llamada>(llamada)}, token, s_);
  }

  next_layer_type s_;
  SSL* ssl_ = nullptr;
  bool roto_ = false;  // a fatal error was seen: no shutdown may follow
  std::string devueltos_;
  std::function<void()> al_despedirse_;
};

// How a WebSocket over this layer ends its TLS once the close frames have been exchanged.
template <class Handler>
void async_teardown(boost::beast::role_type, TlsDirecto& t, Handler&& h) {
  boost::asio::async_compose<Handler, void(boost::system::error_code)>(
      [&t, empezado = false](auto& self, boost::system::error_code ec = {}, std::size_t = 0) mutable {
        if (!empezado) {
          empezado = true;
          return t.async_shutdown(std::move(self));
        }
        // Closed by its owner while the peer's close_notify was awaited: the goodbye ends there,
        // and the WebSocket reports why it closed rather than the wait.
        if (ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor) ec = {};
        self.complete(ec);
      },
      h, t.next_layer());
}

}  // namespace vx::relay
