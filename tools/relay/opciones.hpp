// The relay program's options: the command line read over the settings file, the help text, and
// the descriptor limit the settings must fit in.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <variant>

#include "config_relay.hpp"

namespace vx::relay {

// Descriptors the relay needs besides its connections: the listener, the loop's own, the files a
// reload reads.
inline constexpr std::size_t kDescriptoresPropios = 64;

// What the command line asks: the settings in force (the file's, with the options over them), and
// whether to enrol a new player instead of serving.
struct Opciones {
  ConfigRelay cfg;
  bool nuevo_player = false;
};

// The options of `argv` over the settings file; on `--help` or an error, the exit status (the
// help or the reason already written).
std::variant<Opciones, int> leer_opciones(int argc, char** argv);

// Raises the soft limit of open descriptors to the hard one; the limit then in force (0 when
// unknown).
rlim_t subir_limite_descriptores();

}  // namespace vx::relay
