// The internet link against a scripted relay over verified TLS on 127.0.0.1, with a certificate
// authority made at test time and short timings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "captura_registro.hpp"
#include "certificados.hpp"
#include "conexion.hpp"
#include "espera.hpp"
#include "peer_tcp.hpp"
#include "peer_wss.hpp"
#include "temporal.hpp"

using namespace std::chrono_literals;
using namespace vx::conexion;
using vx::protocol::MsgCliente;
using vx::protocol::MsgServidor;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kConnect = R"({"tipo":"connect","id":"12345678"})";
const std::string kAuth = R"({"tipo":"Auth","token":"tok"})";
const std::string kAuthOk = R"({"tipo":"AuthOk","version":"2.5"})";
const std::string kTres[] = {R"({"tipo":"ObtenerEstado"})", R"({"tipo":"ObtenerPlaylist"})",
                             R"({"tipo":"ObtenerBotonera"})"};

// A certificate authority the client trusts through SSL_CERT_FILE, as the system's store.
class Confianza {
 public:
  Confianza() {
    std::ofstream(dir_.ruta() / "ca.pem") << ca.pem();
    std::filesystem::create_directories(dir_.ruta() / "vacio");
  }
  cert::Autoridad ca;

 private:
  Temporal dir_;
  EntornoTemporal archivo_{"SSL_CERT_FILE", (dir_.ruta() / "ca.pem").string()};
  EntornoTemporal carpeta_{"SSL_CERT_DIR", (dir_.ruta() / "vacio").string()};
};

class EnlaceRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    log = CapturaRegistro::instalar(vx::registro::kConexion, spdlog::level::debug);
    auto [em, rm] = vx::canal::crear<MsgServidor>(kCapacidadCanal);
    auto [ee, re] = vx::canal::crear<EstadoCon>(kCapacidadCanal);
    tx_msg = em;
    tx_est = ee;
    rx_msg = std::move(rm);
    rx_est = std::move(re);
    tiempos.espera_inicial = 100ms;
    tiempos.espera_maxima = 800ms;
    tiempos.tras_fallo_tls = 100ms;
    tiempos.confirmacion = 300ms;
    tiempos.tras_fallo_enlace = 100ms;
    tiempos.tras_id_rechazado = 800ms;
    tiempos.tras_auth = 100ms;
    tiempos.keepalive = 45s;
    tiempos.apreton = 1s;
  }
  void TearDown() override { conexion.reset(); }

  void conectar(std::uint16_t puerto, std::string host = "localhost") {
    conexion.emplace(
        Conexion::conectar_relay("12345678", "tok", tx_msg, tx_est, DestinoRelay{host, puerto, "/ws"}, tiempos));
  }
  void conectar(peer::Relay& r) { conectar(r.puerto()); }

  EstadoCon estado(std::chrono::milliseconds plazo = 5s) {
    auto e = espera::recibir(rx_est, plazo);
    if (!e) {
      ADD_FAILURE() << "no link state arrived";
      return EstadoCon::Error{"(nada)"};
    }
    return *e;
  }
  // The next state that is not Conectando.
  EstadoCon estado_tras_conectando(std::chrono::milliseconds plazo = 5s) {
    for (;;) {
      EstadoCon e = estado(plazo);
      if (!e.como<EstadoCon::Conectando>()) return e;
    }
  }
  std::string error(std::chrono::milliseconds plazo = 5s) {
    const EstadoCon e = estado_tras_conectando(plazo);
    if (const auto* x = e.como<EstadoCon::Error>()) return x->texto;
    ADD_FAILURE() << "expected an error, got " << e.describir();
    return "";
  }

  // Accepts, answers the connect frame with `confirmacion`, and checks Auth.
  std::unique_ptr<peer::LadoRelay> hasta_auth(peer::Relay& r, const std::string& confirmacion = R"({"tipo":"connected"})") {
    auto lado = r.aceptar();
    if (!lado) {
      ADD_FAILURE() << "the link did not reach the relay";
      return nullptr;
    }
    EXPECT_EQ(lado->leer(), kConnect);
    lado->escribir(confirmacion);
    EXPECT_EQ(lado->leer(), kAuth);
    return lado;
  }

  // Up to Conectado and the three requests.
  std::unique_ptr<peer::LadoRelay> establecer(peer::Relay& r) {
    auto lado = hasta_auth(r);
    if (!lado) return nullptr;
    lado->escribir(kAuthOk);
    EXPECT_EQ(estado_tras_conectando(), EstadoCon(EstadoCon::Conectado{"2.5"}));
    for (const auto& t : kTres) EXPECT_EQ(lado->leer(), t);
    return lado;
  }

  // Drops the handle and waits until its link has ended, then empties the state channel: nothing
  // of that link can reach what the test does next.
  void soltar_y_vaciar() {
    conexion.reset();
    ASSERT_TRUE(RT::esperar_enlaces(5s));
    while (rx_est.intentar_recibir()) {
    }
  }

  void sin_mas_estados(std::chrono::milliseconds plazo = 400ms) {
    if (auto e = espera::recibir(rx_est, plazo)) ADD_FAILURE() << "unexpected state " << e->describir();
  }

  Confianza confianza;
  peer::Relay relay{confianza.ca.emitir("DNS:localhost,IP:127.0.0.1")};
  TiemposRelay tiempos;
  EmisorMensajes tx_msg;
  EmisorEstados tx_est;
  ReceptorMensajes rx_msg;
  ReceptorEstados rx_est;
  std::optional<Conexion> conexion;
  std::shared_ptr<CapturaRegistro> log;
};

TEST_F(EnlaceRelay, ConnectedEnCualquierCajaLuegoAuthYLasTresPeticiones) {
  for (const char* tipo : {"connected", "Connected", "CONNECTED"}) {
    conectar(relay);
    EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
    auto lado = hasta_auth(relay, std::string(R"({"msg":"hola","tipo":")") + tipo + "\"}");
    ASSERT_TRUE(lado);
    EXPECT_EQ(log->contar(spdlog::level::info, "relay: conectado al servidor con ID=12345678"), 1u) << tipo;
    lado->escribir(kAuthOk);
    EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectado{"2.5"}));
    for (const auto& t : kTres) EXPECT_EQ(lado->leer(), t);
    EXPECT_TRUE(lado->ultimo_fue_texto());
    // Messages both ways, one per frame.
    lado->escribir(R"(  {"tipo":"ReportesObtenidos","lineas":["uno"]}  )");
    auto m = espera::recibir(rx_msg);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, MsgServidor(MsgServidor::ReportesObtenidos{{"uno"}}));
    conexion->enviar(MsgCliente::ObtenerCola{"eventos"});
    EXPECT_EQ(lado->leer(), R"({"tipo":"ObtenerCola","tipo_cola":"eventos"})");
    conexion.reset();
    EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
    EXPECT_TRUE(lado->esperar_cierre());
    log->vaciar();
  }
}

TEST_F(EnlaceRelay, ErrorConYSinMensajeYSuEsperaMasLarga) {
  conectar(relay);
  auto lado = relay.aceptar();
  ASSERT_TRUE(lado);
  EXPECT_EQ(lado->leer(), kConnect);
  lado->escribir(R"({"tipo":"ERROR","msg":"Servidor apagado"})");
  EXPECT_EQ(error(), "ID 12345678: Servidor apagado");
  // The wait after a refused id is the longer one.
  EXPECT_FALSE(relay.aceptar(300ms)) << "retried before the wait after a refused id";
  lado = relay.aceptar();
  ASSERT_TRUE(lado);
  EXPECT_EQ(lado->leer(), kConnect);
  lado->escribir(R"({"tipo":"error","msg":7})");
  EXPECT_EQ(error(), "ID 12345678: ID no encontrado") << "a msg that is not a text";
  lado = relay.aceptar();
  ASSERT_TRUE(lado);
  EXPECT_EQ(lado->leer(), kConnect);
  lado->escribir(R"({"tipo":"error"})");
  EXPECT_EQ(error(), "ID 12345678: ID no encontrado");
}

TEST_F(EnlaceRelay, RespuestasInesperadas) {
  conectar(relay);
  const std::string casos[] = {"no es JSON",       R"({"tipo":"hola"})",        R"({"tipo":5})",
                               R"(["connected"])", R"({"tipo":"connected"} x)", " {\"tipo\":\"registrado\"}\n"};
  for (const auto& texto : casos) {
    auto lado = relay.aceptar();
    ASSERT_TRUE(lado) << texto;
    EXPECT_EQ(lado->leer(), kConnect);
    lado->escribir(texto);
    EXPECT_EQ(error(), "relay: respuesta inesperada: " + texto);
  }
  // A binary frame, or a close, is no answer.
  auto lado = relay.aceptar();
  ASSERT_TRUE(lado);
  lado->leer();
  lado->escribir(R"({"tipo":"connected"})", false);
  EXPECT_EQ(error(), "relay: sin respuesta al connect");
  lado = relay.aceptar();
  ASSERT_TRUE(lado);
  lado->leer();
  lado->cerrar();
  EXPECT_EQ(error(), "relay: sin respuesta al connect");
}

TEST_F(EnlaceRelay, SilencioTrasElConnect) {
  conectar(relay);
  auto lado = relay.aceptar();
  ASSERT_TRUE(lado);
  EXPECT_EQ(lado->leer(), kConnect);
  EXPECT_EQ(error(), "relay: timeout esperando confirmación");
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{})) << "a new attempt after the fixed wait";
  auto otro = relay.aceptar();
  ASSERT_TRUE(otro);
  EXPECT_EQ(otro->leer(), kConnect);
}

TEST_F(EnlaceRelay, ElRelayCierraUnEnlaceEstablecido) {
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  lado->cerrar();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  // The line follows the state; wait for it rather than assume it is already there.
  EXPECT_TRUE(log->esperar(spdlog::level::info, "relay: desconectado. Reintentando en 0.1s…"));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  lado = establecer(relay);
  ASSERT_TRUE(lado) << "and back, with a new Auth";

  // Dropped without a close frame: lost all the same.
  lado->cortar();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_TRUE(establecer(relay));
}

TEST_F(EnlaceRelay, SecuenciaDeEsperasTrasFallosAlAbrir) {
  // Nobody listens: every open fails, and the waits grow 100, 200, 400, 800, 800 ms.
  const std::uint16_t libre = [] {
    peer::asio::io_context io;
    peer::tcp::acceptor a(io, peer::tcp::endpoint(peer::asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
  }();
  conectar(libre);
  std::vector<std::chrono::steady_clock::time_point> errores;
  for (int i = 0; i < 6; ++i) {
    const std::string e = error();
    EXPECT_THAT(e, StartsWith("localhost: ")) << e;
    errores.push_back(std::chrono::steady_clock::now());
  }
  // Seen from the test, a gap can look shorter than the wait by how late the test saw the error
  // before it: three quarters of each wait still tells every step from the one before.
  const int esperadas[] = {100, 200, 400, 800, 800};
  for (int i = 0; i < 5; ++i) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(errores[i + 1] - errores[i]).count();
    EXPECT_GE(ms, esperadas[i] * 3 / 4) << "wait " << i;
    EXPECT_LT(ms, esperadas[i] + 1500) << "wait " << i;
  }
}

TEST_F(EnlaceRelay, TrasUnaPerdidaLaEsperaVuelveAlInicioYLuegoDobla) {
  tiempos.espera_inicial = 300ms;
  tiempos.espera_maxima = 5s;
  auto propio = std::make_unique<peer::Relay>(confianza.ca.emitir("DNS:localhost"));
  conectar(propio->puerto());
  auto lado = establecer(*propio);
  ASSERT_TRUE(lado);
  // The relay goes away: lost, a wait of the initial 0.3 s, then a failed open and a wait of 0.6 s.
  lado.reset();
  propio.reset();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_TRUE(log->esperar(spdlog::level::info, "relay: desconectado. Reintentando en 0.3s…"));
  const std::string primero = error();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THAT(primero, StartsWith("localhost: "));
  error();
  // 0.6 s between the two errors; the margin absorbs how late the test saw the first one, and
  // still tells the doubled wait from the initial 0.3 s.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 450ms);
}

TEST_F(EnlaceRelay, EnviarDuranteUnaEsperaAdelantaElIntento) {
  tiempos.tras_id_rechazado = 30s;
  conectar(relay);
  auto lado = relay.aceptar();
  ASSERT_TRUE(lado);
  lado->leer();
  lado->escribir(R"({"tipo":"error"})");
  EXPECT_EQ(error(), "ID 12345678: ID no encontrado");
  conexion->enviar(MsgCliente::ObtenerEstado{});
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{})) << "the 30 s wait ended at once";
  auto otro = hasta_auth(relay);
  ASSERT_TRUE(otro);
  otro->escribir(kAuthOk);
  for (const auto& t : kTres) EXPECT_EQ(otro->leer(), t) << "the message that ended the wait was not sent";
  EXPECT_FALSE(otro->leer(300ms));
}

TEST_F(EnlaceRelay, CertificadosQueNoSirven) {
  peer::Relay otro_nombre{confianza.ca.emitir("DNS:otro.ejemplo.org")};
  peer::Relay autofirmado{cert::autofirmado("DNS:localhost,IP:127.0.0.1")};
  peer::Relay caducado{confianza.ca.emitir("DNS:localhost,IP:127.0.0.1", -30 * cert::kDia, -cert::kDia)};
  const struct {
    peer::Relay& r;
    const char* causa;
  } casos[] = {
      {otro_nombre, "hostname mismatch"}, {autofirmado, "self-signed certificate"}, {caducado, "certificate has expired"}};
  for (const auto& c : casos) {
    conectar(c.r);
    EXPECT_FALSE(c.r.aceptar()) << "no WebSocket is opened";
    const std::string e = error();
    EXPECT_THAT(e, StartsWith("localhost: ")) << e;
    EXPECT_THAT(e, HasSubstr(c.causa)) << e;
    soltar_y_vaciar();
  }
}

TEST_F(EnlaceRelay, UnIPEnLaURLSeVerificaComoIP) {
  peer::Relay solo_nombre{confianza.ca.emitir("DNS:localhost")};
  conectar(solo_nombre.puerto(), "127.0.0.1");
  EXPECT_FALSE(solo_nombre.aceptar());
  EXPECT_THAT(error(), StartsWith("127.0.0.1: certificate verify failed (SSL routines) (IP address mismatch)"));
  soltar_y_vaciar();
  conectar(relay.puerto(), "127.0.0.1");
  EXPECT_TRUE(establecer(relay));
}

TEST_F(EnlaceRelay, MensajeEnTrozosPingYBinario) {
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  ASSERT_TRUE(lado->escribir_en_trozos(R"({"tipo":"ColaObtenida","tipo_cola":"eventos","items":["/a.mp3","/b.mp3"]})", 4));
  auto m = espera::recibir(rx_msg);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, MsgServidor(MsgServidor::ColaObtenida{"eventos", {"/a.mp3", "/b.mp3"}}));

  ASSERT_TRUE(lado->ping());
  lado->escribir(R"({"tipo":"ReportesObtenidos","lineas":[]})", false);  // binary: ignored
  lado->escribir(R"({"tipo":"Pong"})");
  lado->escribir("   ");
  lado->escribir(R"({"tipo":"Ok"})");
  m = espera::recibir(rx_msg);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, MsgServidor(MsgServidor::Ok{})) << "the ping, the binary frame and Pong reached nobody";
  EXPECT_FALSE(lado->leer(300ms)) << "the relay reads the answer to its ping, and nothing else";
  EXPECT_EQ(lado->pongs(), 1);
  sin_mas_estados(200ms);
}

TEST_F(EnlaceRelay, JsonInvalidoSeRegistraYSigue) {
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  lado->escribir(R"({"tipo":"Nada"})");
  lado->escribir(R"({"tipo":"Ok"})");
  ASSERT_TRUE(espera::recibir(rx_msg));
  EXPECT_EQ(log->contar_que_contienen(spdlog::level::warn, R"(relay JSON inválido: {"tipo":"Nada"} — )"), 1u);
}

TEST_F(EnlaceRelay, UnSaltoDeLineaViajaEnUnSoloMarco) {
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  conexion->enviar(MsgCliente::Buscar{"a\nb", std::nullopt});
  EXPECT_EQ(lado->leer(), R"({"tipo":"Buscar","consulta":"a\nb","ruta":null})");
}

TEST_F(EnlaceRelay, MensajesDeMasDe16MiBPierdenLaConexion) {
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  const std::string cabeza = R"({"tipo":"ReportesObtenidos","lineas":[")", cola = "\"]}";
  const std::size_t limite = 16u << 20;
  ASSERT_TRUE(lado->escribir(cabeza + std::string(limite - cabeza.size() - cola.size(), 'x') + cola));
  auto m = espera::recibir(rx_msg, 10s);
  ASSERT_TRUE(m) << "a message of exactly 16 MiB is taken";
  lado->escribir(cabeza + std::string(limite + 1 - cabeza.size() - cola.size(), 'x') + cola);
  EXPECT_EQ(estado(10s), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_EQ(log->contar(spdlog::level::info, "relay: mensaje de más de 16777216 bytes; se da la conexión por perdida"), 1u);
  EXPECT_FALSE(espera::recibir(rx_msg, 200ms));
  // A loss is not a goodbye: the connection is cut without a close frame.
  EXPECT_TRUE(lado->esperar_cierre());
  EXPECT_EQ(lado->codigo_cierre(), -1);
}

TEST_F(EnlaceRelay, PingCadaPeriodoHayaTraficoONo) {
  tiempos.keepalive = 800ms;
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(lado->leer(3s), R"({"tipo":"Ping"})");
  // The period starts a little before `inicio` (the session opens before Conectado reaches the
  // test), so half of it is what tells "one period later" from "at once".
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 400ms) << "the first Ping comes one period after opening";
  // With traffic every 50 ms, Pings still come.
  int pings = 0;
  for (int i = 0; i < 80 && pings < 2; ++i) {
    conexion->enviar(MsgCliente::ObtenerEstado{});
    lado->escribir(R"({"tipo":"Ok"})");
    while (auto t = lado->leer(50ms))
      if (*t == R"({"tipo":"Ping"})") ++pings;
  }
  EXPECT_EQ(pings, 2);
  sin_mas_estados(100ms);
}

TEST_F(EnlaceRelay, SoltarUnEnlaceEstablecidoSeDespideConUnCierreNormal) {
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  EXPECT_FALSE(lado->leer(100ms));  // a read under way, as a relay has
  conexion.reset();
  EXPECT_TRUE(lado->esperar_cierre());
  EXPECT_EQ(lado->codigo_cierre(), 1000) << "a close frame with the normal code, not a cut connection";
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{}));
  sin_mas_estados();
}

TEST_F(EnlaceRelay, UnRelayQueNoContestaAlCierreNoRetieneNada) {
  tiempos.apreton = 20s;  // the WebSocket layer's own bound must not be what ends it
  tiempos.despedida = 300ms;
  conectar(relay);
  auto lado = establecer(relay);
  ASSERT_TRUE(lado);
  // The relay reads nothing more, so it never answers the close frame.
  conexion.reset();
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Desconectado{})) << "the GUI hears the end at once";
  EXPECT_TRUE(RT::esperar_enlaces(3s)) << "the link ends at the goodbye's bound";
  sin_mas_estados();
  EXPECT_TRUE(lado->esperar_cierre()) << "the connection is gone";
}

TEST_F(EnlaceRelay, AperturaColgadaDaErrorYReintenta) {
  tiempos.apreton = 300ms;
  // TLS: the relay accepts the connection and never answers the handshake.
  conectar(relay);
  ASSERT_TRUE(relay.aceptar_y_callar());
  EXPECT_EQ(error(3s), "localhost: tiempo de espera agotado en el saludo TLS (0.3 s)");
  EXPECT_TRUE(relay.mudo_cerrado());
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{})) << "then the usual wait and a new attempt";
  EXPECT_TRUE(relay.aceptar_y_callar());
  soltar_y_vaciar();
  // TCP: a connect that never completes.
  peer::Agujero agujero;
  conectar(agujero.puerto(), "127.0.0.1");
  EXPECT_EQ(error(3s), "127.0.0.1: tiempo de espera agotado en la conexión TCP (0.3 s)");
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
}

TEST_F(EnlaceRelay, SoltarElManejadorConElTlsColgado) {
  conectar(relay);
  ASSERT_TRUE(relay.aceptar_y_callar());
  EXPECT_EQ(estado(), EstadoCon(EstadoCon::Conectando{}));
  conexion.reset();
  EXPECT_EQ(estado(2s), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_TRUE(relay.mudo_cerrado());
  sin_mas_estados();
}

TEST_F(EnlaceRelay, SoltarEnCadaFase) {
  // Waiting for the confirmation, and established: the link ends (after its goodbye when
  // established), and its last word is Desconectado.
  for (bool establecido : {false, true}) {
    conectar(relay);
    auto lado = establecido ? establecer(relay) : relay.aceptar();
    ASSERT_TRUE(lado);
    if (!establecido) lado->leer();
    conexion.reset();
    EXPECT_TRUE(lado->esperar_cierre()) << establecido;
    std::optional<EstadoCon> e;
    while ((e = espera::recibir(rx_est, 3s)) && *e != EstadoCon(EstadoCon::Desconectado{})) {
    }
    EXPECT_EQ(e, EstadoCon(EstadoCon::Desconectado{})) << establecido;
    sin_mas_estados();
  }
}

TEST(DestinoRelay, URLs) {
  const struct {
    const char* url;
    std::optional<DestinoRelay> destino;
  } casos[] = {
      {"wss://relay.ejemplo.org/ws", DestinoRelay{"relay.ejemplo.org", 443, "/ws"}},
      {"WSS://localhost:8443/ws", DestinoRelay{"localhost", 8443, "/ws"}},
      {"wss://127.0.0.1:9000/a/b?c=d", DestinoRelay{"127.0.0.1", 9000, "/a/b?c=d"}},
      {"wss://[::1]:8443/ws", DestinoRelay{"::1", 8443, "/ws"}},
      {"wss://relay.ejemplo.org", DestinoRelay{"relay.ejemplo.org", 443, "/"}},
      {"ws://relay.ejemplo.org/ws", std::nullopt},
      {"https://relay.ejemplo.org/ws", std::nullopt},
      {"wss:///ws", std::nullopt},
      {"wss://relay.ejemplo.org:/ws", std::nullopt},
      {"wss://relay.ejemplo.org:0/ws", std::nullopt},
      {"wss://relay.ejemplo.org:65536/ws", std::nullopt},
      {"wss://relay.ejemplo.org:80a/ws", std::nullopt},
      {"wss://usuario:clave@relay.ejemplo.org/ws", std::nullopt},
      {"wss://relay ejemplo.org/ws", std::nullopt},
      {"wss://relay.ejemplo.org/ws#x", std::nullopt},
      {"wss://[::1/ws", std::nullopt},
      {"wss://[nada]/ws", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(leer_url_relay(c.url), c.destino) << c.url;
}

TEST(DestinoRelay, VariableDeEntorno) {
  {
    EntornoTemporal sin("VX_RELAY_URL", std::nullopt);
    EXPECT_EQ(std::get<DestinoRelay>(destino_relay()), (DestinoRelay{kHostRelay, 443, "/ws"}));
  }
  {
    EntornoTemporal con("VX_RELAY_URL", "wss://localhost:8443/ws");
    EXPECT_EQ(std::get<DestinoRelay>(destino_relay()), (DestinoRelay{"localhost", 8443, "/ws"}));
  }
  EntornoTemporal mala("VX_RELAY_URL", "http://localhost/ws");
  const auto d = destino_relay();
  ASSERT_TRUE(std::holds_alternative<std::string>(d));
  EXPECT_EQ(std::get<std::string>(d),
            "relay: VX_RELAY_URL no es una URL válida («http://localhost/ws»); se espera wss://host[:puerto]/ruta");
}

TEST(DestinoRelay, UnaURLMalaSeDiceUnaVezYNadaMas) {
  auto log = CapturaRegistro::instalar(vx::registro::kConexion, spdlog::level::debug);
  auto [em, rm] = vx::canal::crear<MsgServidor>(kCapacidadCanal);
  auto [ee, re] = vx::canal::crear<EstadoCon>(kCapacidadCanal);
  std::optional<Conexion> c;
  c.emplace(Conexion::conectar_relay("12345678", "tok", em, ee, std::string("relay: mala"), TiemposRelay{}));
  EXPECT_EQ(espera::recibir(re), EstadoCon(EstadoCon::Conectando{}));
  EXPECT_EQ(espera::recibir(re), EstadoCon(EstadoCon::Error{"relay: mala"}));
  c->enviar(MsgCliente::ObtenerEstado{});
  EXPECT_FALSE(espera::recibir(re, 300ms)) << "nothing is tried in its place";
  EXPECT_EQ(log->contar(spdlog::level::err, "relay: mala"), 1u);
  c.reset();
  EXPECT_EQ(espera::recibir(re), EstadoCon(EstadoCon::Desconectado{}));
}

TEST(MarcoConnect, EscritoComoJSON) {
  EXPECT_EQ(marco_connect("12345678"), R"({"tipo":"connect","id":"12345678"})");
  EXPECT_EQ(marco_connect("1\",\"x\":\"2"), R"({"tipo":"connect","id":"1\",\"x\":\"2"})");
  EXPECT_EQ(marco_connect("a\\b\n"), R"({"tipo":"connect","id":"a\\b\n"})");
}

TEST(RespuestaRelay, LecturaLibre) {
  const struct {
    const char* texto;
    const char* tipo;
    std::optional<std::string> msg;
  } casos[] = {
      {R"({"tipo":"Connected"})", "connected", std::nullopt},
      {R"({"msg":"no está","tipo":"ERROR"})", "error", "no está"},
      {R"({"tipo":"error","msg":null})", "error", std::nullopt},
      {R"({"tipo":"error","msg":"a","msg":"b"})", "error", "a"},
      {R"({"tipo":1})", "", std::nullopt},
      {R"({"otro":{"tipo":"connected"}})", "", std::nullopt},
      {"[1,2]", "", std::nullopt},
      {"texto", "", std::nullopt},
      {R"({"tipo":"connected")", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : casos) {
    const auto r = leer_respuesta_relay(c.texto);
    EXPECT_EQ(r.tipo, c.tipo) << c.texto;
    EXPECT_EQ(r.msg, c.msg) << c.texto;
  }
}

}  // namespace
