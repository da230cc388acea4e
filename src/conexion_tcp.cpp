// The direct link: JSON lines over TCP, Auth first, Ping after silence, retry at a fixed pace.
#include <optional>
#include <string_view>

#include "conexion_interna.hpp"
#include "json.hpp"

namespace vx::conexion {
namespace {

using tcp = asio::ip::tcp;
using protocol::MsgCliente;
using protocol::MsgServidor;

// Size of each socket read in the reader, and also the point at which the reader shifts consumed
// bytes out of its buffer.
constexpr std::size_t kBloqueLectura = 64 * 1024;

// A direct TCP link: one coroutine, bucle, resolves and connects, sends Auth, runs a reader and a
// writer until the connection ends, then waits and tries again until the base flag `cerrada` is
// set.
class EnlaceTcp final : public Enlace {
 public:
  // direccion_ is built from servidor_ and puerto_, which works only because those two are
  // declared above it and so are already initialised.
  EnlaceTcp(std::string servidor, std::uint16_t puerto, std::string token, EmisorMensajes m, EmisorEstados e, TiemposTcp t)
      : Enlace(std::move(m), std::move(e)),
        servidor_(std::move(servidor)),
        puerto_(puerto),
        token_(std::move(token)),
        direccion_(servidor_ + ":" + std::to_string(puerto_)),
        t_(t),
        resolver_(ex) {}

 private:
  // Cancelling the resolve and closing the socket makes whatever bucle, lector or escritor is
  // awaiting finish with an error, so each can then see `cerrada` or `en_curso()` and stop.
  void cortar_io() override {
    resolver_.cancel();
    cerrar_socket();
  }

  void cerrar_socket() override {
    boost::system::error_code ec;
    // The error_code overload keeps a failed close from throwing; between attempts there may be no
    // socket at all.
    if (socket_) socket_->close(ec);
  }

  const char* nombre() const override { return "TCP"; }
  asio::awaitable<void> tarea() override { return bucle(); }

  // Every co_await is followed by a `cerrada` check, because cortar_io makes the pending operation
  // fail and a shutdown must not be reported as a connection error and retried.
  asio::awaitable<void> bucle() {
    co_await estado_conectando();
    while (!cerrada) {
      const std::optional<std::string> fallo = co_await conectar_socket();
      if (cerrada) break;
      if (fallo) {
        co_await estado_error(direccion_ + " — " + *fallo);
        const FinEspera fin = co_await esperar(t_.reintento, true);
        if (fin == FinEspera::Cerrada) break;
        co_await estado_conectando();
        continue;
      }
      log_->info("TCP conectado a {}", direccion_);

      // Auth is the first line on every new connection, newline-terminated like every other
      // message.
      const std::string auth = codificar(MsgCliente::Auth{token_}) + "\n";
      const auto [ec, n] = co_await asio::async_write(*socket_, asio::buffer(auth), asio::as_tuple(asio::use_awaitable));
      if (cerrada) break;
      // A write that fails or sends nothing is treated as a lost connection before any session
      // starts.
      if (ec || n == 0) {
        co_await estado_desconectado();
        const FinEspera fin = co_await esperar(t_.tras_auth, false);
        cerrar_socket();
        if (fin == FinEspera::Cerrada) break;
        continue;  // a new attempt without Conectando
      }

      // The session ends either because the link was closed, which leaves the loop, or because the
      // connection was lost, which leads to a retry after t_.reintento.
      const FinSesion sesion_fin = co_await sesion();
      if (sesion_fin == FinSesion::Cerrada) break;

      co_await estado_desconectado();
      log_->info("TCP desconectado de {}. Reintentando en {}s…", direccion_, segundos(t_.reintento));
      const FinEspera fin = co_await esperar(t_.reintento, true);
      if (fin == FinEspera::Cerrada) break;
      co_await estado_conectando();
    }
    // Reached only through a break, so the final state is reported once, with the socket already
    // closed.
    cerrar_socket();
    co_await estado_desconectado(true);
  }

  // Resolves and tries each address in turn; the cause of the last failure when none accepts.
  asio::awaitable<std::optional<std::string>> conectar_socket() {
    // Drops any socket left from a previous attempt before resolving again.
    socket_.reset();
    auto [ec, destinos] =
        co_await resolver_.async_resolve(servidor_, std::to_string(puerto_), asio::as_tuple(asio::use_awaitable));
    // No failure text on cancellation; bucle sees `cerrada` right after and leaves.
    if (cerrada) co_return std::nullopt;
    if (ec) co_return ec.message();
    // This text survives only when resolution succeeds but yields no endpoints.
    std::optional<std::string> fallo = "could not resolve to any address";
    for (const auto& d : destinos) {
      // A fresh socket for each endpoint, since a failed attempt closes and discards the previous
      // one.
      socket_.emplace(ex);
      auto [ec2] = co_await socket_->async_connect(d.endpoint(), asio::as_tuple(asio::use_awaitable));
      if (cerrada) co_return std::nullopt;
      if (!ec2) {
        // A command is a few bytes: it goes at once, not after the last one's acknowledgement.
        boost::system::error_code ignorado;
        socket_->set_option(tcp::no_delay(true), ignorado);
        co_return std::nullopt;
      }
      // Only the last endpoint's error is kept; with three addresses all refusing, the message is
      // the third one's.
      fallo = ec2.message();
      cerrar_socket();
      socket_.reset();
    }
    co_return fallo;
  }

  // One established connection: Ping after a silence either way.
  asio::awaitable<FinSesion> sesion() {
    // The inactivity clock starts at connection time, so the first deadline is t_.inactividad from
    // now.
    ultima_actividad_ = Reloj::now();
    // The reader and writer coroutines hold this pointer, keeping the link alive while they run
    // even if its owner lets go.
    auto self = std::static_pointer_cast<EnlaceTcp>(shared_from_this());
    // The deadline lambda gives last activity plus t_.inactividad; the callback moves that
    // deadline forward and logs when it is called with `ping` true.
    const FinSesion fin = co_await atender(
        lector(self), escritor(self), [this] { return ultima_actividad_ + t_.inactividad; },
        [this](bool ping) {
          if (ping) log_->debug("TCP: timeout inactividad, enviando Ping");
          ultima_actividad_ = Reloj::now();
        });
    // The socket is reset after closing so the next conectar_socket starts from nothing.
    co_await cerrar_conexion();
    socket_.reset();
    co_return fin;
  }

  static asio::awaitable<void> escritor(std::shared_ptr<EnlaceTcp> self) {
    auto& s = *self;
    for (;;) {
      // An empty optional from siguiente_salida is the only way the writer loop ends.
      std::optional<std::string> texto = co_await s.siguiente_salida();
      if (!texto) break;
      texto->push_back('\n');
      // A failed write loses that line only; the reader notices a dead connection.
      co_await asio::async_write(*s.socket_, asio::buffer(*texto), asio::as_tuple(asio::use_awaitable));
    }
    s.escritor_terminado();
  }

  static asio::awaitable<void> lector(std::shared_ptr<EnlaceTcp> self) {
    auto& s = *self;
    std::string buf;
    std::size_t inicio = 0;     // start of the line being received
    std::size_t explorado = 0;  // bytes already searched for a line feed
    for (;;) {
      // The search starts at `explorado`, so after each read only the new bytes are scanned.
      const std::size_t nl = buf.find('\n', explorado);
      if (nl == std::string::npos) {
        // With max_linea 1000, 1001 pending bytes with no line feed end the connection.
        if (buf.size() - inicio > s.t_.max_linea) {
          s.log_->info("TCP: línea de más de {} bytes sin salto de línea desde {}; se da la conexión por perdida",
                       s.t_.max_linea, s.direccion_);
          break;
        }
        // Everything received has been consumed, so the buffer is emptied instead of grown.
        if (inicio == buf.size()) {
          buf.clear();
          inicio = 0;
        } else if (inicio >= kBloqueLectura) {
          buf.erase(0, inicio);
          inicio = 0;
        }
        // All bytes present before this read were searched and had no line feed.
        explorado = buf.size();
        const std::size_t antes = buf.size();
        // The buffer grows by one block for the read, then shrinks back to what actually arrived.
        buf.resize(antes + kBloqueLectura);
        auto [ec, n] = co_await s.socket_->async_read_some(asio::buffer(buf.data() + antes, kBloqueLectura),
                                                           asio::as_tuple(asio::use_awaitable));
        buf.resize(antes + n);
        // Counted before the checks, so bytes from a read that also reports an error are still
        // counted.
        s.recibidos.fetch_add(n, std::memory_order_relaxed);
        // Checked before the error, so a deliberate shutdown ends quietly rather than as a lost
        // connection.
        if (!s.en_curso()) break;
        if (ec || n == 0) break;  // end of stream or a read error: the connection is lost
        continue;
      }
      // The view excludes the line feed and points into `buf`, which stays untouched until the
      // next read because only this coroutine changes it.
      const std::string_view crudo(buf.data() + inicio, nl - inicio);
      inicio = explorado = nl + 1;
      // Any complete line counts as activity, even one that is then rejected.
      s.ultima_actividad_ = Reloj::now();
      if (!json::utf8_valido(crudo)) {
        s.log_->info("TCP: línea con UTF-8 no válido desde {}; se da la conexión por perdida", s.direccion_);
        break;
      }
      const std::string_view linea = recortar(crudo);
      // Lines that are empty after recortar are skipped without being handled.
      if (linea.empty()) continue;
      co_await s.tratar_recibido(linea, "JSON inválido");
      if (!s.en_curso()) break;
    }
    s.fin_lector();
  }

  // Connection settings fixed for the link's lifetime; direccion_ is only used in log and status
  // texts.
  const std::string servidor_;
  const std::uint16_t puerto_;
  const std::string token_;
  const std::string direccion_;
  const TiemposTcp t_;

  tcp::resolver resolver_;
  std::optional<tcp::socket> socket_;

  // Written by the reader and by the session callback, read by the deadline lambda.
  Reloj::time_point ultima_actividad_;
};

}  // namespace

// The link is created in a shared_ptr because sesion relies on shared_from_this.
Conexion Conexion::conectar(std::string servidor, std::uint16_t puerto, std::string token, EmisorMensajes mensajes,
                            EmisorEstados estados, TiemposTcp tiempos) {
  return Conexion(std::make_shared<EnlaceTcp>(std::move(servidor), puerto, std::move(token), std::move(mensajes),
                                              std::move(estados), tiempos));
}

}  // namespace vx::conexion
