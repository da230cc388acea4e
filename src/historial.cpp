// The air's history files.
#include "historial.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vx::historial {
namespace {

// NaN marks a figure that was not measured, so two absent figures must compare equal, which plain
// `==` never gives for NaN.
bool igual(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A non-finite value becomes an empty field, and `leer_numero` reads an empty field back as
// `kNada`.
std::string numero(double v, int decimales) {
  if (!std::isfinite(v)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimales, v);
  return buf;
}

// Always yields at least one field: "" gives one empty field, and "a,,b" gives three.
std::vector<std::string_view> campos(std::string_view l) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (true) {
    const auto f = l.find(',', i);
    r.push_back(l.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i));
    if (f == std::string_view::npos) break;
    i = f + 1;
  }
  return r;
}

// An empty field is a valid "no figure"; text with trailing characters, or one that parses to inf
// or nan, is refused.
bool leer_numero(std::string_view t, double& v) {
  if (t.empty()) {
    v = kNada;
    return true;
  }
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size() && std::isfinite(v);
}

// `from_chars` accepts a leading '-' but no '+' or spaces, so "-1" parses here and the caller's
// range check then refuses it.
bool leer_entero(std::string_view t, int& v) {
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size() && !t.empty();
}

std::string del_sistema(int e) { return std::strerror(e); }

// Creates each missing folder of `p` private to the user.
std::optional<std::string> crear_carpetas(const std::filesystem::path& p) {
  // Creates the path one prefix at a time; an existing folder (EEXIST) is passed over and keeps
  // whatever mode it already had.
  std::filesystem::path hecho;
  for (const auto& parte : p) {
    hecho /= parte;
    if (::mkdir(hecho.c_str(), 0700) != 0 && errno != EEXIST) return del_sistema(errno) + ": " + hecho.string();
  }
  return std::nullopt;
}

}  // namespace

bool Minuto::operator==(const Minuto& o) const {
  return hora == o.hora && minuto == o.minuto && igual(corto_media, o.corto_media) && igual(corto_min, o.corto_min) &&
         igual(corto_max, o.corto_max) && igual(momentanea_max, o.momentanea_max) && igual(pico_real_max, o.pico_real_max) &&
         igual(correlacion_min, o.correlacion_min) && silencio_s == o.silencio_s && caido_s == o.caido_s &&
         alarmas == o.alarmas;
}

std::string linea(const Minuto& m) {
  char hora[8];
  // Clamping keeps the time exactly five characters "hh:mm", the shape `leer_linea` demands, and
  // it fits the 8-byte buffer.
  std::snprintf(hora, sizeof hora, "%02d:%02d", std::clamp(m.hora, 0, 23), std::clamp(m.minuto, 0, 59));
  std::string r = hora;
  // The eight numbers go out in header order; only the correlation gets two decimals.
  for (const auto& [v, d] :
       {std::pair{m.corto_media, 1}, std::pair{m.corto_min, 1}, std::pair{m.corto_max, 1}, std::pair{m.momentanea_max, 1},
        std::pair{m.pico_real_max, 1}, std::pair{m.correlacion_min, 2}, std::pair{m.silencio_s, 1}, std::pair{m.caido_s, 1}})
    r += "," + numero(v, d);
  // The alarm field is always present, even when empty, so every line has the ten fields the
  // reader counts.
  r += ",";
  for (std::size_t i = 0; i < m.alarmas.size(); ++i) r += (i ? ";" : "") + m.alarmas[i];
  return r;
}

std::optional<Minuto> leer_linea(std::string_view l) {
  // Lines saved with CRLF endings are still accepted.
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  const auto c = campos(l);
  // Exactly ten fields are required, so an alarm text that contains a comma would make its line
  // unreadable.
  if (c.size() != 10 || c[0].size() != 5 || c[0][2] != ':') return std::nullopt;
  Minuto m;
  if (!leer_entero(c[0].substr(0, 2), m.hora) || !leer_entero(c[0].substr(3), m.minuto) || m.hora < 0 || m.hora > 23 ||
      m.minuto < 0 || m.minuto > 59)
    return std::nullopt;
  double* destinos[] = {&m.corto_media,   &m.corto_min,       &m.corto_max,  &m.momentanea_max,
                        &m.pico_real_max, &m.correlacion_min, &m.silencio_s, &m.caido_s};
  for (std::size_t i = 0; i < 8; ++i)
    if (!leer_numero(c[i + 1], *destinos[i])) return std::nullopt;
  // The two time fields must hold numbers; an empty one reads as NaN and refuses the line.
  if (std::isnan(m.silencio_s) || std::isnan(m.caido_s)) return std::nullopt;
  std::string_view a = c[9];
  while (!a.empty()) {
    const auto f = a.find(';');
    const auto evento = a.substr(0, f);
    // Each event needs a sign and at least one more character, so an empty piece at the start or
    // between two ';' refuses the line; a single trailing ';' just ends the loop.
    if (evento.size() < 2 || (evento[0] != '+' && evento[0] != '-')) return std::nullopt;
    m.alarmas.emplace_back(evento);
    if (f == std::string_view::npos) break;
    a.remove_prefix(f + 1);
  }
  return m;
}

std::string nombre_seguro(std::string_view estacion) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (const unsigned char c : estacion) {
    // '%' is itself escaped (as %25), so only escapes contain '%' and two different names can
    // never map to the same folder; "Radio 1" becomes "Radio%201" and "." becomes "%2E".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      // The high nibble is written first, then the low one.
      r += kHex[c >> 4];
      r += kHex[c & 15];
    }
  }
  // An empty name becomes "%", which no escaped name can equal because every escape has two hex
  // digits after the '%'.
  return r.empty() ? "%" : r;
}

std::filesystem::path carpeta(const std::filesystem::path& datos, std::string_view estacion) {
  return datos / "aire" / nombre_seguro(estacion);
}

std::filesystem::path archivo_dia(const std::filesystem::path& c, std::string_view fecha) {
  return c / (std::string(fecha) + ".csv");
}

bool es_fecha(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

std::optional<std::string> anexar(const std::filesystem::path& archivo, const Minuto& m) {
  // The folders must exist before `open` with O_CREAT can create the file.
  if (auto e = crear_carpetas(archivo.parent_path())) return e;
  // O_APPEND puts every write at the current end, and O_RDWR is needed for the `pread` of the last
  // byte below.
  const int fd = ::open(archivo.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return del_sistema(errno) + ": " + archivo.string();
  struct stat st {};
  std::string texto;
  // A new, empty file gets the header first; if `fstat` fails, `st` stays zeroed and no prefix is
  // written.
  if (::fstat(fd, &st) == 0 && st.st_size == 0) {
    texto = std::string(kCabecera) + "\n";
  } else if (char ultimo = '\n'; st.st_size > 0 && ::pread(fd, &ultimo, 1, st.st_size - 1) == 1 && ultimo != '\n') {
    texto = "\n";  // a half line from a crash stays alone, and is skipped on reading
  }
  texto += linea(m) + "\n";
  // One write: a reader, or a crash, sees the whole line or none of it.
  const ssize_t n = ::write(fd, texto.data(), texto.size());
  // errno is saved before `close`, which could overwrite it.
  const int error = n < 0 ? errno : 0;
  ::close(fd);
  if (n < 0) return del_sistema(error) + ": " + archivo.string();
  // A short write is reported on its own, with no system reason to give.
  if (static_cast<std::size_t>(n) != texto.size()) return "escritura incompleta: " + archivo.string();
  return std::nullopt;
}

Dia leer_dia(const std::filesystem::path& archivo) {
  Dia d;
  std::ifstream f(archivo, std::ios::binary);
  // A missing or unreadable file gives an empty day with no lines discarded.
  if (!f) return d;
  std::string todo((std::istreambuf_iterator<char>(f)), {});
  std::size_t i = 0;
  while (i < todo.size()) {
    const auto fin = todo.find('\n', i);
    // Text after the last newline is counted once as discarded, and reading stops there.
    if (fin == std::string::npos) {
      ++d.descartadas;  // the half line a crash left
      break;
    }
    const std::string_view l(todo.data() + i, fin - i);
    // The header is skipped wherever it appears, but only as an exact match; a header ending in
    // "\r" fails `leer_linea` and is counted as discarded.
    if (l != kCabecera) {
      if (auto m = leer_linea(l)) d.minutos.push_back(std::move(*m));
      else ++d.descartadas;
    }
    i = fin + 1;
  }
  return d;
}

std::string texto_dia(const std::filesystem::path& archivo) {
  std::ifstream f(archivo, std::ios::binary);
  std::string todo((std::istreambuf_iterator<char>(f)), {});
  // Cuts just after the last newline; a file with no newline, or one that could not be opened,
  // gives an empty text.
  if (const auto fin = todo.rfind('\n'); fin != std::string::npos) todo.resize(fin + 1);
  else todo.clear();
  return todo;
}

std::vector<std::string> dias(const std::filesystem::path& c) {
  std::vector<std::string> r;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder give an empty list instead of
  // throwing.
  for (const auto& e : std::filesystem::directory_iterator(c, ec)) {
    const std::string nombre = e.path().filename().string();
    // Only names of the form "YYYY-MM-DD.csv" (14 characters) count; other files in the folder are
    // ignored.
    if (nombre.size() == 14 && nombre.ends_with(".csv") && es_fecha(nombre.substr(0, 10))) r.push_back(nombre.substr(0, 10));
  }
  // Sorting in reverse gives newest first, because these fixed-width dates sort as text in
  // calendar order.
  std::sort(r.rbegin(), r.rend());
  return r;
}

namespace {

// Days since 1970-01-01 of a YYYY-MM-DD (proleptic Gregorian).
long dia_civil(std::string_view t) {
  // The year is shifted so it starts in March and the leap day falls at its end; tracing
  // 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097 + 135080 - 719468 =
  // 0.
  const int y0 = std::stoi(std::string(t.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(t.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(t.substr(8, 2))));
  const int y = y0 - (m <= 2);
  // Subtracting 399 before dividing rounds down for negative years, so every era starts on a
  // multiple of 400.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March: March is 0 and February is 11; the fraction 153/5 spreads the 30- and
  // 31-day months.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

std::vector<std::filesystem::path> podar(const std::filesystem::path& c, std::string_view hoy, unsigned n) {
  std::vector<std::filesystem::path> quitados;
  // A `hoy` that is not YYYY-MM-DD removes nothing.
  if (!es_fecha(hoy)) return quitados;
  // A file is removed when its day is before today minus `n`: with n = 1, yesterday's file stays
  // and the day before it goes; with n = 0, only days before today go, and any day named in the
  // future stays.
  const long limite = dia_civil(hoy) - static_cast<long>(n);
  for (const std::string& d : dias(c)) {
    if (dia_civil(d) >= limite) continue;
    std::error_code ec;
    const auto ruta = archivo_dia(c, d);
    // A file that cannot be removed is silently kept; the result lists only the files actually
    // removed.
    if (std::filesystem::remove(ruta, ec)) quitados.push_back(ruta);
  }
  return quitados;
}

std::optional<double> integrada(const std::vector<Minuto>& minutos) {
  const auto media = [&](double umbral) -> std::optional<double> {
    double suma = 0;
    std::size_t n = 0;
    for (const Minuto& m : minutos)
      if (std::isfinite(m.corto_media) && m.corto_media > umbral) {
        suma += std::pow(10.0, m.corto_media / 10);
        ++n;
      }
    if (n == 0) return std::nullopt;
    return 10 * std::log10(suma / static_cast<double>(n));
  };
  const auto primera = media(-70);
  // When no minute passes the absolute gate, the day has no integrated figure.
  if (!primera) return std::nullopt;
  return media(*primera - 10);
}

// Example: "+silencio" at 10:00 (minute 600) and "-silencio" at 10:05 (minute 605) give the
// stretch {silencio, 600, 606}, since `hasta` is exclusive.
std::vector<Tramo> tramos(const std::vector<Minuto>& minutos) {
  std::vector<Tramo> r;
  std::vector<std::pair<std::string, int>> abiertos;
  int ultimo = 0;
  for (const Minuto& m : minutos) {
    // Tracks the latest minute seen, so alarms still open at the end close just after it.
    ultimo = std::max(ultimo, m.del_dia());
    for (const std::string& e : m.alarmas) {
      // The type is the event text without its sign character.
      const std::string tipo = e.substr(1);
      auto i = std::find_if(abiertos.begin(), abiertos.end(), [&](const auto& a) { return a.first == tipo; });
      if (e[0] == '+') {
        // A second '+' for a type already open is ignored, so the earlier start is kept.
        if (i == abiertos.end()) abiertos.emplace_back(tipo, m.del_dia());
      } else if (i != abiertos.end()) {
        r.push_back({tipo, i->second, m.del_dia() + 1});
        abiertos.erase(i);
      } else {
        // Ended in this file without a beginning: it was up since the day began.
        r.push_back({tipo, 0, m.del_dia() + 1});
      }
    }
  }
  // Alarms never ended in the file close one minute after the last minute recorded.
  for (const auto& [tipo, desde] : abiertos) r.push_back({tipo, desde, ultimo + 1});
  // `std::sort` is not stable, so stretches with the same start come out in no set order.
  std::sort(r.begin(), r.end(), [](const Tramo& a, const Tramo& b) { return a.desde < b.desde; });
  return r;
}

void Acumulador::figura(double corto, double momentanea, double pico_real, std::optional<double> correlacion) {
  // The minute counts as having data even when every figure is non-finite, so it still gets closed
  // and written.
  hay_ = true;
  // Starting from NaN, the first finite figure replaces it; after that, the ordinary minimum or
  // maximum applies.
  const auto menor = [](double a, double b) { return std::isnan(a) ? b : std::min(a, b); };
  const auto mayor = [](double a, double b) { return std::isnan(a) ? b : std::max(a, b); };
  if (std::isfinite(corto)) {
    // The short-term mean is a plain average of the LUFS values, not a power mean.
    suma_ += corto;
    ++n_;
    m_.corto_min = menor(m_.corto_min, corto);
    m_.corto_max = mayor(m_.corto_max, corto);
  }
  if (std::isfinite(momentanea)) m_.momentanea_max = mayor(m_.momentanea_max, momentanea);
  if (std::isfinite(pico_real)) m_.pico_real_max = mayor(m_.pico_real_max, pico_real);
  if (correlacion && std::isfinite(*correlacion)) m_.correlacion_min = menor(m_.correlacion_min, *correlacion);
}

void Acumulador::tiempo(double segundos, bool silencio, bool caido) {
  // Non-positive durations are ignored and do not mark the minute as having data.
  if (segundos <= 0) return;
  hay_ = true;
  if (silencio) m_.silencio_s += segundos;
  if (caido) m_.caido_s += segundos;
}

void Acumulador::alarma(std::string evento) {
  hay_ = true;
  m_.alarmas.push_back(std::move(evento));
}

Minuto Acumulador::cerrar(int hora, int minuto) {
  // Moving `m_` out keeps its alarms and extremes; the reset below then starts the next minute
  // empty.
  Minuto r = std::move(m_);
  r.hora = hora;
  r.minuto = minuto;
  // With no finite short-term figure, `corto_media` stays NaN and is written as an empty field.
  if (n_ > 0) r.corto_media = suma_ / static_cast<double>(n_);
  // Both times are capped at 60, the length of one minute.
  r.silencio_s = std::min(r.silencio_s, 60.0);
  r.caido_s = std::min(r.caido_s, 60.0);
  *this = Acumulador{};
  return r;
}

}  // namespace vx::historial
