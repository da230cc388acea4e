// The demo station: plausible data kept in memory and the answers to every request.
#include "emisora.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "formato.hpp"

namespace vx::demo {
namespace {

using protocol::MsgCliente;
using protocol::MsgServidor;

constexpr std::array kGeneros = {"rock", "pop", "jazz", "folk", "latino", "clasica", "electronica", "baladas"};
constexpr std::array kArtistas = {"Los Faros",  "Marea Alta",  "Trio Sur",    "Ana Lumen",   "Costa Azul",
                                  "Río Negro",  "La Brújula",  "Norte Claro", "Vientos",     "Eco Sereno",
                                  "Punto Cero", "Nube Roja",   "Sal y Mar",   "Luz de Luna", "Cumbre",
                                  "Arena Fina", "Los Cometas", "Bruma",       "Faro Viejo",  "Estación 9"};
constexpr std::array kPalabras = {"noche",  "camino",  "ciudad", "verano", "fuego",  "silencio", "horizonte", "viaje",
                                  "lluvia", "ventana", "río",    "sueño",  "tiempo", "canción",  "amanecer",  "puerto"};

std::string nombre_de(const std::string& ruta) {
  // Keeps only the part after the last '/', then drops the last extension unless the dot is the
  // first character; "/musica/rock/Trio Sur - Viaje 3.mp3" gives "Trio Sur - Viaje 3", and ".mp3"
  // stays ".mp3".
  const auto barra = ruta.find_last_of('/');
  std::string n = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  const auto punto = n.find_last_of('.');
  return punto == std::string::npos || punto == 0 ? n : n.substr(0, punto);
}

// Accepts exactly eight digits as YYYYMMDD; on success dia holds the date as normalised by mktime,
// including tm_wday, which reporte uses for the day of the week.
bool fecha_valida(const std::string& f, std::tm& dia) {
  if (f.size() != 8) return false;
  for (char c : f)
    if (c < '0' || c > '9') return false;
  dia = {};
  dia.tm_year = std::stoi(f.substr(0, 4)) - 1900;
  dia.tm_mon = std::stoi(f.substr(4, 2)) - 1;
  dia.tm_mday = std::stoi(f.substr(6, 2));
  // Noon keeps a daylight-saving adjustment by mktime from moving the date to another day.
  dia.tm_hour = 12;
  dia.tm_isdst = -1;
  std::tm copia = dia;
  // The check runs on a copy so the parsed day and month can be compared with the normalised ones;
  // month 13 or day 00 also roll over and are rejected.
  if (std::mktime(&copia) == -1) return false;
  // mktime normalises 20240231 to March: not a real day.
  if (copia.tm_mday != dia.tm_mday || copia.tm_mon != dia.tm_mon) return false;
  dia = copia;
  return true;
}

}  // namespace

// Lowercases ASCII bytes with tolower and the two-byte UTF-8 capitals that start with 0xC3, so
// "ÉPOCA" becomes "época"; every other byte passes through unchanged.
std::string minusculas(std::string s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // U+00C0..U+00DE (but U+00D7) are capitals whose small letters are 0x20 further.
    if (c == 0xC3 && i + 1 < s.size()) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      r.push_back(static_cast<char>(c));
      r.push_back(static_cast<char>(d));
      // Skips the second byte, which was already written.
      ++i;
      continue;
    }
    r.push_back(static_cast<char>(c < 0x80 ? std::tolower(c) : c));
  }
  return r;
}

// Formats seconds as minutes:seconds with the seconds padded to two digits and the minutes
// unpadded: 125 gives "2:05", 3725 gives "62:05", and negatives give "0:00".
std::string duracion_texto(int segundos) {
  const int s = std::max(0, segundos);
  std::string ss = std::to_string(s % 60);
  return std::to_string(s / 60) + ":" + (ss.size() < 2 ? "0" + ss : ss);
}

Emisora::Emisora(std::string version, std::size_t pistas, std::optional<int> segundos_musica, std::size_t primera)
    : version_(std::move(version)) {
  // A deterministic library of a few thousand files, so every run looks the same.
  std::uint32_t semilla = 12345;
  // Linear congruential generator on a fixed seed; the result is taken from the higher bits,
  // modulo n.
  const auto azar = [&semilla](std::uint32_t n) {
    semilla = semilla * 1103515245u + 12345u;
    return (semilla >> 8) % n;
  };
  // 8 genres × 20 artists × 20 tracks give 3200 music files at indices 0..3199, which is why the
  // playlist below wraps modulo 3200 and why the jingles start at 3200.
  for (const char* genero : kGeneros)
    for (const char* artista : kArtistas)
      for (int k = 0; k < 20; ++k) {
        std::string titulo = kPalabras[azar(kPalabras.size())];
        titulo[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(titulo[0])));
        titulo += std::string(" ") + kPalabras[azar(kPalabras.size())] + " " + std::to_string(k + 1);
        const std::string ruta = std::string("/musica/") + genero + "/" + artista + " - " + titulo + ".mp3";
        // The random draw happens even when segundos_musica overrides the length, so titles stay
        // the same whatever durations are asked for.
        const int segundos = 150 + static_cast<int>(azar(150));
        biblioteca_.push_back({ruta, titulo, segundos_musica.value_or(segundos)});
      }
  // Jingles take indices 3200..3211, lasting 6..17 seconds; spots follow at 3212..3231, lasting
  // 21..40 seconds.
  for (int i = 1; i <= 12; ++i)
    biblioteca_.push_back({"/jingles/id-" + std::to_string(i) + ".mp3", "ID " + std::to_string(i), 5 + i});
  for (int i = 1; i <= 20; ++i)
    biblioteca_.push_back({"/comerciales/spot-" + std::to_string(i) + ".mp3", "Spot " + std::to_string(i), 20 + i});

  playlist_.reserve(pistas);
  for (std::size_t i = 0; i < pistas; ++i) {
    // Steps through the music by 37 from primera; since 37 shares no factor with 3200, the first
    // 3200 entries are all different (primera 0 gives 0, 37, 74, ...).
    const Audio& a = biblioteca_[(primera + i * 37) % 3200];
    playlist_.push_back({a.ruta, duracion_texto(a.segundos), a.titulo});
  }
  // Sixteen buttons: the first twelve carry the jingles in order, the last four are blank, and
  // every fourth button gets the other colour.
  for (std::uint8_t i = 0; i < 16; ++i) {
    const Audio& a = biblioteca_[3200 + i % 12];
    botones_.push_back({i, i < 12 ? a.titulo : "", i < 12 ? a.ruta : "", i % 4 == 0 ? "#e53935" : "#1e88e5"});
  }
  // Queue names use an underscore, while the schedule types below use "eventos-espera" with a
  // hyphen, which is the spelling reporte looks for.
  colas_["comerciales"] = {"/comerciales/spot-3.mp3", "/comerciales/spot-7.mp3", "/comerciales/spot-12.mp3"};
  colas_["eventos"] = {"/jingles/id-2.mp3"};
  colas_["eventos_espera"] = {};
  // A few slots come filled: Monday 08:00 and 09:00, Friday 18:00 (days 1..7, Monday first).
  parrilla_[{1, 8}] = {"Hora", "/jingles/id-1.mp3", "/musica/rock/*"};
  parrilla_[{1, 9}] = {"Hora", "/musica/pop/*", "http://stream.ejemplo.org/radio"};
  parrilla_[{5, 18}] = {"/jingles/id-5.mp3", "/musica/electronica/*"};
  // Schedule entries are keyed by type, hour and minute; each holds a path, the weekday digits it
  // airs on (1 Monday to 7 Sunday) and an inclusive YYYYMMDD start and end.
  pautaje_[{"comerciales", 8, 0}] = {{"/comerciales/spot-1.mp3", "12345", "20260101", "20261231"},
                                     {"/comerciales/spot-2.mp3", "1234567", "20260101", "20261231"}};
  pautaje_[{"comerciales", 8, 30}] = {{"/comerciales/*", "135", "20260601", "20261231"}};
  pautaje_[{"eventos", 12, 0}] = {{"/jingles/id-12.mp3", "1234567", "20260101", "20271231"}};
  pautaje_[{"eventos-espera", 6, 30}] = {{"/jingles/id-7.mp3", "67", "20260101", "20261231"}};

  estado_.upvol = 85;
  estado_.downvol = 40;
  estado_.comerciales_activos = true;
  estado_.eventos_activos = true;
  // Loads the first playlist entry; no emission is recorded unless playback is already on.
  poner_en_aire(0);
  actualizar_contadores();
}

// Linear scan of the library; the returned pointer points into biblioteca_, which grows only in
// the constructor.
const Emisora::Audio* Emisora::buscar_audio(const std::string& ruta) const {
  for (const auto& a : biblioteca_)
    if (a.ruta == ruta) return &a;
  return nullptr;
}

// Known files take their library title and, when no duration is given, their library length; any
// other path keeps the given duration, possibly empty, and a name taken from the path.
protocol::TrackRemoto Emisora::track_de(const std::string& ruta, const std::string& duracion) const {
  if (const Audio* a = buscar_audio(ruta))
    return {ruta, duracion.empty() ? duracion_texto(a->segundos) : duracion, a->titulo};
  return {ruta, duracion, nombre_de(ruta)};
}

void Emisora::poner_en_aire(std::uint64_t indice) {
  estado_.indice_actual = indice;
  estado_.posicion_secs = 0;
  // An index past the end, including 0 on an empty playlist, leaves nothing on air with zero
  // duration.
  if (indice >= playlist_.size()) {
    estado_.track_actual.clear();
    estado_.titulo_actual.clear();
    estado_.duracion_secs = 0;
    return;
  }
  const auto& t = playlist_[indice];
  estado_.track_actual = t.ruta;
  estado_.titulo_actual = t.titulo;
  const Audio* a = buscar_audio(t.ruta);
  // Paths outside the library, such as inserted streams, are timed as 180 seconds.
  estado_.duracion_secs = a ? a->segundos : 180;
  if (estado_.reproduciendo) registrar_emision(t.ruta);
}

// Appends to the history that the "emitidos" report filters by local date.
void Emisora::registrar_emision(const std::string& ruta) { historial_.push_back({reloj(), ruta}); }

void Emisora::siguiente(const Difundir& difundir) {
  // Wraps to the first entry after the last; an empty playlist yields 0, which poner_en_aire
  // treats as nothing on air.
  const std::uint64_t n = playlist_.empty() ? 0 : (estado_.indice_actual + 1) % playlist_.size();
  poner_en_aire(n);
  difundir(MsgServidor::PlaylistCambiada{playlist_});
}

void Emisora::actualizar_contadores() {
  // operator[] creates any missing queue, so the three counters always have a queue behind them.
  estado_.num_comerciales = static_cast<std::int32_t>(colas_["comerciales"].size());
  estado_.num_eventos = static_cast<std::int32_t>(colas_["eventos"].size());
  estado_.num_eventos_espera = static_cast<std::int32_t>(colas_["eventos_espera"].size());
}

std::vector<std::string>* Emisora::cola(const std::string& tipo) {
  // Uses find rather than operator[] so an unknown name gives nullptr, and the caller reports an
  // error instead of creating a queue.
  auto it = colas_.find(tipo);
  return it == colas_.end() ? nullptr : &it->second;
}

// Recounts every queue before broadcasting the changed one, so the state sent afterwards carries
// the current counts.
void Emisora::cola_cambiada(const std::string& tipo, const Difundir& difundir) {
  actualizar_contadores();
  difundir(MsgServidor::ColaObtenida{tipo, colas_[tipo]});
}

// Spots and events are booked now and then, up to a few in each queue.
void Emisora::llenar_colas(const Difundir& difundir) {
  // Every cada ticks, one file is added to a queue while it holds fewer than maximo; at tick 140,
  // for example, both the spot rule and the 70-tick rule fire.
  const struct {
    const char* tipo;
    std::uint64_t cada;
    std::size_t maximo;
  } reglas[] = {{"comerciales", 20, 6}, {"eventos", 45, 3}, {"eventos_espera", 70, 2}};
  for (const auto& r : reglas) {
    if (reloj_ % r.cada != 0 || colas_[r.tipo].size() >= r.maximo) continue;
    // A single counter serves all three queues, so the file chosen depends on how many items any
    // queue has received; counter 1 gives spot-2 or id-2.
    ++nuevos_spots_;
    const std::string ruta = std::string(r.tipo) == "comerciales"
                                 ? "/comerciales/spot-" + std::to_string(1 + nuevos_spots_ % 20) + ".mp3"
                                 : "/jingles/id-" + std::to_string(1 + nuevos_spots_ % 12) + ".mp3";
    colas_[r.tipo].push_back(ruta);
    cola_cambiada(r.tipo, difundir);
  }
}

// Called once per second: the clock and the queues move even when stopped or paused, but then no
// state is broadcast.
void Emisora::segundo(const Difundir& difundir) {
  ++reloj_;
  llenar_colas(difundir);
  if (!estado_.reproduciendo || estado_.pausado) return;
  estado_.posicion_secs += 1;
  // A zero duration, as with nothing on air, ends the track on the very next tick.
  if (estado_.posicion_secs >= estado_.duracion_secs) {
    // The stop_after request is consumed here: playback halts on the finished track without
    // advancing the playlist.
    if (parar_al_final_) {
      parar_al_final_ = false;
      estado_.reproduciendo = false;
      estado_.posicion_secs = 0;
    } else {
      // Between two tracks the first pending spot goes on air.
      auto& spots = colas_["comerciales"];
      if (estado_.comerciales_activos && !spots.empty()) {
        // The spot is only recorded in the history; it never enters the playlist or the state.
        registrar_emision(spots.front());
        spots.erase(spots.begin());
        cola_cambiada("comerciales", difundir);
      }
      siguiente(difundir);
    }
  }
  difundir(MsgServidor::EstadoCambiado{estado_});
}

std::vector<MsgServidor> Emisora::atender(const MsgCliente& m, const Difundir& difundir) {
  std::vector<MsgServidor> r;
  // Broadcasts go to every client through difundir, while r collects the replies for the sender
  // only.
  const auto estado_cambiado = [&] { difundir(MsgServidor::EstadoCambiado{estado_}); };
  const auto playlist_cambiada = [&] { difundir(MsgServidor::PlaylistCambiada{playlist_}); };
  // Returning this from the visitor ends handling early, leaving the Error as the only reply.
  const auto error = [&](std::string texto) { r.emplace_back(MsgServidor::Error{std::move(texto)}); };

  std::visit(
      [&](const auto& q) {
        using Q = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<Q, MsgCliente::Auth>) {
          r.emplace_back(MsgServidor::AuthOk{version_});
        } else if constexpr (std::is_same_v<Q, MsgCliente::Ping>) {
          r.emplace_back(MsgServidor::Pong{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerEstado>) {
          r.emplace_back(MsgServidor::EstadoObtenido{estado_});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerPlaylist>) {
          r.emplace_back(MsgServidor::PlaylistObtenida{playlist_});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerBotonera>) {
          r.emplace_back(MsgServidor::BotoneraObtenida{botones_});
        } else if constexpr (std::is_same_v<Q, MsgCliente::GuardarBotonera>) {
          botones_ = q.botones;
          r.emplace_back(MsgServidor::BotoneraGuardada{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ComandoPlayer>) {
          if (q.cmd == "play") {
            // An emission is recorded only on the move from stopped to playing, not when resuming
            // from pause or when play is sent again.
            const bool arranca = !estado_.reproduciendo;
            estado_.reproduciendo = true;
            estado_.pausado = false;
            if (arranca && !estado_.track_actual.empty()) registrar_emision(estado_.track_actual);
          } else if (q.cmd == "pause") {
            // Pause toggles, and only while playing.
            if (estado_.reproduciendo) estado_.pausado = !estado_.pausado;
          } else if (q.cmd == "stop") {
            estado_.reproduciendo = false;
            estado_.pausado = false;
            // Stop rewinds but keeps the current track and index.
            estado_.posicion_secs = 0;
          } else if (q.cmd == "stop_after") {
            parar_al_final_ = true;
          } else if (q.cmd == "siguiente") {
            siguiente(difundir);
          } else {
            // An unknown command returns before the state broadcast.
            return error("comando desconocido: " + q.cmd);
          }
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::SetVolumen>) {
          // Only upvol is set, clamped to 100; downvol is left as it is.
          estado_.upvol = std::min<std::uint8_t>(q.upvol, 100);
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::ReproducirAhora> ||
                             std::is_same_v<Q, MsgCliente::PlaylistPlayAhora>) {
          if (q.ruta.empty()) return error("no hay audio que reproducir: la ruta está vacía");
          std::string duracion;
          if constexpr (std::is_same_v<Q, MsgCliente::PlaylistPlayAhora>) duracion = q.duracion;
          // Inserts right after the current entry, clamped to the end; with current 4, the new
          // track goes to 5, and the former fifth entry shifts to 6.
          const std::uint64_t pos =
              playlist_.empty() ? 0 : std::min<std::uint64_t>(estado_.indice_actual + 1, playlist_.size());
          playlist_.insert(playlist_.begin() + static_cast<std::ptrdiff_t>(pos), track_de(q.ruta, duracion));
          // Playback is switched on before poner_en_aire so that the inserted track is recorded as
          // emitted.
          estado_.reproduciendo = true;
          estado_.pausado = false;
          poner_en_aire(pos);
          playlist_cambiada();
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::AgregarAlPlaylist>) {
          // The current index is unaffected, so only the playlist is broadcast.
          playlist_.push_back(track_de(q.ruta, q.duracion));
          playlist_cambiada();
        } else if constexpr (std::is_same_v<Q, MsgCliente::EliminarDePlaylist>) {
          if (q.indice >= playlist_.size()) return error("posición fuera de la playlist: " + std::to_string(q.indice));
          playlist_.erase(playlist_.begin() + static_cast<std::ptrdiff_t>(q.indice));
          // Removing an earlier entry moves the current one down a place, so the index is
          // decremented to keep naming the same track.
          if (q.indice < estado_.indice_actual) --estado_.indice_actual;
          playlist_cambiada();
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::MoverEnPlaylist>) {
          const std::uint64_t i = q.indice;
          // Rejects out-of-range indices and moves past either end; moving 3 up swaps it with 2.
          if (i >= playlist_.size() || (q.arriba && i == 0) || (!q.arriba && i + 1 >= playlist_.size()))
            return error("no se puede mover la posición " + std::to_string(i));
          const std::uint64_t j = q.arriba ? i - 1 : i + 1;
          std::swap(playlist_[i], playlist_[j]);
          // The current index follows the track it named through the swap.
          if (estado_.indice_actual == i) estado_.indice_actual = j;
          else if (estado_.indice_actual == j) estado_.indice_actual = i;
          playlist_cambiada();
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::Buscar>) {
          // Case-insensitive, within a folder when one is given; at most 500 results.
          const std::string consulta = minusculas(q.consulta);
          std::string carpeta = q.ruta.value_or("");
          // The trailing slash keeps "/musica/pop" from matching "/musica/popular/..."; an empty
          // folder matches everything.
          if (!carpeta.empty() && carpeta.back() != '/') carpeta += '/';
          MsgServidor::ResultadosBusqueda res;
          for (const auto& a : biblioteca_) {
            if (!a.ruta.starts_with(carpeta)) continue;
            // The query is matched against the whole lowercased path, so folder and artist names
            // match too, and an empty query matches every file.
            if (minusculas(a.ruta).find(consulta) == std::string::npos) continue;
            res.resultados.push_back({a.ruta, nombre_de(a.ruta), duracion_texto(a.segundos)});
            if (res.resultados.size() == 500) break;
          }
          r.emplace_back(std::move(res));
        } else if constexpr (std::is_same_v<Q, MsgCliente::ListarDir>) {
          // Files are grouped by the first path component after base; anything with a further '/'
          // is a folder, and the map sorts the names and keeps one entry per name.
          std::string base = q.ruta.empty() ? "/" : q.ruta;
          if (base.back() != '/') base += '/';
          std::map<std::string, protocol::EntradaDir> entradas;
          for (const auto& a : biblioteca_) {
            if (!a.ruta.starts_with(base)) continue;
            const std::string resto = a.ruta.substr(base.size());
            const auto barra = resto.find('/');
            const std::string nombre = resto.substr(0, barra);
            const bool dir = barra != std::string::npos;
            entradas.emplace(nombre, protocol::EntradaDir{nombre, base + nombre + (dir ? "/" : ""), dir, !dir, dir});
          }
          // The reply echoes the path as requested, not the normalised base.
          MsgServidor::DirectorioListado res{q.ruta, {}};
          for (auto& [_, e] : entradas) res.entradas.push_back(std::move(e));
          r.emplace_back(std::move(res));
        } else if constexpr (std::is_same_v<Q, MsgCliente::InfoAudio>) {
          const Audio* a = buscar_audio(q.ruta);
          if (!a) return error("archivo no encontrado: " + q.ruta);
          r.emplace_back(MsgServidor::InfoAudioObtenida{q.ruta, duracion_texto(a->segundos)});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ActualizarIndice>) {
          // Answered later by the server, with indice_actualizado().
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerReportes>) {
          // reporte returns either the report or an Error, and both go straight to the sender.
          r.push_back(reporte(q.tipo_r, q.fecha));
        } else if constexpr (std::is_same_v<Q, MsgCliente::StopGeneral>) {
          estado_.reproduciendo = false;
          estado_.pausado = false;
          estado_.posicion_secs = 0;
          estado_cambiado();
          r.emplace_back(MsgServidor::Ok{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::VaciarComerciales> ||
                             std::is_same_v<Q, MsgCliente::VaciarEventos> ||
                             std::is_same_v<Q, MsgCliente::VaciarEventosEspera>) {
          // Picks the queue name from the message type at compile time.
          const char* tipo = std::is_same_v<Q, MsgCliente::VaciarComerciales> ? "comerciales"
                             : std::is_same_v<Q, MsgCliente::VaciarEventos>   ? "eventos"
                                                                              : "eventos_espera";
          colas_[tipo].clear();
          cola_cambiada(tipo, difundir);
          r.emplace_back(MsgServidor::Ok{});
          // Sent after cola_cambiada so the broadcast counts are the updated ones.
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerCola>) {
          auto* c = cola(q.tipo_cola);
          if (!c) return error("cola desconocida: " + q.tipo_cola);
          r.emplace_back(MsgServidor::ColaObtenida{q.tipo_cola, *c});
        } else if constexpr (std::is_same_v<Q, MsgCliente::EliminarDeCola>) {
          auto* c = cola(q.tipo_cola);
          if (!c) return error("cola desconocida: " + q.tipo_cola);
          if (q.indice >= c->size()) return error("posición fuera de la cola: " + std::to_string(q.indice));
          c->erase(c->begin() + static_cast<std::ptrdiff_t>(q.indice));
          cola_cambiada(q.tipo_cola, difundir);
          r.emplace_back(MsgServidor::Ok{});
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerParrilla>) {
          // Reading through operator[] stores an empty slot for any day and hour not yet set.
          r.emplace_back(MsgServidor::ParrillaObtenida{q.dia, q.hora, parrilla_[{q.dia, q.hora}]});
        } else if constexpr (std::is_same_v<Q, MsgCliente::GuardarParrilla>) {
          parrilla_[{q.dia, q.hora}] = q.items;
          r.emplace_back(MsgServidor::ParrillaGuardada{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::CopiarHoraParrilla>) {
          // Overwrites the destination slot with a copy of the source; an unset source creates it
          // empty and clears the destination.
          parrilla_[{q.dia_dest, q.hora_dest}] = parrilla_[{q.dia_orig, q.hora_orig}];
          r.emplace_back(MsgServidor::Ok{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerPautaje>) {
          // Like the slots above, an unknown key is created empty and answered with no entries.
          r.emplace_back(MsgServidor::PautajeObtenido{q.tipo_p, q.hora, q.minuto, pautaje_[{q.tipo_p, q.hora, q.minuto}]});
        } else if constexpr (std::is_same_v<Q, MsgCliente::GuardarPautaje>) {
          pautaje_[{q.tipo_p, q.hora, q.minuto}] = q.entradas;
          r.emplace_back(MsgServidor::PautajeGuardado{});
        } else {
          // The condition depends on Q, so it fails only when a client message type reaches this
          // branch; every alternative must be handled above for this to compile.
          static_assert(sizeof(Q) == 0, "a client message has no answer");
        }
      },
      m.v);
  return r;
}

protocol::MsgServidor Emisora::indice_actualizado() const {
  // If falla_indice_ holds a message, the index update is reported as failed with that text.
  if (falla_indice_) return MsgServidor::IndiceActualizado{false, *falla_indice_};
  return MsgServidor::IndiceActualizado{true, ""};
}

MsgServidor Emisora::reporte(const std::string& tipo, const std::string& fecha) const {
  std::tm dia{};
  if (!fecha_valida(fecha, dia)) return MsgServidor::Error{"fecha no válida: " + fecha + " (se espera AAAAMMDD)"};
  // Builds DD/MM/YYYY, so 20260315 is shown as "15/03/2026".
  const std::string fecha_texto =
      formato::dos_cifras(dia.tm_mday) + "/" + formato::dos_cifras(dia.tm_mon + 1) + "/" + fecha.substr(0, 4);
  MsgServidor::ReportesObtenidos res;
  auto& l = res.lineas;
  if (tipo == "emitidos") {
    l.push_back("Audios emitidos el " + fecha_texto);
    l.push_back("");
    for (const auto& e : historial_) {
      std::tm t{};
      localtime_r(&e.cuando, &t);
      // History times are compared in local time against the requested calendar date.
      if (t.tm_year != dia.tm_year || t.tm_mon != dia.tm_mon || t.tm_mday != dia.tm_mday) continue;
      l.push_back(formato::dos_cifras(t.tm_hour) + ":" + formato::dos_cifras(t.tm_min) + ":" +
                  formato::dos_cifras(t.tm_sec) + "  " + e.ruta);
    }
    // Two lines means only the heading and the blank line were written.
    if (l.size() == 2) l.push_back("(nada emitido ese día)");
  } else if (tipo == "playlist") {
    l.push_back("Playlist actual, " + std::to_string(playlist_.size()) + " pistas");
    l.push_back("");
    for (std::size_t i = 0; i < playlist_.size(); ++i) {
      const auto& t = playlist_[i];
      l.push_back((i == estado_.indice_actual ? "▶ " : "  ") + std::to_string(i + 1) + ". " + t.titulo + "  [" + t.duracion +
                  "]  " + t.ruta);
    }
  } else if (tipo == "comerciales" || tipo == "eventos") {
    // What the schedules air that day: entries whose dates cover it and whose days include it.
    const char dia_semana = static_cast<char>('0' + (dia.tm_wday == 0 ? 7 : dia.tm_wday));
    l.push_back(std::string(tipo == "comerciales" ? "Comerciales" : "Eventos") + " activos el " + fecha_texto);
    l.push_back("");
    for (const auto& [clave, entradas] : pautaje_) {
      const auto& [tipo_p, hora, minuto] = clave;
      // The events report takes both "eventos" and "eventos-espera" entries.
      const bool de_este_tipo = tipo == "comerciales" ? tipo_p == "comerciales" : tipo_p.starts_with("eventos");
      if (!de_este_tipo) continue;
      for (const auto& e : entradas) {
        if (e.dias.find(dia_semana) == std::string::npos) continue;
        // Plain string comparison works because dates are fixed-width YYYYMMDD; an empty start or
        // end leaves that side open.
        if ((!e.inicio.empty() && fecha < e.inicio) || (!e.fin.empty() && fecha > e.fin)) continue;
        l.push_back(formato::dos_cifras(hora) + ":" + formato::dos_cifras(minuto) + "  " + e.ruta +
                    (tipo_p == "eventos-espera" ? "  (en espera)" : ""));
      }
    }
    if (l.size() == 2) l.push_back("(ninguno)");
  } else {
    // Any other report type is rejected only after the date has been checked.
    return MsgServidor::Error{"tipo de reporte desconocido: " + tipo};
  }
  return res;
}

}  // namespace vx::demo
