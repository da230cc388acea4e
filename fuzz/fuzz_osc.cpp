// Fuzz target: the OSC door. Any packet gives a command, a reason for the sender, or nothing,
// never a crash; a command names a known kind, and a reason is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "osc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const vx::osc::Lectura l = vx::osc::leer(datos, n);
  if (l.que == vx::osc::Lectura::Que::Error && l.motivo.empty()) std::abort();
  if (l.que == vx::osc::Lectura::Que::Orden) {
    const auto& o = l.orden;
    if (o.tipo == vx::osc::Orden::Tipo::Volumen && (o.numero < 0 || o.numero > 100)) std::abort();
    if (o.tipo == vx::osc::Orden::Tipo::Boton && o.numero < 1) std::abort();
  }
  return 0;
}
