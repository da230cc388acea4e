// Logging: one logger per module target, records on standard error, filtered by VX_LOG.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace vx::registro {

// Name of the environment variable that holds the filter.
inline constexpr const char* kVariable = "VX_LOG";

// Reads the filter from VX_LOG (unset or empty: errors only) and sets up the standard-error sink.
void iniciar();
// The same with a given filter text, for tests.
void iniciar(std::string_view filtro);

// The logger of a module target such as "vx_client::conexion", created on first use with the
// level the filter gives that target.
std::shared_ptr<spdlog::logger> obtener(std::string_view target);

// The level a filter gives a target. The filter is a comma-separated list of `level` or
// `target=level` items; the longest target that equals the given one or is a `::`-prefix of it
// wins, a bare level applies to everything else, and nothing at all means errors only.
spdlog::level::level_enum nivel_para(std::string_view filtro, std::string_view target);

inline constexpr std::string_view kConexion = "vx_client::conexion";
inline constexpr std::string_view kVentana = "vx_client::ui::ventana_principal";
inline constexpr std::string_view kMonitor = "vx_client::monitor";

}  // namespace vx::registro
