// The relay attacked as a stranger on the internet would: connections that leave before their first
// frame, peers that never read, huge declared lengths, openings at the deadline's edge, signals
// mid-close, no descriptors left. Memory, descriptors and CPU are watched from /proc, and the
// relay's own count of its connection objects from its "estado" line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <regex>

#include "programa_relay.hpp"

namespace {

using namespace vx::relay;
using namespace prueba_relay;
using Reloj = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kConAsan = true;  // freed memory sits in quarantine: resident memory proves nothing
#else
constexpr bool kConAsan = false;
#endif

// The relay's counts, asked for with SIGUSR1, once they match `patron` (within the deadline).
bool estado_llega_a(Programa& p, const std::string& patron, std::chrono::milliseconds plazo = 10s) {
  const std::regex r(patron);
  const auto fin = Reloj::now() + plazo;
  while (Reloj::now() < fin) {
    const auto antes = p.cuantas("] estado: ");
    p.senal(SIGUSR1);
    const auto hasta = Reloj::now() + 1s;
    while (p.cuantas("] estado: ") == antes && Reloj::now() < hasta) std::this_thread::sleep_for(5ms);
    const std::string l = p.log();
    const auto i = l.rfind("] estado: ");
    if (i != std::string::npos && std::regex_search(l.substr(i, l.find('\n', i) - i), r)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}
const std::string kNadaAbierto = "estado: 0 conexiones, 0 en memoria, 0 players, 0 pares, 0 bytes en espera";

// Every way of leaving between the TCP accept and the first frame.
void irse_antes_del_primer_mensaje(std::uint16_t puerto, const std::string& ca, int forma) {
  PeerCrudo x(puerto, ca);
  if (!x.ok) return;
  switch (forma % 6) {
    case 0:  // TLS, then gone without a word
      break;
    case 1:  // the upgrade, then gone without a close frame
      x.abrir_ws();
      break;
    case 2:  // a polite close as first frame
      x.abrir_ws();
      x.escribir(marco_cliente(8, std::string("\x03\xe8", 2)));
      x.esperar_cierre(2s);
      break;
    case 3:  // a protocol error as first frame (a reserved opcode)
      x.abrir_ws();
      x.escribir(marco_cliente(3, "x"));
      x.esperar_cierre(2s);
      break;
    case 4:  // half-close: no more from this side, still reading
      x.abrir_ws();
      x.cerrar_escritura();
      x.esperar_cierre(2s);
      break;
    case 5:  // a reset
      x.abrir_ws();
      x.reiniciar();
      break;
  }
}

TEST_F(ProgramaRelay, LosQueSeVanAntesDelPrimerMensajeNoDejanNada) {
  auto* p = arrancar("plazo_apertura_s = 1\nmax_por_direccion = 100000\nintentos_por_minuto = 100000\n");
  const auto fds0 = proceso::descriptores(p->pid());
  for (int i = 0; i < 120; ++i) irse_antes_del_primer_mensaje(p->puerto(), ca.pem(), i);
  ASSERT_TRUE(estado_llega_a(*p, kNadaAbierto)) << p->log().substr(0, 4000);
  const double rss0 = p->rss_kb();
  for (int i = 0; i < 1200; ++i) irse_antes_del_primer_mensaje(p->puerto(), ca.pem(), i);
  // And some that let the opening deadline pass.
  {
    std::vector<std::unique_ptr<PeerCrudo>> lentos;
    for (int i = 0; i < 30; ++i) {
      lentos.push_back(std::make_unique<PeerCrudo>(p->puerto(), ca.pem()));
      if (i % 2) lentos.back()->abrir_ws();
    }
    for (auto& l : lentos) l->leer([](const std::string&) { return false; }, 20ms);
    EXPECT_TRUE(p->esperar_linea("sin mensaje inicial a tiempo", 4s));
    for (auto& l : lentos) l->leer([](const std::string&) { return false; }, 2s);
  }
  EXPECT_TRUE(estado_llega_a(*p, kNadaAbierto)) << "every connection object is gone";
  EXPECT_TRUE(espera_hasta([&] { return proceso::descriptores(p->pid()) <= fds0; }, 5s));
  if (!kConAsan) {
    EXPECT_LT(p->rss_kb() - rss0, 4000.0) << "about 29 kB each when leaked: 35 MB";
  }
  // It still works.
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
}

// A client pours into a player that reads nothing: the relay holds its bound, stops reading the
// client, and closes the pair once the player has stayed stuck past the deadline.
TEST_F(ProgramaRelay, UnPeerQueNoLeeFrenaAlEmisorYLuegoSeCortaElPar) {
  auto* p = arrancar("max_en_espera = 1048576\nplazo_atasco_s = 2\n");
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  ASSERT_EQ(c->recibir(), kConectado);
  const double rss0 = p->rss_kb();
  const std::string trozo(256 * 1024, 'x');
  std::size_t enviado = 0;
  while (enviado < (200u << 20) && c->enviar(trozo, 1500ms)) enviado += trozo.size();
  EXPECT_LT(enviado, 64u << 20) << "the client is paused: only the sockets' buffers and the bound took it";
  if (!kConAsan) {
    EXPECT_LT(p->rss_kb() - rss0, 16000.0);
  }
  EXPECT_TRUE(p->esperar_linea("atascado", 6s)) << p->log();
  EXPECT_TRUE(c->esperar_cierre(8s)) << "the client's link closed, and it retries";
  EXPECT_TRUE(p->esperar_linea("el player con ID=" + jugador.first + " se fue", 8s)) << p->log();
  EXPECT_TRUE(estado_llega_a(*p, kNadaAbierto)) << p->log();

  // A reader that is slow but keeps up is never cut, and everything arrives in order.
  auto j2 = registrado(*p);
  auto c2 = cliente(*p, jugador.first);
  ASSERT_EQ(c2->recibir(), kConectado);
  std::atomic<bool> fin{false};
  std::thread emisor([&] {
    for (int i = 0; i < 40 && c2->enviar(std::to_string(i) + std::string(128 * 1024, 'y'), 10s); ++i) {
    }
    fin = true;
  });
  for (int i = 0; i < 40; ++i) {
    const auto m = j2->recibir(10s);
    ASSERT_TRUE(m) << "message " << i;
    EXPECT_EQ(m->substr(0, m->find('y')), std::to_string(i));
    std::this_thread::sleep_for(30ms);
  }
  emisor.join();
  EXPECT_TRUE(fin);
  EXPECT_FALSE(j2->cerrado);
}

TEST_F(ProgramaRelay, SigtermConPeersQueNoContestanTerminaBien) {
  auto* p = arrancar();
  auto j = registrado(*p);  // from here on it answers nothing: not the close either
  auto c = cliente(*p, jugador.first);
  ASSERT_EQ(c->recibir(), kConectado);
  ASSERT_TRUE(c->enviar(std::string(3 << 20, 'z')));  // waiting for the player, who reads none of it
  asio::io_context io;
  tcp::socket sin_tls(io);
  sin_tls.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p->puerto()));
  PeerCrudo sin_pedido(p->puerto(), ca.pem());
  PeerCrudo sin_primero(p->puerto(), ca.pem());
  sin_primero.abrir_ws();
  ASSERT_TRUE(p->esperar_linea("cliente enlazado"));
  p->senal(SIGTERM);
  ASSERT_TRUE(p->esperar_linea("deteniendo"));
  p->senal(SIGTERM);  // again, mid-close
  p->senal(SIGHUP);
  EXPECT_EQ(p->esperar_fin(10s), 0) << p->log();
  EXPECT_THAT(p->log(), ::testing::HasSubstr("detenido"));
}

// No descriptors left: the accept loop waits instead of spinning, and says so once in a while.
TEST_F(ProgramaRelay, SinDescriptoresNoGiraNiLlenaElRegistro) {
  auto* p = arrancar("max_por_direccion = 1000\n");
  const auto fds = proceso::descriptores(p->pid());
  // The sanitizers' type check opens a pipe the first time it meets a type: let the relay meet
  // its connection types once while it still has descriptors, or the check itself fails.
  {
    auto j = registrado(*p);
    auto c = cliente(*p, jugador.first);
    ASSERT_EQ(c->recibir(), kConectado);
  }
  const auto tope = std::chrono::steady_clock::now() + 5s;
  while (proceso::descriptores(p->pid()) > fds && std::chrono::steady_clock::now() < tope) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(proceso::descriptores(p->pid()), fds) << "the warm-up pair's sockets are still open";
  rlimit antes{};
  ASSERT_EQ(::prlimit(p->pid(), RLIMIT_NOFILE, nullptr, &antes), 0);
  const rlimit bajo{fds + 2, antes.rlim_max};
  ASSERT_EQ(::prlimit(p->pid(), RLIMIT_NOFILE, &bajo, nullptr), 0);
  asio::io_context io;
  std::vector<tcp::socket> colgados;
  for (int i = 0; i < 20; ++i) {
    colgados.emplace_back(io);
    colgados.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p->puerto()));
  }
  ASSERT_TRUE(p->esperar_linea("descriptores", 3s)) << p->log();
  const double cpu0 = p->cpu_ms();
  std::this_thread::sleep_for(3s);
  EXPECT_LT(p->cpu_ms() - cpu0, 600.0) << "3 s out of descriptors: a spinning loop burns all of it";
  EXPECT_LE(p->cuantas("accept"), 3u) << p->log().substr(0, 4000);
  // Descriptors back: the waiting connections are taken, and new ones too.
  ASSERT_EQ(::prlimit(p->pid(), RLIMIT_NOFILE, &antes, nullptr), 0);
  colgados.clear();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(5s), kConectado);
}

TEST_F(ProgramaRelay, AlArrancarSubeElLimiteDeDescriptoresORehusa) {
  // A limit that cannot hold the connections it is set to take: refused at start, clearly.
  auto* p = preparar();
  EXPECT_FALSE(p->arrancar({"prlimit", "--nofile=512:512", "--"}));
  EXPECT_EQ(p->esperar_fin(5s), 2);
  EXPECT_THAT(p->log(), ::testing::HasSubstr("max_conexiones = 4096 no cabe en el límite de descriptores (512)"));
  // One that can: the soft limit is raised to the hard one.
  auto* q = preparar("max_conexiones = 900\n");
  ASSERT_TRUE(q->arrancar({"prlimit", "--nofile=256:1024", "--"})) << q->log();
  rlimit r{};
  ASSERT_EQ(::prlimit(q->pid(), RLIMIT_NOFILE, nullptr, &r), 0);
  EXPECT_EQ(r.rlim_cur, 1024u);
}

// Before a peer has proved anything it gets a few KiB: a first frame that declares more is refused
// on its header, without reading it.
TEST_F(ProgramaRelay, ElPrimerMensajeSeAcotaEnSuCabecera) {
  auto* p = arrancar();
  PeerCrudo x(p->puerto(), ca.pem());
  ASSERT_TRUE(x.abrir_ws());
  const double rss0 = p->rss_kb();
  ASSERT_TRUE(x.escribir(cabecera_cliente(1, 16u << 20) + std::string(1000, 'a')));
  EXPECT_EQ(x.esperar_cierre(3s), 1009);
  // This peer never sends TLS's goodbye: the relay waits for it a few seconds.
  EXPECT_TRUE(p->esperar_linea("mensaje inicial demasiado grande", 8s)) << p->log();
  if (!kConAsan) {
    EXPECT_LT(p->rss_kb() - rss0, 2000.0);
  }
  // Exactly the bound is fine: a registration padded to 4 KiB.
  std::string registro = marco_registrar(jugador.first, jugador.second);
  registro.insert(1, std::string(4096 - registro.size(), ' '));
  PeerCrudo y(p->puerto(), ca.pem());
  ASSERT_TRUE(y.abrir_ws());
  ASSERT_TRUE(y.escribir(marco_cliente(1, registro)));
  y.leer([&](const std::string&) { return !y.marcos().empty(); });
  ASSERT_FALSE(y.marcos().empty());
  EXPECT_EQ(y.marcos()[0].datos, kRegistrado);
}

// Frame headers that declare more than the bound in force, or a length with its top bit set, close
// the connection at once, before pairing and after.
TEST_F(ProgramaRelay, CabecerasConLongitudesImposibles) {
  auto* p = arrancar("max_mensaje = 65536\n");
  const struct {
    const char* que;
    std::uint64_t largo;
  } casos[] = {{"2^63 - 1", (1ull << 63) - 1}, {"top bit set", ~0ull}, {"the bound plus one", 65537}};
  for (const auto& caso : casos)
    for (bool emparejado : {false, true}) {
      SCOPED_TRACE(std::string(caso.que) + (emparejado ? ", paired" : ", first frame"));
      std::unique_ptr<Peer> j;
      PeerCrudo x(p->puerto(), ca.pem());
      ASSERT_TRUE(x.abrir_ws());
      if (emparejado) {
        j = registrado(*p);
        ASSERT_TRUE(x.escribir(marco_cliente(1, R"({"tipo":"connect","id":")" + jugador.first + "\"}")));
        x.leer([&](const std::string&) { return !x.marcos().empty(); });
        ASSERT_FALSE(x.marcos().empty());
        ASSERT_EQ(x.marcos()[0].datos, kConectado);
      }
      if (caso.largo == 65537 && !emparejado) continue;  // below the first frame's bound as well
      ASSERT_TRUE(x.escribir(cabecera_cliente(1, caso.largo) + "abc"));
      EXPECT_THAT(x.esperar_cierre(3s), ::testing::AnyOf(1002, 1009));
      x.despedirse();
      EXPECT_TRUE(x.terminado) << "the connection ends";
      if (j) {
        EXPECT_TRUE(j->esperar_cierre()) << "and its pair with it";
      }
      ASSERT_TRUE(estado_llega_a(*p, kNadaAbierto)) << p->log();
    }
}

TEST_F(ProgramaRelay, ElPrimerMensajePegadoAlPedidoNoSePierde) {
  auto* p = arrancar();
  PeerCrudo x(p->puerto(), ca.pem());
  ASSERT_TRUE(x.abrir_ws(marco_cliente(1, marco_registrar(jugador.first, jugador.second))));
  x.leer([&](const std::string&) { return !x.marcos().empty(); });
  ASSERT_FALSE(x.marcos().empty()) << p->log();
  EXPECT_EQ(x.marcos()[0].datos, kRegistrado);
}

// First frames right at the opening deadline: each player either is registered and stays so, or
// is closed without "registrado"; never registered and then closed by a late deadline.
TEST_F(ProgramaRelay, ElPlazoDeAperturaNoCierraAUnRegistrado) {
  auto* p = preparar("plazo_apertura_s = 1\nmax_por_direccion = 1000\n");
  std::vector<std::pair<std::string, std::string>> ids;
  for (int i = 0; i < 41; ++i) ids.push_back(p->alta());
  ASSERT_TRUE(p->arrancar()) << p->log();
  struct Intento {
    std::unique_ptr<PeerCrudo> peer;
    bool registrado = false;
  };
  std::vector<Intento> intentos(ids.size());
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < ids.size(); ++i)
    hilos.emplace_back([&, i] {
      const auto t0 = Reloj::now();
      auto x = std::make_unique<PeerCrudo>(p->puerto(), ca.pem());
      if (!x->ok || !x->abrir_ws()) return;
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(900 + 12 * i));  // across the first checks past 1 s
      x->escribir(marco_cliente(1, marco_registrar(ids[i].first, ids[i].second)));
      x->leer([&](const std::string&) { return !x->marcos().empty(); }, 3s);
      const auto m = x->marcos();
      intentos[i].registrado = !m.empty() && m[0].datos == kRegistrado;
      intentos[i].peer = std::move(x);
    });
  for (auto& h : hilos) h.join();
  int cuantos = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto& in = intentos[i];
    if (!in.peer) continue;
    if (!in.registrado) {
      in.peer->leer([](const std::string&) { return false; }, 2s);
      EXPECT_TRUE(in.peer->terminado) << i << ": not registered, so closed";
      continue;
    }
    ++cuantos;
    auto c = cliente(*p, ids[i].first);
    EXPECT_EQ(c->recibir(), kConectado) << i << ": registered, so still there";
  }
  EXPECT_GT(cuantos, 0);
  EXPECT_TRUE(p->vivo());
}

TEST_F(ProgramaRelay, UnPlayerQueSeEstaCerrandoNoSeOfrece) {
  auto* p = arrancar();
  auto j = registrado(*p);  // from here on it answers nothing, not the relay's close either
  auto c = cliente(*p, jugador.first);
  ASSERT_EQ(c->recibir(), kConectado);
  c.reset();
  ASSERT_TRUE(p->esperar_linea("el cliente del player ID=" + jugador.first + " se fue"));
  auto c2 = cliente(*p, jugador.first, "127.0.0.3");
  EXPECT_EQ(c2->recibir(), marco_error("ID no encontrado"));
}

// A player whose connection died without a word comes back with its key at once; while its
// holder answers, the ID stays with it; neither counts against the address.
TEST_F(ProgramaRelay, UnPlayerMudoCedeSuIdASuClaveSinBloquearANadie) {
  auto* p = arrancar("intentos_por_minuto = 2\n");
  {
    auto vivo = registrado(*p);
    std::atomic<bool> parar{false};
    std::thread sirviendo([&] {
      while (!parar) vivo->recibir(20ms);
    });
    for (int i = 0; i < 3; ++i) {
      Peer otro(p->puerto(), ca.pem(), "127.0.0.7");
      otro.enviar(marco_registrar(jugador.first, jugador.second));
      EXPECT_EQ(otro.recibir(8s), marco_error("ID ya registrado")) << i;
    }
    auto c = cliente(*p, jugador.first, "127.0.0.7");
    EXPECT_EQ(c->recibir(), kConectado) << "refusals for a held ID are not failed attempts";
    parar = true;
    sirviendo.join();
  }
  ASSERT_TRUE(p->esperar_linea("el player con ID=" + jugador.first + " se fue"));

  auto muerto = registrado(*p);  // never served again: it answers no ping
  auto c = cliente(*p, jugador.first, "127.0.0.8");
  ASSERT_EQ(c->recibir(), kConectado);
  const auto t0 = Reloj::now();
  Peer nuevo(p->puerto(), ca.pem(), "127.0.0.7");
  nuevo.enviar(marco_registrar(jugador.first, jugador.second));
  EXPECT_EQ(nuevo.recibir(8s), kRegistrado);
  EXPECT_LT(Reloj::now() - t0, 6500ms);
  EXPECT_TRUE(p->esperar_linea("no contesta")) << p->log();
  EXPECT_TRUE(c->esperar_cierre()) << "the old player's client goes with it, and reconnects";
  auto c2 = cliente(*p, jugador.first, "127.0.0.7");
  ASSERT_EQ(c2->recibir(), kConectado);
  ASSERT_TRUE(c2->enviar("hola"));
  EXPECT_EQ(nuevo.recibir(), "hola");
}

}  // namespace
