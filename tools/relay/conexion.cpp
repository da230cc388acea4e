// A connection's writer, deadlines and close.
#include "conexion.hpp"

#include <algorithm>
#include <cstdio>

#include "servidor.hpp"

namespace vx::relay {

void registro(const std::string& texto) {
  std::fprintf(stderr, "[vx-relay] %s\n", texto.c_str());
  std::fflush(stderr);
}

asio::awaitable<boost::system::error_code> leer_mensaje(Flujo& ws, beast::flat_buffer& buf) {
  buf.clear();
  if (buf.capacity() > 64 * 1024) buf.shrink_to_fit();  // a large message once is not kept for good
  for (;;) {
    // Each read takes at most 4 KiB, and the loop goes on until the message's final frame is in;
    // any error ends the read with that code.
    auto [ec, n] = co_await ws.async_read_some(buf, 4 * 1024, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
    if (ws.is_message_done()) co_return boost::system::error_code{};
  }
}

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
  // vivas_ counts live connections; the destructor takes the count back.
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

// en_espera_ counts bytes queued plus the one frame in flight; cancelling aviso_ wakes a writer
// idle on its timer.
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
  // revisar enforces this goodbye deadline; waits on espera and sonda end, the pair's reader is
  // woken, and the writer drains the queue before its close frame.
  limite_ = std::min(limite_, Reloj::now() + kPlazoCierre);
  relay_.retirar(*this);
  espera.cancel();
  sonda.cancel();
  despertar_par();
  aviso_.cancel();
}

// Cutting twice does nothing. Queued frames are dropped and en_espera_ shrinks to the frame still
// being written; the writer subtracts that when its write returns, bringing the count to zero.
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
    // Only a connection that never opened and was not saying goodbye counts as timed out;
    // otherwise the deadline that passed was the goodbye's.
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
  // The writer holds a shared_ptr, so the connection lives at least until the writer ends.
  asio::co_spawn(ws_.get_executor(), escritor(shared_from_this()), avisar_de_fallos("escritor"));
}

asio::awaitable<void> Conexion::esperar_escritor() {
  // The flag is checked after every wake, so only the writer's own end releases the task.
  while (escritor_vivo_) {
    fin_.expires_at(Reloj::time_point::max());
    co_await fin_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<void> Conexion::escritor(std::shared_ptr<Conexion> c) {
  for (;;) {
    if (c->cortada_) break;
    // A requested ping goes before any queued message; a failed ping cuts the connection.
    if (c->ping_pedido_) {
      c->ping_pedido_ = false;
      const websocket::ping_data nada;
      auto [ec] = co_await c->ws_.async_ping(nada, asio::as_tuple(asio::use_awaitable));
      if (ec) c->cortar();
      continue;
    }
    if (c->salida_.empty()) {
      // Closing ends the loop only once the queue is empty, so frames queued before cerrar are
      // still sent.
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
    // The freed bytes may let the pair's reader, waiting on espera, resume.
    c->despertar_par();
    if (ec) c->cortar();
  }
  // A close frame goes out only while the socket is open; cortar then closes it in any case, and
  // cancelling fin_ wakes esperar_escritor.
  if (!c->cortada_) co_await c->ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
  c->cortar();
  c->escritor_vivo_ = false;
  c->fin_.cancel();
}

}  // namespace vx::relay
