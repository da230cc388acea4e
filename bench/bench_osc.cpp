// OSC for control surfaces: (a) a command from a surface to the line on the player's socket, through
// the real window (p50, p99), and (b) the feedback's cost: what the door spends to encode and send
// a beat of changed values to 8 destinations, four times a second, as a share of one core.
// Run (a) under xvfb-run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gui_medida.hpp"
#include "osc.hpp"
#include "peer_tcp.hpp"
#include "temporal.hpp"
#include "ui/ventana_principal.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> play() {
  std::vector<std::uint8_t> v = {'/', 'v', 'x', '/', 'p', 'l', 'a', 'y', 0, 0, 0, 0, ',', 0, 0, 0};
  return v;
}

std::uint16_t puerto_libre() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

void BM_OrdenHastaElSocketDelPlayer(benchmark::State& st) {
  for (auto _ : st) {
    Temporal home;
    ::setenv("HOME", home.ruta().c_str(), 1);
    peer::Servidor player;
    vx::estado::ConfigCliente c;
    c.servidor = "127.0.0.1";
    c.puerto = player.puerto();
    c.auto_conectar = true;
    c.osc_puerto = puerto_libre();
    auto app = Gtk::Application::create("com.vorlix.client.bench.osc", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    auto v = std::make_unique<vx::ui::ventana_principal::VentanaPrincipal>(app, c);
    v->present();
    v->conectar_al_iniciar();
    std::unique_ptr<peer::Conexion> enlace;
    std::thread aceptar([&] {
      enlace = player.aceptar(5s);
      if (enlace) {
        enlace->leer_linea();  // Auth
        enlace->linea(R"({"tipo":"AuthOk","version":"b"})");
      }
    });
    medida::correr_hasta([&] { return v->acciones().habilitada("play"); }, 10s);
    aceptar.join();
    if (!enlace || !v->acciones().habilitada("play")) {
      st.SkipWithError("no link");
      return;
    }
    // What the client asks for on connecting, out of the way.
    while (enlace->leer_linea(200ms)) {
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(c.osc_puerto);
    destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto paquete = play();
    std::vector<double> ms;
    std::atomic<bool> llego{false};
    double t_llegada = 0;
    for (int i = 0; i < 200; ++i) {
      llego = false;
      std::thread lector([&] {
        const auto l = enlace->leer_linea(2s);
        t_llegada = medida::reloj_ms();
        llego = l && l->find("\"play\"") != std::string::npos;
        g_main_context_wakeup(nullptr);  // the measuring loop sleeps in the main loop
      });
      const double t0 = medida::reloj_ms();
      // The time the command is on the player's socket, taken by the reader thread.
      ::sendto(s, paquete.data(), paquete.size(), 0, reinterpret_cast<sockaddr*>(&destino), sizeof destino);
      medida::correr_hasta([&] { return llego.load(); }, 2s);
      lector.join();
      const double t = t_llegada - t0;
      if (llego) ms.push_back(t);
      // Under the limit of 100 commands a second from one sender.
      medida::correr_hasta([] { return false; }, 15ms);
    }
    ::close(s);
    std::sort(ms.begin(), ms.end());
    st.counters["ordenes"] = static_cast<double>(ms.size());
    st.counters["p50_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    st.counters["p99_ms"] = ms.empty() ? 0 : ms[ms.size() * 99 / 100];
    st.SetIterationTime(ms.empty() ? 0 : ms[ms.size() / 2] / 1e3);
    v.reset();
    medida::iterar();
  }
}
BENCHMARK(BM_OrdenHastaElSocketDelPlayer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two stations' worth of feedback (about 60 addresses), the times changing every beat, to 8
// destinations that listen but never read; 40 beats (10 s at 4 Hz).
void BM_RetornoOchoDestinos(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<vx::osc::Retorno::Destino> destinos;
    std::vector<int> oidos;
    for (int i = 0; i < 8; ++i) {
      const int o = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(o, reinterpret_cast<sockaddr*>(&a), sizeof a);
      vx::osc::Retorno::Destino d;
      socklen_t n = sizeof a;
      ::getsockname(o, reinterpret_cast<sockaddr*>(&a), &n);
      std::memcpy(&d.direccion, &a, sizeof a);
      d.largo = sizeof a;
      destinos.push_back(d);
      oidos.push_back(o);
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    vx::osc::Retorno r(destinos);
    const auto publicar = [&](int beat) {
      for (const std::string x : {"/vx", "/vx/station/1", "/vx/station/2"}) {
        r.poner(x + "/link", std::string("connected"));
        r.poner(x + "/onair/title", std::string("Tema ") + std::to_string(beat / 40));
        r.poner(x + "/onair/state", std::string("playing"));
        r.poner(x + "/onair/elapsed", static_cast<float>(beat / 4));
        r.poner(x + "/onair/remaining", static_cast<float>(200 - beat / 4));
        r.poner(x + "/onair/warning", std::int32_t{0});
        for (int b = 1; b <= 12; ++b) r.poner(x + "/button/" + std::to_string(b) + "/label", "B" + std::to_string(b));
      }
    };
    const double c0 = medida::cpu_hilo_ms();
    auto t = vx::osc::Retorno::Reloj::now();
    for (int beat = 0; beat < 40; ++beat) {
      publicar(beat);
      for (const auto& [d, bytes] : r.salida(t))
        ::sendto(s, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&d.direccion), d.largo);
      t += std::chrono::milliseconds(250);
    }
    const double cpu = medida::cpu_hilo_ms() - c0;
    st.counters["cpu_ms_en_10_s"] = cpu;
    st.counters["porcentaje_de_un_nucleo"] = cpu / 10000.0 * 100.0;
    st.SetIterationTime(cpu / 1e3);
    ::close(s);
    for (int o : oidos) ::close(o);
  }
}
BENCHMARK(BM_RetornoOchoDestinos)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return medida::principal(argc, argv); }
