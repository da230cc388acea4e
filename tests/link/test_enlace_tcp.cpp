// The direct link against a scripted peer on 127.0.0.1, with short timings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captura_registro.hpp"
#include "conexion.hpp"
#include "conexion_interna.hpp"
#include "espera.hpp"
#include "peer_tcp.hpp"

using namespace std::chrono_literals;
using namespace vx::conexion;
using vx::protocol::MsgCliente;
using vx::protocol::MsgServidor;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

const std::string kAuthOk = R"({"tipo":"AuthOk","version":"2.5"})";
const std::string kTres[] = {R"({"tipo":"ObtenerEstado"})", R"({"tipo":"ObtenerPlaylist"})",
                             R"({"tipo":"ObtenerBotonera"})"};

class EnlaceTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    log = CapturaRegistro::instalar(vx::registro::kConexion, spdlog::level::debug);
    auto [em, rm] = vx::canal::crear<MsgServidor>(kCapacidadCanal);
    auto [ee, re] = vx::canal::crear<EstadoCon>(kCapacidadCanal);
    tx_msg = em;
    tx_est = ee;
    rx_msg = std::move(rm);
    rx_est = std::move(re);
  }
  void TearDown() override { conexion.reset(); }

  void conectar(std::string token = "tok", std::string servidor = "127.0.0.1", std::optional<std::uint16_t> puerto = {}) {
    conexion.emplace(
        Conexion::conectar(std::move(servidor), puerto.value_or(peer_.puerto()), std::move(token), tx_msg, tx_est, tiempos));
  }

  // The next link state, or a failure naming what was expected.
  EstadoCon estado(std::chrono::milliseconds plazo = 3s) {
    auto e = espera::recibir(rx_est, plazo);
    if (!e) {
      ADD_FAILURE() << "no link state arrived";
      return EstadoCon::Error{"(nada)"};
    }
    return *e;
  }

  // Accepts, checks Auth, answers AuthOk and checks Conectado plus the three requests.
  std::unique_ptr<peer::Conexion> autenticar(const std::string& token = "tok") {
    auto c = peer_.aceptar();
    if (!c) {
      ADD_FAILURE() << "the link did not connect";
      return nullptr;
    }
    EXPECT_EQ(c->leer_linea(), R"({"tipo":"Auth","token":")" + token + "\"}");
    c->linea(kAuthOk);
    EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectado{"2.5"}));
    for (const auto& l : kTres) EXPECT_EQ(c->leer_linea(), l);
    return c;
  }

  // Nothing more reaches the state channel for a while.
  void sin_mas_estados(std::chrono::milliseconds plazo = 400ms) {
    if (auto e = espera::recibir(rx_est, plazo)) ADD_FAILURE() << "unexpected state " << e->describir();
  }

  peer::Servidor peer_;
  TiemposTcp tiempos{300ms, 300ms, 90s, 16u << 20};
  EmisorMensajes tx_msg;
  EmisorEstados tx_est;
  ReceptorMensajes rx_msg;
  ReceptorEstados rx_est;
  std::optional<Conexion> conexion;
  std::shared_ptr<CapturaRegistro> log;
};

TEST_F(EnlaceTcp, AuthPrimeroYConectadoConLasTresPeticiones) {
  conectar("s3cr3t");
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  auto c = autenticar("s3cr3t");
  EXPECT_TRUE(log->esperar(spdlog::level::info, "TCP conectado a 127.0.0.1:" + std::to_string(peer_.puerto())));
  // Then the link carries the operator's messages, one per line, in order.
  conexion->enviar(MsgCliente::ComandoPlayer{"play"});
  conexion->enviar(MsgCliente::MoverEnPlaylist{3, true});
  EXPECT_EQ(c->leer_linea(), R"({"tipo":"ComandoPlayer","cmd":"play"})");
  EXPECT_EQ(c->leer_linea(), R"({"tipo":"MoverEnPlaylist","indice":3,"arriba":true})");
}

TEST_F(EnlaceTcp, TokenVacioTambienSeEnvia) {
  conectar("");
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  auto c = peer_.aceptar();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->leer_linea(), R"({"tipo":"Auth","token":""})");
}

TEST_F(EnlaceTcp, MensajesEncoladosAntesDeConectarSalenTrasAuth) {
  conectar();
  conexion->enviar(MsgCliente::ComandoPlayer{"stop"});
  auto c = peer_.aceptar();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->leer_linea(), R"({"tipo":"Auth","token":"tok"})");
  EXPECT_EQ(c->leer_linea(), R"({"tipo":"ComandoPlayer","cmd":"stop"})");
  // Without AuthOk the state stays Conectando, yet player messages still arrive.
  c->linea(R"({"tipo":"Error","mensaje":"sin auth"})");
  auto m = espera::recibir(rx_msg);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, MsgServidor(MsgServidor::Error{"sin auth"}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  sin_mas_estados();
}

TEST_F(EnlaceTcp, DosAuthOkDanDosConectadoYDosVecesLasPeticiones) {
  conectar();
  estado();
  auto c = autenticar();
  c->linea(kAuthOk);
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectado{"2.5"}));
  for (const auto& l : kTres) EXPECT_EQ(c->leer_linea(), l);
}

TEST_F(EnlaceTcp, EntramadoCrLfVaciasJsonRotoYLineaPartida) {
  conectar();
  estado();
  auto c = autenticar();
  c->escribir("{\"tipo\":\"Error\",\"mensaje\":\"uno\"}\r\n");
  c->escribir("\n   \r\n\t\n");
  c->escribir("{\"tipo\":\"Error\",\"mens\n");  // broken JSON: a warning, the link stays up
  c->escribir("{\"tipo\":\"Pong\"}\n");         // consumed by the link
  // One message in four TCP segments.
  const std::string partida = R"({"tipo":"ReportesObtenidos","lineas":["a","b"]})";
  for (std::size_t i = 0; i < partida.size(); i += 13) {
    c->escribir(partida.substr(i, 13));
    std::this_thread::sleep_for(20ms);
  }
  c->escribir("\r\n{\"tipo\":\"Ok\"}");
  std::this_thread::sleep_for(50ms);
  c->escribir("\n");

  std::vector<MsgServidor> recibidos;
  while (recibidos.size() < 3)
    if (auto m = espera::recibir(rx_msg)) recibidos.push_back(*m);
    else break;
  EXPECT_THAT(recibidos,
              ElementsAre(MsgServidor(MsgServidor::Error{"uno"}), MsgServidor(MsgServidor::ReportesObtenidos{{"a", "b"}}),
                          MsgServidor(MsgServidor::Ok{})));
  EXPECT_EQ(log->contar_que_contienen(spdlog::level::warn, "JSON inválido: {\"tipo\":\"Error\",\"mens — "), 1u);
  EXPECT_FALSE(espera::recibir(rx_msg, 100ms)) << "Pong must not reach the GUI";
  sin_mas_estados(100ms);
}

TEST_F(EnlaceTcp, CierreDelPeerDesconectaYReintentaConNuevoAuth) {
  conectar();
  estado();
  auto c = autenticar();
  const auto antes = std::chrono::steady_clock::now();
  c->cerrar();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_TRUE(log->esperar(spdlog::level::info,
                           "TCP desconectado de 127.0.0.1:" + std::to_string(peer_.puerto()) + ". Reintentando en 0.3s…"));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 250ms) << "the retry waits";
  autenticar();
}

TEST_F(EnlaceTcp, EnviarDuranteLaEsperaSeDescartaYReintentaEnseguida) {
  tiempos.reintento = 30s;
  conectar();
  estado();
  auto c = autenticar();
  c->cerrar();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  std::this_thread::sleep_for(50ms);
  conexion->enviar(MsgCliente::ComandoPlayer{"play"});
  EXPECT_EQ(estado(3s), EstadoCon(EstadoCon::Conectando{}));
  auto c2 = peer_.aceptar(3s);
  ASSERT_TRUE(c2) << "the attempt starts at once, not after the 30 s wait";
  EXPECT_EQ(c2->leer_linea(), R"({"tipo":"Auth","token":"tok"})");
  c2->linea(kAuthOk);
  for (const auto& l : kTres) EXPECT_EQ(c2->leer_linea(), l) << "the discarded message must not be sent";
}

TEST_F(EnlaceTcp, ConexionRechazadaDaErrorYReintenta) {
  const std::uint16_t libre = peer::puerto_libre();
  conectar("tok", "127.0.0.1", libre);
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Error{"127.0.0.1:" + std::to_string(libre) + " — Connection refused"}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Error{"127.0.0.1:" + std::to_string(libre) + " — Connection refused"}));
}

TEST_F(EnlaceTcp, NombreQueNoResuelveDaElTextoDeError) {
  conectar("tok", "nohay.invalid", 7777);
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  const EstadoCon e = estado(10s);
  ASSERT_TRUE(e.como<EstadoCon::Error>()) << e.describir();
  EXPECT_THAT(e.como<EstadoCon::Error>()->texto, StartsWith("nohay.invalid:7777 — "));
  EXPECT_GT(e.como<EstadoCon::Error>()->texto.size(), std::string("nohay.invalid:7777 — ").size()) << "a cause follows";
}

TEST_F(EnlaceTcp, SilencioEnviaUnPingPorPeriodoSinCerrar) {
  tiempos.inactividad = 300ms;
  conectar();
  estado();
  auto c = autenticar();
  // About a second of silence: a Ping each period (three at most), and the link stays up.
  int pings = 0, otras = 0;
  const auto fin = std::chrono::steady_clock::now() + 1000ms;
  while (std::chrono::steady_clock::now() < fin)
    if (auto l = c->leer_linea(20ms)) (*l == R"({"tipo":"Ping"})" ? pings : otras)++;
  EXPECT_GE(pings, 2);
  EXPECT_LE(pings, 4);
  EXPECT_EQ(otras, 0);
  EXPECT_TRUE(log->esperar(spdlog::level::debug, "TCP: timeout inactividad, enviando Ping"));
  sin_mas_estados(100ms);
}

TEST_F(EnlaceTcp, ConTraficoNoHayPing) {
  tiempos.inactividad = 1000ms;
  conectar();
  estado();
  auto c = autenticar();
  // Traffic either way restarts the count: received lines and queued messages alike.
  for (int i = 0; i < 16; ++i) {
    if (i % 2) c->linea(R"({"tipo":"Ok"})");
    else conexion->enviar(MsgCliente::ObtenerEstado{});
    std::this_thread::sleep_for(150ms);
  }
  int pings = 0;
  while (auto l = c->leer_linea(20ms)) pings += *l == R"({"tipo":"Ping"})";
  EXPECT_EQ(pings, 0);
}

TEST_F(EnlaceTcp, SoltarUnEnlaceEstablecidoCierraYNoDiceNadaMas) {
  conectar();
  estado();
  auto c = autenticar();
  conexion.reset();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_TRUE(c->esperar_cierre());
  sin_mas_estados();
  EXPECT_FALSE(peer_.aceptar(400ms)) << "no retry after the drop";
}

TEST_F(EnlaceTcp, SoltarMientrasElPeerNoContestaTerminaEnseguida) {
  conectar();
  estado();
  auto c = peer_.aceptar();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->leer_linea(), R"({"tipo":"Auth","token":"tok"})");
  conexion.reset();
  EXPECT_EQ(estado(2s), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_TRUE(c->esperar_cierre());
  // A late AuthOk is not delivered by a dropped link.
  sin_mas_estados();
}

TEST_F(EnlaceTcp, SoltarDuranteUnConnectQueNoAvanzaTerminaEnseguida) {
  peer::Agujero agujero;
  conectar("tok", "127.0.0.1", agujero.puerto());
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_FALSE(espera::recibir(rx_est, 300ms)) << "the connect must still be pending";
  conexion.reset();
  EXPECT_EQ(estado(2s), EstadoCon(EstadoCon::Desconectado{})) << "without the drop the connect would hang for minutes";
  sin_mas_estados();
}

TEST_F(EnlaceTcp, SoltarDuranteLaEsperaTermina) {
  tiempos.reintento = 30s;
  conectar("tok", "127.0.0.1", peer::puerto_libre());
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  ASSERT_TRUE(estado().como<EstadoCon::Error>());
  conexion.reset();
  EXPECT_EQ(estado(500ms), EstadoCon(EstadoCon::Desconectado{}));
  sin_mas_estados();
}

TEST_F(EnlaceTcp, SoltarCortaLoQueElEnlaceTeniaEnVuelo) {
  // After the drop nothing but the final Desconectado may land in the channels, even what the
  // link was already about to deliver.
  conectar();
  estado();
  auto c = autenticar();
  for (int i = 0; i < 300; ++i) c->linea(R"({"tipo":"Ok"})");
  ASSERT_TRUE(espera::hasta([&] { return rx_msg.tamano() == kCapacidadCanal; }));
  conexion.reset();
  while (rx_msg.intentar_recibir()) {
  }
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_FALSE(espera::recibir(rx_msg, 300ms));
  sin_mas_estados(100ms);
}

TEST_F(EnlaceTcp, TrasSoltarYAvisarNingunEstadoViejoLlegaDetras) {
  // What the connection bar does: drop the handle, then post its own Desconectado. The link is
  // busy delivering Conectado states on another thread at that moment; none may land after the
  // bar's event, or the bar would show a link that is gone.
  for (int vuelta = 0; vuelta < 30; ++vuelta) {
    conectar();
    ASSERT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
    auto c = peer_.aceptar();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->leer_linea());
    std::atomic<bool> parar{false};
    std::thread inundar([&] {
      while (!parar && c->linea(kAuthOk)) {
      }
    });
    std::thread drenar_peer([fd = c->fd(), &parar] {
      char b[65536];
      while (!parar && ::recv(fd, b, sizeof b, 0) > 0) {
      }
    });
    int vistos = 0;
    while (vistos < 20 + vuelta * 3)
      if (rx_est.intentar_recibir()) ++vistos;
    conexion.reset();
    EstadoCon marca = EstadoCon::Error{"marca de la barra"};
    while (!tx_est.intentar_enviar(marca)) rx_est.intentar_recibir();
    while (auto e = rx_est.intentar_recibir())
      if (*e == marca) break;
    parar = true;
    ::shutdown(c->fd(), SHUT_RDWR);
    inundar.join();
    drenar_peer.join();
    // Once the dropped link has ended nothing more can come from it: what is left is all it sent
    // after the bar's event, and the next round starts clean.
    ASSERT_TRUE(RT::esperar_enlaces(5s)) << "round " << vuelta;
    std::vector<std::string> detras;
    while (auto e = rx_est.intentar_recibir()) detras.push_back(e->describir());
    for (const auto& d : detras) ASSERT_EQ(d, "Desconectado") << "round " << vuelta;
  }
}

TEST_F(EnlaceTcp, LineaDeMasDe16MiBSinSaltoPierdeLaConexion) {
  conectar();
  estado();
  auto c = autenticar();
  // A long valid line just below the bound still passes.
  const std::string grande = R"({"tipo":"ReportesObtenidos","lineas":[")" + std::string(15u << 20, 'x') + "\"]}";
  ASSERT_TRUE(c->linea(grande));
  auto m = espera::recibir(rx_msg, 10s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->como<MsgServidor::ReportesObtenidos>()->lineas.at(0).size(), 15u << 20);
  // One byte more than 16 MiB without a line feed: the connection is lost.
  std::thread escritor([&] { c->escribir(std::string((16u << 20) + 1, 'y')); });
  EXPECT_EQ(estado(10s), EstadoCon(EstadoCon::Desconectado{}));
  escritor.join();
  EXPECT_EQ(log->contar_que_contienen(spdlog::level::info, "TCP: línea de más de 16777216 bytes sin salto de línea"), 1u);
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
}

TEST_F(EnlaceTcp, UtF8InvalidoPierdeLaConexion) {
  conectar();
  estado();
  auto c = autenticar();
  c->escribir("{\"tipo\":\"Error\",\"mensaje\":\"\xff\"}\n");
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
}

TEST_F(EnlaceTcp, CanalLlenoHaceEsperarAlEnlaceSinPerderNada) {
  conectar();
  estado();
  auto c = autenticar();
  constexpr int kN = 1000;
  std::thread escritor([&] {
    for (int i = 0; i < kN; ++i) c->linea(R"({"tipo":"Error","mensaje":")" + std::to_string(i) + "\"}");
  });
  ASSERT_TRUE(espera::hasta([&] { return rx_msg.tamano() == kCapacidadCanal; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rx_msg.tamano(), kCapacidadCanal) << "the link waits instead of overfilling";
  int siguiente = 0;
  while (siguiente < kN) {
    auto m = espera::recibir(rx_msg, 3s);
    ASSERT_TRUE(m) << "stopped at " << siguiente;
    ASSERT_EQ(m->como<MsgServidor::Error>()->mensaje, std::to_string(siguiente));
    ++siguiente;
  }
  escritor.join();
  sin_mas_estados(100ms);
}

TEST_F(EnlaceTcp, RuntimeCreadoUnaVezConUnHiloPorNucleo) {
  conectar();
  estado();
  EXPECT_TRUE(RT::creado());
  const std::size_t n = RT::hilos();
  EXPECT_EQ(n, std::max(1u, std::thread::hardware_concurrency()));
  conexion.emplace(Conexion::conectar("127.0.0.1", peer_.puerto(), "", tx_msg, tx_est, tiempos));
  EXPECT_EQ(RT::hilos(), n);
}

// A link task that fails inside (a bug, a resource exhausted) still ends with a final
// Desconectado, carrying the failure, and is logged.
class EnlaceQueFalla final : public vx::conexion::Enlace {
 public:
  using Enlace::Enlace;

 private:
  const char* nombre() const override { return "prueba"; }
  void cortar_io() override {}
  void cerrar_socket() override {}
  boost::asio::awaitable<void> tarea() override {
    co_await estado_conectando();
    co_await estado_conectado("1.0");
    throw std::runtime_error("sin descriptores");
  }
};

TEST_F(EnlaceTcp, UnaTareaQueFallaTerminaDesconectadaConSuMotivo) {
  conexion.emplace(Conexion::de_enlace(std::make_shared<EnlaceQueFalla>(tx_msg, tx_est)));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectado{"1.0"}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{"sin descriptores"}));
  sin_mas_estados();
  EXPECT_EQ(log->contar_que_contienen(spdlog::level::err, "sin descriptores"), 1u);
}

// Lists and statuses the GUI has not taken yet are replaced by newer ones: it only ever sees the
// newest; the bytes received are counted all the same.
TEST_F(EnlaceTcp, LasListasQueEsperanLasReemplazaLaMasNueva) {
  conectar();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  auto c = autenticar();
  std::size_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    vx::protocol::EstadoRemoto e;
    e.indice_actual = static_cast<std::uint64_t>(i);
    const std::string lista =
        vx::protocol::codificar(MsgServidor::PlaylistCambiada{{{"/" + std::to_string(i) + ".mp3", "1:00", ""}}});
    const std::string estado_ = vx::protocol::codificar(MsgServidor::EstadoCambiado{e});
    c->linea(lista);
    c->linea(estado_);
    bytes += lista.size() + estado_.size() + 2;
  }
  c->linea(R"({"tipo":"ReportesObtenidos","lineas":["fin"]})");
  ASSERT_TRUE(espera::hasta([&] { return rx_msg.tamano() == 3; }, 3s)) << rx_msg.tamano();
  EXPECT_EQ(rx_msg.reemplazados(), 8u);
  auto m = rx_msg.intentar_recibir();
  ASSERT_TRUE(m && m->como<MsgServidor::PlaylistCambiada>());
  EXPECT_EQ(m->como<MsgServidor::PlaylistCambiada>()->tracks.at(0).ruta, "/4.mp3");
  m = rx_msg.intentar_recibir();
  ASSERT_TRUE(m && m->como<MsgServidor::EstadoCambiado>());
  EXPECT_EQ(m->como<MsgServidor::EstadoCambiado>()->estado.indice_actual, 4u);
  EXPECT_TRUE(rx_msg.intentar_recibir()->como<MsgServidor::ReportesObtenidos>());
  EXPECT_GE(conexion->recibidos(), bytes);
}

}  // namespace
