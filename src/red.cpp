// Addresses and networks.
#include "red.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

namespace vx::red {

// Compares the first `prefijo` bits of the sender's address with `bytes`. A sender of the other
// family never matches, except an IPv4-mapped IPv6 sender checked against an IPv4 network.
bool Red::contiene(const sockaddr* a) const {
  if (!a) return false;
  const std::uint8_t* p = nullptr;
  // Holds the four IPv4 bytes taken from a mapped address, so `p` points at them just as it would
  // for a plain IPv4 sender.
  std::array<std::uint8_t, 16> v4env6{};
  if (a->sa_family == AF_INET && familia == AF_INET) {
    p = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
  } else if (a->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(a);
    p = a6->sin6_addr.s6_addr;
    // An IPv4 sender on a dual-stack socket arrives mapped (::ffff:a.b.c.d).
    if (familia == AF_INET && IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
      // In ::ffff:a.b.c.d, bytes 12 to 15 are a.b.c.d.
      std::copy(p + 12, p + 16, v4env6.begin());
      p = v4env6.data();
    } else if (familia != AF_INET6) {
      return false;
    }
  } else {
    return false;
  }
  // For example, prefix 20 compares 2 whole bytes, then the top 4 bits of byte 2 under mask 0xF0.
  // Prefix 0 compares nothing, so it matches every address of the family.
  const unsigned completos = prefijo / 8, resto = prefijo % 8;
  if (!std::equal(bytes.begin(), bytes.begin() + completos, p)) return false;
  if (resto == 0) return true;
  const auto mascara = static_cast<std::uint8_t>(0xFF << (8 - resto));
  return (bytes[completos] & mascara) == (p[completos] & mascara);
}

// Splits at the first '/' and tries IPv4, then IPv6. With no prefix, the result is a single
// address (32 or 128). Bits past the prefix are kept as written; `contiene` never reads them.
std::optional<Red> leer(std::string_view texto) {
  Red r;
  std::string direccion(texto);
  std::optional<unsigned> prefijo;
  if (const auto barra = direccion.find('/'); barra != std::string::npos) {
    const std::string n = direccion.substr(barra + 1);
    if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    prefijo = static_cast<unsigned>(std::stoul(n));
    direccion.resize(barra);
  }
  if (inet_pton(AF_INET, direccion.c_str(), r.bytes.data()) == 1) r.familia = AF_INET;
  else if (inet_pton(AF_INET6, direccion.c_str(), r.bytes.data()) == 1) r.familia = AF_INET6;
  else return std::nullopt;
  const unsigned maximo = r.familia == AF_INET ? 32 : 128;
  r.prefijo = prefijo.value_or(maximo);
  if (r.prefijo > maximo) return std::nullopt;
  return r;
}

// Splits at the last colon, so "[::1]:443" gives host "[::1]" and port 443. A bare "::1:443" is
// refused because its host still holds colons.
bool destino_valido(std::string_view texto) {
  const auto dos_puntos = texto.rfind(':');
  if (dos_puntos == std::string_view::npos || dos_puntos == 0) return false;
  const std::string_view host = texto.substr(0, dos_puntos), puerto = texto.substr(dos_puntos + 1);
  if (puerto.empty() || puerto.size() > 5 ||
      !std::all_of(puerto.begin(), puerto.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Five digits always fit; 0 and 65536 to 99999 are refused here.
  const unsigned long p = std::stoul(std::string(puerto));
  if (p < 1 || p > 65535) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    const auto r = leer(host.substr(1, host.size() - 2));
    // Only a full IPv6 address inside the brackets is accepted; an IPv4 address or a shorter
    // network is refused.
    return r && r->familia == AF_INET6 && r->prefijo == 128;
  }
  // A name or an IPv4 address: no spaces, no second colon, no brackets.
  return std::none_of(host.begin(), host.end(),
                      [](char c) { return c == ':' || c == ' ' || c == '[' || c == ']' || c == '/'; });
}

}  // namespace vx::red
