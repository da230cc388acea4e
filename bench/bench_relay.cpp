// How far one relay goes: the vx-relay program with N paired players and clients on loopback, each
// player sending 10 statuses a second and each client a command a second. Reports the frames the
// relay forwards per second, the forwarding latency (median and p99, sender to receiver through
// the relay), and the relay process's CPU and resident memory per pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "certificados.hpp"
#include "claves.hpp"
#include "marcos_relay.hpp"
#include "proceso.hpp"
#include "temporal.hpp"
#include "tls.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Flujo = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

using proceso::cpu_ms;
using proceso::leer_archivo;
using proceso::rss_kb;

std::int64_t ahora_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Reloj::now().time_since_epoch()).count();
}

// A status of the size the player sends, with the time it left in it.
std::string mensaje(const char* tipo, std::int64_t t) {
  std::string m = std::string(R"({"tipo":")") + tipo + R"(","t":)" + std::to_string(t) + R"(,"relleno":")";
  m.append(tipo[0] == 'E' ? 280 : 40, 'x');
  m += "\"}";
  return m;
}

struct Medidas {
  std::vector<double> latencias_ms;
  std::uint64_t recibidos = 0;
  bool midiendo = false;
};

// One connection of the load: opens, says its first frame, then sends `tipo` every `periodo`
// and takes what arrives, noting the latency of each message.
asio::awaitable<void> par_de_carga(std::shared_ptr<Flujo> ws, std::uint16_t puerto, std::string primero, std::string tipo,
                                   std::chrono::milliseconds periodo, std::chrono::milliseconds fase, Medidas& m,
                                   int& listos, bool& parar) {
  auto ex = co_await asio::this_coro::executor;
  auto [e1] = co_await beast::get_lowest_layer(*ws).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto),
                                                                  asio::as_tuple(asio::use_awaitable));
  if (e1) co_return;
  vx::tls::verificar_host(ws->next_layer().native_handle(), "localhost");
  auto [e2] = co_await ws->next_layer().async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (e2) co_return;
  auto [e3] = co_await ws->async_handshake("localhost", "/ws", asio::as_tuple(asio::use_awaitable));
  if (e3) co_return;
  ws->text(true);
  auto [e4, n4] = co_await ws->async_write(asio::buffer(primero), asio::as_tuple(asio::use_awaitable));
  beast::flat_buffer b;
  auto [e5, n5] = co_await ws->async_read(b, asio::as_tuple(asio::use_awaitable));
  if (e4 || e5) co_return;
  ++listos;
  // The reader.
  asio::co_spawn(
      ex,
      [ws, &m]() -> asio::awaitable<void> {
        beast::flat_buffer buf;
        for (;;) {
          buf.clear();
          auto [ec, n] = co_await ws->async_read(buf, asio::as_tuple(asio::use_awaitable));
          if (ec) co_return;
          const std::string t = beast::buffers_to_string(buf.data());
          const auto i = t.find("\"t\":");
          if (i == std::string::npos || !m.midiendo) continue;
          const std::int64_t enviado = std::stoll(t.substr(i + 4));
          m.latencias_ms.push_back(static_cast<double>(ahora_ns() - enviado) / 1e6);
          ++m.recibidos;
        }
      },
      asio::detached);
  asio::steady_timer reloj(ex);
  reloj.expires_after(fase);
  co_await reloj.async_wait(asio::as_tuple(asio::use_awaitable));
  while (!parar) {
    const std::string texto = mensaje(tipo.c_str(), ahora_ns());
    auto [ec, n] = co_await ws->async_write(asio::buffer(texto), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    reloj.expires_at(reloj.expiry() + periodo);
    co_await reloj.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void BM_RelayConParesReales(benchmark::State& st) {
  const auto pares = static_cast<std::size_t>(st.range(0));
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);  // the relay, spawned from here, inherits it
  for (auto _ : st) {
    Temporal dir;
    cert::Autoridad ca;
    const auto par = ca.emitir("DNS:localhost");
    std::ofstream(dir.ruta() / "cert.pem") << par.certificado;
    std::ofstream(dir.ruta() / "clave.pem") << par.clave;
    std::vector<std::pair<std::string, std::string>> jugadores;
    {
      std::ofstream f(dir.ruta() / "players");
      for (std::size_t i = 0; i < pares; ++i) {
        std::string id = std::to_string(10000000 + i);
        std::string clave = vx::relay::clave_nueva();
        f << id << " " << vx::relay::verificador(clave) << "\n";
        jugadores.emplace_back(id, clave);
      }
    }
    std::ofstream(dir.ruta() / "vx-relay.conf")
        << "escuchar = 127.0.0.1\npuerto = 0\ncertificado = " << (dir.ruta() / "cert.pem").string()
        << "\nclave_privada = " << (dir.ruta() / "clave.pem").string() << "\nplayers = " << (dir.ruta() / "players").string()
        << "\nmax_conexiones = " << 2 * pares + 100
        << "\nmax_por_direccion = 100000\nintentos_por_minuto = 100000\nplazo_apertura_s = 60\n";

    const std::string config = (dir.ruta() / "vx-relay.conf").string();
    const std::string log = (dir.ruta() / "relay.log").string();
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const char* argv[] = {VX_RELAY_BIN, "--config", config.c_str(), nullptr};
    posix_spawn(&pid, VX_RELAY_BIN, &a, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&a);
    std::uint16_t puerto = 0;
    for (int i = 0; i < 500 && !puerto; ++i) {
      const std::string l = leer_archivo(log);
      if (const auto k = l.find("escuchando en wss://127.0.0.1:"); k != std::string::npos)
        puerto = static_cast<std::uint16_t>(std::stoi(l.substr(k + 30)));
      else std::this_thread::sleep_for(10ms);
    }
    if (!puerto) {
      st.SkipWithError("the relay did not start");
      break;
    }
    const double rss_vacio = rss_kb(pid);

    asio::io_context io;
    ssl::context tls(ssl::context::tls_client);
    tls.add_certificate_authority(asio::buffer(ca.pem()));
    Medidas m;
    int listos = 0;
    bool parar = false;
    std::mt19937 azar(7);
    std::vector<std::shared_ptr<Flujo>> flujos;
    // Players first (registered), then their clients.
    for (int lado = 0; lado < 2; ++lado)
      for (std::size_t i = 0; i < pares; ++i) {
        auto ws = std::make_shared<Flujo>(io, tls);
        ws->next_layer().set_verify_mode(ssl::verify_peer);
        ws->read_message_max(0);
        flujos.push_back(ws);
        const auto& [id, clave] = jugadores[i];
        const bool jugador = lado == 0;
        asio::co_spawn(
            io,
            par_de_carga(ws, puerto, jugador ? vx::relay::marco_registrar(id, clave) : vx::relay::marco_connect(id),
                         jugador ? "EstadoCambiado" : "ComandoPlayer", jugador ? 100ms : 1000ms,
                         std::chrono::milliseconds(azar() % 1000), m, listos, parar),
            asio::detached);
        if (jugador && i + 1 == pares) {
          // Every player registered before a client asks for it.
          const auto fin = Reloj::now() + 60s;
          while (listos < static_cast<int>(pares) && Reloj::now() < fin) io.run_for(10ms);
        }
      }
    const auto fin_apertura = Reloj::now() + 120s;
    while (listos < static_cast<int>(2 * pares) && Reloj::now() < fin_apertura) io.run_for(10ms);
    if (listos < static_cast<int>(2 * pares)) {
      st.SkipWithError(("only " + std::to_string(listos) + " connections opened").c_str());
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    io.run_for(2s);  // every pair sending
    const double cpu0 = cpu_ms(pid);
    const auto t0 = Reloj::now();
    m.midiendo = true;
    io.run_for(10s);
    m.midiendo = false;
    const double segundos = std::chrono::duration<double>(Reloj::now() - t0).count();
    const double cpu = cpu_ms(pid) - cpu0;
    const double rss = rss_kb(pid);
    parar = true;
    ::kill(pid, SIGTERM);
    io.run_for(2s);
    ::waitpid(pid, nullptr, 0);

    std::sort(m.latencias_ms.begin(), m.latencias_ms.end());
    const auto cuantil = [&](double q) {
      return m.latencias_ms.empty() ? 0.0 : m.latencias_ms[static_cast<std::size_t>(q * (m.latencias_ms.size() - 1))];
    };
    st.SetIterationTime(segundos);
    st.counters["marcos_por_s"] = static_cast<double>(m.recibidos) / segundos;
    st.counters["esperados_por_s"] = static_cast<double>(pares) * 11.0;
    st.counters["latencia_mediana_ms"] = cuantil(0.5);
    st.counters["latencia_p99_ms"] = cuantil(0.99);
    st.counters["cpu_relay_pct"] = 100.0 * cpu / (segundos * 1000.0);
    st.counters["cpu_por_par_pct"] = 100.0 * cpu / (segundos * 1000.0) / static_cast<double>(pares);
    st.counters["rss_por_par_kb"] = (rss - rss_vacio) / static_cast<double>(pares);
  }
}
BENCHMARK(BM_RelayConParesReales)->Arg(100)->Arg(1000)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
