// The fleet: relay processes joined through NATS. A player's ID is held by one relay at a time,
// through a lease in a JetStream key-value store; a client that lands on another relay is paired
// with it through NATS subjects, its frames numbered so that a loss ends the pair rather than
// passing unseen. Everything here runs on the relay's loop; the library's callbacks only hand
// their messages to it, and its blocking calls (the store, requests, flushes) run on two threads
// of their own.
#pragma once

#include <nats/nats.h>

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "conexion.hpp"
#include "config_relay.hpp"

namespace vx::relay {

// What a frame crossing NATS carries besides the message (its pair, its sequence number).
inline constexpr std::int64_t kCabecerasFlota = 4096;
// A registration lapses this long after its holder last renewed it: the store's maximum age, the
// same on every relay (a relay that dies frees its IDs within it).
inline constexpr auto kArriendo = std::chrono::seconds(20);
// How often each end of a pair across relays says it is there.
inline constexpr auto kLatido = std::chrono::seconds(3);
// How often leases are renewed: each is a write to the store, so not at every heartbeat; three
// renewals may fail before a lease lapses.
inline constexpr int kLatidosPorRenovacion = 2;
// A pair across relays whose other end has said nothing for this long is closed.
inline constexpr auto kSilencioCruce = std::chrono::seconds(12);
// The store of registrations.
inline constexpr const char* kCubo = "vx-relay-players";

// Why a server with this max_payload cannot carry messages of up to `max_mensaje` bytes; nothing
// when it can.
std::optional<std::string> problema_tamano(std::int64_t max_payload, std::size_t max_mensaje);

// The relay's name in the fleet when the settings give none: the host name and the PID.
std::string instancia_por_defecto();

// What the fleet asks of the relay.
struct AnteFlota {
  std::function<std::shared_ptr<Conexion>(const std::string& id)> jugador;
  std::function<asio::awaitable<bool>(std::shared_ptr<Conexion>)> sondear;
};

class Flota {
 public:
  // Connects to `cfg.nats`, or starts trying while no server answers. An error text when the
  // options cannot be used or the server reached cannot carry the largest message. `al_fallo`
  // hears, on a library thread, a server reached later that cannot carry it.
  static std::variant<std::unique_ptr<Flota>, std::string> conectar(asio::io_context& io, const ConfigRelay& cfg,
                                                                    std::function<void(std::string)> al_fallo);
  ~Flota();
  Flota(const Flota&) = delete;
  Flota& operator=(const Flota&) = delete;

  bool conectada() const;
  const std::string& nombre() const { return nombre_; }
  void atar(AnteFlota a);

  // Takes the fleet-wide lease on `id` for `j` and makes the player reachable from every relay.
  // A live holder elsewhere is asked to check its player first (the right key may take over a
  // silent one).
  enum class Reclamo { tuyo, ocupado, sin_flota };
  asio::awaitable<Reclamo> reclamar(std::shared_ptr<Conexion> j, std::string id);

  // Pairs client `c` with the player `id` held by another relay. On `hecha` the client has been
  // told it is connected.
  enum class Apertura { hecha, nadie, ocupado, sin_flota };
  asio::awaitable<Apertura> abrir(std::shared_ptr<Conexion> c, std::string id);

  // One frame from `c` to its pair on another relay.
  void enviar(Conexion& c, std::string_view texto);

  // `c` is going: its pair across relays is closed (the other end hears `codigo`) and a player's
  // lease given back.
  void dejar(Conexion& c, int codigo);

  // The relay has stopped: the timers end, so the loop can run out of work.
  void detener();

  std::size_t cruces() const { return cruces_.size(); }
  std::size_t arriendos() const { return arriendos_.size(); }

 private:
  struct Arriendo {
    std::uint64_t rev = 0;
    std::weak_ptr<Conexion> jugador;
    const Conexion* quien = nullptr;  // compared only: the connection may be ending
    natsSubscription* sub = nullptr;
  };
  struct Cruce {
    std::weak_ptr<Conexion> local;
    std::string destino;     // the other relay's subject
    std::uint64_t suyo = 0;  // the pair's number there
    std::uint64_t enviados = 0, recibidos = 0;
    Reloj::time_point oido;
    bool abierto = false;
    std::vector<std::string> antes;  // frames that came before the answer to the opening
  };
  struct Creado {
    natsStatus s = NATS_OK;
    std::uint64_t rev = 0;
    std::string dueno;  // the holder's subject when the ID is held
  };

  explicit Flota(asio::io_context& io);

  // Runs a copy of `f` on `hilos`; the coroutine resumes on the loop with its result.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> en_hilo(asio::thread_pool& hilos, F& f);

  // On the fleet's threads.
  kvStore* cubo();
  Creado crear(const std::string& id);
  void borrar(const std::string& id, std::uint64_t rev);
  std::pair<natsStatus, std::string> pedir(const std::string& sujeto, const std::string& datos, std::int64_t ms);

  void devolver(const std::string& id);
  // Ends pair `n`: the other relay hears it when `avisar`; the local end is closed unless it is
  // the one leaving (`por_que` empty).
  void cerrar_cruce(std::uint64_t n, int codigo, bool avisar, const std::string& por_que);
  void cerrar_cruces(const std::string& por_que);
  void publicar(const std::string& sujeto, const std::string& datos);
  void recibir(const std::string& datos);
  void pedido(const std::string& id, const std::string& respuesta, const std::string& datos);
  asio::awaitable<void> probar(std::shared_ptr<Conexion> j, std::string respuesta);
  asio::awaitable<void> ciclo();
  asio::awaitable<void> renovar();

  static void al_conectar(natsConnection* nc, void* yo);
  static void al_caer(natsConnection* nc, void* yo);
  static void al_error(natsConnection* nc, natsSubscription* sub, natsStatus s, void* yo);
  static void al_buzon(natsConnection* nc, natsSubscription* sub, natsMsg* m, void* yo);
  static void al_pedido(natsConnection* nc, natsSubscription* sub, natsMsg* m, void* yo);
  // A subscription's end, once the library's delivery thread has let go of it (see ~Flota).
  void seguir_fin(natsSubscription* sub);
  static void al_terminar(void* yo);

  asio::io_context& io_;
  // Claims, openings and flushes; renewals and give-backs on a thread of their own, so a slow
  // answer to one never delays the leases.
  asio::thread_pool obras_{2}, arriendos_hilo_{1};
  natsOptions* opciones_ = nullptr;
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
  kvStore* kv_ = nullptr;
  std::mutex mx_kv_;
  std::mutex mx_fin_;
  std::condition_variable fin_;
  int suscripciones_ = 0;  // not yet let go of by the delivery thread
  natsSubscription* buzon_ = nullptr;
  std::string nombre_, sujeto_;
  std::size_t max_mensaje_ = 0, tope_cruce_ = 0;
  int replicas_ = 1;
  std::function<void(std::string)> al_fallo_;
  AnteFlota relay_;
  std::map<std::string, Arriendo> arriendos_;
  std::unordered_map<std::uint64_t, Cruce> cruces_;
  std::uint64_t siguiente_ = 1;
  asio::steady_timer reloj_;
  bool detenida_ = false, renovando_ = false;
  int latidos_ = 0;
};

}  // namespace vx::relay
