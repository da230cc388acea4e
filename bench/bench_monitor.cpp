// What the air monitor costs, with a 128 kbit/s Ogg Vorbis stream from a local Icecast fed by the
// demo player: the CPU and resident memory of decoding and measuring in this process (no
// listening), the GUI thread's time of one meter update, and how long after silence reaches the
// decoder the dead-air alarm rises. Run under xvfb-run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "gui_medida.hpp"
#include "monitor_stream.hpp"
#include "proceso.hpp"
#include "temporal.hpp"
#include "ui/monitor_aire.hpp"

namespace {

using namespace std::chrono_literals;
using vx::monitor::Reloj;

double cpu_proceso_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Icecast on a free loopback port, and the demo station playing into it from its first song (in
// which the air goes silent from 0:05 to 0:17).
class Estacion {
 public:
  Estacion() {
    const std::string dir = dir_.ruta().string();
    icecast_ = proceso::lanzar({"/bin/bash", "-c",
                                std::string("source ") + VX_ICECAST_SH + " && icecast_iniciar " + dir +
                                    "/icecast && echo \"$ICECAST_PUERTO $ICECAST_CLAVE\" > " + dir + "/listo && wait"},
                               dir + "/icecast.log", true);
    std::string puerto, clave;
    for (int i = 0; i < 200 && puerto.empty(); ++i) {
      std::ifstream(dir + "/listo") >> puerto >> clave;
      if (puerto.empty()) std::this_thread::sleep_for(50ms);
    }
    if (puerto.empty()) return;
    url = "http://127.0.0.1:" + puerto + "/radio.ogg";
    ::setenv("VX_DEMO_ICECAST_CLAVE", clave.c_str(), 1);
    demo_ =
        proceso::lanzar({VX_DEMO_BIN, "--puerto", "0", "--sonando", "--segundos", "60", "--aire-muerto", "--icecast", url},
                        dir + "/demo.log", false);
    ::unsetenv("VX_DEMO_ICECAST_CLAVE");
    for (int i = 0; i < 200; ++i) {
      if (proceso::leer_archivo(dir + "/demo.log").find("icecast: emitiendo") != std::string::npos) return;
      std::this_thread::sleep_for(50ms);
    }
    url.clear();
  }
  ~Estacion() {
    if (demo_ > 0) {
      ::kill(demo_, SIGTERM);
      ::waitpid(demo_, nullptr, 0);
    }
    if (icecast_ > 0) {
      ::kill(-icecast_, SIGTERM);
      ::waitpid(icecast_, nullptr, 0);
    }
  }
  std::string url;  // empty: it did not start

 private:
  Temporal dir_;
  pid_t icecast_ = -1, demo_ = -1;
};

void BM_MonitorCpuYMemoria(benchmark::State& st) {
  for (auto _ : st) {
    Estacion estacion;
    if (estacion.url.empty()) {
      st.SkipWithError("no station (icecast2 and the demo player)");
      break;
    }
    const double rss0 = proceso::rss_kb(::getpid());
    auto m = std::make_unique<vx::monitor::MonitorStream>();
    std::size_t niveles = 0;
    m->al_nivel = [&](const auto&) { ++niveles; };
    m->fijar_url(estacion.url);
    if (!medida::correr_hasta([&] { return m->estado().fase == vx::monitor::Fase::arriba; }, 20s)) {
      st.SkipWithError("the stream did not come up");
      break;
    }
    medida::correr_hasta([] { return false; }, 2s);  // past the start
    const double c0 = cpu_proceso_ms();
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n0 = niveles;
    medida::correr_hasta([] { return false; }, 20s);
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(segundos);
    st.counters["cpu_pct_de_un_nucleo"] = 100.0 * (cpu_proceso_ms() - c0) / (segundos * 1000.0);
    st.counters["rss_anadido_mb"] = (proceso::rss_kb(::getpid()) - rss0) / 1024.0;
    st.counters["niveles_por_s"] = static_cast<double>(niveles - n0) / segundos;
    st.counters["kbit_por_s"] = m->estado().kbps;
    m.reset();
  }
}
BENCHMARK(BM_MonitorCpuYMemoria)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One level message, as the stream sends ten a second, drawn on the meters.
void BM_ActualizarMedidores(benchmark::State& st) {
  for (auto _ : st) {
    Gtk::Window ventana;
    vx::ui::PanelMonitor panel;
    ventana.set_default_size(700, 120);
    ventana.set_child(panel.contenedor);
    ventana.present();
    medida::esperar_pintado(ventana);
    vx::monitor::EstadoStream arriba;
    arriba.fase = vx::monitor::Fase::arriba;
    panel.flujo().al_estado(arriba);
    std::vector<double> con_cuadro;
    const auto muestras = medida::medir(
        ventana, 50, [](int) {},
        [&](int r) {
          // Rising levels: each one is drawn (a lower one would stay under the held peak).
          const double db = -55.0 + r;
          panel.flujo().al_nivel({{db - 6, db - 7}, {db, db - 1}});
        });
    // The same again, counting the GUI thread's time through the next frame's layout and drawing.
    for (int r = 0; r < 50; ++r) {
      medida::esperar_pintado(ventana);
      medida::iterar();
      const double c0 = medida::cpu_hilo_ms();
      panel.flujo().al_nivel({{-60.0 + r, -61.0 + r}, {-54.0 + r, -55.0 + r}});
      medida::esperar_pintado(ventana);
      con_cuadro.push_back(medida::cpu_hilo_ms() - c0);
    }
    medida::informar(st, muestras);
    st.counters["cpu_con_cuadro_mediana_ms"] = medida::mediana(con_cuadro);
    ventana.unset_child();
  }
}
BENCHMARK(BM_ActualizarMedidores)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the first level under the threshold that reaches the monitor to the dead-air alarm, with
// the alarm after 2 s; what passes beyond those 2 s is the monitor's own delay.
void BM_DelSilencioALaAlarma(benchmark::State& st) {
  for (auto _ : st) {
    Estacion estacion;
    if (estacion.url.empty()) {
      st.SkipWithError("no station (icecast2 and the demo player)");
      break;
    }
    vx::ui::PanelMonitor panel;
    vx::estado::ConfigCliente c;
    c.stream_url = estacion.url;
    c.silencio_segundos = 2;
    panel.configurar(c);
    std::optional<Reloj::time_point> callado, alarma;
    bool sonando = false;
    auto del_panel = panel.flujo().al_nivel;
    panel.flujo().al_nivel = [&](const vx::monitor::MonitorStream::Nivel& n) {
      const double alto = n.rms.empty() ? -700 : *std::max_element(n.rms.begin(), n.rms.end());
      if (alto >= c.silencio_db) sonando = true;
      else if (sonando && !callado) callado = Reloj::now();
      del_panel(n);
    };
    panel.al_alarmas = [&](const vx::monitor::Vigentes& v) {
      if (v.silencio && !alarma) alarma = Reloj::now();
    };
    if (!medida::correr_hasta([&] { return alarma.has_value(); }, 40s) || !callado) {
      st.SkipWithError("no dead air seen");
      break;
    }
    const double s = std::chrono::duration<double>(*alarma - *callado).count();
    st.SetIterationTime(s);
    st.counters["segundos_hasta_la_alarma"] = s;
    st.counters["demora_propia_s"] = s - static_cast<double>(c.silencio_segundos);
  }
}
BENCHMARK(BM_DelSilencioALaAlarma)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return medida::principal(argc, argv); }
