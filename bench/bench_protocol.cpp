// Decoding and encoding speed of the message catalogue.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "protocol.hpp"

using namespace vx::protocol;

namespace {

// Builds a playlist message of n tracks and encodes it with codificar, so the decoding benchmarks
// read exactly the text the encoder writes; the titles carry accented letters, so the strings hold
// multi-byte UTF-8.
std::string playlist_grande(std::size_t n) {
  MsgServidor::PlaylistCambiada p;
  for (std::size_t i = 0; i < n; ++i)
    p.tracks.push_back(
        {"/musica/rock/Artista de prueba " + std::to_string(i % 97) + " - Canción número " + std::to_string(i) + ".mp3",
         std::to_string(2 + i % 5) + ":" + std::to_string(10 + i % 50),
         "Canción número " + std::to_string(i) + " (versión radio)"});
  return codificar(p);
}

// One fixed status message with a nested object, split into several raw string literals that the
// compiler joins into one.
const std::string kEstado =
    R"({"tipo":"EstadoCambiado","estado":{"reproduciendo":true,"pausado":false,"track_actual":"/musica/rock/Los Faros - Horizonte viaje 1.mp3",)"
    R"("titulo_actual":"Horizonte viaje 1","posicion_secs":65.5,"duracion_secs":238,"upvol":85,"downvol":40,)"
    R"("comerciales_activos":true,"eventos_activos":true,"num_comerciales":3,"num_eventos":1,"num_eventos_espera":0,"indice_actual":12}})";

void BM_DecodificarPlaylist10k(benchmark::State& st) {
  const std::string texto = playlist_grande(10000);
  for (auto _ : st) {
    auto r = decodificar_servidor(texto);
    // A failed decode ends the benchmark with the decoder's error instead of timing failures.
    if (!r) st.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Bytes processed is iterations times message size, so the report gives a throughput as well as
  // a time per decode.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * texto.size()));
  st.counters["bytes_mensaje"] = static_cast<double>(texto.size());
}
BENCHMARK(BM_DecodificarPlaylist10k)->Unit(benchmark::kMillisecond);

// For comparison: a generic DOM parse, then conversion to the same records.
void BM_DomNlohmannPlaylist10k(benchmark::State& st) {
  // The same text as the decoder benchmark, parsed into a generic tree and then copied field by
  // field into TrackRemoto records; at throws on a missing key.
  const std::string texto = playlist_grande(10000);
  for (auto _ : st) {
    const auto j = nlohmann::json::parse(texto);
    std::vector<TrackRemoto> tracks;
    // Reserves from the array's size, so the vector is not reallocated while the 10,000 records
    // are appended.
    tracks.reserve(j.at("tracks").size());
    for (const auto& t : j.at("tracks"))
      tracks.push_back(
          {t.at("ruta").get<std::string>(), t.at("duracion").get<std::string>(), t.at("titulo").get<std::string>()});
    benchmark::DoNotOptimize(tracks);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * texto.size()));
}
BENCHMARK(BM_DomNlohmannPlaylist10k)->Unit(benchmark::kMillisecond);

void BM_DecodificarEstado(benchmark::State& st) {
  for (auto _ : st) {
    auto r = decodificar_servidor(kEstado);
    if (!r) st.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kEstado.size()));
}
BENCHMARK(BM_DecodificarEstado)->Unit(benchmark::kMicrosecond);

void BM_CodificarGuardarParrilla100(benchmark::State& st) {
  MsgCliente::GuardarParrilla g{2, 14, {}};
  for (int i = 0; i < 100; ++i)
    g.items.push_back("/musica/pop/Artista " + std::to_string(i) + " - Tema \"" + std::to_string(i) + "\".mp3");
  // Wrapped in MsgCliente once, before the loop, so the loop times only codificar.
  const MsgCliente m = g;
  for (auto _ : st) benchmark::DoNotOptimize(codificar(m));
}
BENCHMARK(BM_CodificarGuardarParrilla100)->Unit(benchmark::kMicrosecond);

}  // namespace

// The benchmark library's own main runs every registered benchmark.
BENCHMARK_MAIN();
