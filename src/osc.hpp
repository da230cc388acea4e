// OSC for control surfaces: what a packet asks for, who may send, and how fast. No sockets here:
// the window serves the socket and carries out the commands.
#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "red.hpp"

namespace vx::osc {

using red::Red;

// A command from a surface.
struct Orden {
  enum class Tipo {
    Play,
    Pause,
    Stop,
    StopAfter,
    Next,
    StopAll,
    Boton,
    Volumen,
    Estacion,
    Conectar,
    Desconectar,
    Suscribir
  };
  Tipo tipo = Tipo::Play;
  std::optional<std::size_t> estacion;  // /vx/station/<n>/…: that station (from 0), shown or not
  int numero = 0;                       // the button (from 1), the volume (0–100)
  std::string texto;                    // the station to show
  bool operator==(const Orden&) const = default;
};

// What one packet comes to.
struct Lectura {
  enum class Que { Orden, Error, Nada };
  Que que = Que::Nada;
  Orden orden;
  std::string motivo;  // for /vx/error
};
// A packet's bytes: a command, a reason for `/vx/error` (unknown address, wrong arguments), or
// nothing (a key's release, a bundle, bytes that are not OSC).
Lectura leer(const std::uint8_t* datos, std::size_t n);

// Who may send commands and how often: the allow list, and at most `limite` commands over any
// second from one source address (the rest are dropped and counted).
class Puerta {
 public:
  using Reloj = std::chrono::steady_clock;
  enum class Veredicto { Admitido, NoPermitido, Exceso };

  explicit Puerta(std::vector<Red> permitidas, std::size_t limite = 100);
  Veredicto admitir(const sockaddr* origen, Reloj::time_point ahora);
  std::size_t no_permitidos() const { return no_permitidos_; }
  std::size_t excesos() const { return excesos_; }

 private:
  std::vector<Red> permitidas_;
  std::size_t limite_;
  std::map<std::string, std::deque<Reloj::time_point>> recientes_;  // per source address
  std::size_t no_permitidos_ = 0, excesos_ = 0;
};

// An OSC message with one string argument, as bytes (for `/vx/error` and string feedback).
std::vector<std::uint8_t> mensaje_texto(const std::string& direccion, const std::string& texto);

// One value of feedback: an int, a float or a string.
using Valor = std::variant<std::int32_t, float, std::string>;
std::vector<std::uint8_t> mensaje(const std::string& direccion, const Valor& v);

// Feedback to surfaces: the latest value of each address goes to every destination when it
// changes, at most `limite` messages over any second per destination; what does not fit waits,
// coalesced (only its latest value is sent), until there is room. A subscriber is a destination
// for 10 minutes after its last /vx/subscribe, and gets the whole state when it first comes.
class Retorno {
 public:
  using Reloj = std::chrono::steady_clock;
  struct Destino {
    sockaddr_storage direccion{};
    socklen_t largo = 0;
  };

  explicit Retorno(std::vector<Destino> fijos = {}, std::size_t limite = 50);
  void suscribir(const Destino& d, Reloj::time_point ahora);
  void poner(const std::string& direccion, const Valor& v);
  // What is due now: a destination and a message each.
  std::vector<std::pair<Destino, std::vector<std::uint8_t>>> salida(Reloj::time_point ahora);
  std::size_t destinos() const { return para_.size(); }

 private:
  struct Para {
    Destino d;
    std::optional<Reloj::time_point> expira;  // a subscriber's; none for a destination of the settings
    std::vector<std::string> pendientes;      // addresses, in the order they changed
    std::deque<Reloj::time_point> enviados;
  };
  std::map<std::string, Valor> valores_;
  std::vector<Para> para_;
  std::size_t limite_;
};

}  // namespace vx::osc
