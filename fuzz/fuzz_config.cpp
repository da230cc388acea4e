// Fuzz target: the settings reader. Any file gives a configuration or none, never a crash, and a
// configuration written back reads as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "estado.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  if (auto c = vx::estado::ConfigCliente::desde_texto(texto)) {
    const auto otra_vez = vx::estado::ConfigCliente::desde_texto(c->a_texto());
    if (!otra_vez || !(*otra_vez == *c)) std::abort();
  }
  return 0;
}
