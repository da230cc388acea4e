// Relay processes joined through a real nats-server: registrations held fleet-wide, pairs whose
// ends sit on different processes, and what happens when a relay or NATS goes away.
#include <gmock/gmock.h>

#include <thread>

#include "flota.hpp"
#include "programa_relay.hpp"

namespace {

using namespace prueba_relay;
using namespace vx::relay;
using ::testing::HasSubstr;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kConAsan = true;
#else
constexpr bool kConAsan = false;
#endif

// Large enough for the relays' largest message (4 MiB here) and its headers.
constexpr std::size_t kMaxPayload = 8u << 20;

class FlotaRelay : public ProgramaRelay {
 protected:
  // A relay of the fleet named `nombre`, on NATS at `url`, with the same player key file as
  // `primero` (every relay of a fleet reads the same one); started and joined.
  Programa* miembro(const std::string& url, const std::string& nombre, const Programa* primero = nullptr) {
    auto* p = preparar("nats = " + url + "\ninstancia = " + nombre + "\nmax_mensaje = 4194304\n");
    if (primero) escribir(p->players(), leer(primero->players()));
    else ids.push_back(jugador);
    if (!p->arrancar()) ADD_FAILURE() << "the relay did not start: " << p->log();
    EXPECT_TRUE(p->esperar_linea("flota: conectado a NATS como " + nombre, 10s)) << p->log();
    return p;
  }

  // Registers `id` on `p` until the fleet lets it (a lease being freed) or the deadline.
  std::unique_ptr<Peer> registrar_cuando_pueda(Programa& p, const std::pair<std::string, std::string>& id,
                                               std::chrono::seconds plazo) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
      auto j = peer(p);
      j->enviar(marco_registrar(id.first, id.second));
      if (j->recibir(10s) == kRegistrado) return j;
      std::this_thread::sleep_for(500ms);
    }
    return nullptr;
  }

  // Frames both ways, in order, between a player and its client.
  static void conversar(Peer& j, Peer& c, int n, const std::string& marca) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(c.enviar(marca + "c" + std::to_string(i)));
    for (int i = 0; i < n; ++i) ASSERT_EQ(j.recibir(5s), marca + "c" + std::to_string(i));
    for (int i = 0; i < n; ++i) ASSERT_TRUE(j.enviar(marca + "p" + std::to_string(i)));
    for (int i = 0; i < n; ++i) ASSERT_EQ(c.recibir(5s), marca + "p" + std::to_string(i));
  }

  std::vector<std::pair<std::string, std::string>> ids;  // the first relay's players
};

// A playlist of 10,000 tracks as the player sends it: about 2 MB.
std::string playlist_grande() {
  std::string s = R"({"tipo":"playlist","items":[)";
  for (int i = 0; i < 10000; ++i) {
    if (i) s += ',';
    s += R"({"id":)" + std::to_string(i) + R"(,"titulo":"Canción número )" + std::to_string(i) +
         R"( de la lista","artista":"Intérprete )" + std::to_string(i % 300) + R"(","album":"Álbum de la prueba )" +
         std::to_string(i % 50) + R"(","duracion":213,"ruta":"/musica/carpeta/archivo-)" + std::to_string(i) + R"(.mp3"})";
  }
  return s + "]}";
}

TEST_F(FlotaRelay, UnPlayerEnUnRelayYSuClienteEnOtroHablanEnOrden) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  Programa* b = miembro(nats.url(), "relay-b", a);
  Programa* c = miembro(nats.url(), "relay-c", a);
  const auto id = ids[0];

  auto j = registrar_cuando_pueda(*a, id, 10s);
  ASSERT_TRUE(j) << a->log();
  auto cli = cliente(*b, id.first);
  ASSERT_EQ(cli->recibir(5s), kConectado) << b->log();
  EXPECT_TRUE(b->esperar_linea("cliente enlazado con el player ID=" + id.first + " en otro relay"));
  conversar(*j, *cli, 200, "");

  // The largest answer a station gives, whole, both ways.
  const std::string lista = playlist_grande();
  ASSERT_GT(lista.size(), 1500000u);
  ASSERT_TRUE(j->enviar(lista, 10s));
  EXPECT_EQ(cli->recibir(10s), lista);
  ASSERT_TRUE(cli->enviar(lista, 10s));
  EXPECT_EQ(j->recibir(10s), lista);

  // A second registration of the ID anywhere in the fleet is refused while the holder answers
  // (it answers pings only while it reads).
  std::thread atento([&] { j->recibir(9s); });
  auto otro = peer(*c);
  otro->enviar(marco_registrar(id.first, id.second));
  EXPECT_EQ(otro->recibir(9s), marco_error("ID ya registrado"));
  atento.join();
  EXPECT_TRUE(c->esperar_linea("ya tiene un player conectado en la flota"));
  // A second client, on a third relay, finds it busy; an ID nobody holds is not found, at once.
  auto segundo = cliente(*c, id.first);
  EXPECT_EQ(segundo->recibir(5s), marco_error("ID ocupado: ya hay un cliente con ese player"));
  auto nadie = cliente(*c, "00000000");
  EXPECT_EQ(nadie->recibir(3s), marco_error("ID no encontrado"));

  // The pair still works, and a close on one side ends the other across relays.
  conversar(*j, *cli, 3, "otra vez ");
  EXPECT_EQ(nadie->recibir(1s), std::nullopt);
  cli.reset();
  EXPECT_TRUE(j->esperar_cierre(10s));
  // Its lease given back: the player registers again on another relay long before the lease
  // could lapse (20 s). The give-back leaves from the fleet's own thread just after the close, so
  // on a busy machine the first try may still find the lease.
  auto de_nuevo = registrar_cuando_pueda(*c, id, 5s);
  EXPECT_TRUE(de_nuevo) << c->log();

  // Every relay stops cleanly with what it holds (under the sanitizers: nothing left behind).
  for (auto* p : {a, b, c}) p->senal(SIGTERM);
  for (auto* p : {a, b, c}) EXPECT_EQ(p->esperar_fin(15s), 0) << p->log();
}

TEST_F(FlotaRelay, ClientesQuePreguntanPorIdsQueNadieTieneNoLaAtascan) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  Programa* b = miembro(nats.url(), "relay-b", a);
  // Every one of them costs the relay a question to the fleet: each is answered at once, and
  // counted against its address as on a relay alone.
  std::vector<std::unique_ptr<Peer>> sondas;
  for (int i = 0; i < 100; ++i)
    sondas.push_back(cliente(*b, std::to_string(20000000 + i), "127.0.0." + std::to_string(2 + i % 20)));
  for (auto& s : sondas) EXPECT_EQ(s->recibir(5s), marco_error("ID no encontrado"));
  for (int i = 0; i < 5; ++i) {
    auto otra = cliente(*b, std::to_string(30000000 + i), "127.0.0.2");
    EXPECT_EQ(otra->recibir(5s), marco_error("ID no encontrado"));
  }
  auto tope = cliente(*b, "30000009", "127.0.0.2");
  EXPECT_EQ(tope->recibir(5s), marco_error("demasiados intentos")) << "past ten failures of one address in a minute";
  // The real station meanwhile works across relays.
  auto j = registrar_cuando_pueda(*a, ids[0], 10s);
  ASSERT_TRUE(j);
  auto cli = cliente(*b, ids[0].first);
  ASSERT_EQ(cli->recibir(5s), kConectado);
  conversar(*j, *cli, 10, "");
  for (auto* p : {a, b}) p->senal(SIGTERM);
  for (auto* p : {a, b}) EXPECT_EQ(p->esperar_fin(15s), 0) << p->log();
}

TEST_F(FlotaRelay, LaClaveCorrectaTomaElIdDeUnPlayerCalladoEnOtroRelay) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  Programa* b = miembro(nats.url(), "relay-b", a);
  const auto id = ids[0];
  auto viejo = registrar_cuando_pueda(*a, id, 10s);
  ASSERT_TRUE(viejo);
  // The old holder reads nothing from here on, so it answers no ping: the newcomer with the key
  // takes the ID after the holding relay's ping goes unanswered.
  auto nuevo = peer(*b);
  nuevo->enviar(marco_registrar(id.first, id.second));
  EXPECT_EQ(nuevo->recibir(15s), kRegistrado) << a->log() << b->log();
  EXPECT_TRUE(a->esperar_linea("no contesta: se corta y su ID pasa a otro relay"));
  EXPECT_TRUE(viejo->esperar_cierre(5s));
  auto cli = cliente(*a, id.first);
  ASSERT_EQ(cli->recibir(5s), kConectado) << "a client on the old relay reaches the new holder";
  conversar(*nuevo, *cli, 5, "");
}

TEST_F(FlotaRelay, UnRegistroQueYaNoEsDelRelayCierraAlPlayerYNoSeBorra) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  const auto id = ids[0];
  auto j = registrar_cuando_pueda(*a, id, 10s);
  ASSERT_TRUE(j);
  // Someone else holds the ID now (as after an outage longer than the lease).
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  kvStore* kv = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&nc, nats.url().c_str()), NATS_OK);
  ASSERT_EQ(natsConnection_JetStream(&js, nc, nullptr), NATS_OK);
  ASSERT_EQ(js_KeyValue(&kv, js, kCubo), NATS_OK);
  ASSERT_EQ(kvStore_PutString(nullptr, kv, id.first.c_str(), "vx.relay.otro.1"), NATS_OK);
  // Its next renewal is refused: the player is closed at once, and the other's lease stays.
  EXPECT_TRUE(j->esperar_cierre(10s));
  EXPECT_TRUE(a->esperar_linea("en la flota ya no es de este relay: se cierra el player"));
  std::this_thread::sleep_for(1s);
  kvEntry* e = nullptr;
  ASSERT_EQ(kvStore_Get(&e, kv, id.first.c_str()), NATS_OK);
  EXPECT_STREQ(kvEntry_ValueString(e), "vx.relay.otro.1");
  kvEntry_Destroy(e);
  kvStore_Destroy(kv);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
}

TEST_F(FlotaRelay, UnMensajePerdidoEntreRelaysCierraElParEnVezDeSaltarlo) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  Programa* b = miembro(nats.url(), "relay-b", a);
  const auto id = ids[0];
  auto j = registrar_cuando_pueda(*a, id, 10s);
  ASSERT_TRUE(j);
  auto cli = cliente(*b, id.first);
  ASSERT_EQ(cli->recibir(5s), kConectado);
  // Watch what crosses NATS towards the client's relay.
  natsConnection* nc = nullptr;
  natsSubscription* sub = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&nc, nats.url().c_str()), NATS_OK);
  ASSERT_EQ(natsConnection_SubscribeSync(&sub, nc, "vx.relay.>"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(nc), NATS_OK);
  ASSERT_TRUE(j->enviar("uno"));
  ASSERT_EQ(cli->recibir(5s), "uno");
  std::string sujeto, datos;
  for (int i = 0; i < 20 && datos.rfind("M ", 0) != 0; ++i) {
    natsMsg* m = nullptr;
    if (natsSubscription_NextMsg(&m, sub, 1000) != NATS_OK) continue;
    sujeto = natsMsg_GetSubject(m);
    datos.assign(natsMsg_GetData(m), natsMsg_GetDataLength(m));
    natsMsg_Destroy(m);
  }
  ASSERT_EQ(datos.substr(datos.find('\n')), "\nuno") << datos;
  // The next one arrives as the third: the second was lost on the way.
  const std::string par = datos.substr(2, datos.find(' ', 2) - 2);
  const std::string tercero = "M " + par + " 3\nintruso";
  ASSERT_EQ(natsConnection_Publish(nc, sujeto.c_str(), tercero.data(), static_cast<int>(tercero.size())), NATS_OK);
  natsConnection_Flush(nc);
  EXPECT_EQ(cli->recibir(10s), std::nullopt) << "nothing passes after a gap";
  EXPECT_TRUE(cli->cerrado);
  EXPECT_TRUE(b->esperar_linea("se perdió el mensaje 2 que venía de otro relay"));
  EXPECT_TRUE(j->esperar_cierre(10s)) << "the other end hears of it";
  natsSubscription_Destroy(sub);
  natsConnection_Destroy(nc);
}

TEST_F(FlotaRelay, UnClienteQueNoLeeLoQueLlegaDeOtroRelayEsCerrado) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  auto* b = preparar("nats = " + nats.url() + "\ninstancia = relay-b\nmax_mensaje = 4194304\nmax_en_espera = 65536\n");
  escribir(b->players(), leer(a->players()));
  ASSERT_TRUE(b->arrancar());
  ASSERT_TRUE(b->esperar_linea("flota: conectado a NATS", 10s));
  auto j = registrar_cuando_pueda(*a, ids[0], 10s);
  ASSERT_TRUE(j);
  auto cli = cliente(*b, ids[0].first);
  ASSERT_EQ(cli->recibir(5s), kConectado);
  const double rss_antes = b->rss_kb();
  // The client reads nothing from here on; NATS carries no back-pressure to the player's relay.
  const std::string trozo(100 * 1024, 'x');
  for (int i = 0; i < 200 && j->enviar(trozo); ++i) {
  }
  EXPECT_TRUE(b->esperar_linea("atascado: no toma lo que llega de otro relay", 10s)) << b->log();
  EXPECT_TRUE(j->esperar_cierre(10s)) << "its player's side ends too";
  // Freed memory sits in the sanitizer's quarantine: resident memory proves something only without it.
  if (!kConAsan) {
    EXPECT_LT(b->rss_kb() - rss_antes, 8 * 1024.0) << "what waited for it stayed bounded (20 MB sent)";
  }
  b->senal(SIGTERM);
  EXPECT_EQ(b->esperar_fin(15s), 0) << b->log();
}

TEST_F(FlotaRelay, UnRelayMuertoLiberaSusIdsYLosClientesVuelven) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  Programa* b = miembro(nats.url(), "relay-b", a);
  Programa* c = miembro(nats.url(), "relay-c", a);
  const auto id = ids[0];
  auto j = registrar_cuando_pueda(*a, id, 10s);
  ASSERT_TRUE(j);
  auto cli = cliente(*b, id.first);
  ASSERT_EQ(cli->recibir(5s), kConectado);

  a->senal(SIGKILL);
  const auto muerte = std::chrono::steady_clock::now();
  // The client's end hears nothing from NATS: the missing heartbeats close it.
  EXPECT_TRUE(cli->esperar_cierre(30s));
  EXPECT_THAT(b->log(), HasSubstr("el otro relay no da señales"));
  // The ID is free within the lease; the player comes back on another relay, and so does a client.
  auto j2 = registrar_cuando_pueda(*c, id, 40s);
  ASSERT_TRUE(j2) << c->log();
  EXPECT_LT(std::chrono::steady_clock::now() - muerte, 35s) << "lease plus a registration";
  auto cli2 = cliente(*b, id.first);
  ASSERT_EQ(cli2->recibir(5s), kConectado) << b->log();
  conversar(*j2, *cli2, 20, "");
}

TEST_F(FlotaRelay, SinNatsLosParesDeUnRelaySiguenYLosCruzadosSeCierran) {
  ServidorNats nats(kMaxPayload);
  Programa* a = miembro(nats.url(), "relay-a");
  const auto segundo = a->alta();  // a second station, same key file everywhere
  a->senal(SIGHUP);
  ASSERT_TRUE(a->esperar_linea("recarga: 2 players"));
  Programa* b = miembro(nats.url(), "relay-b", a);
  const auto id = ids[0];
  auto j1 = registrar_cuando_pueda(*a, id, 10s);
  auto j2 = registrar_cuando_pueda(*a, segundo, 10s);
  ASSERT_TRUE(j1 && j2);
  auto cruzado = cliente(*b, id.first);
  ASSERT_EQ(cruzado->recibir(5s), kConectado);
  auto local = cliente(*a, segundo.first);
  ASSERT_EQ(local->recibir(5s), kConectado);

  nats.parar();
  EXPECT_TRUE(cruzado->esperar_cierre(15s));
  EXPECT_TRUE(j1->esperar_cierre(15s));
  conversar(*j2, *local, 10, "sin nats ");
  // A new cross-relay open fails at once with a clear error.
  ASSERT_TRUE(b->esperar_linea("NATS no responde", 10s));
  auto sin = cliente(*b, segundo.first);
  EXPECT_EQ(sin->recibir(3s), marco_error("el relay no llega ahora a los demás relays; inténtelo más tarde"));

  // NATS back after a while: both relays reconnect by themselves; the player and a client on the
  // other relay meet again.
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(nats.arrancar());
  for (auto* p : {a, b})
    EXPECT_TRUE(espera_hasta([&] { return p->cuantas("flota: conectado a NATS como") >= 2; }, 20s)) << p->log();
  auto j1b = registrar_cuando_pueda(*a, id, 30s);
  ASSERT_TRUE(j1b) << a->log();
  auto cruzado2 = cliente(*b, id.first);
  ASSERT_EQ(cruzado2->recibir(5s), kConectado) << b->log();
  conversar(*j1b, *cruzado2, 10, "de vuelta ");
  conversar(*j2, *local, 3, "local ");
}

TEST_F(FlotaRelay, UnClusterDeDosServidoresLlevaParesEntreRelays) {
  const auto r1 = puerto_libre(), r2 = puerto_libre();
  const auto miembro_cluster = [&](const char* nombre, std::uint16_t propio, std::uint16_t otro) {
    return "server_name: " + std::string(nombre) + "\ncluster { name: vx\n listen: 127.0.0.1:" + std::to_string(propio) +
           "\n routes: [nats://127.0.0.1:" + std::to_string(otro) + "] }\n";
  };
  ServidorNats n1(kMaxPayload, miembro_cluster("n1", r1, r2), false);
  ServidorNats n2(kMaxPayload, miembro_cluster("n2", r2, r1), false);
  ASSERT_TRUE(espera_hasta([&] { return n1.log().find("Server is ready") != std::string::npos; }, 20s)) << n1.log();
  Programa* a = miembro(n1.url(), "relay-a");
  Programa* b = miembro(n2.url(), "relay-b", a);
  const auto id = ids[0];
  // JetStream elects its leader over the two servers first: registrations wait for it.
  auto j = registrar_cuando_pueda(*a, id, 60s);
  ASSERT_TRUE(j) << a->log() << n1.log();
  auto cli = cliente(*b, id.first);
  ASSERT_EQ(cli->recibir(5s), kConectado) << b->log();
  conversar(*j, *cli, 50, "");
}

}  // namespace
