// Conexion handle, the runtime, and the waiting and delivery shared by the link tasks.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "conexion_interna.hpp"

namespace vx::conexion {
namespace {

// One io_context run by a pool of threads; the work guard keeps each run() from returning while no
// task is queued, so the threads stay up until io.stop().
struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo{io.get_executor()};
  std::vector<std::thread> hilos;
};

// Guards `rt`: its creation and every later read go through this mutex.
std::mutex m_rt;
Runtime* rt = nullptr;  // lives until the process ends; never destroyed

// Link tasks still running, for an exit that lets a dropped link say goodbye.
std::mutex m_enlaces;
// Notified by contar_fin each time enlaces_vivos drops; esperar_enlaces waits on it.
std::condition_variable cv_enlaces;
// Raised in arrancar before the link task is spawned and lowered once per link, when its task, or
// the closing task after a failure, ends.
std::size_t enlaces_vivos = 0;

// Creates the runtime on first use; hardware_concurrency may report 0, hence the max: 0 gives one
// thread, 8 gives eight.
Runtime& obtener_rt() {
  std::lock_guard lock(m_rt);
  if (!rt) {
    try {
      auto* nuevo = new Runtime;
      const unsigned n = std::max(1u, std::thread::hardware_concurrency());
      // Each thread holds the raw pointer, which stays valid because the Runtime is never deleted.
      for (unsigned i = 0; i < n; ++i) nuevo->hilos.emplace_back([nuevo] { nuevo->io.run(); });
      rt = nuevo;
    } catch (const std::exception& e) {
      // A failure to allocate or to start a thread ends the process instead of leaving callers
      // without a runtime.
      std::fprintf(stderr, "vx-client: no se pudo crear el runtime asíncrono: %s\n", e.what());
      std::abort();
    }
  }
  return *rt;
}

}  // namespace

asio::io_context& contexto_rt() { return obtener_rt().io; }

// Tells whether the runtime exists without creating it.
bool RT::creado() {
  std::lock_guard lock(m_rt);
  return rt != nullptr;
}

std::size_t RT::hilos() {
  std::lock_guard lock(m_rt);
  return rt ? rt->hilos.size() : 0;
}

// True when every link task ended within `plazo`; false when some are still running at the
// deadline.
bool RT::esperar_enlaces(std::chrono::milliseconds plazo) {
  std::unique_lock lock(m_enlaces);
  return cv_enlaces.wait_for(lock, plazo, [] { return enlaces_vivos == 0; });
}

// Does nothing to the io_context when the runtime was never created; otherwise stop makes run()
// return in each thread and the joins wait for them.
void RT::detener() {
  // Dropped links end at once, a relay link after its bounded goodbye; never wait long.
  esperar_enlaces(std::chrono::seconds(2));
  std::lock_guard lock(m_rt);
  if (!rt) return;
  rt->io.stop();
  for (auto& h : rt->hilos)
    if (h.joinable()) h.join();
}

// An empty reason gives "Desconectado"; a reason "x" gives "Desconectado(x)".
std::string EstadoCon::describir() const {
  struct V {
    std::string operator()(const Desconectado& d) const {
      return d.motivo.empty() ? "Desconectado" : "Desconectado(" + d.motivo + ")";
    }
    std::string operator()(const Conectando&) const { return "Conectando"; }
    std::string operator()(const Conectado& c) const { return "Conectado(" + c.version + ")"; }
    std::string operator()(const Error& e) const { return "Error(" + e.texto + ")"; }
  };
  return std::visit(V{}, v);
}

// All of the link's work runs on one strand of the shared io_context, so its fields are touched by
// one handler at a time without a lock; the notifiers are built on the same strand.
Enlace::Enlace(EmisorMensajes mensajes, EmisorEstados estados)
    : ex(asio::make_strand(contexto_rt())),
      aviso_cola(ex),
      mensajes_(std::move(mensajes)),
      estados_(std::move(estados)),
      log_(registro::obtener(registro::kConexion)),
      aviso_salida_(ex),
      aviso_fin_(ex) {}

// Counting before the spawn keeps esperar_enlaces from seeing zero while this task is starting;
// the completion handler's shared_ptr keeps the Enlace alive until the task ends.
void Enlace::arrancar() {
  {
    std::lock_guard lock(m_enlaces);
    ++enlaces_vivos;
  }
  asio::co_spawn(ex, tarea(), [self = shared_from_this()](std::exception_ptr e) {
    // A normal end counts down at once; after an exception the count drops only when the closing
    // task ends, so detener's wait covers that goodbye.
    if (!e) return Enlace::contar_fin();
    const std::string texto = texto_de(e);
    self->log_->error("{}: la tarea del enlace terminó por una excepción: {}", self->nombre(), texto);
    // The link is gone: the GUI must hear so, with the reason, or it would go on showing it up.
    asio::co_spawn(self->ex, self->terminar_por_fallo(texto), [self](std::exception_ptr e2) {
      if (e2) self->log_->error("{}: no se pudo cerrar el enlace tras el fallo: {}", self->nombre(), texto_de(e2));
      // Runs whether or not the closing task threw, so the count always drops.
      Enlace::contar_fin();
    });
  });
}

void Enlace::contar_fin() {
  std::lock_guard lock(m_enlaces);
  --enlaces_vivos;
  cv_enlaces.notify_all();
}

// `e` must be non-null; it is rethrown only to read what(), and exceptions not derived from
// std::exception get a fixed text.
std::string Enlace::texto_de(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "excepción desconocida";
  }
}

asio::awaitable<void> Enlace::terminar_por_fallo(std::string texto) {
  // Read before cerrar, which cuts the I/O; only a link that had a reader or writer running waits
  // for both to finish.
  const bool con_conexion = escritor_activo_ || lector_activo_;
  cerrar();
  if (con_conexion) co_await cerrar_conexion();
  // A handle already dropped has a successor in the same channels: the reason is not its.
  EstadoCon e = EstadoCon::Desconectado{cortada.load() ? std::string() : std::move(texto)};
  // Final, so it is sent even though cerrar has just set `cerrada`, and the cut flag is not
  // checked for it.
  co_await entregar_estado(std::move(e), true);
}

// Completion handler for the reader or writer task; a normal end does nothing here.
std::function<void(std::exception_ptr)> Enlace::vigilar_conexion(bool lector) {
  // A reader or writer that throws ends its connection (the link task notices and reconnects)
  // and is logged, instead of vanishing with the connection left half open.
  return [self = shared_from_this(), lector](std::exception_ptr e) {
    if (!e) return;
    self->log_->error("{}: el {} terminó por una excepción: {}", self->nombre(), lector ? "lector" : "escritor",
                      texto_de(e));
    if (lector) self->lector_terminado();
    else self->escritor_terminado();
    // Marking the writer dead and the connection lost both signal aviso_cola, so atender's loop
    // wakes and returns Perdida.
    self->escritor_caido();
    self->conexion_perdida();
  };
}

// Callable from any thread: the post moves the push onto the strand, the only place `salientes` is
// touched.
void Enlace::encolar(protocol::MsgCliente msg) {
  asio::post(ex, [self = shared_from_this(), m = std::move(msg)]() mutable {
    self->salientes.push_back(std::move(m));
    self->aviso_cola.avisar();
  });
}

void Enlace::soltar() {
  // Set on the caller's thread before cerrar runs on the strand; Canal reads it under its lock, so
  // any later non-final send is refused.
  cortada.store(true);
  asio::post(ex, [self = shared_from_this()] { self->cerrar(); });
}

// Wakes every waiter: atender and esperar through aviso_cola, each blocked channel send through
// esperas_canal_, the writer through aviso_salida_, and the waits on reader or writer ends through
// aviso_fin_.
void Enlace::cerrar() {
  cerrada = true;
  salientes.clear();
  aviso_cola.avisar();
  for (Aviso* a : esperas_canal_) a->avisar();
  cortar_io();
  aviso_salida_.avisar();
  aviso_fin_.avisar();
}

// Resets the per-connection flags before atender spawns the reader and writer, which count as
// active from the start.
void Enlace::abrir_conexion() {
  salida_.clear();
  salida_cerrada_ = false;
  escritor_vivo_ = true;
  perdida_ = false;
  escritor_activo_ = true;
  lector_activo_ = true;
}

// False once the writer is down; the text is then dropped and atender treats it as a lost
// connection.
bool Enlace::poner_en_salida(std::string texto) {
  if (!escritor_vivo_) return false;
  salida_.push_back(std::move(texto));
  aviso_salida_.avisar();
  return true;
}

asio::awaitable<std::optional<std::string>> Enlace::siguiente_salida() {
  while (salida_.empty() && !salida_cerrada_) co_await aviso_salida_.esperar();
  // Once output is closed this ends the writer even if texts remain; both closers clear them
  // anyway.
  if (salida_cerrada_) co_return std::nullopt;
  std::string texto = std::move(salida_.front());
  salida_.pop_front();
  co_return texto;
}

void Enlace::escritor_caido() {
  escritor_vivo_ = false;
  aviso_cola.avisar();
}

void Enlace::conexion_perdida() {
  perdida_ = true;
  aviso_cola.avisar();
}

void Enlace::escritor_terminado() {
  escritor_activo_ = false;
  aviso_fin_.avisar();
}

void Enlace::lector_terminado() {
  lector_activo_ = false;
  aviso_fin_.avisar();
}

// Closes output so the writer's next siguiente_salida ends it, then waits for it only until
// `limite`; the reader is left running. Returns whether the writer finished in time.
asio::awaitable<bool> Enlace::parar_escritor(Reloj::time_point limite) {
  salida_cerrada_ = true;
  salida_.clear();
  aviso_salida_.avisar();
  while (escritor_activo_ && Reloj::now() < limite) co_await aviso_fin_.esperar_hasta(limite);
  co_return !escritor_activo_;
}

// As parar_escritor, but also closes the socket so the reader ends too, and waits with no deadline
// until both have reported their end.
asio::awaitable<void> Enlace::cerrar_conexion() {
  salida_cerrada_ = true;
  salida_.clear();
  aviso_salida_.avisar();
  cerrar_socket();
  while (escritor_activo_ || lector_activo_) co_await aviso_fin_.esperar();
}

// Runs one connection: reader and writer are separate tasks on the strand, while this loop hands
// queued messages to the writer and sends a Ping when proximo_ping's time has come. Closing is
// checked before loss, and loss before sending.
asio::awaitable<Enlace::FinSesion> Enlace::atender(asio::awaitable<void> lector, asio::awaitable<void> escritor,
                                                   std::function<Reloj::time_point()> proximo_ping,
                                                   std::function<void(bool ping)> enviado) {
  abrir_conexion();
  asio::co_spawn(ex, std::move(lector), vigilar_conexion(true));
  asio::co_spawn(ex, std::move(escritor), vigilar_conexion(false));
  for (;;) {
    if (cerrada) co_return FinSesion::Cerrada;
    if (perdida()) co_return FinSesion::Perdida;
    if (!salientes.empty()) {
      protocol::MsgCliente m = std::move(salientes.front());
      salientes.pop_front();
      if (!poner_en_salida(codificar(m))) co_return FinSesion::Perdida;
      // Tells the caller a message was queued; a ping reports true instead.
      enviado(false);
      continue;
    }
    const Reloj::time_point limite = proximo_ping();
    if (Reloj::now() >= limite) {
      if (!poner_en_salida(codificar(protocol::MsgCliente::Ping{}))) co_return FinSesion::Perdida;
      enviado(true);
      continue;
    }
    // Sleeps until the ping time, or earlier when a new message, a loss or a close signals
    // aviso_cola.
    co_await aviso_cola.esperar_hasta(limite);
  }
}

// Pauses for `d`, ending early on close; with `vigilar_cola` a queued message ends it and is
// popped without being sent. E.g. d = 500 ms with a message queued at 100 ms returns Mensaje at
// about 100 ms.
asio::awaitable<Enlace::FinEspera> Enlace::esperar(std::chrono::milliseconds d, bool vigilar_cola) {
  const auto limite = Reloj::now() + d;
  for (;;) {
    if (cerrada) co_return FinEspera::Cerrada;
    if (vigilar_cola && !salientes.empty()) {
      salientes.pop_front();
      co_return FinEspera::Mensaje;
    }
    if (Reloj::now() >= limite) co_return FinEspera::Tiempo;
    co_await aviso_cola.esperar_hasta(limite);
  }
}

// Retries until the channel takes `v` or refuses it for a reason other than being full; a full
// channel puts this coroutine to sleep instead of blocking a thread.
template <class T>
asio::awaitable<void> Enlace::entregar(canal::Emisor<T>& em, T v, bool final, bool (*reemplaza)(const T&, const T&)) {
  using Envio = typename canal::Canal<T>::Envio;
  for (;;) {
    // A non-final item is dropped once the link is closed; a final one still goes through.
    if (!em || (cerrada && !final)) co_return;
    const std::atomic<bool>* corte = final ? nullptr : &cortada;
    const Envio r = reemplaza ? em->enviar_reemplazando(
                                    v, [&](const T& viejo) { return reemplaza(v, viejo); }, corte)
                              : em->intentar_enviar(v, corte);
    // Hecho, SinReceptor and Cortado all end the delivery; only Lleno retries.
    if (r != Envio::Lleno) co_return;
    auto aviso = std::make_shared<Aviso>(ex);
    // The callback runs on the receiver's thread, so it posts to the strand; holding only a
    // weak_ptr, it does nothing once this wait has ended and freed the notifier.
    const bool registrado = em->esperar_hueco([ex = ex, w = std::weak_ptr<Aviso>(aviso)] {
      asio::post(ex, [w] {
        if (auto a = w.lock()) a->avisar();
      });
    });
    // esperar_hueco refuses when there is room already or the receiver is gone, and the retry sees
    // the new state.
    if (!registrado) continue;  // room appeared in between
    // Recorded so cerrar can wake this wait too; erased once the wait ends.
    esperas_canal_.insert(aviso.get());
    co_await aviso->esperar();
    esperas_canal_.erase(aviso.get());
  }
}

asio::awaitable<void> Enlace::entregar_estado(EstadoCon e, bool final) { co_await entregar(estados_, std::move(e), final); }

asio::awaitable<void> Enlace::estado_conectando() {
  EstadoCon e = EstadoCon::Conectando{};
  co_await entregar_estado(std::move(e), false);
}

asio::awaitable<void> Enlace::estado_conectado(std::string version) {
  EstadoCon e = EstadoCon::Conectado{std::move(version)};
  co_await entregar_estado(std::move(e), false);
}

asio::awaitable<void> Enlace::estado_error(std::string texto) {
  EstadoCon e = EstadoCon::Error{std::move(texto)};
  co_await entregar_estado(std::move(e), false);
}

asio::awaitable<void> Enlace::estado_desconectado(bool final) {
  EstadoCon e = EstadoCon::Desconectado{};
  co_await entregar_estado(std::move(e), final);
}

asio::awaitable<void> Enlace::entregar_mensaje(protocol::MsgServidor m) {
  // A list or a status still waiting for the GUI is out of date once a newer one arrives: the GUI
  // gets the newest only, and never spends its time on the others.
  const auto reemplaza = +[](const protocol::MsgServidor& nuevo, const protocol::MsgServidor& viejo) {
    using S = protocol::MsgServidor;
    const auto lista = [](const S& x) { return x.como<S::PlaylistObtenida>() || x.como<S::PlaylistCambiada>(); };
    const auto estado = [](const S& x) { return x.como<S::EstadoObtenido>() || x.como<S::EstadoCambiado>(); };
    // E.g. an EstadoCambiado still queued when an EstadoObtenido arrives is taken out, but a
    // queued PlaylistCambiada stays when an EstadoCambiado arrives.
    return (lista(nuevo) && lista(viejo)) || (estado(nuevo) && estado(viejo));
  };
  co_await entregar(mensajes_, std::move(m), false, reemplaza);
}

// Undecodable text is logged and skipped while the link goes on; AuthOk becomes the Conectado
// state plus three requests, Pong is consumed here, and anything else goes to the GUI.
asio::awaitable<void> Enlace::tratar_recibido(std::string_view texto, std::string_view aviso) {
  auto r = protocol::decodificar_servidor(texto);
  if (!r) {
    log_->warn("{}: {} — {}", aviso, para_registro(texto), r.error());
    co_return;
  }
  protocol::MsgServidor m = std::move(r).valor();
  if (const auto* ok = m.como<protocol::MsgServidor::AuthOk>()) {
    co_await estado_conectado(ok->version);
    // The results are ignored: with the writer down these requests are dropped.
    for (const protocol::MsgCliente& p : {protocol::MsgCliente(protocol::MsgCliente::ObtenerEstado{}),
                                          protocol::MsgCliente(protocol::MsgCliente::ObtenerPlaylist{}),
                                          protocol::MsgCliente(protocol::MsgCliente::ObtenerBotonera{})})
      poner_en_salida(codificar(p));
  } else if (!m.como<protocol::MsgServidor::Pong>()) {
    co_await entregar_mensaje(std::move(m));
  }
}

// The link task starts as soon as the handle exists.
Conexion::Conexion(std::shared_ptr<Enlace> e) : enlace_(std::move(e)) { enlace_->arrancar(); }
Conexion::Conexion(Conexion&&) noexcept = default;
Conexion& Conexion::operator=(Conexion&& o) noexcept {
  if (this != &o) {
    // The link held before is released rather than left running behind the new one.
    soltar();
    enlace_ = std::move(o.enlace_);
    buzon_ = std::move(o.buzon_);
  }
  return *this;
}
// Sets the cut flag and posts the close; the link task finishes on its own afterwards.
Conexion::~Conexion() { soltar(); }

// Relaxed: only a counter, read without ordering other data.
std::uint64_t Conexion::recibidos() const { return enlace_ ? enlace_->recibidos.load(std::memory_order_relaxed) : 0; }

void Conexion::soltar() {
  if (enlace_) enlace_->soltar();
  enlace_.reset();
  buzon_.reset();
}

// With a link the message goes to its queue, with only a mailbox it goes there, and a moved-from
// or released handle drops it.
void Conexion::enviar(protocol::MsgCliente msg) const {
  if (enlace_) enlace_->encolar(std::move(msg));
  else if (buzon_) buzon_->poner(std::move(msg));
}

// A handle with no link: what it sends lands in the returned Buzon.
std::pair<Conexion, std::shared_ptr<Buzon>> Conexion::en_memoria() {
  auto b = std::make_shared<Buzon>();
  return {Conexion(b), b};
}

}  // namespace vx::conexion
