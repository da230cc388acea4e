// The relay: its settings, its key file and limits (in process), and the real vx-relay program
// against players and clients over verified TLS on 127.0.0.x.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "certificados.hpp"
#include "claves.hpp"
#include "config_relay.hpp"
#include "marcos.hpp"
#include "temporal.hpp"
#include "tls.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace vx::relay;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ::testing::HasSubstr;

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribir(const std::filesystem::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// ---------------------------------------------------------------------------------------------
// Settings, keys, limits

TEST(ConfigRelay, LineasValidasYErroresQueNombranLaLinea) {
  const auto r = leer_config(
      "# comentario\n"
      "escuchar = 127.0.0.1\n"
      "  puerto=8443   # el de pruebas\n"
      "certificado = /c.pem\nclave_privada = /k.pem\nplayers = /p\n"
      "max_conexiones = 10\nmax_por_direccion = 2\nintentos_por_minuto = 3\nplazo_apertura_s = 5\n"
      "max_mensaje = 2048\n");
  ASSERT_TRUE(std::holds_alternative<ConfigRelay>(r)) << std::get<std::string>(r);
  const auto& c = std::get<ConfigRelay>(r);
  EXPECT_EQ(c.escuchar, "127.0.0.1");
  EXPECT_EQ(c.puerto, 8443);
  EXPECT_EQ(c.players, "/p");
  EXPECT_EQ(c.max_conexiones, 10u);
  EXPECT_EQ(c.max_por_direccion, 2u);
  EXPECT_EQ(c.intentos_por_minuto, 3u);
  EXPECT_EQ(c.plazo_apertura, 5s);
  EXPECT_EQ(c.max_mensaje, 2048u);
  EXPECT_EQ(std::get<ConfigRelay>(leer_config("")).puerto, 443) << "defaults";

  const struct {
    const char* texto;
    const char* error;
  } malos[] = {
      {"puerto 8443", "línea 1: se espera «nombre = valor»"},
      {"\npuerto = 65536", "línea 2: puerto fuera de rango (0 a 65535)"},
      {"puerto = -1", "línea 1: puerto fuera de rango (0 a 65535)"},
      {"max_conexiones = 0", "línea 1: max_conexiones fuera de rango (1 a 1000000)"},
      {"plazo_apertura_s = 1.5", "línea 1: plazo_apertura_s fuera de rango (1 a 3600)"},
      {"max_mensaje = 10", "línea 1: max_mensaje fuera de rango (1024 a 1073741824)"},
      {"otro = 1", "línea 1: nombre desconocido: otro"},
      {"puerto = 1\npuerto = 2", "línea 2: puerto repetido"},
      {"players =", "línea 1: players vacío"},
  };
  for (const auto& m : malos) {
    const auto e = leer_config(m.texto);
    ASSERT_TRUE(std::holds_alternative<std::string>(e)) << m.texto;
    EXPECT_EQ(std::get<std::string>(e), m.error) << m.texto;
  }
}

TEST(ClavesRelay, VerificadorSinLaClaveYComparacion) {
  const std::string clave = clave_nueva();
  EXPECT_EQ(clave.size(), 32u) << "128 bits in hex";
  EXPECT_NE(clave_nueva(), clave);
  const std::string v = verificador(clave);
  EXPECT_EQ(v.find(clave), std::string::npos) << "never the key itself";
  EXPECT_NE(verificador(clave), v) << "a fresh salt each time";
  EXPECT_TRUE(clave_correcta(clave, v));
  for (const std::string& otra : {std::string(), clave.substr(1), clave + "0", clave_nueva()})
    EXPECT_FALSE(clave_correcta(otra, v)) << otra;
  EXPECT_FALSE(clave_correcta(clave, "md5$00$00"));
  EXPECT_FALSE(clave_correcta(clave, "basura"));
}

TEST(ClavesRelay, ArchivoDePlayers) {
  const std::string v = verificador("k");
  const auto bien = leer_claves("# players\n\n12345678 " + v + "\n  87654321\t" + verificador("x") + "  \r\n");
  ASSERT_TRUE(std::holds_alternative<Claves>(bien)) << std::get<std::string>(bien);
  EXPECT_EQ(std::get<Claves>(bien).size(), 2u);
  EXPECT_EQ(std::get<Claves>(bien).at("12345678"), v);
  using Caso = std::pair<std::string, std::string>;
  for (const auto& [texto, error] : {Caso{"1234567 " + v, "línea 1"}, Caso{"12345678", "línea 1"},
                                     Caso{"12345678 " + v + "\n12345678 " + v, "línea 2: ID repetido 12345678"},
                                     Caso{"12345678 sha256$zz$00", "línea 1"}}) {
    const auto r = leer_claves(texto);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << texto;
    EXPECT_THAT(std::get<std::string>(r), HasSubstr(error));
  }
}

TEST(ClavesRelay, NuevoPlayer) {
  Temporal dir;
  const auto ruta = dir.ruta() / "players";
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const auto r = nuevo_player(ruta);
    ASSERT_TRUE((std::holds_alternative<std::pair<std::string, std::string>>(r))) << std::get<std::string>(r);
    const auto& [id, clave] = std::get<std::pair<std::string, std::string>>(r);
    EXPECT_TRUE(id_valido(id)) << id;
    ids.insert(id);
    const std::string texto = leer(ruta);
    EXPECT_EQ(texto.find(clave), std::string::npos) << "the key is not stored";
    const auto claves = std::get<Claves>(leer_claves(texto));
    EXPECT_TRUE(clave_correcta(clave, claves.at(id)));
  }
  EXPECT_EQ(ids.size(), 3u);
  struct stat st {};
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "made readable by the service's group, writable by its owner";
  // An existing file keeps its mode; a malformed one is left alone.
  ::chmod(ruta.c_str(), 0600);
  ASSERT_TRUE((std::holds_alternative<std::pair<std::string, std::string>>(nuevo_player(ruta))));
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  escribir(ruta, "no es un archivo de players\n");
  EXPECT_TRUE(std::holds_alternative<std::string>(nuevo_player(ruta)));
  EXPECT_EQ(leer(ruta), "no es un archivo de players\n");
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.ruta())) ++n;
  EXPECT_EQ(n, 1u) << "no temporary file left";
}

TEST(LimitesRelay, CuposPorDireccionYEnTotal) {
  Cupos c(3, 2);
  EXPECT_TRUE(c.tomar("a"));
  EXPECT_TRUE(c.tomar("a"));
  EXPECT_FALSE(c.tomar("a")) << "two per address";
  EXPECT_TRUE(c.tomar("b"));
  EXPECT_FALSE(c.tomar("c")) << "three in all";
  c.soltar("a");
  EXPECT_TRUE(c.tomar("c"));
  EXPECT_EQ(c.en_uso(), 3u);
  c.soltar("nunca");  // unknown: nothing happens
  EXPECT_EQ(c.en_uso(), 3u);
}

TEST(LimitesRelay, IntentosFallidosFrenanAUnaDireccion) {
  Intentos in(3);
  const auto t0 = Intentos::Reloj::now();
  for (int i = 0; i < 2; ++i) in.fallo("a", t0 + i * 10s);
  EXPECT_FALSE(in.rechazar("a", t0 + 20s)) << "below the limit";
  in.fallo("a", t0 + 25s);
  EXPECT_TRUE(in.rechazar("a", t0 + 30s)) << "three in a minute";
  EXPECT_FALSE(in.rechazar("b", t0 + 30s)) << "another address is not affected";
  // Trying on keeps it refused; a minute without trying frees it.
  EXPECT_TRUE(in.rechazar("a", t0 + 80s));
  EXPECT_TRUE(in.rechazar("a", t0 + 139s));
  EXPECT_FALSE(in.rechazar("a", t0 + 200s));
  // Failures spread over more than a minute never add up.
  for (int i = 0; i < 10; ++i) in.fallo("c", t0 + i * 31s);
  EXPECT_FALSE(in.rechazar("c", t0 + 310s));
  in.limpiar(t0 + 1000s);
  EXPECT_EQ(in.direcciones(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The program

// A peer of the relay: TLS with the test authority, a WebSocket at /ws, from a chosen address.
class Peer {
 public:
  Peer(std::uint16_t puerto, const std::string& ca, const std::string& origen = "127.0.0.1")
      : tls_(ssl::context::tls_client), ws_(io_, tls_) {
    tls_.add_certificate_authority(asio::buffer(ca));
    ws_.next_layer().set_verify_mode(ssl::verify_peer);  // the stream was made before: set it on the stream
    auto& s = beast::get_lowest_layer(ws_).socket();
    boost::system::error_code ec;
    s.open(tcp::v4(), ec);
    s.bind(tcp::endpoint(asio::ip::make_address(origen), 0), ec);
    bool hecho = false;
    asio::co_spawn(
        io_,
        [&]() -> asio::awaitable<void> {
          auto [e1] = co_await beast::get_lowest_layer(ws_).socket().async_connect(
              tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto), asio::as_tuple(asio::use_awaitable));
          if (e1) {
            fallo = "tcp: " + e1.message();
            co_return;
          }
          vx::tls::verificar_host(ws_.next_layer().native_handle(), "localhost");
          auto [e2] = co_await ws_.next_layer().async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
          if (e2) {
            fallo = "tls: " + e2.message();
            co_return;
          }
          auto [e3] = co_await ws_.async_handshake("localhost", "/ws", asio::as_tuple(asio::use_awaitable));
          if (e3) fallo = "ws: " + e3.message();
        },
        [&](std::exception_ptr) { hecho = true; });
    correr([&] { return hecho; }, 5s);
    if (!hecho) fallo = "sin respuesta";
  }
  bool ok() const { return fallo.empty(); }

  bool enviar(const std::string& texto) {
    bool hecho = false, bien = false;
    ws_.text(true);
    ws_.async_write(asio::buffer(texto), [&](boost::system::error_code ec, std::size_t) {
      hecho = true;
      bien = !ec;
    });
    correr([&] { return hecho; }, 5s);
    return bien;
  }

  // The next frame; nothing at the deadline (a read still under way is kept), at a close or an
  // error (then `cerrado` and `codigo`).
  std::optional<std::string> recibir(std::chrono::milliseconds plazo = 3s) {
    if (!leyendo_ && !cerrado) {
      leyendo_ = true;
      buf_.clear();
      ws_.async_read(buf_, [this](boost::system::error_code ec, std::size_t) {
        leyendo_ = false;
        if (ec) {
          cerrado = true;
          if (ec == websocket::error::closed) codigo = ws_.reason().code;
          return;
        }
        listo_ = beast::buffers_to_string(buf_.data());
      });
    }
    correr([&] { return listo_.has_value() || cerrado; }, plazo);
    return std::exchange(listo_, std::nullopt);
  }

  // True when the relay ends the connection within the deadline.
  bool esperar_cierre(std::chrono::milliseconds plazo = 5s) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!cerrado && std::chrono::steady_clock::now() < fin) recibir(100ms);
    return cerrado;
  }

  std::string fallo;
  bool cerrado = false;
  int codigo = -1;

 private:
  template <class F>
  void correr(F listo, std::chrono::milliseconds plazo) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (!listo() && std::chrono::steady_clock::now() < fin) {
      io_.restart();
      io_.run_for(10ms);
    }
  }
  asio::io_context io_;
  ssl::context tls_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buf_;
  bool leyendo_ = false;
  std::optional<std::string> listo_;
};

// The vx-relay program with a settings file, a certificate from a test authority and a key file.
class Programa {
 public:
  explicit Programa(const std::string& config_extra, cert::Par servidor) : servidor_(std::move(servidor)) {
    escribir(dir_.ruta() / "cert.pem", servidor_.certificado);
    escribir(dir_.ruta() / "clave.pem", servidor_.clave);
    escribir(dir_.ruta() / "vx-relay.conf", "escuchar = 127.0.0.1\npuerto = 0\ncertificado = " +
                                                (dir_.ruta() / "cert.pem").string() + "\nclave_privada = " +
                                                (dir_.ruta() / "clave.pem").string() + "\nplayers = " +
                                                players().string() + "\n" + config_extra);
  }
  ~Programa() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::filesystem::path players() const { return dir_.ruta() / "players"; }
  std::filesystem::path ruta() const { return dir_.ruta(); }

  std::pair<std::string, std::string> alta() {
    auto r = nuevo_player(players());
    return std::get<std::pair<std::string, std::string>>(r);
  }

  // Starts it and waits for the port it listens on.
  bool arrancar() {
    const std::string config = (dir_.ruta() / "vx-relay.conf").string();
    const std::string log = (dir_.ruta() / "relay.log").string();
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {VX_RELAY_BIN, "--config", config.c_str(), nullptr};
    const int r = posix_spawn(&pid_, VX_RELAY_BIN, &a, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&a);
    if (r != 0) return false;
    return esperar_linea("escuchando en wss://127.0.0.1:") && (puerto_ = leer_puerto()) != 0;
  }
  std::uint16_t puerto() const { return puerto_; }
  std::string log() const { return leer(dir_.ruta() / "relay.log"); }
  bool esperar_linea(const std::string& trozo, std::chrono::milliseconds plazo = 5s) const {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
      if (log().find(trozo) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void senal(int s) const { ::kill(pid_, s); }
  // The exit status when it ends within the deadline.
  std::optional<int> esperar_fin(std::chrono::milliseconds plazo) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  std::uint16_t leer_puerto() const {
    const std::string l = log();
    const auto i = l.find("escuchando en wss://127.0.0.1:");
    return static_cast<std::uint16_t>(std::stoi(l.substr(i + 30)));
  }
  Temporal dir_;
  cert::Par servidor_;
  pid_t pid_ = -1;
  std::uint16_t puerto_ = 0;
};

class ProgramaRelay : public ::testing::Test {
 protected:
  std::unique_ptr<Programa> arrancar(const std::string& extra = "") {
    auto p = std::make_unique<Programa>(extra, ca.emitir("DNS:localhost"));
    jugador = p->alta();
    if (!p->arrancar()) ADD_FAILURE() << "the relay did not start: " << p->log();
    return p;
  }
  std::unique_ptr<Peer> peer(Programa& p, const std::string& origen = "127.0.0.1") {
    auto x = std::make_unique<Peer>(p.puerto(), ca.pem(), origen);
    EXPECT_TRUE(x->ok()) << x->fallo;
    return x;
  }
  // A player registered under `jugador`.
  std::unique_ptr<Peer> registrado(Programa& p) {
    auto j = peer(p);
    j->enviar(marco_registrar(jugador.first, jugador.second));
    EXPECT_EQ(j->recibir(), kRegistrado);
    return j;
  }
  std::unique_ptr<Peer> cliente(Programa& p, const std::string& id, const std::string& origen = "127.0.0.1") {
    auto c = peer(p, origen);
    c->enviar(R"({"tipo":"connect","id":")" + id + "\"}");
    return c;
  }

  cert::Autoridad ca;
  std::pair<std::string, std::string> jugador;
};

TEST_F(ProgramaRelay, RegistroConSuClaveYLasQueNoSirven) {
  auto p = arrancar();
  const auto otro = p->alta();
  p->senal(SIGHUP);  // the relay learns of the second player
  ASSERT_TRUE(p->esperar_linea("recarga: 2 players"));
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  ASSERT_TRUE(c->enviar(R"({"tipo":"Auth","token":"t"})"));
  EXPECT_EQ(j->recibir(), R"({"tipo":"Auth","token":"t"})");

  const struct {
    const char* que;
    std::string marco;
    std::string respuesta;
    std::string linea;
  } malos[] = {
      {"a wrong key", marco_registrar(otro.first, jugador.second), marco_error("ID o clave no válidos"),
       "registro rechazado: clave incorrecta para ID=" + otro.first},
      {"an unknown ID", marco_registrar("99999999", jugador.second), marco_error("ID o clave no válidos"),
       "registro rechazado: ID desconocido (99999999)"},
      {"a live ID again, with its key", marco_registrar(jugador.first, jugador.second), marco_error("ID ya registrado"),
       "registro rechazado: el ID=" + jugador.first + " ya tiene un player conectado"},
      {"no key", R"({"tipo":"registrar","id":")" + otro.first + "\"}", marco_error("ID o clave no válidos"),
       "registro rechazado: clave incorrecta para ID=" + otro.first},
  };
  for (const auto& m : malos) {
    auto x = peer(*p);
    x->enviar(m.marco);
    EXPECT_EQ(x->recibir(), m.respuesta) << m.que;
    EXPECT_TRUE(x->esperar_cierre()) << m.que;
    EXPECT_TRUE(p->esperar_linea("127.0.0.1:")) << m.que;
    EXPECT_TRUE(p->esperar_linea(m.linea)) << m.que << "\n" << p->log();
  }
  // The live player kept its client.
  ASSERT_TRUE(j->enviar(R"({"tipo":"AuthOk","version":"1"})"));
  EXPECT_EQ(c->recibir(), R"({"tipo":"AuthOk","version":"1"})");
  const std::string log = p->log();
  for (const std::string& clave : {jugador.second, otro.second}) EXPECT_EQ(log.find(clave), std::string::npos);
}

TEST_F(ProgramaRelay, LimitesDeConexiones) {
  auto p = arrancar("max_conexiones = 4\nmax_por_direccion = 2\n");
  auto a = peer(*p, "127.0.0.1");
  auto b = peer(*p, "127.0.0.1");
  Peer tercera(p->puerto(), ca.pem(), "127.0.0.1");
  EXPECT_FALSE(tercera.ok()) << "a third from one address is closed before TLS";
  EXPECT_TRUE(p->esperar_linea("conexión rechazada: límite de conexiones por dirección"));
  auto c = peer(*p, "127.0.0.2");
  auto d = peer(*p, "127.0.0.3");
  Peer quinta(p->puerto(), ca.pem(), "127.0.0.4");
  EXPECT_FALSE(quinta.ok()) << "a fifth in all";
  EXPECT_TRUE(p->esperar_linea("conexión rechazada: límite de conexiones del relay"));
  // Those in keep working; a place freed is taken again.
  a->enviar(marco_registrar(jugador.first, jugador.second));
  EXPECT_EQ(a->recibir(), kRegistrado);
  d.reset();
  EXPECT_TRUE(p->esperar_linea("se fue sin mensaje inicial"));
  auto e = cliente(*p, jugador.first, "127.0.0.5");
  EXPECT_EQ(e->recibir(), kConectado);
}

TEST_F(ProgramaRelay, IntentosFallidosYElPlazoDeApertura) {
  auto p = arrancar("intentos_por_minuto = 3\nplazo_apertura_s = 1\n");
  auto j = registrado(*p);
  // An address walking the IDs: three misses, then everything from it is refused.
  for (const char* id : {"11111111", "22222222", "33333333"}) {
    auto x = cliente(*p, id, "127.0.0.9");
    EXPECT_EQ(x->recibir(), marco_error("ID no encontrado")) << id;
  }
  auto y = cliente(*p, jugador.first, "127.0.0.9");
  EXPECT_EQ(y->recibir(), marco_error("demasiados intentos")) << "even with a good ID";
  EXPECT_TRUE(p->esperar_linea("rechazado: demasiados intentos fallidos desde 127.0.0.9"));
  // Another address is not affected.
  auto c = cliente(*p, jugador.first, "127.0.0.8");
  EXPECT_EQ(c->recibir(), kConectado);

  // A connection that never speaks TLS goes at the deadline.
  asio::io_context io;
  tcp::socket mudo(io);
  mudo.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p->puerto()));
  EXPECT_TRUE(p->esperar_linea("sin mensaje inicial a tiempo", 4s));
  char b;
  boost::system::error_code ec;
  mudo.read_some(asio::buffer(&b, 1), ec);
  EXPECT_TRUE(ec) << "closed by the relay";
  ASSERT_TRUE(c->enviar(R"({"tipo":"Ping"})"));
  EXPECT_EQ(j->recibir(), R"({"tipo":"Ping"})") << "the pair is untouched";
}

// Bursts, and messages of many TLS records held up by a peer that does not read yet: everything
// arrives whole and in order, both ways; a peer that goes without a goodbye is told apart.
TEST_F(ProgramaRelay, RafagasYMensajesGrandesLleganEnterosYEnOrden) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  ASSERT_EQ(c->recibir(), kConectado);
  std::vector<std::string> ida;
  for (int i = 0; i < 600; ++i) ida.push_back("corto " + std::to_string(i));
  for (int i = 0; i < 8; ++i) ida.push_back(std::string(1 << 20, static_cast<char>('a' + i)) + std::to_string(i));
  for (int i = 600; i < 1200; ++i) ida.push_back("corto " + std::to_string(i));
  for (const auto& m : ida) ASSERT_TRUE(c->enviar(m));  // the player reads none of it yet
  for (std::size_t i = 0; i < ida.size(); ++i) {
    const auto m = j->recibir(5s);
    ASSERT_TRUE(m) << "message " << i;
    ASSERT_EQ(m->size(), ida[i].size()) << "message " << i;
    ASSERT_TRUE(*m == ida[i]) << "message " << i;
  }
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(j->enviar("vuelta " + std::to_string(i)));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(c->recibir(), "vuelta " + std::to_string(i));

  c.reset();  // gone without a close frame or close_notify
  EXPECT_TRUE(p->esperar_linea("el cliente del player ID=" + jugador.first + " se fue (sin cierre")) << p->log();
  EXPECT_TRUE(j->esperar_cierre());
  EXPECT_EQ(j->codigo, 1000) << "its pair gets a proper goodbye";
}

TEST_F(ProgramaRelay, MensajeDemasiadoGrande) {
  auto p = arrancar("max_mensaje = 2048\n");
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  c->enviar(std::string(3000, 'x'));
  EXPECT_TRUE(c->esperar_cierre());
  EXPECT_TRUE(p->esperar_linea("se fue (mensaje demasiado grande)")) << p->log();
  EXPECT_TRUE(j->esperar_cierre()) << "its pair is closed, and registers again";
  EXPECT_TRUE(p->esperar_linea("el player con ID=" + jugador.first + " se fue"));
  auto j2 = registrado(*p);
  auto c2 = cliente(*p, jugador.first);
  EXPECT_EQ(c2->recibir(), kConectado);
}

TEST_F(ProgramaRelay, SigtermCierraATodosConUnCierreNormal) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  p->senal(SIGTERM);
  EXPECT_TRUE(j->esperar_cierre());
  EXPECT_TRUE(c->esperar_cierre());
  EXPECT_EQ(j->codigo, 1000);
  EXPECT_EQ(c->codigo, 1000);
  EXPECT_EQ(p->esperar_fin(5s), 0) << p->log();
}

TEST_F(ProgramaRelay, SighupRecargaPlayersYCertificadoSinCortar) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  // A player added after the start, and a new certificate from another authority.
  const auto nuevo = p->alta();
  cert::Autoridad otra("otra CA de pruebas");
  const auto par = otra.emitir("DNS:localhost");
  escribir(p->ruta() / "cert.pem", par.certificado);
  escribir(p->ruta() / "clave.pem", par.clave);
  p->senal(SIGHUP);
  EXPECT_TRUE(p->esperar_linea("recarga: 2 players"));
  EXPECT_TRUE(p->esperar_linea("recarga: certificado y clave privada leídos de nuevo"));
  // Connections made before stay.
  ASSERT_TRUE(c->enviar("uno"));
  EXPECT_EQ(j->recibir(), "uno");
  // New ones see the new certificate, and the new player can register.
  Peer con_la_vieja(p->puerto(), ca.pem());
  EXPECT_FALSE(con_la_vieja.ok());
  Peer x(p->puerto(), otra.pem());
  ASSERT_TRUE(x.ok()) << x.fallo;
  x.enviar(marco_registrar(nuevo.first, nuevo.second));
  EXPECT_EQ(x.recibir(), kRegistrado);
  // A reload that fails keeps what works.
  escribir(p->players(), "roto\n");
  escribir(p->ruta() / "cert.pem", "no es un certificado");
  p->senal(SIGHUP);
  EXPECT_TRUE(p->esperar_linea("recarga: se siguen usando los players anteriores"));
  EXPECT_TRUE(p->esperar_linea("se siguen usando los anteriores"));
  Peer y(p->puerto(), otra.pem());
  EXPECT_TRUE(y.ok()) << y.fallo;
  EXPECT_EQ(p->log().find(nuevo.second), std::string::npos);
}

}  // namespace
