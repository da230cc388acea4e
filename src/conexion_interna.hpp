// What the link tasks share: the runtime, the strand-bound link state and its waiting primitives.
#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <set>

#include "conexion.hpp"
#include "registro.hpp"

namespace vx::conexion {

namespace asio = boost::asio;

// Without surrounding white space (a carriage return before a line feed is harmless).
inline std::string_view recortar(std::string_view s) {
  const auto espacio = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && espacio(s.front())) s.remove_prefix(1);
  while (!s.empty() && espacio(s.back())) s.remove_suffix(1);
  return s;
}

// Long texts are cut in log records; the first kilobyte is enough to see what went wrong.
inline std::string para_registro(std::string_view s) {
  constexpr std::size_t kMax = 1024;
  if (s.size() <= kMax) return std::string(s);
  std::size_t corte = kMax;
  while (corte > 0 && (static_cast<unsigned char>(s[corte]) & 0xC0) == 0x80) --corte;  // keep UTF-8 whole
  return std::string(s.substr(0, corte)) + "… (" + std::to_string(s.size()) + " bytes)";
}

// A wait in seconds as the log lines print it: "5", "0.3".
inline std::string segundos(std::chrono::milliseconds d) {
  return fmt::format("{:g}", static_cast<double>(d.count()) / 1000.0);
}
using Reloj = std::chrono::steady_clock;
using Ejecutor = asio::strand<asio::io_context::executor_type>;

asio::io_context& contexto_rt();

// Wakes the one coroutine that waits on it. Used like a condition variable: everything runs on
// the link's strand, so checking a condition and starting to wait cannot be split by a wake-up.
class Aviso {
 public:
  explicit Aviso(const Ejecutor& ex) : t_(ex) {}
  void avisar() { t_.cancel(); }
  asio::awaitable<void> esperar_hasta(Reloj::time_point limite) {
    t_.expires_at(limite);
    co_await t_.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  asio::awaitable<void> esperar() { return esperar_hasta(Reloj::time_point::max()); }

 private:
  asio::steady_timer t_;
};

// State of one link. Members are touched only on `ex`, except `cortada`, which the GUI thread
// sets when the handle is dropped.
class Enlace : public std::enable_shared_from_this<Enlace> {
 public:
  Enlace(EmisorMensajes mensajes, EmisorEstados estados);
  virtual ~Enlace() = default;

  // Starts the link task on the runtime; RT::esperar_enlaces counts it until it ends. A task that
  // ends by an exception is logged and followed by a final Desconectado carrying its text.
  void arrancar();

  // From the GUI thread.
  void encolar(protocol::MsgCliente msg);
  void soltar();

  Ejecutor ex;
  std::atomic<bool> cortada{false};
  // Bytes received from the peer, for measurements.
  std::atomic<std::uint64_t> recibidos{0};

 protected:
  enum class FinEspera { Tiempo, Mensaje, Cerrada };
  enum class FinSesion { Perdida, Cerrada };

  // One established connection, for both links: starts `lector` and `escritor` beside the loop,
  // which feeds the writer from the outgoing queue and sends Ping when `proximo_ping` says it is
  // due (`enviado` hears of each text given to the writer, true for a Ping). Ends when the reader
  // reports the connection lost, the writer is gone, or the handle is dropped; the caller closes.
  asio::awaitable<FinSesion> atender(asio::awaitable<void> lector, asio::awaitable<void> escritor,
                                     std::function<Reloj::time_point()> proximo_ping,
                                     std::function<void(bool ping)> enviado);
  // What a reader does when it ends, whatever the reason: the connection counts as lost.
  void fin_lector() {
    conexion_perdida();
    lector_terminado();
  }

  // The link task, from the first Conectando to the final Desconectado.
  virtual asio::awaitable<void> tarea() = 0;
  // What names the link in the log line of a task that ended by an exception ("TCP", "relay").
  virtual const char* nombre() const = 0;

  // Closes sockets, resolvers and timers so that the step under way ends at once.
  virtual void cortar_io() = 0;
  // Closes the connection's socket, which ends the reader's and the writer's operations.
  virtual void cerrar_socket() = 0;

  // Waits `d`; with `vigilar_cola`, the first queued message ends the wait and is discarded.
  asio::awaitable<FinEspera> esperar(std::chrono::milliseconds d, bool vigilar_cola);

  // Put an item into a GUI channel, waiting while it is full. After the drop only the final
  // Desconectado gets through.
  // g++ 12 miscompiles two coroutine forms: a braced aggregate temporary passed by value inside a
  // co_await expression (copied bit by bit, its storage freed twice), and a co_await inside a
  // loop or if condition (a trap instruction). Link code names its states through these helpers,
  // passes messages as named values, and awaits only in plain statements and initializers.
  asio::awaitable<void> estado_conectando();
  asio::awaitable<void> estado_conectado(std::string version);
  asio::awaitable<void> estado_error(std::string texto);
  asio::awaitable<void> estado_desconectado(bool final = false);
  asio::awaitable<void> entregar_mensaje(protocol::MsgServidor m);

  // One text received on an established connection: AuthOk gives Conectado and queues the three
  // requests; Pong is dropped; a text that does not decode is logged after `aviso` ("JSON
  // inválido") with the decoder's description, and dropped; anything else goes to the GUI.
  asio::awaitable<void> tratar_recibido(std::string_view texto, std::string_view aviso);

  // One established connection: a reader and a writer run beside the link task. The task opens
  // it, queues encoded messages for the writer, and closes it when the reader reports the
  // connection lost, the writer is gone, or the handle is dropped.
  void abrir_conexion();
  // False when the writer is gone: the connection counts as lost.
  bool poner_en_salida(std::string texto);
  // For the writer: the next text, or nothing once the connection is being closed.
  asio::awaitable<std::optional<std::string>> siguiente_salida();
  // For the writer that stops on a failed send, and for the reader that saw the end.
  void escritor_caido();
  void conexion_perdida();
  // The completion of a detached reader (`lector`) or writer: an exception ends the connection.
  std::function<void(std::exception_ptr)> vigilar_conexion(bool lector);
  // For the writer and for the reader when each ends.
  void escritor_terminado();
  void lector_terminado();
  // Stops the writer (queued texts are dropped); true when it is gone by `limite`.
  asio::awaitable<bool> parar_escritor(Reloj::time_point limite);
  // Stops the reader and the writer (queued texts are dropped) and waits until both are gone,
  // so nothing of this connection reaches the GUI after what comes next.
  asio::awaitable<void> cerrar_conexion();
  bool perdida() const { return perdida_; }
  // True while the connection's reader and writer should go on.
  bool en_curso() const { return !cerrada && !salida_cerrada_; }

  // The outgoing queue (GUI to link) and whether the handle is gone.
  std::deque<protocol::MsgCliente> salientes;
  bool cerrada = false;
  Aviso aviso_cola;

  EmisorMensajes mensajes_;
  EmisorEstados estados_;
  std::shared_ptr<spdlog::logger> log_;

 private:
  static void contar_fin();
  static std::string texto_de(const std::exception_ptr& e);
  asio::awaitable<void> terminar_por_fallo(std::string texto);
  void cerrar();
  asio::awaitable<void> entregar_estado(EstadoCon e, bool final);
  template <class T>
  asio::awaitable<void> entregar(canal::Emisor<T>& em, T v, bool final,
                                 bool (*reemplaza)(const T& nuevo, const T& viejo) = nullptr);
  std::set<Aviso*> esperas_canal_;

  // Per connection.
  std::deque<std::string> salida_;
  bool salida_cerrada_ = false;
  bool escritor_vivo_ = false;  // false once a send failed
  bool perdida_ = false;
  bool escritor_activo_ = false;
  bool lector_activo_ = false;
  Aviso aviso_salida_;
  Aviso aviso_fin_;
};

}  // namespace vx::conexion
