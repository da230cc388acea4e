// The frames a player, a client's link and the relay exchange before the relay pairs them; after
// that the relay passes the protocol's own frames untouched.
//
// Player:  {"tipo":"registrar","id":"12345678","clave":"…"}  ->  {"tipo":"registrado"}
// Client:  {"tipo":"connect","id":"12345678"}                ->  {"tipo":"connected"}
// Either, when refused: {"tipo":"error","msg":"…"}, then the relay closes the connection.
#pragma once

#include <cctype>
#include <optional>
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

// Client to relay, first frame: {"tipo":"connect","id":…}, written as JSON whatever the id holds.
inline std::string marco_connect(std::string_view relay_id) {
  std::string s = R"({"tipo":"connect","id":)";
  json::escribir_cadena(s, relay_id);
  s.push_back('}');
  return s;
}

// The relay's answer to a client's first frame, read as free JSON: its `tipo` in lower case (empty
// when absent, not a string, or the text is not JSON) and its `msg` when that is a string.
struct RespuestaRelay {
  std::string tipo;
  std::optional<std::string> msg;
};

inline RespuestaRelay leer_respuesta_relay(std::string_view texto) {
  RespuestaRelay r;
  const auto miembros = json::cadenas_de_objeto(texto);
  if (!miembros) return r;  // not JSON: a value without members
  if (const auto t = miembros->find("tipo"); t != miembros->end()) {
    r.tipo = t->second;
    for (char& c : r.tipo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (const auto m = miembros->find("msg"); m != miembros->end()) r.msg = m->second;
  return r;
}

// A relay ID: eight ASCII digits (the connection bar, the demo player and the relay all demand it).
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
