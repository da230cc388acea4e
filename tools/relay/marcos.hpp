// The frames a player and the relay exchange before the relay pairs the player with a
// client (a client's own frames are the link's: connect, then connected or error).
#pragma once

#include <string>
#include <string_view>

#include "json.hpp"

namespace vx::relay {

// Player to relay, first frame: {"tipo":"registrar","id":"12345678","clave":"…"}: the player
// proves its ID with the key the relay's operator gave it.
inline std::string marco_registrar(std::string_view id, std::string_view clave) {
  std::string s = R"({"tipo":"registrar","id":)";
  json::escribir_cadena(s, id);
  s += R"(,"clave":)";
  json::escribir_cadena(s, clave);
  s.push_back('}');
  return s;
}

// Relay to player: the registration is taken.
inline const std::string kRegistrado = R"({"tipo":"registrado"})";
// Relay to client: a player is there and the pair is made.
inline const std::string kConectado = R"({"tipo":"connected"})";

// Relay to either: {"tipo":"error","msg":"…"}, then the relay closes.
inline std::string marco_error(std::string_view msg) {
  std::string s = R"({"tipo":"error","msg":)";
  json::escribir_cadena(s, msg);
  s.push_back('}');
  return s;
}

// Eight ASCII digits, as the client's connection bar demands.
inline bool id_valido(std::string_view id) {
  if (id.size() != 8) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

// The members `tipo`, `id` and `clave` of a first frame (empty when absent or not strings); `ok`
// false when the text is not a JSON object.
struct Primero {
  bool ok = false;
  std::string tipo, id, clave;
};

inline Primero leer_primero(std::string_view texto) {
  Primero p;
  const auto miembros = json::cadenas_de_objeto(texto);
  if (!miembros) return p;
  p.ok = true;
  if (const auto t = miembros->find("tipo"); t != miembros->end()) p.tipo = t->second;
  if (const auto i = miembros->find("id"); i != miembros->end()) p.id = i->second;
  if (const auto c = miembros->find("clave"); c != miembros->end()) p.clave = c->second;
  return p;
}

}  // namespace vx::relay
