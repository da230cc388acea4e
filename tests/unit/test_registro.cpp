// The logging filter read from VX_LOG.
#include <gtest/gtest.h>

#include "registro.hpp"

using spdlog::level::level_enum;
namespace lv = spdlog::level;

namespace {

// nivel_para takes a filter in VX_LOG form and a log target and returns that target's level;
// empty, blank or unparsable filters leave the default, err.
TEST(RegistroFiltro, NivelPorDestino) {
  struct Caso {
    std::string filtro, destino;
    level_enum esperado;
  };
  // A bare level sets the default for every target, case-insensitively, with "warning" meaning
  // warn; target=level covers that target and those under it, and the longest matching prefix wins
  // in either order, so vx_client::conexion=trace beats vx_client=info.
  const std::vector<Caso> casos = {
      {"", "vx_client::conexion", lv::err},
      {"   ", "vx_client::conexion", lv::err},
      {"debug", "vx_client::conexion", lv::debug},
      {"INFO", "vx_client::ui::ventana_principal", lv::info},
      {"warning", "x", lv::warn},
      {"vx_client::conexion=debug", "vx_client::conexion", lv::debug},
      {"vx_client::conexion=debug", "vx_client::ui::ventana_principal", lv::err},
      {"vx_client=info", "vx_client::ui::ventana_principal", lv::info},
      {"vx_client=info,vx_client::conexion=trace", "vx_client::conexion", lv::trace},
      {"vx_client::conexion=trace,vx_client=info", "vx_client::conexion", lv::trace},
      {"vx_client::conexion=trace,warn", "vx_client::ui::ventana_principal", lv::warn},
      {"warn,vx_client::conexion=off", "vx_client::conexion", lv::off},
      {"vx_client::con=debug", "vx_client::conexion", lv::err},  // a prefix must end at `::`
      {"bogus,vx_client::conexion=nope", "vx_client::conexion", lv::err},
      {" vx_client::conexion = info ", "vx_client::conexion", lv::info},
  };
  for (const auto& c : casos)
    EXPECT_EQ(vx::registro::nivel_para(c.filtro, c.destino), c.esperado) << "'" << c.filtro << "' " << c.destino;
}

}  // namespace
