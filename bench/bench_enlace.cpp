// From the player's socket to the event pump's handler: latency per message and throughput.
// Needs a display (GTK): run under xvfb-run.
#include "gui_medida.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include <fstream>

#include "peer_tcp.hpp"
#include "peer_wss.hpp"
#include "ui/rutas.hpp"

using namespace std::chrono_literals;
using vx::protocol::MsgServidor;

namespace {

// Reads the monotonic clock in nanoseconds. The player thread stamps each message with it and the
// observer reads it again on arrival, so the difference is the message's latency.
std::int64_t ahora_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A client with its pump, linked to a scripted player on 127.0.0.1.
// A station's session shown in a bar and a player page.
struct Cliente {
  std::shared_ptr<vx::ui::Sesion> sesion = std::make_shared<vx::ui::Sesion>(vx::estado::ConfigCliente{});
  std::unique_ptr<vx::ui::RutasPaneles> rutas;
  Cliente() {
    vx::ui::Paneles paneles{vx::ui::PanelConexion::nuevo(sesion->estado()),
                            vx::ui::PanelPlayer::nuevo(std::make_shared<vx::ui::Salida>(sesion->ranura()))};
    // The routes are built from the two panels and the session first; only then is the session
    // shown in them and registered.
    rutas = std::make_unique<vx::ui::RutasPaneles>(paneles, *sesion, nullptr);
    sesion->mostrar_en(rutas.get());
    sesion->registrar();
  }
};

struct Montaje {
  peer::Servidor servidor;
  Cliente cliente;
  // Bound to the client's session. It is declared after `cliente`, so `cliente` is already
  // constructed when this reference is taken.
  vx::ui::Sesion& sesion = *cliente.sesion;

  Montaje() {
    // Connects to the loopback server's port. `servidor` is constructed before this body runs, so
    // its port is already known.
    sesion.ranura()->poner(vx::conexion::Conexion::conectar("127.0.0.1", servidor.puerto(), "", sesion.emisor_mensajes(),
                                                            sesion.emisor_estados()));
  }
  ~Montaje() { sesion.soltar(); }
};

// Builds one ReportesObtenidos line whose only entry is `dato`; for example, "42" gives
// {"tipo":"ReportesObtenidos","lineas":["42"]}. The observers read that entry back as lineas[0].
std::string mensaje(const std::string& dato) { return R"({"tipo":"ReportesObtenidos","lineas":[")" + dato + "\"]}"; }

void BM_LatenciaHastaLaBomba(benchmark::State& st) {
  const std::size_t n = static_cast<std::size_t>(st.range(0));
  for (auto _ : st) {
    Montaje m;
    std::vector<double> lat;
    lat.reserve(n);
    m.sesion.observador = [&](const MsgServidor& msg) {
      const auto* r = msg.como<MsgServidor::ReportesObtenidos>();
      // Latency in milliseconds: a stamp of 1,000,000,000 ns read at 1,002,500,000 ns gives 2.5.
      lat.push_back(static_cast<double>(ahora_ns() - std::stoll(r->lineas.at(0))) / 1e6);
    };
    std::thread player([&] {
      auto c = m.servidor.aceptar();
      // Reads the client's first line before sending any timed message.
      c->leer_linea();
      for (std::size_t i = 0; i < n; ++i) {
        c->linea(mensaje(std::to_string(ahora_ns())));
        // Spaces the messages 300 µs apart so each latency is measured singly rather than behind a
        // queue.
        std::this_thread::sleep_for(300us);
      }
    });
    while (lat.size() < n) g_main_context_iteration(nullptr, true);
    player.join();
    std::sort(lat.begin(), lat.end());
    st.counters["mediana_ms"] = lat[lat.size() / 2];
    // With n = 10000, the median is element 5000 and p99 is element 9900 of the sorted list.
    st.counters["p99_ms"] = lat[lat.size() * 99 / 100];
    st.counters["max_ms"] = lat.back();
  }
}
BENCHMARK(BM_LatenciaHastaLaBomba)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the internet link: the far end is a relay over TLS on 127.0.0.1 sending the
// player's frames; the client's certificate checks are on, against an authority made here.
void BM_LatenciaPorElRelay(benchmark::State& st) {
  const std::size_t n = static_cast<std::size_t>(st.range(0));
  cert::Autoridad ca;
  // The file name carries the process id, and SSL_CERT_FILE points the client's certificate checks
  // at this authority.
  const std::string archivo = "/tmp/vx-bench-ca-" + std::to_string(::getpid()) + ".pem";
  std::ofstream(archivo) << ca.pem();
  ::setenv("SSL_CERT_FILE", archivo.c_str(), 1);
  peer::Relay relay{ca.emitir("DNS:localhost")};
  for (auto _ : st) {
    Cliente cliente;
    vx::ui::Sesion& sesion = *cliente.sesion;
    sesion.ranura()->poner(
        vx::conexion::Conexion::conectar_relay("12345678", "t", sesion.emisor_mensajes(), sesion.emisor_estados(),
                                               vx::conexion::DestinoRelay{"localhost", relay.puerto(), "/ws"}));
    std::vector<double> lat;
    lat.reserve(n);
    sesion.observador = [&](const MsgServidor& msg) {
      const auto* r = msg.como<MsgServidor::ReportesObtenidos>();
      lat.push_back(static_cast<double>(ahora_ns() - std::stoll(r->lineas.at(0))) / 1e6);
    };
    std::unique_ptr<peer::LadoRelay> lado;  // kept open until every message has arrived
    std::thread player([&] {
      lado = relay.aceptar();
      // The exchange before the timed messages: read the client's first frame, answer "connected",
      // then read once more.
      lado->leer();
      lado->escribir(R"({"tipo":"connected"})");
      lado->leer();
      for (std::size_t i = 0; i < n; ++i) {
        lado->escribir(mensaje(std::to_string(ahora_ns())));
        std::this_thread::sleep_for(300us);
      }
    });
    while (lat.size() < n) g_main_context_iteration(nullptr, true);
    player.join();
    // The relay side is closed only after the player thread has joined, and the session is
    // released after that.
    lado.reset();
    sesion.soltar();
    std::sort(lat.begin(), lat.end());
    st.counters["mediana_ms"] = lat[lat.size() / 2];
    st.counters["p99_ms"] = lat[lat.size() * 99 / 100];
    st.counters["max_ms"] = lat.back();
  }
  // Deletes the authority file once all iterations are done.
  std::remove(archivo.c_str());
}
BENCHMARK(BM_LatenciaPorElRelay)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long rss_max_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // ru_maxrss is the process's peak resident size, not its current size, so the difference only
  // counts growth past the earlier peak.
  return u.ru_maxrss;
}

void BM_CaudalHastaLaBomba(benchmark::State& st) {
  const std::size_t n = static_cast<std::size_t>(st.range(0));
  for (auto _ : st) {
    Montaje m;
    std::size_t recibidos = 0;
    bool en_orden = true;
    m.sesion.observador = [&](const MsgServidor& msg) {
      // Message i must carry "i". Once one arrives out of place, en_orden stays false.
      en_orden = en_orden && msg.como<MsgServidor::ReportesObtenidos>()->lineas.at(0) == std::to_string(recibidos);
      ++recibidos;
    };
    const long rss_antes = rss_max_kb();
    std::int64_t inicio = 0;
    std::thread player([&] {
      auto c = m.servidor.aceptar();
      c->leer_linea();
      std::string lote;
      // The clock starts before the first batch is built, so building the lines counts toward the
      // throughput.
      inicio = ahora_ns();
      for (std::size_t i = 0; i < n; ++i) {
        lote += mensaje(std::to_string(i)) + "\n";
        // Lines are sent in batches just over 64 KiB; the write after the loop sends the rest,
        // which may be empty.
        if (lote.size() > 64 * 1024) {
          c->escribir(lote);
          lote.clear();
        }
      }
      c->escribir(lote);
    });
    while (recibidos < n) g_main_context_iteration(nullptr, true);
    const double segundos = static_cast<double>(ahora_ns() - inicio) / 1e9;
    player.join();
    if (!en_orden) st.SkipWithError("messages out of order");
    st.counters["mensajes_por_s"] = static_cast<double>(n) / segundos;
    st.counters["rss_extra_kb"] = static_cast<double>(rss_max_kb() - rss_antes);
  }
}
BENCHMARK(BM_CaudalHastaLaBomba)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int r = medida::principal(argc, argv);
  // Stops RT only after every benchmark has run.
  vx::conexion::RT::detener();
  return r;
}
