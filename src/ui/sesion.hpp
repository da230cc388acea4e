// One station's session: its link slot and the two channels from the link, the pump that drains
// them on the GUI thread, and what the player last said (status, playlist, board, queues). The
// window shows a session through a view; a session nobody shows keeps its state all the same.
#pragma once

#include <gtkmm.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conexion.hpp"
#include "estado.hpp"
#include "registro.hpp"
#include "ui/destino.hpp"

namespace vx::ui {

// Runs an action on the GUI thread soon after any thread asks; asks that come before it runs are
// folded into one run.
class Despertador : public std::enable_shared_from_this<Despertador> {
 public:
  explicit Despertador(std::function<void()> accion) : accion_(std::move(accion)) {}
  void despertar();                     // any thread
  void apagar() { accion_ = nullptr; }  // GUI thread

 private:
  static int al_correr(void* datos);
  std::atomic<bool> pendiente_{false};
  std::function<void()> accion_;
};

// A visitor made of lambdas, one per message type: with no catch-all, a new type does not compile
// until it has its own case.
template <class... F>
struct Rutas : F... {
  using F::operator()...;
};
template <class... F>
Rutas(F...) -> Rutas<F...>;

class Sesion : public std::enable_shared_from_this<Sesion> {
 public:
  // What shows a session: told each message once the session has taken it in, and each link state.
  class Vista {
   public:
    virtual ~Vista() = default;
    virtual void mensaje(const protocol::MsgServidor& m) = 0;
    // `con_enlace`: the slot still holds the link, so leaving Conectado was not the operator's
    // Disconnect.
    virtual void enlace(const conexion::EstadoCon& e, bool con_enlace) = 0;
  };

  // `config`: the station's settings, which a connect updates.
  explicit Sesion(estado::ConfigCliente config);
  ~Sesion();
  Sesion(const Sesion&) = delete;
  Sesion& operator=(const Sesion&) = delete;

  // The pump: every 100 ms and as soon as the link puts something into an empty channel.
  void registrar();
  // One run: the messages waiting when it starts, in order, then the link states waiting.
  void ejecutar();
  void manejar_mensaje(protocol::MsgServidor m);
  void manejar_estado(const conexion::EstadoCon& e);

  // The operator's Connect: the destination goes into the settings (told to `al_cambiar_config`)
  // and a new link replaces any other.
  void conectar(const Destino& d);
  // The operator's Disconnect: the link ends, and the view hears the final Desconectado at once.
  void desconectar();
  // The link ends without a word to the view (the program is closing).
  void soltar() { ranura_->vaciar(); }
  bool con_enlace() const { return ranura_->ocupada(); }
  void enviar(protocol::MsgCliente m) const { ranura_->enviar(std::move(m)); }

  void mostrar_en(Vista* v) { vista_ = v; }
  Vista* vista() const { return vista_; }
  // The link's last state, as the pump handled it (Desconectado before any).
  const conexion::EstadoCon& ultimo_enlace() const { return ultimo_enlace_; }
  // The player has sent a status.
  bool con_estado() const { return con_estado_; }
  // When the latest status arrived.
  std::chrono::steady_clock::time_point estado_en() const { return estado_en_; }

  estado::EstadoCliente& estado() { return estado_; }
  const estado::EstadoCliente& estado() const { return estado_; }
  const std::vector<protocol::BotonRemoto>& botones() const { return botones_; }
  // Counts the playlists taken in, so a view can tell a status from a new list cheaply.
  std::uint64_t version_playlist() const { return version_playlist_; }
  const std::map<std::string, std::vector<std::string>>& colas() const { return colas_; }

  std::shared_ptr<conexion::RanuraConexion> ranura() const { return ranura_; }
  // The link's ends of the channels, for a link made elsewhere (tests, benchmarks).
  const conexion::EmisorMensajes& emisor_mensajes() const { return tx_mensajes_; }
  const conexion::EmisorEstados& emisor_estados() const { return tx_estados_; }

  // The settings changed by a connect: the window saves them.
  std::function<void(const estado::ConfigCliente&)> al_cambiar_config;
  // Called after each message is handled; for measurements.
  std::function<void(const protocol::MsgServidor&)> observador;

 private:
  estado::EstadoCliente estado_;
  std::vector<protocol::BotonRemoto> botones_;
  std::map<std::string, std::vector<std::string>> colas_;
  std::shared_ptr<conexion::RanuraConexion> ranura_ = std::make_shared<conexion::RanuraConexion>();
  conexion::EmisorMensajes tx_mensajes_;
  conexion::ReceptorMensajes mensajes_;
  conexion::EmisorEstados tx_estados_;
  conexion::ReceptorEstados estados_;
  Vista* vista_ = nullptr;
  bool con_estado_ = false;
  std::chrono::steady_clock::time_point estado_en_{};
  std::uint64_t version_playlist_ = 0;
  conexion::EstadoCon ultimo_enlace_{conexion::EstadoCon::Desconectado{}};
  std::shared_ptr<Despertador> despertador_;
  sigc::connection temporizador_;
  bool en_curso_ = false;
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace vx::ui
