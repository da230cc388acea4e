// The fleet: relay processes joined through NATS. So far the connection (it reconnects forever,
// starts while the server is away and notices a vanished server within seconds) and the size
// check: NATS counts a frame's headers and data against the server's max_payload, which must carry
// the largest message the relay accepts.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config_relay.hpp"

namespace vx::relay {

// What a frame crossing NATS carries besides the message (its pair, its sequence number).
inline constexpr std::int64_t kCabecerasFlota = 4096;

// Why a server with this max_payload cannot carry messages of up to `max_mensaje` bytes; nothing
// when it can.
std::optional<std::string> problema_tamano(std::int64_t max_payload, std::size_t max_mensaje);

// The relay's name in the fleet when the settings give none: the host name and the PID.
std::string instancia_por_defecto();

class Flota {
 public:
  // Connects to `cfg.nats`, or starts trying while no server answers. An error text when the
  // options cannot be used or the server reached cannot carry the largest message. `al_fallo`
  // hears, on a library thread, a server reached later that cannot carry it.
  static std::variant<std::unique_ptr<Flota>, std::string> conectar(const ConfigRelay& cfg,
                                                                    std::function<void(std::string)> al_fallo);
  ~Flota();
  Flota(const Flota&) = delete;
  Flota& operator=(const Flota&) = delete;

  bool conectada() const;

 private:
  Flota() = default;
  static void al_conectar(natsConnection* nc, void* yo);

  natsOptions* opciones_ = nullptr;
  natsConnection* nc_ = nullptr;
  std::size_t max_mensaje_ = 0;
  std::function<void(std::string)> al_fallo_;
};

}  // namespace vx::relay
