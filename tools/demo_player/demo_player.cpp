// vx-demo-player: a small player that speaks the client's protocol, as JSON lines over TCP and,
// registered with a relay, as WebSocket text frames; for trying the client and for the
// end-to-end tests.
#include <openssl/crypto.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "antena.hpp"
#include "emisora.hpp"
#include "conexion.hpp"
#include "json.hpp"
#include "marcos_relay.hpp"
#include "protocol.hpp"
#include "tls.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using namespace std::chrono_literals;
using vx::protocol::MsgCliente;
using vx::protocol::MsgServidor;

namespace {

// A line that grows past this without a newline makes the read fail, which ends the session.
constexpr std::size_t kMaxLinea = 1u << 20;       // a client's line
// Once a session's queued output exceeds this, enviar closes the session.
constexpr std::size_t kMaxPendiente = 64u << 20;  // what may wait for a slow client

struct Opciones {
  std::string direccion = "127.0.0.1";
  std::uint16_t puerto = 7777;
  std::string token;
  std::string version = "demo-1.0";
  std::size_t pistas = 40;
  std::optional<int> segundos_musica;  // every song lasts this long, to watch tracks end
  // When set, index rebuilds fail with this text.
  std::optional<std::string> falla_indice;
  // How long the delayed answer to ActualizarIndice waits.
  std::chrono::milliseconds demora_indice{2000};
  std::optional<vx::conexion::DestinoRelay> relay;  // register there too
  std::string relay_id;
  std::string relay_clave;                          // the key the relay's operator gave for that ID
  std::optional<vx::demo::DestinoIcecast> icecast;  // where the station's air is streamed
  bool aire_muerto = false;
  bool canal_averiado = false;
  bool registrar_ordenes = false;  // every message a client sends, on the log
  bool sonando = false;            // playing from the start
  // latir divides 1000 ms by this value; main limits it to 1 to 50.
  int estados_por_segundo = 1;     // statuses sent each second (the clock moves once a second)
  // main limits this to 0 to 3199, the range of song indices.
  std::size_t primera = 0;         // the library's song the playlist starts from
};

void registro(const std::string& texto) { std::fprintf(stderr, "[vx-demo-player] %s\n", texto.c_str()); }

// Checks the lengths first and then compares the contents with CRYPTO_memcmp, whose running time
// does not depend on where the bytes differ. Strings of different lengths return at once.
bool iguales_en_tiempo_constante(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

class Sesion;

class Servidor {
 public:
  // emisora_ is built from fields of op_, which is already set because it is declared first.
  Servidor(asio::io_context& io, Opciones op)
      : op_(std::move(op)), emisora_(op_.version, op_.pistas, op_.segundos_musica, op_.primera), reloj_(io) {
    emisora_.fallar_indice(op_.falla_indice);
    // Playback starts before the antenna is created, so the antenna's first state is already
    // playing.
    if (op_.sonando) emisora_.reproducir();
    if (op_.icecast) {
      // The antenna exists only with an Icecast destination. After this first state, it is updated
      // from difundir.
      antena_ = std::make_unique<vx::demo::Antena>(io.get_executor(), *op_.icecast, op_.aire_muerto, op_.canal_averiado);
      antena_->actualizar(emisora_.estado());
    }
  }

  asio::awaitable<void> aceptar(tcp::acceptor acc);
  asio::awaitable<void> latir();
  // Registers with the relay, serves the client it pairs, and registers again when it leaves.
  asio::awaitable<void> relay(vx::conexion::DestinoRelay d, std::string id, std::string clave);

  void difundir(const MsgServidor& m);
  vx::demo::Emisora& emisora() { return emisora_; }
  const Opciones& opciones() const { return op_; }
  // Holds each live session. Sesion::cerrar removes it, and the coroutines keep it alive until
  // they finish.
  std::set<std::shared_ptr<Sesion>> sesiones;

 private:
  // Must stay declared before emisora_. The constructor moves the options into op_ and then reads
  // them back for emisora_, so reordering would read moved-from values.
  Opciones op_;
  vx::demo::Emisora emisora_;
  asio::steady_timer reloj_;
  std::unique_ptr<vx::demo::Antena> antena_;
};

// One client, whatever carries its messages: it authenticates, asks, and is told.
class Sesion : public std::enable_shared_from_this<Sesion> {
 public:
  // aviso_ also supplies the executor that the session's coroutines and timers run on.
  Sesion(asio::any_io_executor ex, Servidor& srv, std::string nombre) : nombre_(std::move(nombre)), srv_(srv), aviso_(ex) {}
  virtual ~Sesion() = default;

  // Needs the session to be owned by a shared_ptr already. The reader and the writer each hold a
  // reference, which keeps the session alive while either runs.
  void arrancar() {
    asio::co_spawn(aviso_.get_executor(), leer(shared_from_this()), asio::detached);
    asio::co_spawn(aviso_.get_executor(), escribir(shared_from_this()), asio::detached);
  }

  bool autenticada() const { return autenticada_; }

  // Dropped silently once closing. Queued bytes are counted, and going over kMaxPendiente closes
  // the session instead of queuing more.
  void enviar(const MsgServidor& m) {
    if (cerrando_) return;
    pendiente_ += salida_.emplace_back(vx::protocol::codificar(m)).size();
    if (pendiente_ > kMaxPendiente) {
      registro(nombre_ + ": cliente demasiado lento, se cierra");
      cerrar();
      return;
    }
    // Cancelling the timer wakes the writer.
    aviso_.cancel();
  }

  // Closes once what is queued has been written.
  void cerrar_tras_enviar() {
    // The reader stops, and the writer closes the session once the queue is empty.
    cerrar_al_vaciar_ = true;
    aviso_.cancel();
  }

  // Called once, when the session ends.
  std::function<void()> al_terminar;

 protected:
  // The next message text (empty texts are skipped by the caller), or nothing at the end.
  virtual asio::awaitable<std::optional<std::string>> leer_uno() = 0;
  virtual asio::awaitable<bool> escribir_uno(const std::string& texto) = 0;
  virtual void cortar() = 0;

  std::string nombre_;

 private:
  // Runs once because cerrando_ guards it. cortar closes the transport, so pending reads and
  // writes fail and both coroutines exit. `yo` keeps the object alive while its own entry is
  // erased, since the set may hold the last reference. The callback is cleared before it runs, so
  // it fires once.
  void cerrar() {
    if (cerrando_) return;
    cerrando_ = true;
    cortar();
    aviso_.cancel();
    auto yo = shared_from_this();
    srv_.sesiones.erase(yo);
    if (al_terminar) std::exchange(al_terminar, nullptr)();
  }

  // Trims trailing newlines, carriage returns and spaces; texts that become empty are skipped.
  static asio::awaitable<void> leer(std::shared_ptr<Sesion> s) {
    for (;;) {
      const std::optional<std::string> texto = co_await s->leer_uno();
      if (!texto) break;
      std::string_view t = *texto;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.remove_suffix(1);
      if (t.empty()) continue;
      s->atender(std::string(t));
      // Stops reading once a close has been requested.
      if (s->cerrando_ || s->cerrar_al_vaciar_) break;
    }
    // When closing after sending, the writer does the close instead.
    if (!s->cerrar_al_vaciar_) s->cerrar();
  }

  // Undecodable text gets an error, and the session stays open.
  void atender(const std::string& linea) {
    auto r = vx::protocol::decodificar_cliente(linea);
    if (!r) {
      enviar(MsgServidor::Error{"mensaje no válido: " + r.error()});
      return;
    }
    const MsgCliente& m = r.valor();
    if (!autenticada_) {
      const auto* auth = m.como<MsgCliente::Auth>();
      if (!auth) {
        enviar(MsgServidor::Error{"se esperaba Auth"});
        cerrar_tras_enviar();
        return;
      }
      // With no configured token, any Auth is accepted. The Auth still reaches the emisora below,
      // which answers it.
      if (!srv_.opciones().token.empty() && !iguales_en_tiempo_constante(auth->token, srv_.opciones().token)) {
        registro(nombre_ + ": token no válido");
        enviar(MsgServidor::Error{"token no válido"});
        cerrar_tras_enviar();
        return;
      }
      autenticada_ = true;
      registro(nombre_ + ": cliente autenticado");
    }
    // Stores are logged even when registrar_ordenes is off.
    registrar_guardado(m);
    if (srv_.opciones().registrar_ordenes && !m.como<MsgCliente::Auth>())  // never the token
      registro(nombre_ + ": orden " + vx::protocol::codificar(m));
    // Broadcasts made while the emisora handles the message are queued first, so this client sees
    // them before its own answers. For example, emptying a queue gives ColaObtenida, then Ok, then
    // EstadoCambiado.
    for (const auto& respuesta : srv_.emisora().atender(m, [this](const MsgServidor& d) { srv_.difundir(d); }))
      enviar(respuesta);
    // Adds a delayed second answer after whatever the emisora replied.
    if (m.como<MsgCliente::ActualizarIndice>()) responder_indice();
  }

  // What a client stores, so whoever tries the client sees what reached the player.
  void registrar_guardado(const MsgCliente& m) {
    // Joins the formatted items with " | ".
    const auto unir = [](const auto& lista, const auto& texto) {
      std::string r;
      for (const auto& x : lista) r += (r.empty() ? "" : " | ") + texto(x);
      return r;
    };
    if (const auto* g = m.como<MsgCliente::GuardarParrilla>())
      registro(nombre_ + ": parrilla guardada, día " + std::to_string(g->dia) + " hora " + std::to_string(g->hora) + ": [" +
               unir(g->items, [](const std::string& x) { return x; }) + "]");
    else if (const auto* p = m.como<MsgCliente::GuardarPautaje>())
      registro(nombre_ + ": pautaje guardado, " + p->tipo_p + " " + std::to_string(p->hora) + ":" +
               std::to_string(p->minuto) + ": [" +
               unir(p->entradas,
                    [](const vx::protocol::EntradaRemota& e) {
                      return e.ruta + " (" + e.dias + " " + e.inicio + "-" + e.fin + ")";
                    }) +
               "]");
    else if (const auto* b = m.como<MsgCliente::GuardarBotonera>())
      registro(nombre_ + ": botonera guardada: [" +
               unir(b->botones, [](const vx::protocol::BotonRemoto& x) { return x.etiqueta + "=" + x.ruta; }) + "]");
  }

  // Rebuilding the index takes a moment; the answer goes to whoever asked.
  void responder_indice() {
    // The handler captures the timer's shared_ptr to keep it alive and `self` to keep the session
    // alive. If the session has closed by then, enviar ignores the message.
    auto t = std::make_shared<asio::steady_timer>(aviso_.get_executor(), srv_.opciones().demora_indice);
    t->async_wait([self = shared_from_this(), t](boost::system::error_code ec) {
      if (!ec) self->enviar(self->srv_.emisora().indice_actualizado());
    });
  }

  // The timer is set to expire at the maximum time, so only cancel wakes it. The wait's result is
  // ignored because a cancellation is the expected wake-up, and the loop re-checks the conditions.
  static asio::awaitable<void> escribir(std::shared_ptr<Sesion> s) {
    for (;;) {
      while (s->salida_.empty() && !s->cerrando_ && !s->cerrar_al_vaciar_) {
        s->aviso_.expires_at(asio::steady_timer::time_point::max());  // woken by cancel()
        co_await s->aviso_.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      // On a close, whatever is still queued is dropped.
      if (s->cerrando_) break;
      if (s->salida_.empty()) {  // closing after the last message
        s->cerrar();
        break;
      }
      const std::string texto = std::move(s->salida_.front());
      s->salida_.pop_front();
      // Bytes are uncounted before the write, so a message in flight no longer counts toward the
      // limit.
      s->pendiente_ -= texto.size();
      const bool ok = co_await s->escribir_uno(texto);
      if (!ok) {
        s->cerrar();
        break;
      }
    }
  }

  Servidor& srv_;
  asio::steady_timer aviso_;  // cancelled to wake the writer
  std::deque<std::string> salida_;
  std::size_t pendiente_ = 0;
  bool autenticada_ = false;
  bool cerrando_ = false;
  bool cerrar_al_vaciar_ = false;
};

// A client on the direct link: one JSON message per line.
class SesionTcp final : public Sesion {
 public:
  // The base is initialised before socket_, so nombre_de reads the socket before it is moved.
  SesionTcp(tcp::socket s, Servidor& srv) : Sesion(s.get_executor(), srv, nombre_de(s)), socket_(std::move(s)) {}

 private:
  // Gives "?" when the peer address cannot be read.
  static std::string nombre_de(const tcp::socket& s) {
    boost::system::error_code ec;
    const auto ep = s.remote_endpoint(ec);
    return ec ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  asio::awaitable<std::optional<std::string>> leer_uno() override {
    // The buffer is capped at kMaxLinea. n includes the newline, and any bytes read past it stay
    // in buf_ for the next call.
    auto [ec, n] = co_await asio::async_read_until(socket_, asio::dynamic_buffer(buf_, kMaxLinea), '\n',
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    std::string linea = buf_.substr(0, n);
    buf_.erase(0, n);
    co_return linea;
  }

  asio::awaitable<bool> escribir_uno(const std::string& texto) override {
    const std::string linea = texto + "\n";
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(linea), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

  void cortar() override {
    boost::system::error_code ec;
    socket_.close(ec);
  }

  tcp::socket socket_;
  std::string buf_;
};

using FlujoRelay = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// The client the relay paired with this player: one JSON message per text frame.
class SesionRelay final : public Sesion {
 public:
  SesionRelay(std::shared_ptr<FlujoRelay> ws, Servidor& srv, const std::string& id)
      : Sesion(ws->get_executor(), srv, "relay ID=" + id), ws_(std::move(ws)) {}

 private:
  // Binary and other non-text frames are read and skipped.
  asio::awaitable<std::optional<std::string>> leer_uno() override {
    for (;;) {
      beast::flat_buffer b;
      auto [ec, n] = co_await ws_->async_read(b, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return std::nullopt;
      if (ws_->got_text()) co_return beast::buffers_to_string(b.data());
    }
  }

  asio::awaitable<bool> escribir_uno(const std::string& texto) override {
    // Sends every message as a text frame.
    ws_->text(true);
    auto [ec, n] = co_await ws_->async_write(asio::buffer(texto), asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

  // Closes the TCP socket under TLS and WebSocket without a closing handshake, so pending
  // operations fail at once.
  void cortar() override {
    boost::system::error_code ec;
    beast::get_lowest_layer(*ws_).socket().close(ec);
  }

  std::shared_ptr<FlujoRelay> ws_;
};

// operation_aborted means the acceptor was closed and ends the loop; other accept errors are
// retried immediately.
asio::awaitable<void> Servidor::aceptar(tcp::acceptor acc) {
  for (;;) {
    auto [ec, socket] = co_await acc.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      continue;
    }
    auto s = std::make_shared<SesionTcp>(std::move(socket), *this);
    sesiones.insert(s);
    s->arrancar();
  }
}

// Opens a verified secure WebSocket to the relay; the cause when that fails.
asio::awaitable<std::string> abrir_relay(FlujoRelay& ws, const vx::conexion::DestinoRelay& d) {
  // The steps must run in order: resolve, connect TCP, set up host verification, TLS handshake,
  // WebSocket handshake. Each failure returns its cause, and an empty string means success.
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  auto [ec, destinos] =
      co_await resolver.async_resolve(d.host, std::to_string(d.puerto), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return ec.message();
  auto [ec_tcp, punto] = co_await beast::get_lowest_layer(ws).async_connect(destinos, asio::as_tuple(asio::use_awaitable));
  if (ec_tcp) co_return ec_tcp.message();
  // Host verification is configured on the SSL handle before the handshake so that it applies to
  // the certificate check.
  SSL* tls = ws.next_layer().native_handle();
  if (!vx::tls::verificar_host(tls, d.host)) co_return "nombre de host no utilizable para verificar";
  auto [ec_tls] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (ec_tls) co_return vx::tls::causa(tls, ec_tls);
  // Client timeouts take effect only once TLS is up, before the WebSocket handshake.
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  const std::string host = vx::tls::cabecera_host(d.host, d.puerto);
  auto [ec_ws] = co_await ws.async_handshake(host, d.ruta, asio::as_tuple(asio::use_awaitable));
  if (ec_ws) co_return ec_ws.message();
  co_return "";
}

// Loops forever: connect, register, serve one paired client, then wait before starting again.
asio::awaitable<void> Servidor::relay(vx::conexion::DestinoRelay d, std::string id, std::string clave) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer espera(ex);
  for (;;) {
    std::chrono::milliseconds pausa = 5s;
    try {
      // A fresh TLS context and stream are made for each attempt; construction errors land in the
      // catch below.
      ssl::context tls(ssl::context::tls_client);
      tls.set_default_verify_paths();  // SSL_CERT_FILE / SSL_CERT_DIR name a local authority
      tls.set_verify_mode(ssl::verify_peer);
      auto ws = std::make_shared<FlujoRelay>(ex, tls);
      const std::string fallo = co_await abrir_relay(*ws, d);
      if (!fallo.empty()) {
        registro("relay " + d.host + ": " + fallo + "; otro intento en 5 s");
      } else {
        const std::string registrar = vx::relay::marco_registrar(id, clave);
        // The write's result is not checked; a broken link shows up as the read error below.
        co_await ws->async_write(asio::buffer(registrar), asio::as_tuple(asio::use_awaitable));
        beast::flat_buffer b;
        auto [ec, n] = co_await ws->async_read(b, asio::as_tuple(asio::use_awaitable));
        // On a read error, leer_primero is given empty text.
        const auto respuesta = vx::relay::leer_primero(ec ? "" : beast::buffers_to_string(b.data()));
        if (ec || respuesta.tipo != "registrado") {
          registro("relay: registro rechazado: " + (ec ? ec.message() : beast::buffers_to_string(b.data())) +
                   "; otro intento en 5 s");
        } else {
          registro("registrado en el relay " + d.host + " con ID=" + id);
          // Serves the client the relay pairs, until one side leaves; then registers again.
          auto s = std::make_shared<SesionRelay>(ws, *this, id);
          // Expires at the maximum time, so only al_terminar's cancel ends the wait. fin lives in
          // this coroutine frame until the wait returns, which keeps the captured reference valid.
          asio::steady_timer fin(ex, asio::steady_timer::time_point::max());
          s->al_terminar = [&fin] { fin.cancel(); };
          sesiones.insert(s);
          s->arrancar();
          co_await fin.async_wait(asio::as_tuple(asio::use_awaitable));
          registro("relay: el enlace con el cliente terminó; se vuelve a registrar");
          // Re-registers after 1 s instead of 5 s once a client has been served.
          pausa = 1s;
        }
      }
    } catch (const std::exception& e) {
      registro(std::string("relay: ") + e.what() + "; otro intento en 5 s");
    }
    espera.expires_after(pausa);
    co_await espera.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// Deadlines are absolute, counted from the start, so handler time does not build up drift.
asio::awaitable<void> Servidor::latir() {
  auto siguiente = std::chrono::steady_clock::now();
  const int n = op_.estados_por_segundo;
  for (long tic = 1;; ++tic) {
    // Integer division: n = 3 gives 333 ms, so the clock advances every 999 ms; n = 50 gives 20
    // ms.
    siguiente += std::chrono::milliseconds(1000 / n);
    reloj_.expires_at(siguiente);
    co_await reloj_.async_wait(asio::use_awaitable);
    // Every n-th tick is a real second for the station; the ticks in between only resend the
    // status.
    if (tic % n == 0) emisora_.segundo([this](const MsgServidor& m) { difundir(m); });
    else difundir(MsgServidor::EstadoCambiado{emisora_.estado()});
  }
}

// Status broadcasts reach the antenna before any client.
void Servidor::difundir(const MsgServidor& m) {
  // What the clients are told is what goes on air.
  if (antena_)
    if (const auto* e = std::get_if<MsgServidor::EstadoCambiado>(&m.v)) antena_->actualizar(e->estado);
  // Copy: a client may be dropped while we send.
  const auto todas = sesiones;
  // The set is copied first because a session that fails while being sent to erases itself from
  // it. Only authenticated sessions are told.
  for (const auto& s : todas)
    if (s->autenticada()) s->enviar(m);
}

void ayuda() {
  std::puts(
      "Uso: vx-demo-player [--direccion DIR] [--puerto N] [--token TEXTO] [--version TEXTO] [--pistas N]\n"
      "                      [--segundos N] [--estados N] [--primera N]\n"
      "                      [--indice-falla TEXTO] [--relay URL [--relay-id ID] [--relay-clave CLAVE]]\n"
      "                      [--sonando] [--icecast URL [--icecast-clave CLAVE] [--aire-muerto] [--canal-averiado]]\n"
      "                      [--ordenes]\n"
      "\n"
      "Un player de demostración que habla el protocolo de líneas JSON de vx-client.\n"
      "  --direccion DIR   dirección de escucha (127.0.0.1)\n"
      "  --puerto N        puerto TCP (7777; 0 elige uno libre y lo anuncia)\n"
      "  --token TEXTO     token exigido a los clientes (también VX_DEMO_TOKEN; vacío: sin auth)\n"
      "  --version TEXTO   versión que se anuncia en AuthOk (demo-1.0)\n"
      "  --pistas N        pistas de la playlist al arrancar (40; hasta 100000)\n"
      "  --segundos N      cada canción dura N segundos (1 a 3600; por defecto entre 2:30 y 5:00)\n"
      "  --estados N       estados enviados por segundo (1 a 50; 1)\n"
      "  --primera N       la playlist empieza por la canción N de la biblioteca (0 a 3199; 0)\n"
      "  --indice-falla T  ActualizarIndice falla con el mensaje T (por defecto responde bien a los 2 s)\n"
      "  --relay URL       se registra además en el relay wss://host[:puerto]/ruta (certificado verificado\n"
      "                    con el almacén del sistema, o la autoridad de SSL_CERT_FILE)\n"
      "  --relay-id ID     ID de 8 dígitos con el que se registra (12345678)\n"
      "  --relay-clave C   la clave de ese ID que dio el operador del relay (también VX_DEMO_RELAY_CLAVE)\n"
      "  --sonando         empieza reproduciendo\n"
      "  --icecast URL     emite su aire a un montaje de Icecast, http://host[:puerto]/montaje (Ogg Vorbis: un\n"
      "                    acorde por canción con su título, silencio en pausa o parado)\n"
      "  --icecast-clave C contraseña de fuente de Icecast (también VX_DEMO_ICECAST_CLAVE)\n"
      "  --aire-muerto     en una canción de cada dos el aire calla de 0:05 a 0:17 aunque dice que suena\n"
      "  --canal-averiado  de 0:05 a 0:17 el canal derecho calla en una canción y va invertido en la siguiente\n"
      "  --ordenes         anota cada mensaje de un cliente");
}

// A whole number of an option, from `min` to `max`; otherwise says `error` and gives nothing.
std::optional<long> entero(const std::string& v, long min, long max, const char* error) {
  // strtol in base 10 skips leading whitespace.
  char* fin = nullptr;
  const long n = std::strtol(v.c_str(), &fin, 10);
  // Rejects an empty value, any trailing text (such as "12a") and anything out of range; strtol's
  // clamped overflow values fail the range check.
  if (v.empty() || *fin || n < min || n > max) {
    std::fprintf(stderr, "vx-demo-player: %s: %s\n", error, v.c_str());
    return std::nullopt;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Opciones op;
  // Environment variables are read first, so command-line options override them.
  if (const char* t = std::getenv("VX_DEMO_TOKEN")) op.token = t;
  if (const char* c = std::getenv("VX_DEMO_RELAY_CLAVE")) op.relay_clave = c;
  std::string clave_icecast;
  if (const char* c = std::getenv("VX_DEMO_ICECAST_CLAVE")) clave_icecast = c;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the value, or exits with status 2 if there is none.
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vx-demo-player: falta el valor de %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--direccion") op.direccion = valor();
    else if (a == "--puerto") {
      const auto p = entero(valor(), 0, 65535, "puerto no válido");
      if (!p) return 2;
      op.puerto = static_cast<std::uint16_t>(*p);
    } else if (a == "--pistas") {
      const auto n = entero(valor(), 0, 100000, "número de pistas no válido");
      if (!n) return 2;
      op.pistas = static_cast<std::size_t>(*n);
    } else if (a == "--primera") {
      const auto n = entero(valor(), 0, 3199, "primera canción no válida (0 a 3199)");
      if (!n) return 2;
      op.primera = static_cast<std::size_t>(*n);
    } else if (a == "--estados") {
      const auto n = entero(valor(), 1, 50, "estados por segundo no válidos (1 a 50)");
      if (!n) return 2;
      op.estados_por_segundo = static_cast<int>(*n);
    } else if (a == "--segundos") {
      const auto n = entero(valor(), 1, 3600, "duración no válida (1 a 3600 segundos)");
      if (!n) return 2;
      op.segundos_musica = static_cast<int>(*n);
    } else if (a == "--indice-falla") op.falla_indice = valor();
    else if (a == "--relay") {
      const std::string v = valor();
      op.relay = vx::conexion::leer_url_relay(v);
      if (!op.relay) {
        std::fprintf(stderr, "vx-demo-player: URL de relay no válida: %s (se espera wss://host[:puerto]/ruta)\n", v.c_str());
        return 2;
      }
    } else if (a == "--relay-id") {
      op.relay_id = valor();
      if (!vx::relay::id_valido(op.relay_id)) {
        std::fprintf(stderr, "vx-demo-player: ID de relay no válido: %s (8 dígitos)\n", op.relay_id.c_str());
        return 2;
      }
    } else if (a == "--relay-clave") op.relay_clave = valor();
    else if (a == "--ordenes") op.registrar_ordenes = true;
    else if (a == "--icecast") {
      const std::string v = valor();
      op.icecast = vx::demo::leer_url_icecast(v);
      if (!op.icecast) {
        std::fprintf(stderr, "vx-demo-player: URL de Icecast no válida: %s (se espera http://host[:puerto]/montaje)\n",
                     v.c_str());
        return 2;
      }
    } else if (a == "--icecast-clave") clave_icecast = valor();
    else if (a == "--aire-muerto") op.aire_muerto = true;
    else if (a == "--canal-averiado") op.canal_averiado = true;
    else if (a == "--sonando") op.sonando = true;
    else if (a == "--token") op.token = valor();
    else if (a == "--version") op.version = valor();
    else if (a == "--help" || a == "-h") {
      ayuda();
      return 0;
    } else {
      std::fprintf(stderr, "vx-demo-player: opción desconocida: %s (prueba --help)\n", a.c_str());
      return 2;
    }
  }

  // Applied after the loop, so --icecast-clave works before or after --icecast.
  if (op.icecast) op.icecast->clave = clave_icecast;

  try {
    asio::io_context io;
    tcp::acceptor acc(io);
    // An invalid address makes make_address throw, which the catch below turns into exit status 1.
    const tcp::endpoint ep(asio::ip::make_address(op.direccion), op.puerto);
    acc.open(ep.protocol());
    // Allows rebinding right after a restart.
    acc.set_option(tcp::acceptor::reuse_address(true));
    acc.bind(ep);
    acc.listen();
    Servidor srv(io, op);
    // Reports the bound port, which is the chosen free port when 0 was asked for.
    registro("escuchando en " + op.direccion + ":" + std::to_string(acc.local_endpoint().port()) + " (" +
             std::to_string(srv.emisora().tamano_biblioteca()) + " audios, " +
             (op.token.empty() ? "sin token" : "con token") + ")");
    asio::co_spawn(io, srv.aceptar(std::move(acc)), asio::detached);
    asio::co_spawn(io, srv.latir(), asio::detached);
    if (op.relay)
      asio::co_spawn(io, srv.relay(*op.relay, op.relay_id.empty() ? "12345678" : op.relay_id, op.relay_clave),
                     asio::detached);
    // SIGINT or SIGTERM stops the io_context, so run returns and everything is destroyed.
    asio::signal_set senales(io, SIGINT, SIGTERM);
    senales.async_wait([&](auto, int) { io.stop(); });
    io.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-demo-player: %s\n", e.what());
    return 1;
  }
  return 0;
}
