// The air's history: one CSV file per station and day, a line per minute (loudness, true peak,
// correlation, seconds of silence and of stream down, the alarms that began or ended). Lines are
// appended whole, so a crash loses at most the minute under way; a half line is skipped on reading.
#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::historial {

inline constexpr double kNada = std::numeric_limits<double>::quiet_NaN();

struct Minuto {
  int hora = 0, minuto = 0;                                          // local time the minute began
  double corto_media = kNada, corto_min = kNada, corto_max = kNada;  // short-term loudness, LUFS
  double momentanea_max = kNada;                                     // LUFS
  double pico_real_max = kNada;                                      // dBTP
  double correlacion_min = kNada;                                    // while there was sound
  double silencio_s = 0, caido_s = 0;
  // Alarms that began ("+silencio") or ended ("-silencio") in this minute: silencio, caido,
  // canal_izq, canal_der, fase.
  std::vector<std::string> alarmas;

  int del_dia() const { return hora * 60 + minuto; }
  bool operator==(const Minuto& o) const;
};

inline constexpr const char* kCabecera =
    "hora,corto_media,corto_min,corto_max,momentanea_max,pico_real_max,correlacion_min,silencio_s,caido_s,alarmas";

// The CSV line of a minute, without its newline; numbers with a point and one decimal (two for
// the correlation), an empty field for a figure there was none of.
std::string linea(const Minuto& m);
// A line read back; nothing for the header or a line that is not whole.
std::optional<Minuto> leer_linea(std::string_view l);

// A station's name as a folder name: letters and digits of ASCII, '-', '_' and any byte of a
// multibyte UTF-8 character stay; everything else is %XX, so no name can climb out of the folder
// or collide with another.
std::string nombre_seguro(std::string_view estacion);
// <datos>/aire/<station>
std::filesystem::path carpeta(const std::filesystem::path& datos, std::string_view estacion);
// <carpeta>/<YYYY-MM-DD>.csv
std::filesystem::path archivo_dia(const std::filesystem::path& carpeta, std::string_view fecha);
// Whether a text is a day as the files name them (YYYY-MM-DD).
bool es_fecha(std::string_view t);

// Appends the minute as one line (one write), creating the folders (0700) and the file (0600, with
// the header line); the system's reason on failure.
std::optional<std::string> anexar(const std::filesystem::path& archivo, const Minuto& m);

struct Dia {
  std::vector<Minuto> minutos;
  std::size_t descartadas = 0;  // lines that were not whole
};
Dia leer_dia(const std::filesystem::path& archivo);
// The file's text with only whole lines, for saving a copy.
std::string texto_dia(const std::filesystem::path& archivo);

// The days a folder holds, newest first.
std::vector<std::string> dias(const std::filesystem::path& carpeta);
// Removes the day files older than `dias` days before `hoy` (YYYY-MM-DD); other files stay.
std::vector<std::filesystem::path> podar(const std::filesystem::path& carpeta, std::string_view hoy, unsigned dias);

// A day's integrated loudness from its minutes' mean short-term figures: their power mean, gated
// as BS.1770 gates blocks (absolute -70 LUFS, then 10 LU under the first mean).
std::optional<double> integrada(const std::vector<Minuto>& minutos);

// An alarm's stretch in a day, replayed from the minutes' begin and end marks: [desde, hasta) in
// minutes of the day; one still up at the day's last minute ends after it.
struct Tramo {
  std::string tipo;
  int desde = 0, hasta = 0;
  bool operator==(const Tramo&) const = default;
};
std::vector<Tramo> tramos(const std::vector<Minuto>& minutos);

// Gathers one minute from the monitor's figures (ten a second) and its states.
class Acumulador {
 public:
  void figura(double corto, double momentanea, double pico_real, std::optional<double> correlacion);
  // `segundos` passed with the air silent, the stream down.
  void tiempo(double segundos, bool silencio, bool caido);
  void alarma(std::string evento);
  bool vacio() const { return !hay_; }
  // The minute gathered so far, stamped `hora:minuto`; the next one starts empty.
  Minuto cerrar(int hora, int minuto);

 private:
  Minuto m_;
  double suma_ = 0;
  std::size_t n_ = 0;
  bool hay_ = false;
};

}  // namespace vx::historial
