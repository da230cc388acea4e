// The relay's player key file: each player ID with a verifier of its key (a salted SHA-256, never
// the key), and making a new player.
//
// One line per player: "12345678 sha256$<salt, hex>$<digest, hex>"; blank lines and lines starting
// with '#' are ignored.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vx::relay {

// A random key of 128 bits, as 32 hex digits.
std::string clave_nueva();
// The verifier of a key, with a fresh random salt.
std::string verificador(std::string_view clave);
// Whether `clave` is the key `verificador` was made from; compared in constant time.
bool clave_correcta(std::string_view clave, std::string_view verificador);

// ID to verifier.
using Claves = std::map<std::string, std::string>;

// Reads a key file's text; the error names the line when a line is malformed.
std::variant<Claves, std::string> leer_claves(std::string_view texto);
// The same from a file; a missing file is an error too.
std::variant<Claves, std::string> cargar_claves(const std::filesystem::path& ruta);

// Picks a free random 8-digit ID, adds it with a new key to the file (created 0640 when missing;
// an existing file keeps its mode and owner; replaced atomically), and returns ID and key. The key
// exists nowhere else: it is shown once and only its verifier is stored.
std::variant<std::pair<std::string, std::string>, std::string> nuevo_player(const std::filesystem::path& ruta);

}  // namespace vx::relay
