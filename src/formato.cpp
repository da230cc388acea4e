// Display names of paths and time texts.
#include "formato.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vx::formato {

std::optional<std::string> nombre_archivo(std::string_view ruta) {
  // Walk back over separators and "." components to the last real component.
  std::string_view resto = ruta;
  for (;;) {
    while (!resto.empty() && resto.back() == '/') resto.remove_suffix(1);
    const auto barra = resto.rfind('/');
    const std::string_view ultimo = barra == std::string_view::npos ? resto : resto.substr(barra + 1);
    if (ultimo == ".") {
      // A leading "." is the current directory, never a name.
      if (barra == std::string_view::npos) return std::nullopt;
      resto = resto.substr(0, barra);
      continue;
    }
    if (ultimo.empty() || ultimo == "..") return std::nullopt;
    const auto punto = ultimo.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return std::string(ultimo);
    return std::string(ultimo.substr(0, punto));
  }
}

std::string tiempo(double segundos) {
  std::uint64_t s = 0;
  if (std::isnan(segundos) || segundos <= 0) s = 0;
  else if (segundos >= 18446744073709551616.0) s = std::numeric_limits<std::uint64_t>::max();
  else s = static_cast<std::uint64_t>(segundos);
  const std::uint64_t resto = s % 60;
  return std::to_string(s / 60) + (resto < 10 ? ":0" : ":") + std::to_string(resto);
}

}  // namespace vx::formato
