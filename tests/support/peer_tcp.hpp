// A scripted TCP peer for link tests: plain blocking sockets with poll() deadlines.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace peer {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

inline int escuchar(int cola, std::uint16_t& puerto) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int uno = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, cola) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  puerto = ntohs(a.sin_port);
  return fd;
}

inline bool esperar_fd(int fd, short eventos, std::chrono::milliseconds plazo) {
  pollfd p{fd, eventos, 0};
  return ::poll(&p, 1, static_cast<int>(plazo.count())) > 0;
}

// One accepted connection.
class Conexion {
 public:
  explicit Conexion(int fd) : fd_(fd) {}
  ~Conexion() { cerrar(); }
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;

  // The next line without its line feed, or nullopt at the deadline or at the end of the stream.
  std::optional<std::string> leer_linea(std::chrono::milliseconds plazo = 3s) {
    const auto limite = Reloj::now() + plazo;
    for (;;) {
      if (const auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      if (!leer_algo(limite)) return std::nullopt;
    }
  }

  // True when the other side closes within the deadline (whatever it sends first is kept).
  bool esperar_cierre(std::chrono::milliseconds plazo = 3s) {
    const auto limite = Reloj::now() + plazo;
    while (Reloj::now() < limite) {
      if (!esperar_fd(fd_, POLLIN, std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now())))
        return false;
      char b[4096];
      const ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) return true;
      buf_.append(b, static_cast<std::size_t>(n));
    }
    return false;
  }

  bool escribir(std::string_view datos) {
    while (!datos.empty()) {
      const ssize_t n = ::send(fd_, datos.data(), datos.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool linea(std::string_view json) { return escribir(std::string(json) + "\n"); }

  void cerrar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  bool leer_algo(Reloj::time_point limite) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now());
    if (resta.count() <= 0 || !esperar_fd(fd_, POLLIN, resta)) return false;
    char b[65536];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buf_.append(b, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string buf_;
};

// Listens on 127.0.0.1 at a free port.
class Servidor {
 public:
  Servidor() : fd_(escuchar(16, puerto_)) {}
  ~Servidor() { ::close(fd_); }
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;
  std::uint16_t puerto() const { return puerto_; }

  std::unique_ptr<Conexion> aceptar(std::chrono::milliseconds plazo = 3s) {
    if (!esperar_fd(fd_, POLLIN, plazo)) return nullptr;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return c < 0 ? nullptr : std::make_unique<Conexion>(c);
  }

 private:
  std::uint16_t puerto_ = 0;
  int fd_;
};

// A local address whose connect never completes: a listener that never accepts, with its
// backlog filled, so the kernel drops further SYNs.
class Agujero {
 public:
  Agujero() : fd_(escuchar(0, puerto_)) {
    for (int i = 0; i < 64; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(puerto_);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      relleno_.push_back(c);
      if (!esperar_fd(c, POLLOUT, 200ms)) return;  // this one hangs: the backlog is full
    }
    throw std::runtime_error("could not fill the backlog");
  }
  ~Agujero() {
    for (int c : relleno_) ::close(c);
    ::close(fd_);
  }
  Agujero(const Agujero&) = delete;
  Agujero& operator=(const Agujero&) = delete;
  std::uint16_t puerto() const { return puerto_; }

 private:
  std::uint16_t puerto_ = 0;
  int fd_;
  std::vector<int> relleno_;
};

// A port where nobody listens (bound and closed at once).
inline std::uint16_t puerto_libre() {
  std::uint16_t p = 0;
  ::close(escuchar(1, p));
  return p;
}

}  // namespace peer
