// Fuzz target: the message decoders. Whatever the bytes, decoding returns (no crash, no hang),
// and whatever decodes re-encodes to a text that decodes to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  if (auto s = vx::protocol::decodificar_servidor(texto)) {
    const auto otra_vez = vx::protocol::decodificar_servidor(vx::protocol::codificar(s.valor()));
    if (!otra_vez || !(otra_vez.valor() == s.valor())) std::abort();
  } else if (s.error().empty()) {
    std::abort();  // a rejection always says why
  }
  if (auto c = vx::protocol::decodificar_cliente(texto)) {
    const auto otra_vez = vx::protocol::decodificar_cliente(vx::protocol::codificar(c.valor()));
    if (!otra_vez || !(otra_vez.valor() == c.valor())) std::abort();
  }
  return 0;
}
