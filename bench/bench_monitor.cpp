// What the air monitor costs, with a 128 kbit/s Ogg Vorbis stream from a local Icecast fed by the
// demo player: the CPU and resident memory of decoding and measuring in this process (no
// listening), the GUI thread's time of one meter update, and how long after silence reaches the
// decoder the dead-air alarm rises; the loudness and correlation measurement per second of 48 kHz
// stereo, one update of the loudness row, and a whole day of history drawn. Run under xvfb-run.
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
#include "sonoridad.hpp"
#include "ui/historial_aire.hpp"
#include "ui/monitor_aire.hpp"

#include <cmath>
#include <numbers>
#include <random>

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

// The GUI thread's time of 50 updates `actualizar(r)`, each through the next frame's layout and
// drawing.
template <class F>
std::vector<double> hasta_el_cuadro(Gtk::Window& ventana, F actualizar) {
  std::vector<double> r;
  for (int i = 0; i < 50; ++i) {
    medida::esperar_pintado(ventana);
    medida::iterar();
    const double c0 = medida::cpu_hilo_ms();
    actualizar(i);
    medida::esperar_pintado(ventana);
    r.push_back(medida::cpu_hilo_ms() - c0);
  }
  return r;
}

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
    const auto muestras = medida::medir(
        ventana, 50, [](int) {},
        [&](int r) {
          // Rising levels: each one is drawn (a lower one would stay under the held peak).
          const double db = -55.0 + r;
          panel.flujo().al_nivel({{db - 6, db - 7}, {db, db - 1}});
        });
    // The same again, counting the GUI thread's time through the next frame's layout and drawing.
    const auto con_cuadro = hasta_el_cuadro(ventana, [&](int r) {
      panel.flujo().al_nivel({{-60.0 + r, -61.0 + r}, {-54.0 + r, -55.0 + r}});
    });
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

// The loudness meter and the correlation on one second of 48 kHz stereo music-like signal (a
// chord and noise), fed in the 1024-frame buffers a stream arrives in: the share of one core the
// measurement adds to the monitor.
void BM_SonoridadPorSegundo(benchmark::State& st) {
  constexpr unsigned kHz = 48000;
  std::vector<float> senal(2 * kHz);
  std::mt19937 azar(1);
  std::normal_distribution<float> ruido(0, 0.02f);
  for (std::size_t i = 0; i < kHz; ++i) {
    const double t = static_cast<double>(i) / kHz;
    const double v = 0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 277 * t);
    senal[2 * i] = static_cast<float>(v) + ruido(azar);
    senal[2 * i + 1] = static_cast<float>(v) + ruido(azar);
  }
  vx::monitor::Sonoridad s(2, kHz);
  std::size_t figuras = 0;
  double cpu_ms = 0;
  for (auto _ : st) {
    const double c0 = medida::cpu_hilo_ms();
    for (std::size_t i = 0; i < kHz; i += 1024)
      s.alimentar(senal.data() + 2 * i, std::min<std::size_t>(1024, kHz - i), [&](const auto&) { ++figuras; });
    cpu_ms += medida::cpu_hilo_ms() - c0;
  }
  benchmark::DoNotOptimize(figuras);
  // CPU per second of audio, as a percentage of one core.
  st.counters["pct_de_un_nucleo"] = cpu_ms / static_cast<double>(st.iterations()) / 1000.0 * 100.0;
}
BENCHMARK(BM_SonoridadPorSegundo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One loudness figure, as the stream sends ten a second, shown in the row: the bar, the numbers,
// the held true peak, the correlation meter.
void BM_ActualizarSonoridad(benchmark::State& st) {
  for (auto _ : st) {
    Gtk::Window ventana;
    vx::ui::PanelMonitor panel;
    vx::estado::ConfigCliente c;
    c.stream_url = "http://127.0.0.1:9/radio.ogg";
    panel.configurar(c);
    panel.flujo().fijar_url("");
    ventana.set_default_size(900, 140);
    ventana.set_child(panel.contenedor);
    ventana.present();
    medida::esperar_pintado(ventana);
    vx::monitor::EstadoStream arriba;
    arriba.fase = vx::monitor::Fase::arriba;
    panel.flujo().al_estado(arriba);
    const auto figura = [](int r) {
      const double l = -30.0 + 0.3 * r;
      return vx::monitor::Medida{l + 1, l, l - 0.5, 3.0, {-12.0 + 0.2 * r, -13.0 + 0.2 * r}, 0.9 - 0.01 * r};
    };
    const auto muestras = medida::medir(
        ventana, 50, [](int) {}, [&](int r) { panel.flujo().al_sonoridad(figura(r)); });
    const auto con_cuadro = hasta_el_cuadro(ventana, [&](int r) { panel.flujo().al_sonoridad(figura(50 - r)); });
    medida::informar(st, muestras);
    st.counters["cpu_con_cuadro_mediana_ms"] = medida::mediana(con_cuadro);
    ventana.unset_child();
  }
}
BENCHMARK(BM_ActualizarSonoridad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole day (1,440 minutes, alarms among them) drawn on the history window's graph at 1000 by
// 400: the drawing alone on an image surface, and the window's whole frame.
void BM_DibujarUnDia(benchmark::State& st) {
  Temporal dir;
  const auto carpeta = dir.ruta() / "aire" / "x";
  std::mt19937 azar(5);
  std::uniform_real_distribution<double> d(-1, 1);
  {
    std::string texto = std::string(vx::historial::kCabecera) + "\n";
    for (int m = 0; m < 24 * 60; ++m) {
      vx::historial::Minuto x;
      x.hora = m / 60;
      x.minuto = m % 60;
      x.corto_media = -16 + 2 * std::sin(m / 90.0) + d(azar);
      x.corto_min = x.corto_media - 2.5;
      x.corto_max = x.corto_media + 1.8;
      x.momentanea_max = x.corto_media + 3;
      x.pico_real_max = -1.5 + d(azar);
      x.correlacion_min = 0.7;
      if (m % 180 == 10) x.alarmas = {"+silencio"};
      if (m % 180 == 14) x.alarmas = {"-silencio", "+fase"};
      if (m % 180 == 30) x.alarmas = {"-fase"};
      texto += vx::historial::linea(x) + "\n";
    }
    std::filesystem::create_directories(carpeta);
    std::ofstream(vx::historial::archivo_dia(carpeta, "2026-12-14")) << texto;
  }
  for (auto _ : st) {
    vx::ui::VentanaHistorial v(nullptr, "x", carpeta, -16);
    v.set_default_size(1020, 520);
    v.present();
    medida::esperar_pintado(v);
    auto superficie = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1000, 400);
    std::vector<double> dibujo, cuadro;
    for (int r = 0; r < 30; ++r) {
      auto cr = Cairo::Context::create(superficie);
      const double c0 = medida::cpu_hilo_ms();
      v.dibujar(cr, 1000, 400);
      superficie->flush();
      dibujo.push_back(medida::cpu_hilo_ms() - c0);
    }
    for (int r = 0; r < 30; ++r) {
      medida::iterar();
      const double c0 = medida::cpu_hilo_ms();
      v.grafico.queue_draw();
      medida::esperar_pintado(v);
      cuadro.push_back(medida::cpu_hilo_ms() - c0);
    }
    st.SetIterationTime(medida::mediana(dibujo) / 1000);
    st.counters["dibujo_mediana_ms"] = medida::mediana(dibujo);
    st.counters["cuadro_entero_mediana_ms"] = medida::mediana(cuadro);
    st.counters["minutos"] = static_cast<double>(v.dia().minutos.size());
  }
}
BENCHMARK(BM_DibujarUnDia)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return medida::principal(argc, argv); }
