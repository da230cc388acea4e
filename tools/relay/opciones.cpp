// Reading the command line and the settings file.
#include "opciones.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vx::relay {
namespace {

// Prints the usage and the protocol summary to stdout; leer_opciones returns 0 right after it, so
// --help ends the program with success.
void ayuda() {
  std::puts(
      "Uso: vx-relay [--config ARCHIVO] [--cert ARCHIVO] [--clave ARCHIVO] [--players ARCHIVO]\n"
      "              [--direccion DIR] [--puerto N]\n"
      "     vx-relay --nuevo-player [--config ARCHIVO | --players ARCHIVO]\n"
      "\n"
      "Relay de vx-client: WebSocket seguro en /ws que enlaza cada cliente con el player que pide.\n"
      "  --config ARCHIVO  configuración «nombre = valor» (por defecto /etc/vx-relay/vx-relay.conf si existe)\n"
      "  --cert ARCHIVO    certificado del servidor (PEM, con la cadena); sustituye a «certificado»\n"
      "  --clave ARCHIVO   su clave privada (PEM); sustituye a «clave_privada»\n"
      "  --players ARCHIVO archivo de claves de los players; sustituye a «players»\n"
      "  --direccion DIR   dirección de escucha; sustituye a «escuchar»\n"
      "  --puerto N        puerto (0 elige uno libre y lo anuncia); sustituye a «puerto»\n"
      "  --nuevo-player    da de alta un player: elige un ID libre de 8 dígitos, guarda el verificador\n"
      "                    de una clave nueva en el archivo de players e imprime «ID CLAVE» una sola vez\n"
      "\n"
      "Un player se registra con {\"tipo\":\"registrar\",\"id\":\"…\",\"clave\":\"…\"} y recibe {\"tipo\":\"registrado\"};\n"
      "un cliente pide {\"tipo\":\"connect\",\"id\":\"…\"} y recibe {\"tipo\":\"connected\"} o "
      "{\"tipo\":\"error\",\"msg\":\"…\"}.\n"
      "SIGHUP vuelve a leer el certificado, la clave y los players sin cortar conexiones; SIGTERM cierra\n"
      "todas con un cierre normal y termina; SIGUSR1 escribe una línea con lo que tiene abierto.\n"
      "tools/relay/crear_certificados.sh hace una CA local y un certificado para localhost.");
}

// Reads the whole file in binary mode. Returns nullopt only when the file cannot be opened, and
// leer_opciones treats that differently for the default path and for an explicit --config.
std::optional<std::string> leer_archivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

rlim_t subir_limite_descriptores() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  // Only a soft limit below the hard one is raised. When setrlimit fails, the old limit stays in r
  // and is the one returned.
  if (r.rlim_cur < r.rlim_max) {
    rlimit nuevo = r;
    // An infinite hard limit gets a finite soft one of 1u << 20, that is 1048576.
    nuevo.rlim_cur = r.rlim_max == RLIM_INFINITY ? 1u << 20 : r.rlim_max;  // no descriptor limit is infinite
    if (::setrlimit(RLIMIT_NOFILE, &nuevo) == 0) r = nuevo;
  }
  // An infinite soft limit comes back as 0, which main reads as unknown, so it skips its check
  // against max_conexiones.
  return r.rlim_cur == RLIM_INFINITY ? 0 : r.rlim_cur;
}

std::variant<Opciones, int> leer_opciones(int argc, char** argv) {
  std::optional<std::string> config, cert, clave, players, direccion;
  std::optional<long> puerto;
  bool nuevo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like: in "--cert --puerto" the path becomes
    // "--puerto". An option left without a value at the end exits with status 2 straight away.
    const auto valor = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vx-relay: falta el valor de %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--config") config = valor();
    else if (a == "--cert") cert = valor();
    else if (a == "--clave") clave = valor();
    else if (a == "--players") players = valor();
    else if (a == "--direccion") direccion = valor();
    else if (a == "--nuevo-player") nuevo = true;
    else if (a == "--puerto") {
      const std::string v = valor();
      char* fin = nullptr;
      puerto = std::strtol(v.c_str(), &fin, 10);
      // strtol stops at the first non-digit, so "80x" leaves fin on 'x' and is refused. "-1",
      // "70000" and an overflowing value, clamped to LONG_MAX, fall outside 0..65535.
      if (v.empty() || *fin || *puerto < 0 || *puerto > 65535) {
        std::fprintf(stderr, "vx-relay: puerto no válido: %s\n", v.c_str());
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      ayuda();
      return 0;
    } else {
      std::fprintf(stderr, "vx-relay: opción desconocida: %s (prueba --help)\n", a.c_str());
      return 2;
    }
  }

  // The settings file, when there is one; the options override it.
  ConfigRelay cfg;
  const std::string ruta_config = config.value_or(kConfigPorDefecto);
  // A missing default file is not an error and leaves the built-in settings; only a file named
  // with --config must exist.
  if (const auto texto = leer_archivo(ruta_config)) {
    auto r = leer_config(*texto);
    if (auto* e = std::get_if<std::string>(&r)) {
      std::fprintf(stderr, "vx-relay: %s: %s\n", ruta_config.c_str(), e->c_str());
      return 2;
    }
    cfg = std::get<ConfigRelay>(r);
  } else if (config) {
    std::fprintf(stderr, "vx-relay: no se puede leer %s\n", config->c_str());
    return 2;
  }
  // These are applied after the file, so an option wins wherever it appeared on the command line.
  if (cert) cfg.certificado = *cert;
  if (clave) cfg.clave_privada = *clave;
  if (players) cfg.players = *players;
  if (direccion) cfg.escuchar = *direccion;
  // The cast keeps the value: the check when it was read kept it within 0..65535.
  if (puerto) cfg.puerto = static_cast<std::uint16_t>(*puerto);

  return Opciones{cfg, nuevo};
}

}  // namespace vx::relay
