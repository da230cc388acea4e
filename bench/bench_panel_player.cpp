// The player page under long playlists: a status that moves the marker, a copy of the playlist
// with one track added, removed or moved, and a wholly different playlist, each through the
// event pump into the panel shown in a window.
#include "gui_medida.hpp"

#include <gtkmm/init.h>

#include "ui/rutas.hpp"

using vx::protocol::MsgServidor;
using vx::protocol::TrackRemoto;

namespace {

std::vector<TrackRemoto> playlist(std::size_t n, const std::string& prefijo) {
  std::vector<TrackRemoto> v;
  v.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    v.push_back({"/musica/" + prefijo + "/Artista " + std::to_string(i % 97) + " - Tema " + std::to_string(i) + ".mp3",
                 std::to_string(2 + i % 4) + ":" + std::to_string(10 + i % 50), prefijo + " tema " + std::to_string(i)});
  return v;
}

vx::protocol::EstadoRemoto estado_en(std::uint64_t indice) {
  vx::protocol::EstadoRemoto e;
  e.reproduciendo = true;
  e.titulo_actual = "Tema " + std::to_string(indice);
  e.posicion_secs = 12.5 + static_cast<double>(indice % 150);  // the time left changes too
  e.duracion_secs = 200;
  e.upvol = 80;
  e.indice_actual = indice;
  return e;
}

struct Montaje {
  Gtk::Window ventana;
  std::shared_ptr<vx::ui::Sesion> sesion = std::make_shared<vx::ui::Sesion>(vx::estado::ConfigCliente{});
  vx::ui::Paneles paneles;
  std::unique_ptr<vx::ui::RutasPaneles> rutas;

  explicit Montaje(std::size_t n) {
    paneles.player = vx::ui::PanelPlayer::nuevo(std::make_shared<vx::ui::Salida>(sesion->ranura()));
    rutas = std::make_unique<vx::ui::RutasPaneles>(paneles, *sesion, nullptr);
    sesion->mostrar_en(rutas.get());
    ventana.set_default_size(1400, 750);
    ventana.set_child(paneles.player->contenedor);
    ventana.present();
    paneles.player->set_activo(true);
    sesion->manejar_mensaje(MsgServidor::EstadoObtenido{estado_en(0)});
    sesion->manejar_mensaje(MsgServidor::PlaylistObtenida{playlist(n, "a")});
    medida::esperar_pintado(ventana);
  }
  ~Montaje() {
    ventana.unset_child();
    ventana.hide();
    medida::iterar();
  }
};

constexpr int kRondas = 25;

// (a) A status message that moves the marker one track on.
void BM_EstadoMueveLaMarca(benchmark::State& st) {
  const auto n = static_cast<std::size_t>(st.range(0));
  for (auto _ : st) {
    Montaje m(n);
    MsgServidor msg = MsgServidor::Ok{};
    const auto muestras = medida::medir(
        m.ventana, kRondas, [&](int r) { msg = MsgServidor::EstadoCambiado{estado_en(static_cast<std::uint64_t>(r + 1))}; },
        [&](int) { m.sesion->manejar_mensaje(std::move(msg)); });
    medida::informar(st, muestras);
  }
}

// (b) A new copy that differs by one track: 0 added at the front, 1 removed from the middle,
// 2 moved one place down near the top.
void BM_CopiaConUnaPistaDistinta(benchmark::State& st) {
  const auto n = static_cast<std::size_t>(st.range(0));
  const auto caso = st.range(1);
  for (auto _ : st) {
    Montaje m(n);
    std::vector<TrackRemoto> actual = m.sesion->estado().playlist;
    MsgServidor msg = MsgServidor::Ok{};
    const auto muestras = medida::medir(
        m.ventana, kRondas,
        [&](int r) {
          switch (caso) {
            case 0: actual.insert(actual.begin(), TrackRemoto{"/nueva/" + std::to_string(r) + ".mp3", "1:00", ""}); break;
            case 1: actual.erase(actual.begin() + static_cast<std::ptrdiff_t>(actual.size() / 2)); break;
            default: std::swap(actual[3], actual[4]); break;
          }
          msg = MsgServidor::PlaylistCambiada{actual};
        },
        [&](int) { m.sesion->manejar_mensaje(std::move(msg)); });
    medida::informar(st, muestras);
  }
}

// (c) A wholly different playlist of the same length.
void BM_PlaylistCompletamenteNueva(benchmark::State& st) {
  const auto n = static_cast<std::size_t>(st.range(0));
  for (auto _ : st) {
    Montaje m(n);
    MsgServidor msg = MsgServidor::Ok{};
    const auto muestras = medida::medir(
        m.ventana, 9, [&](int r) { msg = MsgServidor::PlaylistCambiada{playlist(n, r % 2 ? "a" : "b")}; },
        [&](int) { m.sesion->manejar_mensaje(std::move(msg)); });
    medida::informar(st, muestras);
  }
}

void tamanos(benchmark::internal::Benchmark* b) {
  b->Arg(200)->Arg(2000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_EstadoMueveLaMarca)->Apply(tamanos);
BENCHMARK(BM_CopiaConUnaPistaDistinta)
    ->ArgsProduct({{200, 2000, 10000}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistCompletamenteNueva)->Apply(tamanos);

}  // namespace

int main(int argc, char** argv) { return medida::principal(argc, argv); }
