// The relay's settings file and its limits.
#include "config_relay.hpp"

#include <set>

namespace vx::relay {
namespace {

// CR is trimmed, so files with CRLF line ends read the same.
std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A whole number from `min` to `max`, digits only.
bool numero(std::string_view t, std::uint64_t min, std::uint64_t max, std::uint64_t& v) {
  // At most twelve digits keep v below 10^12, far from uint64 overflow; signs, spaces and an empty
  // value are refused, but leading zeros are not ("070" is 70).
  if (t.empty() || t.size() > 12) return false;
  v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v >= min && v <= max;
}

}  // namespace

// Starts from `c`, so names absent from the text keep the caller's values; the first bad line
// returns its error and none of the settings is returned.
std::variant<ConfigRelay, std::string> leer_config(std::string_view texto, ConfigRelay c) {
  std::set<std::string> vistos;
  std::size_t n = 0;
  while (!texto.empty()) {
    ++n;
    const auto fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    texto = fin == std::string_view::npos ? std::string_view() : texto.substr(fin + 1);
    // A '#' anywhere starts a comment, so no value can contain one.
    if (const auto almohadilla = linea.find('#'); almohadilla != std::string_view::npos)
      linea = linea.substr(0, almohadilla);
    linea = recortar(linea);
    if (linea.empty()) continue;
    const std::string donde = "línea " + std::to_string(n) + ": ";
    const auto igual = linea.find('=');
    if (igual == std::string_view::npos) return donde + "se espera «nombre = valor»";
    const std::string nombre(recortar(linea.substr(0, igual)));
    const std::string_view valor = recortar(linea.substr(igual + 1));
    // Each name may appear once, even with the same value.
    if (!vistos.insert(nombre).second) return donde + nombre + " repetido";
    std::uint64_t v = 0;
    // For example "línea 3: puerto fuera de rango (0 a 65535)".
    const auto fuera = [&](const char* rango) { return donde + nombre + " fuera de rango (" + rango + ")"; };
    if (nombre == "escuchar" || nombre == "certificado" || nombre == "clave_privada" || nombre == "players") {
      if (valor.empty()) return donde + nombre + " vacío";
      std::string& destino = nombre == "escuchar"        ? c.escuchar
                             : nombre == "certificado"   ? c.certificado
                             : nombre == "clave_privada" ? c.clave_privada
                                                         : c.players;
      destino = std::string(valor);
    } else if (nombre == "puerto") {
      if (!numero(valor, 0, 65535, v)) return fuera("0 a 65535");
      c.puerto = static_cast<std::uint16_t>(v);
    } else if (nombre == "max_conexiones") {
      if (!numero(valor, 1, 1000000, v)) return fuera("1 a 1000000");
      c.max_conexiones = v;
    } else if (nombre == "max_por_direccion") {
      if (!numero(valor, 1, 1000000, v)) return fuera("1 a 1000000");
      c.max_por_direccion = v;
    } else if (nombre == "intentos_por_minuto") {
      if (!numero(valor, 1, 100000, v)) return fuera("1 a 100000");
      c.intentos_por_minuto = v;
    } else if (nombre == "plazo_apertura_s") {
      if (!numero(valor, 1, 3600, v)) return fuera("1 a 3600");
      c.plazo_apertura = std::chrono::seconds(v);
    } else if (nombre == "max_mensaje") {
      if (!numero(valor, 1024, 1u << 30, v)) return fuera("1024 a 1073741824");
      c.max_mensaje = v;
    } else if (nombre == "max_en_espera") {
      // Zero is accepted on its own; any other value must be at least 64 KiB.
      if (!numero(valor, 0, 1u << 30, v) || (v != 0 && v < 65536)) return fuera("0, o 65536 a 1073741824");
      c.max_en_espera = v;
    } else if (nombre == "nats") {
      // nats://, tls:// or a bare host, comma-separated; none empty.
      std::string_view resto = valor;
      if (resto.empty()) return donde + nombre + " vacío";
      // Each comma-separated piece must be nonempty after trimming: "a, ,b" and "a," are refused,
      // while the value is stored as written.
      while (true) {
        const auto coma = resto.find(',');
        if (recortar(resto.substr(0, coma)).empty()) return donde + "nats: un servidor vacío en la lista";
        if (coma == std::string_view::npos) break;
        resto = resto.substr(coma + 1);
      }
      c.nats = std::string(valor);
    } else if (nombre == "nats_credenciales" || nombre == "nats_ca") {
      if (valor.empty()) return donde + nombre + " vacío";
      (nombre == "nats_ca" ? c.nats_ca : c.nats_credenciales) = std::string(valor);
    } else if (nombre == "instancia") {
      // It names NATS subjects and keys: letters, digits, '-' and '_' only.
      if (valor.empty() || valor.size() > 64 ||
          valor.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
              std::string_view::npos)
        return donde + "instancia: de 1 a 64 letras, cifras, «-» o «_»";
      c.instancia = std::string(valor);
    } else if (nombre == "reutilizar_puerto") {
      // Only these exact lowercase words; "True" or "1" are refused.
      if (valor != "true" && valor != "false") return donde + "reutilizar_puerto: true o false";
      c.reutilizar_puerto = valor == "true";
    } else if (nombre == "nats_replicas") {
      if (!numero(valor, 1, 5, v)) return fuera("1 a 5");
      c.nats_replicas = static_cast<int>(v);
    } else if (nombre == "plazo_atasco_s") {
      if (!numero(valor, 1, 3600, v)) return fuera("1 a 3600");
      c.plazo_atasco = std::chrono::seconds(v);
    } else {
      return donde + "nombre desconocido: " + nombre;
    }
  }
  return c;
}

// operator[] creates a zero count for a new address, and a refused new address is erased again, so
// refusals leave no entries. A grant raises both the per-address and the total count.
bool Cupos::tomar(const std::string& dir) {
  auto& n = por_dir_[dir];
  if (en_uso_ >= total_ || n >= por_direccion_) {
    if (n == 0) por_dir_.erase(dir);
    return false;
  }
  ++n;
  ++en_uso_;
  return true;
}

void Cupos::soltar(const std::string& dir) {
  const auto it = por_dir_.find(dir);
  // Releasing an address with no entry does nothing, so neither count is lowered for it.
  if (it == por_dir_.end()) return;
  if (--it->second == 0) por_dir_.erase(it);
  --en_uso_;
}

// A rejected address expires one minute after its last attempt; any other one minute after its
// latest failure, or at once with none.
bool Intentos::vencido(const Estado& e, Reloj::time_point ahora) const {
  const auto minuto = std::chrono::minutes(1);
  if (e.rechazada) return ahora - e.ultimo >= minuto;
  return e.fallos.empty() || ahora - e.fallos.back() >= minuto;
}

bool Intentos::rechazar(const std::string& dir, Reloj::time_point ahora) {
  const auto it = estado_.find(dir);
  if (it == estado_.end() || !it->second.rechazada) return false;
  if (vencido(it->second, ahora)) {
    estado_.erase(it);  // a minute without trying: a clean slate
    return false;
  }
  // Each attempt while rejected restarts the minute, so an address must stay silent a full minute
  // to be let in again.
  it->second.ultimo = ahora;
  return true;
}

void Intentos::fallo(const std::string& dir, Reloj::time_point ahora) {
  Estado& e = estado_[dir];
  e.fallos.push_back(ahora);
  // Only the latest limite_ failures are kept. With limite_ 5, a fifth failure less than a minute
  // after the oldest kept one rejects the address.
  if (e.fallos.size() > limite_) e.fallos.pop_front();
  if (e.fallos.size() >= limite_ && ahora - e.fallos.front() < std::chrono::minutes(1)) {
    e.rechazada = true;
    e.ultimo = ahora;
  }
}

// Drops every entry past its minute, rejected or not, so the map does not keep addresses that
// stopped trying.
void Intentos::limpiar(Reloj::time_point ahora) {
  std::erase_if(estado_, [&](const auto& par) { return vencido(par.second, ahora); });
}

}  // namespace vx::relay
