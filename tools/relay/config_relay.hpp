// The relay's settings: a file of "name = value" lines with '#' comments, and the per-address
// limits that keep one peer from starving the others or walking the IDs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace vx::relay {

struct ConfigRelay {
  std::string escuchar = "0.0.0.0";
  std::uint16_t puerto = 443;
  std::string certificado = "/etc/vx-relay/certificado.pem";
  std::string clave_privada = "/etc/vx-relay/clave_privada.pem";
  std::string players = "/etc/vx-relay/players";
  std::size_t max_conexiones = 4096;        // every accepted TCP connection counts
  std::size_t max_por_direccion = 32;       // at once, from one source address
  std::size_t intentos_por_minuto = 10;     // failed registrations and connects to unknown IDs
  std::chrono::seconds plazo_apertura{10};  // from accept to the first frame read
  std::size_t max_mensaje = 16u << 20;
  // What may wait for one side of a pair, in bytes; past it the other side is not read until it
  // drains. 0: the larger of 4 MiB and twice max_mensaje, so one largest message always fits.
  std::size_t max_en_espera = 0;
  // A side that has not taken one message in this time is stuck: it is cut, and its pair closed.
  std::chrono::seconds plazo_atasco{30};
  // The fleet: the NATS servers (comma-separated URLs; empty: this relay alone), the credentials
  // file and the authority that verifies them over TLS, this relay's name in the fleet (empty: the
  // host name and the PID), and whether several relay processes share the port (SO_REUSEPORT).
  std::string nats, nats_credenciales, nats_ca, instancia;
  bool reutilizar_puerto = false;
  // Copies of the fleet's registrations kept by the NATS servers (3 survives losing one of three).
  int nats_replicas = 1;

  std::size_t en_espera_max() const {
    return max_en_espera ? max_en_espera : std::max<std::size_t>(4u << 20, 2 * max_mensaje);
  }
};

inline constexpr const char* kConfigPorDefecto = "/etc/vx-relay/vx-relay.conf";

// Reads a settings file's text; unknown names, repeated names, malformed lines and values out of
// range are errors that name the line.
std::variant<ConfigRelay, std::string> leer_config(std::string_view texto, ConfigRelay base = {});

// Connections at once, per source address and in all.
class Cupos {
 public:
  Cupos(std::size_t total, std::size_t por_direccion) : total_(total), por_direccion_(por_direccion) {}
  // Takes a place for a new connection from `dir`; false (and nothing taken) over a limit.
  bool tomar(const std::string& dir);
  void soltar(const std::string& dir);
  std::size_t en_uso() const { return en_uso_; }

 private:
  std::size_t total_, por_direccion_, en_uso_ = 0;
  std::map<std::string, std::size_t> por_dir_;
};

// Failed attempts per source address: past the limit within a minute, every attempt from there is
// refused (and counted) until the address has made none for a minute.
class Intentos {
 public:
  using Reloj = std::chrono::steady_clock;
  explicit Intentos(std::size_t por_minuto) : limite_(por_minuto) {}
  // Whether an attempt from `dir` is refused now; a refused attempt keeps the address refused.
  bool rechazar(const std::string& dir, Reloj::time_point ahora = Reloj::now());
  void fallo(const std::string& dir, Reloj::time_point ahora = Reloj::now());
  // Forgets addresses with nothing against them any more; run now and then.
  void limpiar(Reloj::time_point ahora = Reloj::now());
  std::size_t direcciones() const { return estado_.size(); }

 private:
  struct Estado {
    std::deque<Reloj::time_point> fallos;  // the last `limite_` at most
    bool rechazada = false;
    Reloj::time_point ultimo;  // the last attempt while refused
  };
  bool vencido(const Estado& e, Reloj::time_point ahora) const;
  std::size_t limite_;
  std::map<std::string, Estado> estado_;
};

}  // namespace vx::relay
