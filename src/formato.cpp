// Display names of paths and time texts.
#include "formato.hpp"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

namespace vx::formato {

// For example "/music/a.b.mp3/" sheds its trailing slash, takes "a.b.mp3" and cuts at the last dot
// to give "a.b", while "/x/./" steps back past the "." to give "x".
std::optional<std::string> nombre_archivo(std::string_view ruta) {
  // Walk back over separators and "." components to the last real component.
  std::string_view resto = ruta;
  // The loop only goes round again for a "." component, and each pass shortens `resto`, so it
  // ends.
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
    // An empty last component is left only when the path was empty or all slashes.
    if (ultimo.empty() || ultimo == "..") return std::nullopt;
    const auto punto = ultimo.rfind('.');
    // ".bashrc" has its only dot at 0 and is kept whole; ".hidden.txt" cuts at its last dot to
    // ".hidden".
    if (punto == std::string_view::npos || punto == 0) return std::string(ultimo);
    return std::string(ultimo.substr(0, punto));
  }
}

std::uint64_t segundos_enteros(double segundos) {
  // NaN is tested first because `NaN <= 0` is false and would fall through to the cast.
  if (std::isnan(segundos) || segundos <= 0) return 0;
  // Converting a double at or above 2^64 to uint64_t is undefined behaviour, so such values are
  // clamped to the maximum before the cast.
  if (segundos >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(segundos);
}

namespace {

std::string m_ss(std::uint64_t s) {
  const std::uint64_t resto = s % 60;
  // 65 gives "1:05" and 3725 gives "62:05", since minutes are never folded into hours.
  return std::to_string(s / 60) + (resto < 10 ? ":0" : ":") + std::to_string(resto);
}

}  // namespace

std::string tiempo(double segundos) { return m_ss(segundos_enteros(segundos)); }

std::optional<std::uint64_t> restante(double posicion, double duracion) {
  if (!(duracion > 0)) return std::nullopt;
  const std::uint64_t d = segundos_enteros(duracion), p = segundos_enteros(posicion);
  // Both values are truncated before subtracting, so a duration of 10.9 and a position of 3.2 give
  // 10 - 3 = 7, matching the two time texts.
  return d > p ? d - p : 0;
}

std::string tiempo_restante(std::uint64_t segundos) { return "\u2212" + m_ss(segundos); }

// Only 0..9 are padded; a negative number such as -5 comes back as "-5".
std::string dos_cifras(int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); }

std::optional<std::uint8_t> u8_decimal(std::string_view texto) {
  // At most three digits keeps `v` at or below 999, so it cannot overflow before the range check.
  if (texto.empty() || texto.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::string fecha_de_hoy() {
  const std::time_t ahora = std::time(nullptr);
  std::tm local{};
  localtime_r(&ahora, &local);
  char texto[16] = {};
  // "%Y%m%d" writes eight characters plus the terminator, which fits the 16-byte buffer.
  std::strftime(texto, sizeof texto, "%Y%m%d", &local);
  return texto;
}

}  // namespace vx::formato
