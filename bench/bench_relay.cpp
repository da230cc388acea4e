// How far the relay goes: the vx-relay program with N paired players and clients on loopback, each
// player sending 10 statuses a second and each client a command a second. Reports the frames
// forwarded per second, the forwarding latency (median and p99, sender to receiver through the
// relay), and the relay process's CPU and resident memory per pair; and the same through a fleet
// of relays joined by NATS.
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

// The players' keys: one file every relay of a run reads.
std::vector<std::pair<std::string, std::string>> escribir_players(const std::filesystem::path& ruta, std::size_t n) {
  std::vector<std::pair<std::string, std::string>> r;
  std::ofstream f(ruta);
  for (std::size_t i = 0; i < n; ++i) {
    std::string id = std::to_string(10000000 + i);
    std::string clave = vx::relay::clave_nueva();
    f << id << " " << vx::relay::verificador(clave) << "\n";
    r.emplace_back(id, clave);
  }
  return r;
}

// A vx-relay process with the run's certificate and players, and `extra` in its settings.
class RelayEnMarcha {
 public:
  RelayEnMarcha(const std::filesystem::path& dir, const std::string& nombre, std::size_t conexiones,
                const std::string& extra) {
    const auto conf = dir / (nombre + ".conf");
    const auto log = dir / (nombre + ".log");
    std::ofstream(conf) << "escuchar = 127.0.0.1\npuerto = 0\ncertificado = " << (dir / "cert.pem").string()
                        << "\nclave_privada = " << (dir / "clave.pem").string()
                        << "\nplayers = " << (dir / "players").string() << "\nmax_conexiones = " << conexiones + 100
                        << "\nmax_por_direccion = 100000\nintentos_por_minuto = 100000\nplazo_apertura_s = 60\n"
                        << extra;
    pid = proceso::lanzar({VX_RELAY_BIN, "--config", conf.string()}, log.string());
    for (int i = 0; i < 1000 && !puerto; ++i) {
      const std::string l = leer_archivo(log);
      if (const auto k = l.find("escuchando en wss://127.0.0.1:"); k != std::string::npos)
        puerto = static_cast<std::uint16_t>(std::stoi(l.substr(k + 30)));
      else std::this_thread::sleep_for(10ms);
    }
  }
  ~RelayEnMarcha() { parar(); }
  void parar() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
  std::uint16_t puerto = 0;
};

struct Resultado {
  double segundos = 0, marcos_por_s = 0, mediana_ms = 0, p99_ms = 0, cpu_ms = 0, marcos = 0;
  std::vector<double> cpu_ms_de;  // each measured process's
  std::string fallo;
};

// `jugadores` register on `puerto_j`, then their clients connect on `puerto_c`; each player sends
// 10 statuses a second and each client a command a second. After 2 s of warm-up, 10 s are
// measured: the frames forwarded, their latency, and the CPU time of the processes `medidos`.
Resultado medir(const std::string& ca_pem, const std::vector<std::pair<std::string, std::string>>& jugadores,
                std::uint16_t puerto_j, std::uint16_t puerto_c, const std::vector<pid_t>& medidos) {
  const std::size_t pares = jugadores.size();
  asio::io_context io;
  ssl::context tls(ssl::context::tls_client);
  tls.add_certificate_authority(asio::buffer(ca_pem));
  Medidas m;
  int listos = 0;
  bool parar = false;
  std::mt19937 azar(7);
  std::vector<std::shared_ptr<Flujo>> flujos;
  Resultado r;
  // Players first (registered), then their clients.
  for (int lado = 0; lado < 2; ++lado)
    for (std::size_t i = 0; i < pares; ++i) {
      auto ws = std::make_shared<Flujo>(io, tls);
      ws->next_layer().set_verify_mode(ssl::verify_peer);
      ws->read_message_max(0);
      flujos.push_back(ws);
      const auto& [id, clave] = jugadores[i];
      const bool jugador = lado == 0;
      asio::co_spawn(io,
                     par_de_carga(ws, jugador ? puerto_j : puerto_c,
                                  jugador ? vx::relay::marco_registrar(id, clave) : vx::relay::marco_connect(id),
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
    r.fallo = "only " + std::to_string(listos) + " connections opened";
    return r;
  }
  io.run_for(2s);  // every pair sending
  std::vector<double> cpu0;
  for (auto p : medidos) cpu0.push_back(cpu_ms(p));
  const auto t0 = Reloj::now();
  m.midiendo = true;
  io.run_for(10s);
  m.midiendo = false;
  r.segundos = std::chrono::duration<double>(Reloj::now() - t0).count();
  for (std::size_t i = 0; i < medidos.size(); ++i) r.cpu_ms_de.push_back(cpu_ms(medidos[i]) - cpu0[i]);
  parar = true;
  for (auto& ws : flujos) beast::get_lowest_layer(*ws).close();
  io.run_for(500ms);
  std::sort(m.latencias_ms.begin(), m.latencias_ms.end());
  const auto cuantil = [&](double q) {
    return m.latencias_ms.empty() ? 0.0 : m.latencias_ms[static_cast<std::size_t>(q * (m.latencias_ms.size() - 1))];
  };
  r.marcos = static_cast<double>(m.recibidos);
  r.marcos_por_s = r.marcos / r.segundos;
  r.mediana_ms = cuantil(0.5);
  r.p99_ms = cuantil(0.99);
  return r;
}

void subir_descriptores() {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);  // the relays, spawned from here, inherit it
}

void BM_RelayConParesReales(benchmark::State& st) {
  const auto pares = static_cast<std::size_t>(st.range(0));
  subir_descriptores();
  for (auto _ : st) {
    Temporal dir;
    cert::Autoridad ca;
    const auto par = ca.emitir("DNS:localhost");
    std::ofstream(dir.ruta() / "cert.pem") << par.certificado;
    std::ofstream(dir.ruta() / "clave.pem") << par.clave;
    const auto jugadores = escribir_players(dir.ruta() / "players", pares);
    RelayEnMarcha relay(dir.ruta(), "relay", 2 * pares, "");
    if (!relay.puerto) {
      st.SkipWithError("the relay did not start");
      break;
    }
    const double rss_vacio = rss_kb(relay.pid);
    auto r = medir(ca.pem(), jugadores, relay.puerto, relay.puerto, {relay.pid});
    if (r.fallo.empty()) r.cpu_ms = r.cpu_ms_de[0];
    const double rss = rss_kb(relay.pid);
    if (!r.fallo.empty()) {
      st.SkipWithError(r.fallo.c_str());
      break;
    }
    relay.parar();
    st.SetIterationTime(r.segundos);
    st.counters["marcos_por_s"] = r.marcos_por_s;
    st.counters["esperados_por_s"] = static_cast<double>(pares) * 11.0;
    st.counters["latencia_mediana_ms"] = r.mediana_ms;
    st.counters["latencia_p99_ms"] = r.p99_ms;
    st.counters["cpu_relay_pct"] = 100.0 * r.cpu_ms / (r.segundos * 1000.0);
    st.counters["cpu_por_par_pct"] = 100.0 * r.cpu_ms / (r.segundos * 1000.0) / static_cast<double>(pares);
    st.counters["rss_por_par_kb"] = (rss - rss_vacio) / static_cast<double>(pares);
  }
}
BENCHMARK(BM_RelayConParesReales)->Arg(100)->Arg(1000)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The fleet: three relay processes joined by one nats-server. First N pairs with both ends on one
// relay (frames pass in-process), then N pairs with every player on a second relay and every
// client on a third (frames cross NATS). Reports the latency of the crossing pairs and the CPU
// per forwarded frame of both kinds: the relays' for each, and NATS's for the crossing ones.
void BM_FlotaDeRelays(benchmark::State& st) {
  const auto pares = static_cast<std::size_t>(st.range(0));
  subir_descriptores();
  for (auto _ : st) {
    Temporal dir;
    cert::Autoridad ca;
    const auto par = ca.emitir("DNS:localhost");
    std::ofstream(dir.ruta() / "cert.pem") << par.certificado;
    std::ofstream(dir.ruta() / "clave.pem") << par.clave;
    const auto jugadores = escribir_players(dir.ruta() / "players", pares);
    // NATS on a free loopback port, JetStream on, messages as large as the relay's largest.
    std::uint16_t puerto_nats = 0;
    {
      asio::io_context io;
      tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      puerto_nats = a.local_endpoint().port();
    }
    std::ofstream(dir.ruta() / "nats.conf")
        << "listen: 127.0.0.1:" << puerto_nats << "\nmax_payload: 33554432\njetstream { store_dir: \""
        << (dir.ruta() / "js").string() << "\" }\n";
    const pid_t nats = proceso::lanzar({"/usr/sbin/nats-server", "-c", (dir.ruta() / "nats.conf").string()},
                                       (dir.ruta() / "nats.log").string());
    for (int i = 0; i < 500 && leer_archivo(dir.ruta() / "nats.log").find("Server is ready") == std::string::npos; ++i)
      std::this_thread::sleep_for(20ms);
    const std::string flota = "nats = nats://127.0.0.1:" + std::to_string(puerto_nats) + "\n";
    const auto parar_nats = [&] {
      ::kill(nats, SIGKILL);
      ::waitpid(nats, nullptr, 0);
    };

    Resultado local, cruce;
    {
      RelayEnMarcha solo(dir.ruta(), "solo", 2 * pares, flota + "instancia = solo\n");
      if (!solo.puerto) {
        st.SkipWithError("the relay did not start");
        parar_nats();
        break;
      }
      local = medir(ca.pem(), jugadores, solo.puerto, solo.puerto, {solo.pid});
      if (local.fallo.empty()) local.cpu_ms = local.cpu_ms_de[0];
    }  // its players' leases go back as it stops
    {
      RelayEnMarcha de_players(dir.ruta(), "players", pares, flota + "instancia = de-players\n");
      RelayEnMarcha de_clientes(dir.ruta(), "clientes", pares, flota + "instancia = de-clientes\n");
      if (!de_players.puerto || !de_clientes.puerto) {
        st.SkipWithError("a relay did not start");
        parar_nats();
        break;
      }
      cruce = medir(ca.pem(), jugadores, de_players.puerto, de_clientes.puerto, {de_players.pid, de_clientes.pid, nats});
      if (cruce.fallo.empty()) {
        cruce.cpu_ms = cruce.cpu_ms_de[0] + cruce.cpu_ms_de[1];
        st.counters["cpu_nats_por_marco_us"] = 1000.0 * cruce.cpu_ms_de[2] / std::max(1.0, cruce.marcos);
      }
    }
    parar_nats();
    if (!local.fallo.empty() || !cruce.fallo.empty()) {
      st.SkipWithError((local.fallo + " " + cruce.fallo).c_str());
      break;
    }
    st.SetIterationTime(cruce.segundos);
    st.counters["esperados_por_s"] = static_cast<double>(pares) * 11.0;
    st.counters["marcos_por_s_cruce"] = cruce.marcos_por_s;
    st.counters["marcos_por_s_local"] = local.marcos_por_s;
    st.counters["latencia_mediana_ms_cruce"] = cruce.mediana_ms;
    st.counters["latencia_p99_ms_cruce"] = cruce.p99_ms;
    st.counters["latencia_p99_ms_local"] = local.p99_ms;
    st.counters["cpu_por_marco_us_cruce"] = 1000.0 * cruce.cpu_ms / std::max(1.0, cruce.marcos);
    st.counters["cpu_por_marco_us_local"] = 1000.0 * local.cpu_ms / std::max(1.0, local.marcos);
  }
}
BENCHMARK(BM_FlotaDeRelays)->Arg(500)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
