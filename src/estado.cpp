// Settings file: strict reading, pretty writing, private and atomic saving.
#include "estado.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "archivo.hpp"
#include "json.hpp"
#include "red.hpp"

namespace vx::estado {
namespace {

// Home directory from the password database for the real user id, or nullptr when the lookup fails
// or the entry is empty.
const char* home_passwd() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
}

// The first four values, Servidor to AutoConectar, are 0 to 3; leer_objeto uses them as bit
// positions of the required keys, and leer_arreglo relies on them being the first four positions,
// so their order must not change.
enum class Clave {
  Servidor,
  Puerto,
  Token,
  AutoConectar,
  ModoRelay,
  RelayId,
  Locale,
  AvisoFin,
  AvisosEscritorio,
  AtajosBotonera,
  StreamUrl,
  SilencioDb,
  SilencioSegundos,
  EscuchaVolumen,
  ObjetivoLufs,
  AireDias,
  OscPuerto,
  OscDireccion,
  OscPermitidos,
  OscDestinos,
  Estaciones,
  Estacion,
  Otra
};

// Any unknown key maps to Otra, whose value leer_clave skips, so files with extra keys still load.
Clave clave_de(std::string_view k) {
  if (k == "servidor") return Clave::Servidor;
  if (k == "puerto") return Clave::Puerto;
  if (k == "token") return Clave::Token;
  if (k == "auto_conectar") return Clave::AutoConectar;
  if (k == "modo_relay") return Clave::ModoRelay;
  if (k == "relay_id") return Clave::RelayId;
  if (k == "locale") return Clave::Locale;
  if (k == "aviso_fin_segundos") return Clave::AvisoFin;
  if (k == "avisos_escritorio") return Clave::AvisosEscritorio;
  if (k == "atajos_botonera") return Clave::AtajosBotonera;
  if (k == "stream_url") return Clave::StreamUrl;
  if (k == "silencio_db") return Clave::SilencioDb;
  if (k == "silencio_segundos") return Clave::SilencioSegundos;
  if (k == "escucha_volumen") return Clave::EscuchaVolumen;
  if (k == "objetivo_lufs") return Clave::ObjetivoLufs;
  if (k == "aire_dias") return Clave::AireDias;
  if (k == "osc_puerto") return Clave::OscPuerto;
  if (k == "osc_direccion") return Clave::OscDireccion;
  if (k == "osc_permitidos") return Clave::OscPermitidos;
  if (k == "osc_destinos") return Clave::OscDestinos;
  if (k == "estaciones") return Clave::Estaciones;
  if (k == "estacion") return Clave::Estacion;
  return Clave::Otra;
}

// A whole number from 0 to `max` (no fraction, no exponent beyond what a whole number allows).
bool entero_hasta(json::Lector& l, std::uint64_t max, std::uint16_t& destino) {
  // The value is checked for type first, then parsed, converted and compared with `max`; every
  // caller passes a max of at most 65535, so the cast keeps the value.
  json::Numero n;
  std::uint64_t v = 0;
  if (l.mirar() != json::Clase::Numero || !l.leer_numero(n) || !json::a_u64(n, v) || v > max) return false;
  destino = static_cast<std::uint16_t>(v);
  return true;
}

// A whole number from `min` to `max`, which may be negative.
bool entero_entre(json::Lector& l, std::int64_t min, std::int64_t max, std::int16_t& destino) {
  // The signed callers pass ranges within -90 to 0, so the narrowing cast keeps the value.
  json::Numero n;
  std::int64_t v = 0;
  if (l.mirar() != json::Clase::Numero || !l.leer_numero(n) || !json::a_i64(n, v) || v < min || v > max) return false;
  destino = static_cast<std::int16_t>(v);
  return true;
}

// entero_hasta checks the upper bound and stores the value, and only then is the lower bound
// checked; with silencio_segundos at 1 the value is stored but false is returned, and the caller
// discards the whole config.
bool entero_entre(json::Lector& l, std::uint64_t min, std::uint64_t max, std::uint16_t& destino) {
  return entero_hasta(l, max, destino) && destino >= min;
}

// Declared ahead because leer_clave reads station lists and leer_estaciones is defined after it.
bool leer_estaciones(json::Lector& l, std::vector<Estacion>& destino);

// A list of texts, each of which `valido` accepts.
template <class F>
bool leer_textos(json::Lector& l, std::vector<std::string>& destino, F valido) {
  // The old list is cleared only once the array opens; a bad element leaves a partial list, but
  // the caller then drops the whole config.
  if (l.mirar() != json::Clase::Arreglo || !l.abrir_arreglo()) return false;
  destino.clear();
  bool primero = true;
  while (l.siguiente_elemento(primero)) {
    std::string t;
    if (l.mirar() != json::Clase::Cadena || !l.leer_cadena(t) || !valido(t)) return false;
    destino.push_back(std::move(t));
  }
  return l.ok();
}

// Unlike osc_permitidos, which takes anything red::leer accepts, the listening address may not
// contain a '/'.
bool una_direccion(const std::string& t) {
  const auto r = red::leer(t);
  return r && t.find('/') == std::string::npos;
}

// Reads the value of one known key into `c`; false when its type or range is wrong.
bool leer_clave(json::Lector& l, Clave k, ConfigCliente& c) {
  // Each case checks the JSON class before reading, so a value of the wrong type fails instead of
  // being converted.
  switch (k) {
    case Clave::Servidor: return l.mirar() == json::Clase::Cadena && l.leer_cadena(c.servidor);
    case Clave::Token: return l.mirar() == json::Clase::Cadena && l.leer_cadena(c.token);
    case Clave::RelayId: return l.mirar() == json::Clase::Cadena && l.leer_cadena(c.relay_id);
    case Clave::AutoConectar: return l.mirar() == json::Clase::Booleano && l.leer_booleano(c.auto_conectar);
    case Clave::ModoRelay: return l.mirar() == json::Clase::Booleano && l.leer_booleano(c.modo_relay);
    case Clave::AvisosEscritorio: return l.mirar() == json::Clase::Booleano && l.leer_booleano(c.avisos_escritorio);
    case Clave::AtajosBotonera: return l.mirar() == json::Clase::Booleano && l.leer_booleano(c.atajos_botonera);
    case Clave::AvisoFin: return entero_hasta(l, 600, c.aviso_fin_segundos);
    case Clave::Puerto: return entero_hasta(l, 65535, c.puerto);
    case Clave::StreamUrl: return l.mirar() == json::Clase::Cadena && l.leer_cadena(c.stream_url);
    case Clave::SilencioDb: return entero_entre(l, -90, -10, c.silencio_db);
    case Clave::SilencioSegundos: return entero_entre(l, 2u, 600u, c.silencio_segundos);
    case Clave::EscuchaVolumen: return entero_hasta(l, 100, c.escucha_volumen);
    case Clave::ObjetivoLufs: return entero_entre(l, -40, 0, c.objetivo_lufs);
    case Clave::AireDias: return entero_entre(l, 1, 3650, c.aire_dias);
    case Clave::OscPuerto: return entero_hasta(l, 65535, c.osc_puerto);
    case Clave::OscDireccion:
      return l.mirar() == json::Clase::Cadena && l.leer_cadena(c.osc_direccion) && una_direccion(c.osc_direccion);
    case Clave::OscPermitidos:
      return leer_textos(l, c.osc_permitidos, [](const std::string& t) { return red::leer(t).has_value(); });
    case Clave::OscDestinos:
      return leer_textos(l, c.osc_destinos, [](const std::string& t) { return red::destino_valido(t); });
    case Clave::Locale:
      // A null locale clears it, and a_texto then leaves the key out; a string sets it.
      if (l.mirar() == json::Clase::Nulo) {
        c.locale.reset();
        return l.leer_nulo();
      }
      if (l.mirar() != json::Clase::Cadena) return false;
      c.locale.emplace();
      return l.leer_cadena(*c.locale);
    case Clave::Estacion:
      return l.mirar() == json::Clase::Cadena && l.leer_cadena(c.estacion) && Estacion::nombre_valido(c.estacion);
    case Clave::Estaciones: return leer_estaciones(l, c.estaciones);
    // Unknown keys are tolerated, but their value must still be well-formed JSON.
    case Clave::Otra: return l.saltar_valor();
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// The keys a station of the list may carry besides its name.
bool de_estacion(Clave k) {
  switch (k) {
    case Clave::Servidor:
    case Clave::Puerto:
    case Clave::Token:
    case Clave::AutoConectar:
    case Clave::ModoRelay:
    case Clave::RelayId:
    case Clave::AvisoFin:
    case Clave::StreamUrl:
    case Clave::SilencioDb:
    case Clave::SilencioSegundos: return true;
    default: return false;
  }
}

// Aggregate initialisation: the arguments must follow Estacion's field order.
Estacion estacion_de(std::string nombre, const ConfigCliente& c) {
  return Estacion{std::move(nombre), c.servidor,           c.puerto,     c.token,       c.auto_conectar,    c.modo_relay,
                  c.relay_id,        c.aviso_fin_segundos, c.stream_url, c.silencio_db, c.silencio_segundos};
}

// One station of the list: an object with its name and any station keys, typed as at the top
// level; other keys are passed over, as at the top level.
std::optional<Estacion> leer_estacion(json::Lector& l) {
  // Keys absent from a station keep ConfigCliente's defaults; known top-level keys that are not
  // station keys, such as locale, are skipped without any type check.
  if (l.mirar() != json::Clase::Objeto || !l.abrir_objeto()) return std::nullopt;
  ConfigCliente c;
  std::optional<std::string> nombre;
  std::vector<std::string> vistas;
  bool primero = true;
  std::string_view clave;
  std::string temporal;
  while (l.siguiente_clave(primero, clave, temporal)) {
    // A key repeated inside one station rejects it, and through leer_estaciones the whole file.
    for (const auto& v : vistas)
      if (v == clave) return std::nullopt;
    vistas.emplace_back(clave);
    if (clave == "nombre") {
      nombre.emplace();
      if (l.mirar() != json::Clase::Cadena || !l.leer_cadena(*nombre) || !Estacion::nombre_valido(*nombre))
        return std::nullopt;
      continue;
    }
    const Clave k = clave_de(clave);
    if (de_estacion(k) ? !leer_clave(l, k, c) : !l.saltar_valor()) return std::nullopt;
  }
  // A station without a name is rejected, even if all its other keys are valid.
  if (!l.ok() || !nombre) return std::nullopt;
  return estacion_de(std::move(*nombre), c);
}

// Two entries both named "A" make the whole list, and so the file, invalid.
bool leer_estaciones(json::Lector& l, std::vector<Estacion>& destino) {
  if (l.mirar() != json::Clase::Arreglo || !l.abrir_arreglo()) return false;
  destino.clear();
  bool primero = true;
  while (l.siguiente_elemento(primero)) {
    auto e = leer_estacion(l);
    if (!e) return false;
    for (const auto& otra : destino)
      if (otra.nombre == e->nombre) return false;  // names are unique
    destino.push_back(std::move(*e));
  }
  return l.ok();
}

// Keys may come in any order, and each may appear only once; all four required keys must be
// present.
std::optional<ConfigCliente> leer_objeto(json::Lector& l) {
  ConfigCliente c;
  std::vector<std::string> vistas;
  unsigned requeridas = 0;
  if (!l.abrir_objeto()) return std::nullopt;
  bool primero = true;
  std::string_view clave;
  std::string temporal;
  while (l.siguiente_clave(primero, clave, temporal)) {
    for (const auto& v : vistas)
      if (v == clave) return std::nullopt;  // a key given twice
    vistas.emplace_back(clave);
    const Clave k = clave_de(clave);
    if (!leer_clave(l, k, c)) return std::nullopt;
    // servidor sets bit 0, puerto bit 1, token bit 2 and auto_conectar bit 3, making 0xF; a file
    // without token ends at 0xB and is refused.
    if (k <= Clave::AutoConectar) requeridas |= 1u << static_cast<unsigned>(k);
  }
  if (!l.ok() || requeridas != 0xF) return std::nullopt;
  // A list without the shown station's name (a hand-made file): the keys above say which it is,
  // by where they lead; failing that, the first.
  if (!c.estaciones.empty() && std::find(vistas.begin(), vistas.end(), "estacion") == vistas.end()) {
    // In relay mode a station matches on relay_id alone; otherwise it matches on server and port,
    // so a station with the same server but another port does not match.
    const auto mismo_destino = [&](const Estacion& e) {
      if (e.modo_relay != c.modo_relay) return false;
      return c.modo_relay ? e.relay_id == c.relay_id : e.servidor == c.servidor && e.puerto == c.puerto;
    };
    const auto i = std::find_if(c.estaciones.begin(), c.estaciones.end(), mismo_destino);
    // When no station leads to the same place, the first one in the list is taken as the shown
    // station.
    c.estacion = (i != c.estaciones.end() ? *i : c.estaciones.front()).nombre;
  }
  // A list says which of its stations the keys above describe.
  if (!c.estaciones.empty() &&
      std::none_of(c.estaciones.begin(), c.estaciones.end(), [&](const Estacion& e) { return e.nombre == c.estacion; }))
    return std::nullopt;
  // The keys at the top win over the list's copy of the shown station: keep one truth.
  if (!c.estaciones.empty()) c.estaciones[c.indice_mostrada()] = c.mostrada();
  // Reaching here means the required keys were present and, if there is a list, it names the shown
  // station.
  return c;
}

// The array form: the seven values in table order, the last three optional.
std::optional<ConfigCliente> leer_arreglo(json::Lector& l) {
  // Positional: element n is read as orden[n], so an eighth element is refused, and fewer than
  // four leaves a required value unread; ["h", 9000, "t", true] loads, a three-element array does
  // not.
  static constexpr Clave orden[] = {Clave::Servidor,  Clave::Puerto,  Clave::Token, Clave::AutoConectar,
                                    Clave::ModoRelay, Clave::RelayId, Clave::Locale};
  ConfigCliente c;
  std::size_t n = 0;
  if (!l.abrir_arreglo()) return std::nullopt;
  bool primero = true;
  while (l.siguiente_elemento(primero)) {
    if (n == std::size(orden) || !leer_clave(l, orden[n], c)) return std::nullopt;
    ++n;
  }
  if (!l.ok() || n < 4) return std::nullopt;
  return c;
}

}  // namespace

namespace {

// An empty string counts as absent, the same as null.
std::optional<std::filesystem::path> home_de(const char* home_env, const char* home_pw) {
  if (home_env && *home_env) return home_env;
  if (home_pw && *home_pw) return home_pw;
  return std::nullopt;
}

}  // namespace

std::filesystem::path elegir_home(const char* home_env, const char* home_pw) {
  // Falls back to /tmp only when both sources are missing or empty.
  return home_de(home_env, home_pw).value_or("/tmp");
}

// Same lookup without the /tmp fallback, so a caller can tell that no home was found.
std::optional<std::filesystem::path> home_sin_respaldo() { return home_de(std::getenv("HOME"), home_passwd()); }

std::filesystem::path directorio_home() { return elegir_home(std::getenv("HOME"), home_passwd()); }

// A relative XDG_DATA_HOME is ignored, since only a value starting with '/' is used.
std::filesystem::path carpeta_datos() {
  // As the XDG base directories say: an absolute XDG_DATA_HOME, else ~/.local/share. Read at each
  // call, not once as GLib does.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return std::filesystem::path(x) / "vx-client";
  return directorio_home() / ".local" / "share" / "vx-client";
}

std::filesystem::path ConfigCliente::ruta_archivo() { return directorio_home() / ".vorlix" / "client_config.json"; }

// The top value must be an object or an array; the reader must also end without error and at the
// end of the text, so trailing content refuses an otherwise valid file.
std::optional<ConfigCliente> ConfigCliente::desde_texto(std::string_view texto, Rechazo* rechazo) {
  json::Lector l(texto);
  std::optional<ConfigCliente> c;
  switch (l.mirar()) {
    case json::Clase::Objeto: c = leer_objeto(l); break;
    case json::Clase::Arreglo: c = leer_arreglo(l); break;
    default: break;
  }
  if (c && l.ok() && l.al_final()) return c;
  if (rechazo) {
    // Where the reader stopped: the line an operator opens the file at.
    const std::size_t pos = std::min(l.posicion(), texto.size());
    rechazo->linea =
        1 + static_cast<std::size_t>(std::count(texto.begin(), texto.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    // A reader error gives its own message; a parsed value with text after it gives "texto tras el
    // final"; anything else is a refused key or value.
    rechazo->motivo = !l.ok() ? l.error() : c ? "texto tras el final" : "un valor o una clave que esta versión no acepta";
  }
  return std::nullopt;
}

// The required keys and relay_id are always written, in a fixed order, so the file also reads back
// through the object form.
std::string ConfigCliente::a_texto() const {
  std::string t = "{\n  \"servidor\": ";
  json::escribir_cadena(t, servidor);
  t += ",\n  \"puerto\": " + std::to_string(puerto);
  t += ",\n  \"token\": ";
  json::escribir_cadena(t, token);
  t += ",\n  \"auto_conectar\": ";
  t += auto_conectar ? "true" : "false";
  t += ",\n  \"modo_relay\": ";
  t += modo_relay ? "true" : "false";
  t += ",\n  \"relay_id\": ";
  json::escribir_cadena(t, relay_id);
  if (locale) {
    t += ",\n  \"locale\": ";
    json::escribir_cadena(t, *locale);
  }
  // The preferences only when changed, so the file of an operator who never opened them stays
  // exactly what it always was.
  const ConfigCliente def;
  // Each preference is compared with a default-constructed ConfigCliente and written only when it
  // differs.
  if (aviso_fin_segundos != def.aviso_fin_segundos)
    t += ",\n  \"aviso_fin_segundos\": " + std::to_string(aviso_fin_segundos);
  if (avisos_escritorio != def.avisos_escritorio) t += ",\n  \"avisos_escritorio\": false";
  if (atajos_botonera != def.atajos_botonera) t += ",\n  \"atajos_botonera\": false";
  if (stream_url != def.stream_url) {
    t += ",\n  \"stream_url\": ";
    json::escribir_cadena(t, stream_url);
  }
  if (silencio_db != def.silencio_db) t += ",\n  \"silencio_db\": " + std::to_string(silencio_db);
  if (silencio_segundos != def.silencio_segundos) t += ",\n  \"silencio_segundos\": " + std::to_string(silencio_segundos);
  if (escucha_volumen != def.escucha_volumen) t += ",\n  \"escucha_volumen\": " + std::to_string(escucha_volumen);
  if (objetivo_lufs != def.objetivo_lufs) t += ",\n  \"objetivo_lufs\": " + std::to_string(objetivo_lufs);
  if (aire_dias != def.aire_dias) t += ",\n  \"aire_dias\": " + std::to_string(aire_dias);
  if (osc_puerto != def.osc_puerto) t += ",\n  \"osc_puerto\": " + std::to_string(osc_puerto);
  if (osc_direccion != def.osc_direccion) {
    t += ",\n  \"osc_direccion\": ";
    json::escribir_cadena(t, osc_direccion);
  }
  // Writes a string array on a single line, after the comma that separates it from the previous
  // key.
  const auto lista = [&t](const char* clave, const std::vector<std::string>& v) {
    t += std::string(",\n  \"") + clave + "\": [";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) t += ", ";
      json::escribir_cadena(t, v[i]);
    }
    t += "]";
  };
  if (osc_permitidos != def.osc_permitidos) lista("osc_permitidos", osc_permitidos);
  if (osc_destinos != def.osc_destinos) lista("osc_destinos", osc_destinos);
  // The shown station's name is written only when one is set; leer_objeto can recover it from the
  // list when it is absent.
  if (!estacion.empty()) {
    t += ",\n  \"estacion\": ";
    json::escribir_cadena(t, estacion);
  }
  if (!estaciones.empty()) {
    // One line per station, the shown one as the keys above say.
    const Estacion ed;
    t += ",\n  \"estaciones\": [";
    bool primera = true;
    // lista_estaciones puts the top-level values into the shown station's slot, so the list agrees
    // with the keys above it.
    for (const Estacion& e : lista_estaciones()) {
      t += primera ? "\n    {\"nombre\": " : ",\n    {\"nombre\": ";
      primera = false;
      json::escribir_cadena(t, e.nombre);
      t += ", \"servidor\": ";
      json::escribir_cadena(t, e.servidor);
      t += ", \"puerto\": " + std::to_string(e.puerto) + ", \"token\": ";
      json::escribir_cadena(t, e.token);
      t += std::string(", \"auto_conectar\": ") + (e.auto_conectar ? "true" : "false");
      t += std::string(", \"modo_relay\": ") + (e.modo_relay ? "true" : "false") + ", \"relay_id\": ";
      json::escribir_cadena(t, e.relay_id);
      if (e.aviso_fin_segundos != ed.aviso_fin_segundos)
        t += ", \"aviso_fin_segundos\": " + std::to_string(e.aviso_fin_segundos);
      if (e.stream_url != ed.stream_url) {
        t += ", \"stream_url\": ";
        json::escribir_cadena(t, e.stream_url);
      }
      if (e.silencio_db != ed.silencio_db) t += ", \"silencio_db\": " + std::to_string(e.silencio_db);
      if (e.silencio_segundos != ed.silencio_segundos)
        t += ", \"silencio_segundos\": " + std::to_string(e.silencio_segundos);
      t += "}";
    }
    t += "\n  ]";
  }
  t += "\n}";
  return t;
}

// Counts characters by counting bytes that are not UTF-8 continuation bytes (10xxxxxx): "Año" is
// four bytes and three characters.
bool Estacion::nombre_valido(std::string_view nombre) {
  if (nombre.empty() || !json::utf8_valido(nombre)) return false;
  std::size_t caracteres = 0;
  for (unsigned char b : nombre) caracteres += (b & 0xC0) != 0x80;
  return caracteres <= kMaxNombre;
}

// When no station name is set, the server name stands in as the name.
Estacion ConfigCliente::mostrada() const { return estacion_de(estacion.empty() ? servidor : estacion, *this); }

// With no list, a one-element list of the shown station; otherwise a copy with the shown slot
// rebuilt from the top-level keys.
std::vector<Estacion> ConfigCliente::lista_estaciones() const {
  if (estaciones.empty()) return {mostrada()};
  std::vector<Estacion> v = estaciones;
  v[indice_mostrada()] = mostrada();
  return v;
}

// Returns 0 when no name matches, which is the first entry; callers index the list only after
// checking that it is not empty.
std::size_t ConfigCliente::indice_mostrada() const {
  for (std::size_t i = 0; i < estaciones.size(); ++i)
    if (estaciones[i].nombre == estacion) return i;
  return 0;
}

// The current top-level values are saved into the list before `estacion` changes, because
// indice_mostrada finds the slot by the old name; e is added only if no station has its name; with
// no list, only the top-level keys change.
void ConfigCliente::mostrar(const Estacion& e) {
  if (!estaciones.empty()) {
    estaciones[indice_mostrada()] = mostrada();
    if (std::none_of(estaciones.begin(), estaciones.end(), [&](const Estacion& x) { return x.nombre == e.nombre; }))
      estaciones.push_back(e);
  }
  estacion = e.nombre;
  poner_claves(e);
}

// Copies back the same ten fields that estacion_de takes, making e's values the top-level ones.
void ConfigCliente::poner_claves(const Estacion& e) {
  servidor = e.servidor;
  puerto = e.puerto;
  token = e.token;
  auto_conectar = e.auto_conectar;
  modo_relay = e.modo_relay;
  relay_id = e.relay_id;
  aviso_fin_segundos = e.aviso_fin_segundos;
  stream_url = e.stream_url;
  silencio_db = e.silencio_db;
  silencio_segundos = e.silencio_segundos;
}

// A file that cannot be opened or read returns an empty Lectura without a rechazo, unlike a file
// that was read and refused.
ConfigCliente::Lectura ConfigCliente::leer_de(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return {};
  std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return {};
  Lectura r;
  Rechazo rechazo;
  if (auto c = desde_texto(texto, &rechazo)) r.config = std::move(*c);
  else r.rechazo = std::move(rechazo);
  return r;
}

// Keeps only the config part of the Lectura; any refusal details are dropped.
ConfigCliente ConfigCliente::cargar_de(const std::filesystem::path& ruta) { return leer_de(ruta).config; }

ConfigCliente ConfigCliente::cargar() { return cargar_de(ruta_archivo()); }

// escribir_en returns error text on failure, so an empty result means the file was written.
bool ConfigCliente::guardar_en(const std::filesystem::path& ruta) const { return !escribir_en(ruta); }

std::optional<std::string> ConfigCliente::escribir_en(const std::filesystem::path& ruta) const {
  // Create what is missing of the directory as private to the user.
  const std::filesystem::path dir = ruta.parent_path();
  std::error_code ec;
  // Missing parent directories are collected by walking upward until one exists or the root is
  // reached, where d equals its own parent.
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::vector<std::filesystem::path> faltan;
    for (auto d = dir; !d.empty() && !std::filesystem::exists(d, ec); d = d.parent_path()) {
      faltan.push_back(d);
      if (d == d.parent_path()) break;
    }
    // Explicit chmod: the umask must neither widen nor narrow it.
    for (auto it = faltan.rbegin(); it != faltan.rend(); ++it)
      if (::mkdir(it->c_str(), 0700) == 0) ::chmod(it->c_str(), 0700);
  }

  // The file is written atomically with mode 0600.
  return archivo::escribir_atomico(ruta, a_texto(), 0600);
}

std::optional<std::string> ConfigCliente::guardar() const { return escribir_en(ruta_archivo()); }

// Renames the refused file aside with a local-time suffix, so it is kept and a new file can be
// written in its place.
std::optional<std::string> apartar_rechazado(const std::filesystem::path& ruta, std::time_t ahora,
                                             std::filesystem::path* destino) {
  std::tm t{};
  ::localtime_r(&ahora, &t);
  char sello[32];
  // The suffix is the year, month, day, hour, minute and second as digits, which sorts in time
  // order.
  std::strftime(sello, sizeof sello, "%Y%m%d-%H%M%S", &t);
  std::filesystem::path nuevo = ruta;
  nuevo += std::string(".rechazado-") + sello;
  // Never over an earlier copy: a second refusal in the same second gets a number.
  for (int n = 2; std::filesystem::exists(nuevo); ++n) {
    nuevo = ruta;
    nuevo += std::string(".rechazado-") + sello + "-" + std::to_string(n);
  }
  // Returns the system's text for the rename error; on failure the file stays where it was.
  if (::rename(ruta.c_str(), nuevo.c_str()) != 0) return std::strerror(errno);
  ::chmod(nuevo.c_str(), 0600);
  if (destino) *destino = nuevo;
  return std::nullopt;
}

}  // namespace vx::estado
