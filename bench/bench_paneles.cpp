// Showing what the player sends in the other panels, each shown in a window: a board of 64
// buttons, a queue of 100 entries, search results, a report, the programming editors.
#include "gui_medida.hpp"

#include "ui/panel_botonera.hpp"
#include "ui/panel_buscador.hpp"
#include "ui/panel_comercios.hpp"
#include "ui/panel_parrilla.hpp"
#include "ui/panel_pautaje.hpp"
#include "ui/panel_visor.hpp"

using vx::protocol::BotonRemoto;

namespace {

// Shows one panel, built through its own nuevo with a Salida made from no arguments, in a 1100×750
// window, and waits until that window has been painted so no measurement pays for the first frame.
// The destructor takes the panel out of the window, hides it and runs the main loop once more, so
// the teardown work is done before the next benchmark builds its own window.
template <class Panel>
struct EnVentana {
  Gtk::Window ventana;
  std::shared_ptr<Panel> panel = Panel::nuevo(std::make_shared<vx::ui::Salida>());

  EnVentana() {
    ventana.set_default_size(1100, 750);
    ventana.set_child(panel->contenedor);
    ventana.present();
    medida::esperar_pintado(ventana);
  }
  ~EnVentana() {
    ventana.unset_child();
    ventana.hide();
    medida::iterar();
  }
};

// Builds n buttons whose labels are shifted by ronda, so each round hands the panel text that
// differs from the round before; the colour alternates with the parity of i.
std::vector<BotonRemoto> tablero(int n, int ronda) {
  std::vector<BotonRemoto> v;
  for (int i = 0; i < n; ++i)
    v.push_back({static_cast<std::uint8_t>(i), "Botón " + std::to_string(i + ronda),
                 "/jingles/id-" + std::to_string(i) + ".mp3", i % 2 ? "#e53935" : "#1e88e5"});
  return v;
}

void BM_Botonera64(benchmark::State& st) {
  for (auto _ : st) {
    EnVentana<vx::ui::PanelBotonera> m;
    std::vector<BotonRemoto> b;
    // Of the two callbacks, the first builds round r's 64 buttons and the second hands them to the
    // panel; building the data happens outside the call to cargar_botones.
    const auto muestras = medida::medir(
        m.ventana, 25, [&](int r) { b = tablero(64, r); }, [&](int) { m.panel->cargar_botones(b); });
    medida::informar(st, muestras);
  }
}
BENCHMARK(BM_Botonera64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Entry i of round r is named after i + r, so two rounds in a row share no entry at the same
// position.
std::vector<std::string> cola(int n, int ronda) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("/comerciales/spot-" + std::to_string(i + ronda) + ".mp3");
  return v;
}

// From an empty queue to 100 entries (rows made), and from 100 entries to another 100 (rows kept).
void BM_Cola100(benchmark::State& st) {
  const bool desde_vacia = st.range(0) == 0;
  for (auto _ : st) {
    EnVentana<vx::ui::PanelComercial> m;
    std::vector<std::string> items;
    const auto muestras = medida::medir(
        m.ventana, 25,
        [&](int r) {
          // Emptying the queue in the preparation step makes the panel's call build all 100 rows
          // from nothing; with argument 1 the previous round's 100 entries stay, and only their
          // contents change.
          if (desde_vacia) m.panel->actualizar_cola("comerciales", {});
          items = cola(100, r);
        },
        [&](int) { m.panel->actualizar_cola("comerciales", items); });
    medida::informar(st, muestras);
  }
}
BENCHMARK(BM_Cola100)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The artist cycles through 113 names and the title is shifted by ronda; the duration of i = 7 is
// 2 + 7 % 5 = 4 and 10 + 7 % 50 = 17, so "4:17".
std::vector<vx::protocol::ResultadoBusqueda> resultados(int n, int ronda) {
  std::vector<vx::protocol::ResultadoBusqueda> v;
  v.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string nombre = "Artista " + std::to_string(i % 113) + " - Tema " + std::to_string(i + ronda);
    v.push_back({"/musica/rock/" + nombre + ".mp3", nombre, std::to_string(2 + i % 5) + ":" + std::to_string(10 + i % 50)});
  }
  return v;
}

// n results replacing n others (the second argument 0), or replacing the 3 of a narrow search
// before (1): the rows then grow from 3 to n.
void BM_Resultados(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const bool desde_pocos = st.range(1) != 0;
  for (auto _ : st) {
    EnVentana<vx::ui::PanelBuscador> m;
    std::vector<vx::protocol::ResultadoBusqueda> r;
    const auto muestras = medida::medir(
        m.ventana, 15,
        [&](int k) {
          // Three results loaded first, so the measured call grows the rows from 3 to n rather
          // than replacing n with n.
          if (desde_pocos) m.panel->cargar_resultados(resultados(3, k));
          r = resultados(n, k);
        },
        [&](int) { m.panel->cargar_resultados(r); });
    medida::informar(st, muestras);
    // A second pass outside medida::medir, only for the growth case, repeats the same 3-to-n load
    // 15 times and then times what is left in the main loop.
    if (desde_pocos) {
      // The rows beyond the first screenful come later, in passes of the main loop of their own:
      // the longest of those passes (the frames drawn meanwhile included), and all of them.
      std::vector<double> pasada, resto;
      for (int k = 0; k < 15; ++k) {
        m.panel->cargar_resultados(resultados(3, k));
        // Waiting for a painted frame after each load, so the work left pending afterwards belongs
        // to the n-result load alone.
        medida::esperar_pintado(m.ventana);
        r = resultados(n, k);
        m.panel->cargar_resultados(r);
        medida::esperar_pintado(m.ventana);
        double mayor = 0, total = 0;
        // Drains the pending sources one iteration at a time without blocking, timing each by the
        // thread's CPU; mayor keeps the longest single iteration and total their sum, both for
        // this round.
        while (g_main_context_pending(nullptr)) {
          const double c0 = medida::cpu_hilo_ms();
          g_main_context_iteration(nullptr, false);
          const double d = medida::cpu_hilo_ms() - c0;
          mayor = std::max(mayor, d);
          total += d;
        }
        pasada.push_back(mayor);
        resto.push_back(total);
      }
      // Medians over the 15 rounds, reported beside the times medida::informar gives for the load
      // itself.
      st.counters["resto_pasada_max_mediana_ms"] = medida::mediana(pasada);
      st.counters["resto_total_mediana_ms"] = medida::mediana(resto);
    }
  }
}
// Each pair is (result count, from few): {30, 1} grows the rows from 3 to 30, {10000, 1} from 3 to
// 10000.
BENCHMARK(BM_Resultados)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({30, 1})
    ->Args({10000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Reporte5000(benchmark::State& st) {
  for (auto _ : st) {
    EnVentana<vx::ui::PanelVisor> m;
    std::vector<std::string> lineas;
    const auto muestras = medida::medir(
        m.ventana, 15,
        [&](int k) {
          lineas.clear();
          for (int i = 0; i < 5000; ++i)
            lineas.push_back(std::to_string(8 + i / 600) + ":" + std::to_string(10 + i % 50) + ":00  /musica/rock/Artista " +
                             std::to_string(i % 97) + " - Tema " + std::to_string(i + k) + ".mp3");
        },
        [&](int) { m.panel->mostrar_reporte(lineas); });
    medida::informar(st, muestras);
  }
}
BENCHMARK(BM_Reporte5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// An hour of the grid and a schedule slot of 200 entries each, answers for what is selected.
void BM_Parrilla200(benchmark::State& st) {
  for (auto _ : st) {
    EnVentana<vx::ui::PanelParrilla> m;
    std::vector<std::string> items;
    const auto muestras = medida::medir(
        m.ventana, 25,
        [&](int r) {
          items.clear();
          // Each round's 200 paths are shifted by r, so the panel never receives the list it
          // already shows.
          for (int i = 0; i < 200; ++i) items.push_back("/musica/rock/Tema " + std::to_string(i + r) + ".mp3");
        },
        [&](int) { m.panel->cargar_items(1, 0, items); });
    medida::informar(st, muestras);
  }
}
BENCHMARK(BM_Parrilla200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Pautaje200(benchmark::State& st) {
  for (auto _ : st) {
    EnVentana<vx::ui::PanelPautaje> m;
    std::vector<vx::protocol::EntradaRemota> entradas;
    const auto muestras = medida::medir(
        m.ventana, 25,
        [&](int r) {
          entradas.clear();
          for (int i = 0; i < 200; ++i)
            entradas.push_back({"/comerciales/spot-" + std::to_string(i + r) + ".mp3", "12345", "20260101", "20261231"});
        },
        [&](int) { m.panel->cargar_entradas("comerciales", 0, 0, entradas); });
    medida::informar(st, muestras);
  }
}
BENCHMARK(BM_Pautaje200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Argument parsing and the run itself are left to medida::principal.
int main(int argc, char** argv) { return medida::principal(argc, argv); }
