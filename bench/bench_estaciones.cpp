// Several stations in one window against demo players that send ten statuses a second with a
// 10,000-track playlist: the GUI thread's CPU with ten stations and one shown, the resident memory
// each station beyond the first adds, and a switch between two stations (the title and status
// painted; the playlist complete). Run under xvfb-run. VX_BENCH_SEGUNDOS shortens the minute.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "gui_medida.hpp"
#include "proceso.hpp"
#include "temporal.hpp"
#include "ui/ventana_principal.hpp"

namespace {

using namespace std::chrono_literals;
using vx::estado::ConfigCliente;
using vx::estado::Estacion;
namespace vp = vx::ui::ventana_principal;

constexpr std::size_t kPistas = 10000;

// `n` demo players on free loopback ports.
class Players {
 public:
  explicit Players(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::string log = dir_.ruta().string() + "/player" + std::to_string(i) + ".log";
      pids_.push_back(proceso::lanzar({VX_DEMO_BIN, "--puerto", "0", "--pistas", std::to_string(kPistas), "--sonando",
                                       "--estados", "10", "--primera", std::to_string(i)},
                                      log));
      std::string puerto;
      for (int k = 0; k < 200 && puerto.empty(); ++k) {
        const std::string t = proceso::leer_archivo(log);
        const auto p = t.find("escuchando en 127.0.0.1:");
        if (p != std::string::npos) puerto = t.substr(p + 24, t.find_first_not_of("0123456789", p + 24) - p - 24);
        else std::this_thread::sleep_for(50ms);
      }
      puertos.push_back(puerto.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(puerto)));
    }
  }
  ~Players() {
    for (pid_t p : pids_)
      if (p > 0) ::kill(p, SIGTERM);
    for (pid_t p : pids_)
      if (p > 0) ::waitpid(p, nullptr, 0);
  }
  bool listos() const { return std::find(puertos.begin(), puertos.end(), 0) == puertos.end(); }
  std::vector<std::uint16_t> puertos;

 private:
  Temporal dir_;
  std::vector<pid_t> pids_;
};

Estacion estacion(std::size_t i, std::uint16_t puerto) {
  Estacion e;
  e.nombre = "Radio " + std::to_string(i + 1);
  e.servidor = "127.0.0.1";
  e.puerto = puerto;
  e.auto_conectar = true;
  return e;
}

// The first `n` of `players`' stations, the first shown.
ConfigCliente config(const Players& players, std::size_t n) {
  ConfigCliente c;
  for (std::size_t i = 0; i < n; ++i) c.estaciones.push_back(estacion(i, players.puertos[i]));
  c.estacion = c.estaciones[0].nombre;
  c.poner_claves(c.estaciones[0]);
  return c;
}

bool cargada(vp::VentanaPrincipal& v, std::size_t i) {
  const auto& e = v.puesto(i).sesion->estado();
  return e.conectado && e.playlist.size() == kPistas;
}

class Entorno {
 public:
  Entorno() { ::setenv("HOME", home_.ruta().c_str(), 1); }
  Glib::RefPtr<Gtk::Application> app(const char* id) {
    auto a = Gtk::Application::create(id, Gio::Application::Flags::NON_UNIQUE);
    a->register_application();
    return a;
  }

 private:
  Temporal home_;
};

void BM_DiezEstaciones(benchmark::State& st) {
  const char* s = std::getenv("VX_BENCH_SEGUNDOS");
  const int segundos = s ? std::max(1, std::atoi(s)) : 60;
  for (auto _ : st) {
    Entorno entorno;
    Players players(10);
    if (!players.listos()) {
      st.SkipWithError("the demo players did not start");
      break;
    }
    auto app = entorno.app("com.vorlix.client.bench.diez");
    // One station first: the memory of a window that holds one.
    auto v = std::make_unique<vp::VentanaPrincipal>(app, config(players, 1));
    v->present();
    v->conectar_al_iniciar();
    if (!medida::correr_hasta([&] { return cargada(*v, 0); }, 30s)) {
      st.SkipWithError("the first station did not load");
      break;
    }
    medida::correr_hasta([] { return false; }, 3s);
    const double rss1 = proceso::rss_kb(::getpid());
    // Nine more, added as the operator adds them, each connected.
    for (std::size_t i = 1; i < 10; ++i) {
      v->cambios().agregar("Radio " + std::to_string(i + 1), std::nullopt);
      v->puesto(i).sesion->conectar(vx::ui::DestinoLan{"127.0.0.1", players.puertos[i], ""});
    }
    if (!medida::correr_hasta(
            [&] {
              for (std::size_t i = 0; i < 10; ++i)
                if (!cargada(*v, i)) return false;
              return true;
            },
            60s)) {
      st.SkipWithError("the ten stations did not load");
      break;
    }
    medida::correr_hasta([] { return false; }, 3s);
    const double rss10 = proceso::rss_kb(::getpid());
    // The GUI thread over the measured time, with the player tab and the first station shown.
    const double c0 = medida::cpu_hilo_ms(), t0 = medida::reloj_ms();
    medida::correr_hasta([] { return false; }, std::chrono::seconds(segundos));
    const double cpu = medida::cpu_hilo_ms() - c0, t = medida::reloj_ms() - t0;
    st.counters["cpu_gui_pct"] = 100.0 * cpu / t;
    st.counters["rss_por_estacion_kb"] = (rss10 - rss1) / 9;
    st.counters["rss_1_kb"] = rss1;
    st.counters["rss_10_kb"] = rss10;
    st.SetIterationTime(cpu / 1e3);
    v->soltar_enlaces();
    v.reset();
    medida::iterar();
  }
}

void BM_CambioDeEstacion(benchmark::State& st) {
  for (auto _ : st) {
    Entorno entorno;
    Players players(2);
    if (!players.listos()) {
      st.SkipWithError("the demo players did not start");
      break;
    }
    auto app = entorno.app("com.vorlix.client.bench.cambio");
    auto v = std::make_unique<vp::VentanaPrincipal>(app, config(players, 2));
    v->present();
    v->conectar_al_iniciar();
    if (!medida::correr_hasta([&] { return cargada(*v, 0) && cargada(*v, 1); }, 30s)) {
      st.SkipWithError("the stations did not load");
      break;
    }
    const auto& player = *v->paneles().player;
    std::vector<double> estado_ms, lista_ms;
    for (int r = 0; r < 20; ++r) {
      medida::esperar_pintado(*v);
      const double t0 = medida::reloj_ms();
      v->otra_estacion(1);
      // The first frame after the switch: the name, the link, what is on air.
      estado_ms.push_back(medida::esperar_pintado(*v) - t0);
      if (!medida::correr_hasta([&] { return player.lista.get_visible() && player.contar_filas() == kPistas; }, 5s)) {
        st.SkipWithError("the playlist did not come");
        break;
      }
      lista_ms.push_back(medida::esperar_pintado(*v) - t0);
    }
    st.counters["titulo_estado_mediana_ms"] = medida::mediana(estado_ms);
    st.counters["titulo_estado_max_ms"] = *std::max_element(estado_ms.begin(), estado_ms.end());
    st.counters["playlist_mediana_ms"] = medida::mediana(lista_ms);
    st.counters["playlist_max_ms"] = *std::max_element(lista_ms.begin(), lista_ms.end());
    st.SetIterationTime(medida::mediana(estado_ms) / 1e3);
    v->soltar_enlaces();
    v.reset();
    medida::iterar();
  }
}

}  // namespace

BENCHMARK(BM_CambioDeEstacion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiezEstaciones)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return medida::principal(argc, argv); }
