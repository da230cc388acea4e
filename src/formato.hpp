// Texts the panels derive from what the player sends: the display name of a path, times.
#pragma once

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

}  // namespace vx::formato
