// Writing a whole file so that a reader finds the old one or the new one, never half of either.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::archivo {

// Writes `texto` to `ruta` through a temporary file in the same directory, flushed to disk and
// renamed over it, with permissions `modo`. On failure nothing is left behind, an existing file
// is untouched, and the error is returned as a sentence from the system.
std::optional<std::string> escribir_atomico(const std::filesystem::path& ruta, std::string_view texto, mode_t modo);

// The permissions for a document the operator saves: those of the file it replaces, or the usual
// ones under the process's umask.
mode_t modo_de_documento(const std::filesystem::path& ruta);

}  // namespace vx::archivo
