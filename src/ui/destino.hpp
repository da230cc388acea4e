// Where the operator asks to connect, as the connection bar validated it: a player on the LAN,
// or one behind the relay by its ID; either with the access token.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vx::ui {

struct DestinoLan {
  std::string servidor;
  std::uint16_t puerto = 7777;
  std::string token;
};

struct DestinoInternet {
  std::string relay_id;  // eight digits
  std::string token;     // never empty
};

using Destino = std::variant<DestinoLan, DestinoInternet>;

}  // namespace vx::ui
