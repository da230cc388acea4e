// A track dropped onto a row of a 10,000-track playlist, against the demo player on loopback: the
// player answers each step of the climb with the whole list. Reports the time until the list
// shows the track at its row, the bytes received, the GUI thread's CPU per list received, and
// the frames painted during the climb (the wall time between two, and the GUI thread's CPU).
// Run under xvfb-run. VX_BENCH_PLAZO bounds a run in seconds (600).
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "gui_medida.hpp"
#include "proceso.hpp"
#include "temporal.hpp"
#include "i18n.hpp"
#include "ui/rutas.hpp"

namespace {

using namespace std::chrono_literals;
using vx::protocol::MsgServidor;

constexpr std::size_t kPistas = 10000;
const std::string kRuta = "/musica/soltada.mp3";

class Player {
 public:
  Player() {
    const std::string log = dir_.ruta().string() + "/player.log";
    pid_ = proceso::lanzar({VX_DEMO_BIN, "--puerto", "0", "--pistas", std::to_string(kPistas)}, log);
    for (int k = 0; k < 200 && puerto == 0; ++k) {
      const std::string t = proceso::leer_archivo(log);
      const auto p = t.find("escuchando en 127.0.0.1:");
      if (p != std::string::npos) puerto = static_cast<std::uint16_t>(std::stoi(t.substr(p + 24)));
      else std::this_thread::sleep_for(50ms);
    }
  }
  ~Player() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t puerto = 0;

 private:
  Temporal dir_;
  pid_t pid_ = -1;
};

struct Montaje {
  Gtk::Window ventana;
  std::shared_ptr<vx::ui::Sesion> sesion = std::make_shared<vx::ui::Sesion>(vx::estado::ConfigCliente{});
  vx::ui::Paneles paneles;
  std::unique_ptr<vx::ui::RutasPaneles> rutas;

  explicit Montaje(std::uint16_t puerto) {
    paneles.player = vx::ui::PanelPlayer::nuevo(std::make_shared<vx::ui::Salida>(sesion->ranura()));
    rutas = std::make_unique<vx::ui::RutasPaneles>(paneles, *sesion, nullptr);
    sesion->mostrar_en(rutas.get());
    sesion->registrar();
    ventana.set_default_size(1400, 750);
    ventana.set_child(paneles.player->contenedor);
    ventana.present();
    sesion->ranura()->poner(
        vx::conexion::Conexion::conectar("127.0.0.1", puerto, "", sesion->emisor_mensajes(), sesion->emisor_estados()));
  }
  ~Montaje() {
    sesion->soltar();
    ventana.unset_child();
    ventana.hide();
    medida::iterar();
  }
  bool con_pista_en(std::size_t fila) const {
    const auto& l = sesion->estado().playlist;
    return l.size() == kPistas + 1 && l[fila].ruta == kRuta;
  }
};

// Answers "Mover" (in the language in force) to the question a long climb asks, if it asks.
void responder_mover() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (!w->get_visible() || !w->get_modal()) continue;
    std::vector<Gtk::Widget*> pila{w};
    while (!pila.empty()) {
      Gtk::Widget* x = pila.back();
      pila.pop_back();
      if (auto* b = dynamic_cast<Gtk::Button*>(x); b && b->get_label() == vx::i18n::tr("soltar.mover")) {
        g_signal_emit_by_name(b->gobj(), "clicked");
        return;
      }
      for (auto* h = x->get_first_child(); h; h = h->get_next_sibling()) pila.push_back(h);
    }
  }
}

void BM_SoltarEnLaFila(benchmark::State& st) {
  const auto fila = static_cast<std::size_t>(st.range(0)) - 1;  // the row as numbered on screen
  const char* p = std::getenv("VX_BENCH_PLAZO");
  const auto plazo = std::chrono::seconds(p ? std::max(1, std::atoi(p)) : 600);
  for (auto _ : st) {
    Player player;
    if (player.puerto == 0) {
      st.SkipWithError("the demo player did not start");
      return;
    }
    Montaje m(player.puerto);
    auto& panel = *m.paneles.player;
    if (!medida::correr_hasta([&] { return m.sesion->estado().playlist.size() == kPistas; }, 20s)) {
      st.SkipWithError("no playlist");
      return;
    }
    // The row in sight, as the operator would have it.
    auto adj = panel.lista.get_vadjustment();
    medida::correr_hasta(
        [&] {
          adj->set_value(adj->get_upper() * static_cast<double>(fila) / static_cast<double>(kPistas));
          medida::esperar_pintado(m.ventana);
          auto* f = panel.fila_en_posicion(fila);
          return f && f->get_mapped();
        },
        10s);
    auto* f = panel.fila_en_posicion(fila);
    double x = 0, y = 0;
    if (!f || !f->translate_coordinates(panel.desplazable, 20, f->get_height() / 2.0, x, y)) {
      st.SkipWithError("the row is not in sight");
      return;
    }

    // Frames during the climb: the window asks for one every frame (as an animation would), and
    // the wall time between two painted frames shows whether the GUI kept the 16 ms budget; the
    // GUI thread's CPU between them, what it spent.
    std::vector<double> cuadro_ms, cpu_cuadro;
    double anterior = 0, cpu_anterior = 0;
    const guint tic = m.ventana.add_tick_callback([](const Glib::RefPtr<Gdk::FrameClock>&) { return true; });
    auto reloj = m.ventana.get_frame_clock();
    struct Datos {
      std::vector<double>* cuadros;
      std::vector<double>* cpu;
      double* anterior;
      double* cpu_anterior;
    };
    Datos datos{&cuadro_ms, &cpu_cuadro, &anterior, &cpu_anterior};
    const gulong id = g_signal_connect_swapped(reloj->gobj(), "after-paint", G_CALLBACK(+[](Datos* d) {
                                                 const double t = medida::reloj_ms();
                                                 const double c = medida::cpu_hilo_ms();
                                                 if (*d->anterior > 0) {
                                                   d->cuadros->push_back(t - *d->anterior);
                                                   d->cpu->push_back(c - *d->cpu_anterior);
                                                 }
                                                 *d->anterior = t;
                                                 *d->cpu_anterior = c;
                                               }),
                                               &datos);
    // The same frames for a second before the drop: what this display gives when nothing happens.
    medida::correr_hasta([&] { return cuadro_ms.size() >= 60; }, 5s);
    std::vector<double> reposo;
    reposo.swap(cuadro_ms);
    cpu_cuadro.clear();
    std::sort(reposo.begin(), reposo.end());

    std::size_t listas = 0;
    m.sesion->observador = [&](const MsgServidor& msg) {
      if (msg.como<MsgServidor::PlaylistCambiada>()) ++listas;
    };
    const std::uint64_t bytes0 = m.sesion->ranura()->recibidos();
    const double cpu0 = medida::cpu_hilo_ms();
    const auto t0 = std::chrono::steady_clock::now();

    std::string aviso;
    panel.avisar = [&](const std::string& t) {
      aviso = t;
      std::fprintf(stderr, "aviso: %s\n", t.c_str());
    };
    Glib::Value<Glib::ustring> valor;
    valor.init(Glib::Value<Glib::ustring>::value_type());
    valor.set(kRuta);
    panel.soltar(valor, x, y);
    responder_mover();
    const bool llegada =
        medida::correr_hasta([&] { return m.con_pista_en(fila) || !aviso.empty(); }, plazo) && aviso.empty();
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = medida::cpu_hilo_ms() - cpu0;
    const std::uint64_t bytes = m.sesion->ranura()->recibidos() - bytes0;
    g_signal_handler_disconnect(reloj->gobj(), id);
    m.ventana.remove_tick_callback(tic);

    const std::size_t pasos = kPistas - fila;
    st.counters["llegada"] = llegada ? 1 : 0;
    const auto& l = m.sesion->estado().playlist;
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i].ruta == kRuta) st.counters["fila_alcanzada"] = static_cast<double>(i + 1);
    st.counters["segundos"] = segundos;
    st.counters["pasos"] = static_cast<double>(pasos);
    st.counters["MB_recibidos"] = static_cast<double>(bytes) / 1e6;
    st.counters["listas_pintadas"] = static_cast<double>(listas);
    st.counters["cpu_gui_ms"] = cpu;
    // Each step is answered by one list: the GUI's time per list the player sent.
    st.counters["cpu_ms_por_lista_recibida"] = cpu / static_cast<double>(pasos + 1);
    std::sort(cuadro_ms.begin(), cuadro_ms.end());
    const auto p99 = [](const std::vector<double>& v) { return v.empty() ? 0 : v[v.size() * 99 / 100]; };
    st.counters["cuadros"] = static_cast<double>(cuadro_ms.size());
    st.counters["reposo_cuadro_mediana_ms"] = medida::mediana(reposo);
    st.counters["reposo_cuadro_max_ms"] = reposo.empty() ? 0 : reposo.back();
    st.counters["cuadro_mediana_ms"] = medida::mediana(cuadro_ms);
    st.counters["cuadro_p99_ms"] = p99(cuadro_ms);
    st.counters["cuadro_max_ms"] = cuadro_ms.empty() ? 0 : cuadro_ms.back();
    // Frames later than two budgets: the GUI missed more than one frame.
    st.counters["cuadros_de_mas_de_33ms"] =
        static_cast<double>(std::count_if(cuadro_ms.begin(), cuadro_ms.end(), [](double x) { return x > 33.3; }));
    st.counters["cpu_cuadro_max_ms"] = cpu_cuadro.empty() ? 0 : *std::max_element(cpu_cuadro.begin(), cpu_cuadro.end());
    st.SetIterationTime(segundos);
  }
}

BENCHMARK(BM_SoltarEnLaFila)->Arg(1)->Arg(9900)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return medida::principal(argc, argv); }
