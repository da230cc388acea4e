// An address or a network of addresses (`192.168.1.0/24`, `fd00::/8`), IPv4 or IPv6: what the
// settings accept for who may send to a listening door, and how a sender is checked.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vx::red {

struct Red {
  int familia = AF_INET;
  std::array<std::uint8_t, 16> bytes{};
  unsigned prefijo = 32;
  // An IPv4 sender seen on an IPv6 socket (::ffff:a.b.c.d) counts as its IPv4 address.
  bool contiene(const sockaddr* a) const;
  bool operator==(const Red&) const = default;
};
// An address, or an address and a prefix length; nothing for anything else (names included).
std::optional<Red> leer(std::string_view texto);
// `host:port` (`[v6]:port` for an IPv6 address), port 1..65535; the host is not resolved here.
bool destino_valido(std::string_view texto);

}  // namespace vx::red
