#include "tls_directo.hpp"

#include <stdexcept>

namespace vx::relay {

TlsDirecto::TlsDirecto(next_layer_type s, boost::asio::ssl::context& ctx) : s_(std::move(s)) {
  ssl_ = SSL_new(ctx.native_handle());
  boost::system::error_code ec;
  s_.socket().non_blocking(true, ec);
  if (!ssl_ || ec || SSL_set_fd(ssl_, static_cast<int>(s_.socket().native_handle())) != 1) {
    if (ssl_) SSL_free(ssl_);
    throw std::runtime_error("TLS: no se pudo preparar la conexión");
  }
  SSL_set_accept_state(ssl_);
  // A write may end after one record, and its retry may come from a moved buffer: what a
  // write_some over a stream needs.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Whatever has arrived is read at once, not a record's header and then its body: half the calls.
  SSL_set_read_ahead(ssl_, 1);
}

TlsDirecto::~TlsDirecto() { SSL_free(ssl_); }  // the descriptor is the socket's to close

TlsDirecto::Paso TlsDirecto::resultado(int r, int err, boost::system::error_code& ec) {
  if (r > 0) return Paso::hecho;
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ: return Paso::leer;
    case SSL_ERROR_WANT_WRITE: return Paso::escribir;
    case SSL_ERROR_ZERO_RETURN:  // the peer's close_notify: the stream's clean end
      ec = boost::asio::error::eof;
      break;
    case SSL_ERROR_SYSCALL:
      roto_ = true;
      if (const auto l = ERR_get_error()) ec = {static_cast<int>(l), boost::asio::error::get_ssl_category()};
      else if (err) ec = {err, boost::system::system_category()};
      else ec = boost::asio::ssl::error::stream_truncated;
      break;
    default:
      roto_ = true;
      if (const auto l = ERR_peek_last_error(); ERR_GET_REASON(l) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        ec = boost::asio::ssl::error::stream_truncated;  // the peer went without close_notify
      else if (l) ec = {static_cast<int>(l), boost::asio::error::get_ssl_category()};
      else ec = boost::asio::ssl::error::unspecified_system_error;
      break;
  }
  ERR_clear_error();
  return Paso::hecho;
}

}  // namespace vx::relay
