// The persisted client settings and the GUI-side client state.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.hpp"

namespace vx::estado {

// One station: a name, and what the connection bar and the preferences hold for its player.
struct Estacion {
  static constexpr std::size_t kMaxNombre = 40;  // characters
  std::string nombre;
  std::string servidor = "localhost";
  std::uint16_t puerto = 7777;
  std::string token;
  bool auto_conectar = false;
  bool modo_relay = false;
  std::string relay_id;
  std::uint16_t aviso_fin_segundos = 10;
  std::string stream_url{};
  std::int16_t silencio_db = -40;
  std::uint16_t silencio_segundos = 10;

  bool operator==(const Estacion&) const = default;
  // 1 to kMaxNombre characters of valid UTF-8.
  static bool nombre_valido(std::string_view nombre);
};

struct ConfigCliente {
  std::string servidor = "localhost";
  std::uint16_t puerto = 7777;
  std::string token;
  bool auto_conectar = false;
  bool modo_relay = false;
  std::string relay_id;
  std::optional<std::string> locale;
  // Preferences beyond the connection; optional in the file, object form only.
  std::uint16_t aviso_fin_segundos = 10;  // 0..600; 0 turns the end-of-track warning off
  bool avisos_escritorio = true;          // a desktop notification when the link is lost
  bool atajos_botonera = true;            // F1..F12 fire the first twelve board buttons
  // The stream monitor: the station's public stream (empty: no monitor), the dead-air threshold
  // (dBFS, -90..-10) and how long before an alarm (2..600 s), and this desk's listening volume
  // (0..100, the mixers' cubic scale).
  std::string stream_url{};
  std::int16_t silencio_db = -40;
  std::uint16_t silencio_segundos = 10;
  std::uint16_t escucha_volumen = 80;
  // The loudness the stream aims at (LUFS, -40..0), marked on the loudness bar; and how many days
  // of the air's history are kept (1..3650).
  std::int16_t objetivo_lufs = -16;
  std::uint16_t aire_dias = 90;
  // OSC for control surfaces: the UDP port (0: off), the address it listens on, who may send
  // commands (addresses and networks), and where feedback goes (`host:port`).
  std::uint16_t osc_puerto = 0;
  std::string osc_direccion = "127.0.0.1";
  std::vector<std::string> osc_permitidos{"127.0.0.1", "::1"};
  std::vector<std::string> osc_destinos{};

  // The stations: the list in the operator's order (empty for an operator of one station) and the
  // name of the one shown (empty: named after its server). The keys above always describe the
  // shown station, so a reader that knows nothing of stations finds it.
  std::vector<Estacion> estaciones{};
  std::string estacion{};

  bool operator==(const ConfigCliente&) const = default;

  // The shown station, from the keys above.
  Estacion mostrada() const;
  // Every station in order, the shown one as the keys above say; one station without a list.
  std::vector<Estacion> lista_estaciones() const;
  // Where the shown station is in `lista_estaciones()`.
  std::size_t indice_mostrada() const;
  // Makes `e` the shown station: its settings go to the keys above, and the list (when there is
  // one) keeps the shown station's current settings in its place; a name new to the list is added
  // at its end.
  void mostrar(const Estacion& e);
  // The keys above take `e`'s settings; the name and the list stay.
  void poner_claves(const Estacion& e);

  // Why a settings text was refused, and the line where reading stopped.
  struct Rechazo {
    std::string motivo;
    std::size_t linea = 1;
  };
  // What reading the file gave: the settings (the defaults when refused) and the refusal.
  struct Lectura;

  // <home>/.vorlix/client_config.json
  static std::filesystem::path ruta_archivo();
  // Never fails: whatever cannot be used gives the defaults.
  static ConfigCliente cargar();
  static ConfigCliente cargar_de(const std::filesystem::path& ruta);
  // A missing or unreadable file is no refusal: only a text the reader turns down is.
  static Lectura leer_de(const std::filesystem::path& ruta);
  // The file is private (0600, directory 0700 when created) and replaced atomically, so a crash
  // mid-write never leaves a truncated file. The system's reason when it could not be written.
  [[nodiscard]] std::optional<std::string> guardar() const;
  [[nodiscard]] std::optional<std::string> escribir_en(const std::filesystem::path& ruta) const;
  bool guardar_en(const std::filesystem::path& ruta) const;

  // The file's text form; `rechazo`, when given, says why a text is refused.
  static std::optional<ConfigCliente> desde_texto(std::string_view texto, Rechazo* rechazo = nullptr);
  std::string a_texto() const;
};

struct ConfigCliente::Lectura {
  ConfigCliente config;
  std::optional<Rechazo> rechazo;
};

// Moves a refused settings file aside, to `<ruta>.rechazado-<YYYYMMDD-HHMMSS>` (0600), so the next
// save cannot destroy what the operator wrote; the system's reason when it cannot be moved.
std::optional<std::string> apartar_rechazado(const std::filesystem::path& ruta, std::time_t ahora,
                                             std::filesystem::path* destino = nullptr);

// The home directory: HOME when set and not empty, else the password database, else "/tmp".
std::filesystem::path directorio_home();
// The same decision on given inputs (null means unset / no entry).
std::filesystem::path elegir_home(const char* home_env, const char* home_passwd);
// HOME when set and not empty, else the password database; empty when neither gives one.
std::optional<std::filesystem::path> home_sin_respaldo();
// This program's folder under the user's data folder ($XDG_DATA_HOME/vx-client).
std::filesystem::path carpeta_datos();

struct EstadoCliente {
  ConfigCliente config;
  std::vector<protocol::TrackRemoto> playlist;
  protocol::EstadoRemoto estado_remoto;
  bool conectado = false;
};

}  // namespace vx::estado
