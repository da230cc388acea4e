// Measuring GUI updates: GUI-thread CPU time of the update, and wall time until the next frame
// has been painted. Needs a display (run under xvfb-run).
#pragma once

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace medida {

inline double cpu_hilo_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double reloj_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline void iterar() {
  while (g_main_context_iteration(nullptr, false)) {
  }
}

// Runs the main loop until the window has painted a frame that was asked for after this call.
// Returns the wall time at which that frame finished painting.
inline double esperar_pintado(Gtk::Widget& w) {
  auto reloj = w.get_frame_clock();
  double fin = 0;
  const gulong id =
      g_signal_connect_swapped(reloj->gobj(), "after-paint", G_CALLBACK(+[](double* f) { *f = reloj_ms(); }), &fin);
  w.queue_draw();
  reloj->request_phase(Gdk::FrameClock::Phase::PAINT);
  const double limite = reloj_ms() + 5000;
  while (fin == 0 && reloj_ms() < limite) g_main_context_iteration(nullptr, true);
  g_signal_handler_disconnect(reloj->gobj(), id);
  return fin;
}

// Runs the main loop, sleeping while nothing happens, until `listo()` or the deadline.
template <class F>
bool correr_hasta(F listo, std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  bool vencido = false;
  const guint t = g_timeout_add(
      static_cast<guint>(plazo.count()),
      [](gpointer v) -> gboolean {
        *static_cast<bool*>(v) = true;
        return G_SOURCE_REMOVE;
      },
      &vencido);
  while (!listo() && !vencido && std::chrono::steady_clock::now() < fin) g_main_context_iteration(nullptr, TRUE);
  if (!vencido) g_source_remove(t);
  return listo();
}

struct Muestras {
  std::vector<double> cpu_ms, cuadro_ms;
};

// `preparar` runs untimed before each round; `actualizar` is the update measured.
inline Muestras medir(Gtk::Window& ventana, int rondas, const std::function<void(int)>& preparar,
                      const std::function<void(int)>& actualizar) {
  Muestras m;
  for (int r = 0; r < rondas; ++r) {
    preparar(r);
    esperar_pintado(ventana);
    iterar();
    const double t0 = reloj_ms();
    const double c0 = cpu_hilo_ms();
    actualizar(r);
    m.cpu_ms.push_back(cpu_hilo_ms() - c0);
    // The frame after the update: its layout and drawing, on the GUI thread as well.
    m.cuadro_ms.push_back(esperar_pintado(ventana) - t0);
  }
  return m;
}

inline double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline void informar(benchmark::State& st, const Muestras& m) {
  st.counters["cpu_mediana_ms"] = mediana(m.cpu_ms);
  st.counters["cpu_max_ms"] = *std::max_element(m.cpu_ms.begin(), m.cpu_ms.end());
  st.counters["cuadro_mediana_ms"] = mediana(m.cuadro_ms);
  st.counters["cuadro_max_ms"] = *std::max_element(m.cuadro_ms.begin(), m.cuadro_ms.end());
  st.SetIterationTime(mediana(m.cpu_ms) / 1e3);
}

inline int principal(int argc, char** argv) {
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  Gtk::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace medida
