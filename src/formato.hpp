// Texts the panels derive from what the player sends: the display name of a path, times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::formato {

// The file stem of a server path: its last component (trailing separators and "." components
// ignored) without its last extension. A name with no "." or whose only "." is the first
// character is used whole. Nothing when the path has no last component (empty, "/", or ending
// in "..").
std::optional<std::string> nombre_archivo(std::string_view ruta);

// Whole seconds as "m:ss", minutes not wrapped into hours. Truncates; negative values and NaN
// are 0, values beyond the unsigned 64-bit range are its maximum.
std::string tiempo(double segundos);
// The whole seconds `tiempo` shows.
std::uint64_t segundos_enteros(double segundos);

// Seconds left in a track: duration minus position, each in whole seconds as the time text shows
// them, never below 0. Nothing while the duration is not above 0.
std::optional<std::uint64_t> restante(double posicion, double duracion);
// "−m:ss", with a minus sign.
std::string tiempo_restante(std::uint64_t segundos);

// 0..99 with two digits: "07".
std::string dos_cifras(int n);

// A whole decimal number from 0 to 255, digits only.
std::optional<std::uint8_t> u8_decimal(std::string_view texto);

// Today's date in the local time zone as YYYYMMDD.
std::string fecha_de_hoy();

}  // namespace vx::formato
