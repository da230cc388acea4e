// The demo station: plausible data kept in memory and the answers to every request.
#include "biblioteca.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace vx::demo {
namespace {

using protocol::MsgCliente;
using protocol::MsgServidor;

// Together with the twenty artists and twenty titles per artist, these eight genres give the
// constructor 8 × 20 × 20 = 3200 songs. The playlist and button code index the library against
// that count.
constexpr std::array kGeneros = {"rock", "pop", "jazz", "folk", "latino", "clasica", "electronica", "baladas"};
constexpr std::array kArtistas = {"Los Faros",   "Marea Alta",  "Trio Sur",     "Ana Lumen",   "Costa Azul",
                                  "Río Negro",   "La Brújula",  "Norte Claro",  "Vientos",     "Eco Sereno",
                                  "Punto Cero",  "Nube Roja",   "Sal y Mar",    "Luz de Luna", "Cumbre",
                                  "Arena Fina",  "Los Cometas", "Bruma",        "Faro Viejo",  "Estación 9"};
// Each title draws two of these sixteen words, so the same pair can repeat. The trailing number 1
// to 20 is what tells one artist's titles apart.
constexpr std::array kPalabras = {"noche",  "camino", "ciudad", "verano", "fuego", "silencio", "horizonte", "viaje",
                                  "lluvia", "ventana", "río",   "sueño",  "tiempo", "canción", "amanecer",  "puerto"};

// Lower-cases byte by byte, going through unsigned char so that negative chars from multi-byte
// text are legal input to tolower. Only bytes that the current C locale maps are changed, so
// accented letters in UTF-8 stay as they are.
std::string minusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns the last path component without its extension, so "/musica/rock/Bruma - Viaje 3.mp3"
// gives "Bruma - Viaje 3". A name whose only dot is its first character, such as ".mp3", is kept
// whole. A path ending in '/' gives an empty name.
std::string nombre_de(const std::string& ruta) {
  const auto barra = ruta.find_last_of('/');
  std::string n = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  const auto punto = n.find_last_of('.');
  return punto == std::string::npos || punto == 0 ? n : n.substr(0, punto);
}

}  // namespace

// Gives minutes and zero-padded seconds, and counts negatives as 0. For example, 125 gives "2:05"
// and 3600 gives "60:00", because minutes are never split into hours.
std::string duracion_texto(int segundos) {
  const int s = std::max(0, segundos);
  std::string ss = std::to_string(s % 60);
  return std::to_string(s / 60) + ":" + (ss.size() < 2 ? "0" + ss : ss);
}

Emisora::Emisora(std::string version, std::size_t pistas) : version_(std::move(version)) {
  // A deterministic library of a few thousand files, so every run looks the same.
  std::uint32_t semilla = 12345;
  // A linear congruential step on a 32-bit seed that wraps on overflow. The low 8 bits are dropped
  // before taking the value mod n, so the result is in [0, n). The seed is fixed, so every title
  // and duration depends on the order of the draws; adding or moving a draw changes the whole
  // library.
  const auto azar = [&semilla](std::uint32_t n) {
    semilla = semilla * 1103515245u + 12345u;
    return (semilla >> 8) % n;
  };
  for (const char* genero : kGeneros)
    for (const char* artista : kArtistas)
      for (int k = 0; k < 20; ++k) {
        // The first word is capitalised on its first byte only.
        std::string titulo = kPalabras[azar(kPalabras.size())];
        titulo[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(titulo[0])));
        titulo += std::string(" ") + kPalabras[azar(kPalabras.size())] + " " + std::to_string(k + 1);
        const std::string ruta = std::string("/musica/") + genero + "/" + artista + " - " + titulo + ".mp3";
        // Durations run from 150 to 299 seconds.
        biblioteca_.push_back({ruta, titulo, 150 + static_cast<int>(azar(150))});
      }
  // The jingles land at indices 3200 to 3211 and the spots at 3212 to 3231, after all the songs.
  for (int i = 1; i <= 12; ++i)
    biblioteca_.push_back({"/jingles/id-" + std::to_string(i) + ".mp3", "ID " + std::to_string(i), 5 + i});
  for (int i = 1; i <= 20; ++i)
    biblioteca_.push_back({"/comerciales/spot-" + std::to_string(i) + ".mp3", "Spot " + std::to_string(i), 20 + i});

  playlist_.reserve(pistas);
  for (std::size_t i = 0; i < pistas; ++i) {
    // Only songs are picked, stepping by 37 modulo 3200. Because 37 shares no factor with 3200,
    // the first 3200 entries are all different: i = 0 gives 0, 1 gives 37, and 87 gives 3219 −
    // 3200 = 19. Playlists longer than that repeat songs.
    const Audio& a = biblioteca_[i * 37 % 3200];
    playlist_.push_back({a.ruta, duracion_texto(a.segundos), a.titulo});
  }
  for (std::uint8_t i = 0; i < 16; ++i) {
    // The sixteen buttons cycle over the twelve jingles, but buttons 12 to 15 get an empty label
    // and path. Every fourth button (0, 4, 8, 12) takes the first colour.
    const Audio& a = biblioteca_[3200 + i % 12];
    botones_.push_back({i, i < 12 ? a.titulo : "", i < 12 ? a.ruta : "", i % 4 == 0 ? "#e53935" : "#1e88e5"});
  }
  colas_["comerciales"] = {"/comerciales/spot-3.mp3", "/comerciales/spot-7.mp3", "/comerciales/spot-12.mp3"};
  colas_["eventos"] = {"/jingles/id-2.mp3"};
  colas_["eventos_espera"] = {};
  // The parrilla is keyed by day and hour; the pautaje is keyed by queue type, hour and minute.
  parrilla_[{0, 8}] = {"/musica/rock/", "/jingles/id-1.mp3", "HORA"};
  pautaje_[{"comerciales", 8, 0}] = {{"/comerciales/spot-1.mp3", "12345", "20260101", "20261231"}};

  estado_.upvol = 85;
  estado_.downvol = 40;
  estado_.comerciales_activos = true;
  estado_.eventos_activos = true;
  // Loads the first playlist entry and logs it in the history. The counters are refreshed after
  // the queues are filled so that the initial status matches them.
  poner_en_aire(0);
  actualizar_contadores();
}

// A linear scan that returns a pointer into biblioteca_, or null when the path is not in the
// library. biblioteca_ is only filled in the constructor, so the pointers stay valid.
const Emisora::Audio* Emisora::buscar_audio(const std::string& ruta) const {
  for (const auto& a : biblioteca_)
    if (a.ruta == ruta) return &a;
  return nullptr;
}

// For a library path, gives the library title and its own duration unless a non-empty one is
// supplied. For any other path, the file name becomes the title and the given duration is kept
// even when it is empty.
protocol::TrackRemoto Emisora::track_de(const std::string& ruta, const std::string& duracion) const {
  if (const Audio* a = buscar_audio(ruta)) return {ruta, duracion.empty() ? duracion_texto(a->segundos) : duracion, a->titulo};
  return {ruta, duracion, nombre_de(ruta)};
}

// An out-of-range index is stored as given but clears the track fields and sets the duration to 0.
// While playing, segundo then sees 1 >= 0 on the next tick and moves on. Paths missing from the
// library get 180 s. Only loaded tracks reach historial_, which the reports list.
void Emisora::poner_en_aire(std::uint64_t indice) {
  estado_.indice_actual = indice;
  estado_.posicion_secs = 0;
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
  estado_.duracion_secs = a ? a->segundos : 180;
  historial_.push_back(t.ruta);
}

// Wraps from the last entry to 0. An empty playlist gives 0, which clears the track. The playlist
// is broadcast even though its contents did not change here.
void Emisora::siguiente(const Difundir& difundir) {
  const std::uint64_t n = playlist_.empty() ? 0 : (estado_.indice_actual + 1) % playlist_.size();
  poner_en_aire(n);
  difundir(MsgServidor::PlaylistCambiada{playlist_});
}

// operator[] creates any missing queue, so the three queue types exist from the constructor on.
void Emisora::actualizar_contadores() {
  estado_.num_comerciales = static_cast<std::int32_t>(colas_["comerciales"].size());
  estado_.num_eventos = static_cast<std::int32_t>(colas_["eventos"].size());
  estado_.num_eventos_espera = static_cast<std::int32_t>(colas_["eventos_espera"].size());
}

// Uses find, so an unknown type from a client gives null instead of creating a queue.
std::vector<std::string>* Emisora::cola(const std::string& tipo) {
  auto it = colas_.find(tipo);
  return it == colas_.end() ? nullptr : &it->second;
}

// Refreshes the counters before broadcasting, so the status and the queue agree.
void Emisora::cola_cambiada(const std::string& tipo, const Difundir& difundir) {
  actualizar_contadores();
  difundir(MsgServidor::ColaObtenida{tipo, colas_[tipo]});
}

// Spots and events are booked now and then, up to a few in each queue.
void Emisora::llenar_colas(const Difundir& difundir) {
  const struct {
    const char* tipo;
    std::uint64_t cada;
    std::size_t maximo;
  } reglas[] = {{"comerciales", 20, 6}, {"eventos", 45, 3}, {"eventos_espera", 70, 2}};
  for (const auto& r : reglas) {
    if (reloj_ % r.cada != 0 || colas_[r.tipo].size() >= r.maximo) continue;
    ++nuevos_spots_;
    const std::string ruta = std::string(r.tipo) == "comerciales"
                                 ? "/comerciales/spot-" + std::to_string(1 + nuevos_spots_ % 20) + ".mp3"
                                 : "/jingles/id-" + std::to_string(1 + nuevos_spots_ % 12) + ".mp3";
    colas_[r.tipo].push_back(ruta);
    cola_cambiada(r.tipo, difundir);
  }
}

// The clock and the queue filling advance even while stopped or paused; only the track position
// and the status broadcast need playback.
void Emisora::segundo(const Difundir& difundir) {
  ++reloj_;
  llenar_colas(difundir);
  if (!estado_.reproduciendo || estado_.pausado) return;
  estado_.posicion_secs += 1;
  // With a 180 s track, the 180th playing tick reaches the end.
  if (estado_.posicion_secs >= estado_.duracion_secs) {
    // A one-shot stop: playback halts at the end without advancing, and the flag is cleared so
    // later tracks are unaffected.
    if (parar_al_final_) {
      parar_al_final_ = false;
      estado_.reproduciendo = false;
      estado_.posicion_secs = 0;
    } else {
      // Between two tracks the first pending spot goes on air.
      auto& spots = colas_["comerciales"];
      // At most one spot goes on air per track change. It is recorded in the history but takes no
      // airtime.
      if (estado_.comerciales_activos && !spots.empty()) {
        historial_.push_back(spots.front());
        spots.erase(spots.begin());
        cola_cambiada("comerciales", difundir);
      }
      siguiente(difundir);
    }
  }
  difundir(MsgServidor::EstadoCambiado{estado_});
}

// Answers meant for the asking client go into the returned vector. Broadcasts through difundir
// happen during the call, before the caller sends those answers.
std::vector<MsgServidor> Emisora::atender(const MsgCliente& m, const Difundir& difundir) {
  std::vector<MsgServidor> r;
  const auto estado_cambiado = [&] { difundir(MsgServidor::EstadoCambiado{estado_}); };
  const auto playlist_cambiada = [&] { difundir(MsgServidor::PlaylistCambiada{playlist_}); };
  // Used as `return error(...)`: it leaves the visitor early, so the broadcasts after it are
  // skipped.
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
            estado_.reproduciendo = true;
            estado_.pausado = false;
          } else if (q.cmd == "pause") {
            // Toggles pause, and is ignored while stopped.
            if (estado_.reproduciendo) estado_.pausado = !estado_.pausado;
          } else if (q.cmd == "stop") {
            estado_.reproduciendo = false;
            estado_.pausado = false;
            estado_.posicion_secs = 0;
          } else if (q.cmd == "stop_after") {
            parar_al_final_ = true;
          } else if (q.cmd == "siguiente") {
            siguiente(difundir);
          } else {
            // An unknown command gets an error and no status broadcast.
            return error("comando desconocido: " + q.cmd);
          }
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::SetVolumen>) {
          // Clamped to 100. This message sets only upvol.
          estado_.upvol = std::min<std::uint8_t>(q.upvol, 100);
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::ReproducirAhora> ||
                             std::is_same_v<Q, MsgCliente::PlaylistPlayAhora>) {
          if (q.ruta.empty()) return error("no hay audio que reproducir: la ruta está vacía");
          std::string duracion;
          if constexpr (std::is_same_v<Q, MsgCliente::PlaylistPlayAhora>) duracion = q.duracion;
          // Inserts right after the current track and makes the new entry current. For example,
          // current 3 with size 10 inserts at 4. A current index past the end appends, and an
          // empty playlist inserts at 0.
          const std::uint64_t pos = playlist_.empty() ? 0 : std::min<std::uint64_t>(estado_.indice_actual + 1, playlist_.size());
          playlist_.insert(playlist_.begin() + static_cast<std::ptrdiff_t>(pos), track_de(q.ruta, duracion));
          poner_en_aire(pos);
          estado_.reproduciendo = true;
          estado_.pausado = false;
          playlist_cambiada();
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::AgregarAlPlaylist>) {
          playlist_.push_back(track_de(q.ruta, q.duracion));
          playlist_cambiada();
        } else if constexpr (std::is_same_v<Q, MsgCliente::EliminarDePlaylist>) {
          if (q.indice >= playlist_.size()) return error("posición fuera de la playlist: " + std::to_string(q.indice));
          playlist_.erase(playlist_.begin() + static_cast<std::ptrdiff_t>(q.indice));
          // Keeps indice_actual on the same track when an earlier entry is removed: removing 2
          // while at 5 leaves current at 4.
          if (q.indice < estado_.indice_actual) --estado_.indice_actual;
          playlist_cambiada();
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::MoverEnPlaylist>) {
          const std::uint64_t i = q.indice;
          // Rejects moving the first entry up, the last entry down, or any index out of range.
          if (i >= playlist_.size() || (q.arriba && i == 0) || (!q.arriba && i + 1 >= playlist_.size()))
            return error("no se puede mover la posición " + std::to_string(i));
          const std::uint64_t j = q.arriba ? i - 1 : i + 1;
          std::swap(playlist_[i], playlist_[j]);
          // The current index follows the track it pointed at through the swap.
          if (estado_.indice_actual == i) estado_.indice_actual = j;
          else if (estado_.indice_actual == j) estado_.indice_actual = i;
          playlist_cambiada();
          estado_cambiado();
        } else if constexpr (std::is_same_v<Q, MsgCliente::Buscar>) {
          // Case-insensitive substring match over the whole path, not just the title; an empty
          // query matches every file. The optional prefix filter is case-sensitive. Results stop
          // at 500.
          const std::string consulta = minusculas(q.consulta);
          MsgServidor::ResultadosBusqueda res;
          for (const auto& a : biblioteca_) {
            if (q.ruta && !a.ruta.starts_with(*q.ruta)) continue;
            if (minusculas(a.ruta).find(consulta) == std::string::npos) continue;
            res.resultados.push_back({a.ruta, nombre_de(a.ruta), duracion_texto(a.segundos)});
            if (res.resultados.size() == 500) break;
          }
          r.emplace_back(std::move(res));
        } else if constexpr (std::is_same_v<Q, MsgCliente::ListarDir>) {
          // Normalises to a trailing slash, so "/musica" becomes "/musica/" and an empty path
          // becomes the root.
          std::string base = q.ruta.empty() ? "/" : q.ruta;
          if (base.back() != '/') base += '/';
          std::map<std::string, protocol::EntradaDir> entradas;
          for (const auto& a : biblioteca_) {
            if (!a.ruta.starts_with(base)) continue;
            // Takes the first component after the base; a following slash marks a directory. The
            // map removes duplicates and sorts by name, so the 3200 songs under "/musica/"
            // collapse to the eight genre directories. The reply echoes q.ruta as sent.
            const std::string resto = a.ruta.substr(base.size());
            const auto barra = resto.find('/');
            const std::string nombre = resto.substr(0, barra);
            const bool dir = barra != std::string::npos;
            entradas.emplace(nombre, protocol::EntradaDir{nombre, base + nombre + (dir ? "/" : ""), dir, !dir, dir});
          }
          MsgServidor::DirectorioListado res{q.ruta, {}};
          for (auto& [_, e] : entradas) res.entradas.push_back(std::move(e));
          r.emplace_back(std::move(res));
        } else if constexpr (std::is_same_v<Q, MsgCliente::InfoAudio>) {
          // Only library files are known, not paths that exist only in the playlist.
          const Audio* a = buscar_audio(q.ruta);
          if (!a) return error("archivo no encontrado: " + q.ruta);
          r.emplace_back(MsgServidor::InfoAudioObtenida{q.ruta, duracion_texto(a->segundos)});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ActualizarIndice>) {
          // Always answers success at once.
          r.emplace_back(MsgServidor::IndiceActualizado{true, ""});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerReportes>) {
          MsgServidor::ReportesObtenidos res;
          res.lineas.push_back("Reporte " + q.tipo_r + " del " + q.fecha);
          // The times are made up, starting at 08:00 and four minutes apart, so the sixteenth
          // history entry (minute 60) reads 09:00. The type and date are only echoed.
          int minuto = 0;
          for (const auto& h : historial_) {
            const std::string hh = std::to_string(8 + minuto / 60), mm = std::to_string(minuto % 60);
            res.lineas.push_back((hh.size() < 2 ? "0" : "") + hh + ":" + (mm.size() < 2 ? "0" : "") + mm + "  " + h);
            minuto += 4;
          }
          r.emplace_back(std::move(res));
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
          // operator[] creates an empty slot for any day and hour that is read, so reads grow the
          // map. The same holds for the pautaje.
          r.emplace_back(MsgServidor::ParrillaObtenida{q.dia, q.hora, parrilla_[{q.dia, q.hora}]});
        } else if constexpr (std::is_same_v<Q, MsgCliente::GuardarParrilla>) {
          parrilla_[{q.dia, q.hora}] = q.items;
          r.emplace_back(MsgServidor::ParrillaGuardada{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::CopiarHoraParrilla>) {
          // The source slot is created empty if it is missing, and copying a slot onto itself
          // leaves it unchanged.
          parrilla_[{q.dia_dest, q.hora_dest}] = parrilla_[{q.dia_orig, q.hora_orig}];
          r.emplace_back(MsgServidor::Ok{});
        } else if constexpr (std::is_same_v<Q, MsgCliente::ObtenerPautaje>) {
          r.emplace_back(MsgServidor::PautajeObtenido{q.tipo_p, q.hora, q.minuto, pautaje_[{q.tipo_p, q.hora, q.minuto}]});
        } else if constexpr (std::is_same_v<Q, MsgCliente::GuardarPautaje>) {
          pautaje_[{q.tipo_p, q.hora, q.minuto}] = q.entradas;
          r.emplace_back(MsgServidor::PautajeGuardado{});
        } else {
          // The condition depends on Q, so this fires only for a message type that has no branch
          // above, and any such type fails to compile.
          static_assert(sizeof(Q) == 0, "a client message has no answer");
        }
      },
      m.v);
  return r;
}

}  // namespace vx::demo
