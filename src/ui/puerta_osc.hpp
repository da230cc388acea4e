// The OSC door for control surfaces: a UDP socket served from the GLib main loop, so every
// command is carried out on the GUI thread. Senders outside the allow list, floods and packets
// that are not OSC are dropped before anything else sees them.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "estado.hpp"
#include "osc.hpp"
#include "registro.hpp"

namespace vx::ui {

class PuertaOsc {
 public:
  // Carries out a command; the reason for `/vx/error` when it cannot.
  using Ejecutar = std::function<std::optional<std::string>(const osc::Orden&)>;

  // Listens as the settings say (nothing when `osc_puerto` is 0); the system's reason when the
  // socket cannot be opened.
  static std::unique_ptr<PuertaOsc> abrir(const estado::ConfigCliente& c, Ejecutar ejecutar, std::string* error);
  ~PuertaOsc();
  PuertaOsc(const PuertaOsc&) = delete;
  PuertaOsc& operator=(const PuertaOsc&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  const osc::Puerta& puerta() const { return puerta_; }
  // Feedback: the latest value of an address, and what is due now sent to every destination.
  void publicar(const std::string& direccion, const osc::Valor& v) { retorno_.poner(direccion, v); }
  void enviar_retorno();

 private:
  PuertaOsc(int fd, std::uint16_t puerto, std::vector<osc::Red> permitidas, std::vector<osc::Retorno::Destino> destinos,
            Ejecutar ejecutar);
  static int al_leer(int fd, unsigned condicion, void* yo);
  void leer_paquetes();
  void responder(const sockaddr_storage& a, socklen_t n, const std::string& motivo);

  int fd_;
  std::uint16_t puerto_;
  unsigned fuente_ = 0;
  osc::Puerta puerta_;
  osc::Retorno retorno_;
  Ejecutar ejecutar_;
  std::chrono::steady_clock::time_point ultimo_aviso_{};
  std::size_t avisados_ = 0;  // refused senders already in the log
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace vx::ui
