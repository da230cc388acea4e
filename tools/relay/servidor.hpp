// The relay's server: it accepts connections within its limits, takes players' registrations,
// pairs each client with the player it asks for and passes their frames; it reloads, reports and
// stops on the signals `main` hands it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "claves.hpp"
#include "conexion.hpp"
#include "config_relay.hpp"
#include "flota.hpp"
#include "marcos_relay.hpp"

namespace vx::relay {

// The server's TLS settings from `c`'s certificate and key; throws when they cannot be used.
std::shared_ptr<ssl::context> contexto_tls(const ConfigRelay& c);

class Relay {
 public:
  Relay(asio::io_context& io, ConfigRelay cfg, std::shared_ptr<ssl::context> tls, Claves claves);

  std::uint16_t escuchar();

  // SIGHUP: the certificate, its key and the player key file read again; connections stay.
  void recargar();

  // SIGUSR1: one line with what the relay holds.
  void estado() const;

  // SIGTERM: no new connections; every WebSocket gets a close frame; what has not gone after
  // kPlazoDetencion is cut. Calls `listo` once every connection's task has ended, so nothing
  // pending refers to the relay any more.
  void detener(std::function<void()> listo);

  // A player leaves the table as soon as it starts to go; a pair across relays ends with it.
  void retirar(Conexion& c);

  // The fleet, when the relay is in one: IDs are claimed fleet-wide and clients paired across
  // relays. It outlives every connection.
  void unir(Flota* f);

  std::size_t vivas_ = 0;  // connection objects in memory

 private:
  void comprobar_fin();

  std::shared_ptr<Conexion> jugador_de(const std::string& id);

  asio::awaitable<void> aceptar();

  // Every connection's deadlines, a few times a second; the failed-attempt counters, every minute.
  asio::awaitable<void> vigilar();

  asio::awaitable<void> atender(std::shared_ptr<Conexion> c);

  // TLS, the upgrade and the first frame, within the opening deadline; false when the connection
  // ended on the way (said in the log).
  asio::awaitable<bool> abrir(std::shared_ptr<Conexion> c, std::string& primero);

  asio::awaitable<void> despachar(std::shared_ptr<Conexion> c, const std::string& texto);

  // A refused registration or connect: said to the peer and logged with its address; counted
  // against the address when it was a guess (an unknown ID, a wrong key).
  void rechazar(Conexion& c, const std::string& motivo, const std::string& al_peer, bool es_fallo);

  asio::awaitable<void> jugador(std::shared_ptr<Conexion> c, Primero p);

  // Whether `j` answers a ping (or sends anything) within kPlazoSonda.
  asio::awaitable<bool> sondear(std::shared_ptr<Conexion> j);

  // Refuses a player or client when the fleet cannot be reached.
  void sin_flota(Conexion& c, const char* que);

  asio::awaitable<void> cliente(std::shared_ptr<Conexion> c, std::string id);

  // Passes the text frames of one side to its pair until it leaves; then closes both. While what
  // waits for the pair is over the bound, this side is not read. Says how it left: with a close
  // frame and its code, or without one.
  asio::awaitable<std::string> pasar(std::shared_ptr<Conexion> c);

  asio::io_context& io_;
  ConfigRelay cfg_;
  std::shared_ptr<ssl::context> tls_;
  Claves claves_;
  Cupos cupos_;
  Intentos intentos_;
  tcp::acceptor acc_;
  asio::steady_timer pausa_aceptar_, revision_, gracia_;
  std::map<std::string, std::weak_ptr<Conexion>> jugadores_;  // registered players by id
  std::unordered_set<Conexion*> abiertas_;                    // every connection whose task has not ended
  bool aceptando_ = false, deteniendo_ = false, terminado_ = false;
  std::function<void()> listo_;
  Flota* flota_ = nullptr;
};

}  // namespace vx::relay
