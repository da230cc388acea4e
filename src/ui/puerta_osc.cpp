// The OSC door's socket.
#include "ui/puerta_osc.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx::ui {

std::unique_ptr<PuertaOsc> PuertaOsc::abrir(const estado::ConfigCliente& c, Ejecutar ejecutar, std::string* error) {
  // A port of 0 means the door is off: null comes back without anything written to `error`, so a
  // null result with `error` untouched means off, not a failure.
  if (c.osc_puerto == 0) return nullptr;
  std::vector<osc::Red> permitidas;
  // An allow-list entry that `red::leer` does not accept is dropped without a message.
  for (const auto& t : c.osc_permitidos)
    if (auto r = red::leer(t)) permitidas.push_back(*r);
  sockaddr_storage a{};
  socklen_t n = 0;
  // IPv4 is tried first, then IPv6. Whichever parses fills the same storage, and `n` keeps the
  // length of that form for `bind`.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&a); inet_pton(AF_INET, c.osc_direccion.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(c.osc_puerto);
    n = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
             inet_pton(AF_INET6, c.osc_direccion.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(c.osc_puerto);
    n = sizeof(sockaddr_in6);
  } else {
    if (error) *error = "dirección no válida: " + c.osc_direccion;
    return nullptr;
  }
  // The socket's family follows the listen address. It is non-blocking, so `recvfrom` returns
  // below zero once the queue is empty, which ends the loop in `leer_paquetes`.
  const int fd = ::socket(a.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0) {
    if (error) *error = std::strerror(errno);
    // Closed only when the socket was created and the bind failed.
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  // Destinations of feedback, names resolved now (once, when the settings are read).
  std::vector<osc::Retorno::Destino> destinos;
  for (const auto& t : c.osc_destinos) {
    // The last colon splits host from port, so "[::1]:9000" gives "[::1]" and "9000". The brackets
    // go on the next line.
    const auto dos_puntos = t.rfind(':');
    std::string host = t.substr(0, dos_puntos);
    // Drops the first and last characters, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo pista{};
    pista.ai_socktype = SOCK_DGRAM;
    pista.ai_flags = AI_NUMERICSERV;
    // Destinations are resolved in the listening socket's own family, since feedback leaves
    // through that socket.
    pista.ai_family = a.ss_family;
    addrinfo* res = nullptr;
    // Only the first address `getaddrinfo` returns is kept. `AI_NUMERICSERV` means the port must
    // be written as a number.
    if (getaddrinfo(host.c_str(), t.substr(dos_puntos + 1).c_str(), &pista, &res) == 0 && res) {
      osc::Retorno::Destino d;
      std::memcpy(&d.direccion, res->ai_addr, res->ai_addrlen);
      d.largo = static_cast<socklen_t>(res->ai_addrlen);
      destinos.push_back(d);
    } else {
      // A destination that does not resolve is logged and skipped; the door still opens with the
      // others.
      registro::obtener(registro::kVentana)->warn("OSC: no se encuentra el destino {}", t);
    }
    if (res) freeaddrinfo(res);
  }
  sockaddr_storage propia{};
  socklen_t m = sizeof propia;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&propia), &m);
  // The port is read back from the bound socket rather than from the settings. Its family decides
  // which structure holds it.
  const std::uint16_t puerto = ntohs(propia.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&propia)->sin6_port
                                                                  : reinterpret_cast<sockaddr_in*>(&propia)->sin_port);
  return std::unique_ptr<PuertaOsc>(
      new PuertaOsc(fd, puerto, std::move(permitidas), std::move(destinos), std::move(ejecutar)));
}

PuertaOsc::PuertaOsc(int fd, std::uint16_t puerto, std::vector<osc::Red> permitidas,
                     std::vector<osc::Retorno::Destino> destinos, Ejecutar ejecutar)
    : fd_(fd),
      puerto_(puerto),
      puerta_(std::move(permitidas)),
      retorno_(std::move(destinos)),
      ejecutar_(std::move(ejecutar)),
      log_(registro::obtener(registro::kVentana)) {
  // The main loop calls `al_leer` with `this` whenever the socket is readable, so the source must
  // be removed before the object goes (see the destructor).
  fuente_ = g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&PuertaOsc::al_leer), this);
  log_->info("OSC: escuchando en el puerto UDP {}", puerto_);
}

PuertaOsc::~PuertaOsc() {
  // The watch goes before the descriptor is closed, so no callback can reach a freed object or a
  // closed socket.
  if (fuente_) g_source_remove(fuente_);
  ::close(fd_);
}

int PuertaOsc::al_leer(int, unsigned, void* yo) {
  static_cast<PuertaOsc*>(yo)->leer_paquetes();
  // Returning `G_SOURCE_CONTINUE` keeps the watch alive for the next packet.
  return G_SOURCE_CONTINUE;
}

void PuertaOsc::enviar_retorno() {
  // Sends each destination/bytes pair `salida` reports as due now. A send that fails is ignored,
  // since `MSG_DONTWAIT` never waits.
  for (const auto& [d, bytes] : retorno_.salida(std::chrono::steady_clock::now()))
    ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&d.direccion), d.largo);
}

// The error goes back to the sender's own address, from the listening socket.
void PuertaOsc::responder(const sockaddr_storage& a, socklen_t n, const std::string& motivo) {
  const auto bytes = osc::mensaje_texto("/vx/error", motivo);
  ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), n);
}

void PuertaOsc::leer_paquetes() {
  // A bounded number per turn of the main loop: a flood cannot keep the window from drawing.
  std::uint8_t buf[65536];
  // Packets left after 64 keep the descriptor readable, so the watch fires again on a later turn.
  for (int k = 0; k < 64; ++k) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    // The 64 KiB buffer holds any ordinary UDP datagram whole.
    const ssize_t r = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (r < 0) return;  // nothing more waits (or a transient error: the next turn tries again)
    const auto ahora = std::chrono::steady_clock::now();
    // Who sent a packet and how often is judged before its contents are parsed.
    switch (puerta_.admitir(reinterpret_cast<const sockaddr*>(&a), ahora)) {
      case osc::Puerta::Veredicto::NoPermitido:
        // Once a minute at most: a stranger must not fill the log either.
        if (ahora - ultimo_aviso_ >= std::chrono::minutes(1)) {
          // Logs only the refusals since the last warning: with 120 counted and 100 already
          // logged, it reports 20.
          log_->warn("OSC: {} paquetes de remitentes no permitidos descartados", puerta_.no_permitidos() - avisados_);
          avisados_ = puerta_.no_permitidos();
          ultimo_aviso_ = ahora;
        }
        continue;
      case osc::Puerta::Veredicto::Exceso: continue;  // counted; the rest of that second is dropped
      case osc::Puerta::Veredicto::Admitido: break;
    }
    const osc::Lectura l = osc::leer(buf, static_cast<std::size_t>(r));
    // `Nada` is dropped with no reply; an `Error` gets its reason sent back.
    if (l.que == osc::Lectura::Que::Nada) continue;
    if (l.que == osc::Lectura::Que::Error) {
      log_->debug("OSC: {}", l.motivo);
      responder(a, n, l.motivo);
      continue;
    }
    if (l.orden.tipo == osc::Orden::Tipo::Suscribir) {
      // A subscription is handled here and never reaches `ejecutar_`. The sender is recorded and
      // whatever is due goes out at once.
      retorno_.suscribir({a, n}, ahora);
      enviar_retorno();
      continue;
    }
    // `ejecutar_` returns a reason only on failure; success sends nothing back.
    if (const auto motivo = ejecutar_(l.orden)) {
      log_->debug("OSC: {}", *motivo);
      responder(a, n, *motivo);
    }
  }
}

}  // namespace vx::ui
