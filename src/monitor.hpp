// The stream monitor's rules, without sound or windows: the stream's states and their causes, the
// delays between tries, the dead-air and stream-down alarms on an injected clock, and the stream
// URL's password kept apart from what is shown or logged.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "protocol.hpp"

namespace vx::monitor {

using Reloj = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The URL

// http:// or https:// (any case) followed by a host.
bool url_valida(std::string_view url);

// A URL split for the network: the URL without user information, and that user and password as
// they are (percent-decoded). Without user information both are empty.
struct PartesUrl {
  std::string sin_credenciales;
  std::string usuario, clave;
};
PartesUrl partir(std::string_view url);

// For the preferences: the URL as typed but without its password (the user stays), and the
// password alone (decoded).
std::string sin_clave(std::string_view url);
std::string clave_de(std::string_view url);
// The inverse: `clave` (encoded) put back after the user of `url`; an empty `clave` gives `url`.
std::string con_clave(std::string_view url, std::string_view clave);
// What a screen or a log may show: the password as "***".
std::string para_mostrar(std::string_view url);

// ---------------------------------------------------------------------------------------------
// The stream

enum class Fase { apagado, conectando, arriba, caido };

// Why a stream is down, in the operator's words (see `texto_causa`).
enum class Causa {
  ninguna,
  url_no_valida,
  no_es_audio,          // the server answered with text (an HTML page)
  no_encontrado,        // 404
  acceso_denegado,      // 401 or 403
  falta_decodificador,  // detalle: the media type nobody decodes
  sin_datos,            // nothing for kSinDatos
  fin_del_stream,       // the server ended it (a stopped Icecast)
  otra,                 // detalle: the library's own text
};

inline constexpr std::chrono::seconds kSinDatos{15};

struct EstadoStream {
  Fase fase = Fase::apagado;
  std::string codec;  // while up, when known
  unsigned kbps = 0;  // while up, when known
  Causa causa = Causa::ninguna;
  std::string detalle;
  std::optional<Reloj::time_point> reintento;  // while down: when the next try starts
  std::string titulo;                          // what the stream says is on air, when it says
};

// The cause as a text of the shell (translated).
std::string texto_causa(Causa c, const std::string& detalle);

// Delays before each new try of a stream that failed: 1, 2, 4, 8, 16 s, then 30 s each time;
// from 1 s again after a success.
class Reintentos {
 public:
  std::chrono::seconds siguiente();
  void exito() { n_ = 0; }

 private:
  unsigned n_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The alarms

// What the player said it does in its last status while the link was up; `desconocido` without a
// link.
enum class Aire { desconocido, sonando, pausado, parado };
Aire aire_de(const protocol::EstadoRemoto& e);

struct Umbrales {
  double silencio_db = -40;           // under it the air counts as silent (RMS, dBFS)
  std::chrono::seconds silencio{10};  // how long before either alarm
  bool operator==(const Umbrales&) const = default;
};

// Every alarm of the air, since when each is up.
struct Vigentes {
  std::optional<Reloj::time_point> silencio, caido, canal_izq, canal_der, fase;
  bool alguna() const { return silencio || caido || canal_izq || canal_der || fase; }
  bool operator==(const Vigentes&) const = default;
};

// Dead air: the level has stayed under the threshold for the set time while the stream was up,
// unless the player says it is paused or stopped; it ends after kFinSilencio of level above the
// threshold, when the player stops or pauses, or when the stream-down alarm takes over.
// Stream down: the stream failed and stayed down for the set time, after it had been up since the
// URL was last set; it ends when the stream is up again.
// Both say since when: the start of the silence, the moment the stream went down.
// A dead channel: one channel of a stereo stream under the threshold for the set time while the
// other is above it (both silent is dead air); it ends after kFinSilencio of sound on it.
// Inverted phase: the correlation between the channels averaged under kFaseInvertida over the set
// time of sound; it ends after kFinSilencio above 0.
// Both follow the player as dead air does, and give way to dead air and to a stream that is down.
class Alarmas {
 public:
  static constexpr std::chrono::seconds kFinSilencio{2};
  static constexpr double kFaseInvertida = -0.5;

  explicit Alarmas(Umbrales u = {}) : u_(u) {}
  void ajustar(Umbrales u);
  // A new URL (or none): nothing seen before counts.
  void reiniciar();

  // The level of the loudest channel (RMS, dBFS) at `t`.
  void nivel(double db, Reloj::time_point t);
  // Each channel's level (RMS, dBFS) at `t`: one value for a mono stream.
  void canales(const std::vector<double>& db, Reloj::time_point t);
  // The correlation between the channels over the last 400 ms; none without sound or for mono.
  void correlacion(std::optional<double> c, Reloj::time_point t);
  void stream(Fase f, Reloj::time_point t);
  void player(Aire a, Reloj::time_point t);
  // Time passes without anything else happening.
  void tick(Reloj::time_point t);

  std::optional<Reloj::time_point> silencio() const { return silencio_; }
  std::optional<Reloj::time_point> caido() const { return caido_alarma_ ? caido_desde_ : std::nullopt; }
  // Channel `i` (0 left, 1 right) silent while the other plays, since when.
  std::optional<Reloj::time_point> canal_mudo(std::size_t i) const { return mudo_[i].alarma; }
  std::optional<Reloj::time_point> fase_invertida() const { return fase_alarma_; }
  Vigentes vigentes() const { return {silencio(), caido(), canal_mudo(0), canal_mudo(1), fase_invertida()}; }

 private:
  void evaluar(Reloj::time_point t);
  bool esperado() const { return aire_ == Aire::pausado || aire_ == Aire::parado; }

  Umbrales u_;
  Fase fase_ = Fase::apagado;
  Aire aire_ = Aire::desconocido;
  bool estuvo_arriba_ = false;
  std::optional<Reloj::time_point> bajo_desde_;    // the current silent stretch, while it counts
  std::optional<Reloj::time_point> encima_desde_;  // level above the threshold since, while the alarm is up
  std::optional<Reloj::time_point> silencio_;
  std::optional<Reloj::time_point> caido_desde_;
  bool caido_alarma_ = false;
  // The dead-channel and phase alarms can be up only while the stream plays and nothing graver is.
  bool puede_sonar() const { return fase_ == Fase::arriba && !esperado() && !silencio_ && !caido_alarma_; }
  struct Mudo {
    std::optional<Reloj::time_point> desde;  // silent while the other plays, since
    std::optional<Reloj::time_point> suena;  // with sound again since, while the alarm is up
    std::optional<Reloj::time_point> alarma;
  };
  std::array<Mudo, 2> mudo_{};
  struct Muestra {
    Reloj::time_point t;
    double c;
  };
  std::deque<Muestra> correlaciones_;  // of the current stretch with sound, the last set time of it
  std::optional<Reloj::time_point> sonido_desde_;
  std::optional<Reloj::time_point> positiva_desde_;  // above 0 since, while the alarm is up
  std::optional<Reloj::time_point> fase_alarma_;
};

}  // namespace vx::monitor
