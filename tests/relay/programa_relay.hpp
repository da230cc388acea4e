// The real vx-relay program under test, and its peers: a WebSocket peer over verified TLS, and a
// raw one that writes exactly the bytes a test gives it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "certificados.hpp"
#include "claves.hpp"
#include "marcos_relay.hpp"
#include "proceso.hpp"
#include "temporal.hpp"
#include "tls.hpp"

extern char** environ;

namespace prueba_relay {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

inline std::string leer(const std::filesystem::path& p) { return proceso::leer_archivo(p); }
inline void escribir(const std::filesystem::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// Polls `listo()` until it holds or the deadline passes.
template <class F>
bool espera_hasta(F listo, std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  while (!listo()) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs `io` until `listo()` or the deadline.
template <class F>
void correr(asio::io_context& io, F listo, std::chrono::milliseconds plazo) {
  const auto fin = std::chrono::steady_clock::now() + plazo;
  while (!listo() && std::chrono::steady_clock::now() < fin) {
    io.restart();
    io.run_for(10ms);
  }
}

// A peer of the relay: TLS with the test authority, a WebSocket at /ws, from a chosen address.
// Its socket is served only while one of its calls runs: between calls it reads nothing and
// answers nothing (no pong, no close), as a peer that hangs would.
class Peer {
 public:
  Peer(std::uint16_t puerto, const std::string& ca, const std::string& origen = "127.0.0.1");
  bool ok() const { return fallo.empty(); }

  // One text frame; false when it failed or has not gone within `plazo` (it then goes on in the
  // background, and `enviar` refuses until it has gone).
  bool enviar(const std::string& texto, std::chrono::milliseconds plazo = 5s);

  // Bytes straight onto the TLS stream, under the WebSocket: frames the client's library would
  // never write.
  bool escribir_crudo(const std::string& bytes);

  // The next frame; nothing at the deadline (a read still under way is kept), at a close or an
  // error (then `cerrado` and `codigo`).
  std::optional<std::string> recibir(std::chrono::milliseconds plazo = 3s);

  // True when the relay ends the connection within the deadline.
  bool esperar_cierre(std::chrono::milliseconds plazo = 5s);

  std::string fallo;
  bool cerrado = false;
  int codigo = -1;

 private:
  asio::io_context io_;
  ssl::context tls_;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buf_;
  bool leyendo_ = false;
  std::shared_ptr<bool> escribiendo_ = std::make_shared<bool>(false);
  std::optional<std::string> listo_;
};

// A frame as the relay sends it (unmasked), read back from raw bytes.
struct Marco {
  int opcode = -1;
  std::string datos;
  int codigo_cierre() const {
    return opcode == 8 && datos.size() >= 2
               ? (static_cast<unsigned char>(datos[0]) << 8) | static_cast<unsigned char>(datos[1])
               : -1;
  }
};

// The header of a client frame (masked) that declares `largo` bytes of payload.
inline std::string cabecera_cliente(int opcode, std::uint64_t largo, bool fin = true) {
  std::string h;
  h.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (largo < 126) h.push_back(static_cast<char>(0x80 | largo));
  else if (largo < 65536) {
    h.push_back(static_cast<char>(0x80 | 126));
    h.push_back(static_cast<char>(largo >> 8));
    h.push_back(static_cast<char>(largo & 0xff));
  } else {
    h.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i) h.push_back(static_cast<char>((largo >> (8 * i)) & 0xff));
  }
  h += std::string("\x11\x22\x33\x44", 4);  // the mask key
  return h;
}

// A whole client frame: the header and the masked payload.
inline std::string marco_cliente(int opcode, const std::string& datos) {
  std::string m = cabecera_cliente(opcode, datos.size());
  const char clave[4] = {0x11, 0x22, 0x33, 0x44};
  for (std::size_t i = 0; i < datos.size(); ++i) m.push_back(static_cast<char>(datos[i] ^ clave[i % 4]));
  return m;
}

inline const std::string kPedidoWs =
    "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A peer that speaks TLS and then whatever bytes the test writes: the WebSocket upgrade and the
// frames are the test's own.
class PeerCrudo {
 public:
  PeerCrudo(std::uint16_t puerto, const std::string& ca);

  bool escribir(const std::string& bytes);

  // Reads into `recibido` until `basta(recibido)`, the end of the stream or the deadline.
  void leer(std::function<bool(const std::string&)> basta, std::chrono::milliseconds plazo = 5s);

  // Sends the upgrade request (with `detras` in the same write) and reads the 101.
  bool abrir_ws(const std::string& detras = "");

  // The frames whole in `recibido` so far.
  std::vector<Marco> marcos() const;
  // Reads until a close frame has come (or the stream ended); its code, or -1.
  int esperar_cierre(std::chrono::milliseconds plazo = 5s);

  // No more from this side (a TCP half-close); reading goes on.
  void cerrar_escritura();
  // TLS's goodbye, as a polite peer sends it once the relay has closed; then the end of the stream.
  void despedirse();
  // Gone with a reset.
  void reiniciar();

  bool ok = false;
  bool terminado = false;
  std::string recibido;

 private:
  asio::io_context io_;
  ssl::context tls_;
  ssl::stream<tcp::socket> s_;
  std::array<char, 16 * 1024> trozo_{};
  bool leyendo_ = false;
};

// A free TCP port on loopback, as the kernel picks one (closed again: a test that needs it soon
// takes the small chance that another takes it first).
inline std::uint16_t puerto_libre() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// A nats-server on a free loopback port, with JetStream (its store in a temporary folder) and the
// largest message it accepts; stopped and started again on the same port when asked.
class ServidorNats {
 public:
  // `extra`: more of its settings (a cluster's).
  explicit ServidorNats(std::size_t max_payload = 1u << 20, const std::string& extra = "", bool esperar = true)
      : puerto(puerto_libre()) {
    escribir(dir_.ruta() / "nats.conf", "listen: 127.0.0.1:" + std::to_string(puerto) +
                                            "\nmax_payload: " + std::to_string(max_payload) + "\njetstream { store_dir: \"" +
                                            (dir_.ruta() / "js").string() + "\" }\n" + extra);
    arrancar(esperar);
  }
  ~ServidorNats() { parar(); }
  // Waits for it to be ready unless told not to (a cluster's member waits for the others).
  bool arrancar(bool esperar = true) {
    const std::string log = (dir_.ruta() / "nats.log").string();
    pid_ = proceso::lanzar({"/usr/sbin/nats-server", "-c", (dir_.ruta() / "nats.conf").string()}, log);
    if (!esperar) return true;
    const auto fin = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < fin) {
      if (leer(log).find("Server is ready") != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void parar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(puerto); }
  std::string log() const { return leer(dir_.ruta() / "nats.log"); }
  const std::uint16_t puerto;

 private:
  Temporal dir_;
  pid_t pid_ = -1;
};

// The vx-relay program with a settings file, a certificate from a test authority and a key file.
class Programa {
 public:
  explicit Programa(const std::string& config_extra, cert::Par servidor) : servidor_(std::move(servidor)) {
    escribir(dir_.ruta() / "cert.pem", servidor_.certificado);
    escribir(dir_.ruta() / "clave.pem", servidor_.clave);
    // A port of the test's own replaces the free one.
    const bool con_puerto = config_extra.rfind("puerto =", 0) == 0 || config_extra.find("\npuerto =") != std::string::npos;
    escribir(dir_.ruta() / "vx-relay.conf", std::string("escuchar = 127.0.0.1\n") + (con_puerto ? "" : "puerto = 0\n") +
                                                "certificado = " + (dir_.ruta() / "cert.pem").string() +
                                                "\nclave_privada = " + (dir_.ruta() / "clave.pem").string() +
                                                "\nplayers = " + players().string() + "\n" + config_extra);
  }
  ~Programa() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::filesystem::path players() const { return dir_.ruta() / "players"; }
  std::filesystem::path ruta() const { return dir_.ruta(); }
  pid_t pid() const { return pid_; }

  std::pair<std::string, std::string> alta() {
    auto r = vx::relay::nuevo_player(players());
    return std::get<std::pair<std::string, std::string>>(r);
  }

  // Starts it (behind `delante`, a command that runs it, such as prlimit) and waits for the port
  // it listens on; false when it did not come to listen.
  bool arrancar(const std::vector<std::string>& delante = {}) {
    const std::string config = (dir_.ruta() / "vx-relay.conf").string();
    const std::string log = (dir_.ruta() / "relay.log").string();
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = delante;
    for (const char* x : {VX_RELAY_BIN, "--config", config.c_str()}) args.emplace_back(x);
    std::vector<char*> argv;
    for (auto& x : args) argv.push_back(x.data());
    argv.push_back(nullptr);
    const int r = posix_spawnp(&pid_, argv[0], &a, nullptr, argv.data(), environ);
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
      if (!vivo()) return log().find(trozo) != std::string::npos;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::size_t cuantas(const std::string& trozo) const {
    const std::string l = log();
    std::size_t n = 0;
    for (auto i = l.find(trozo); i != std::string::npos; i = l.find(trozo, i + 1)) ++n;
    return n;
  }
  void senal(int s) const { ::kill(pid_, s); }
  bool vivo() const { return pid_ > 0 && ::kill(pid_, 0) == 0 && !terminado(); }
  // The exit status when it ends within the deadline (128 + the signal when one ended it).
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
  double rss_kb() const { return proceso::rss_kb(pid_); }
  double cpu_ms() const { return proceso::cpu_ms(pid_); }

 private:
  bool terminado() const {
    // A zombie has ended: kill(0) still succeeds on it.
    const std::string s = leer("/proc/" + std::to_string(pid_) + "/stat");
    const auto p = s.rfind(')');
    return p == std::string::npos || (p + 2 < s.size() && s[p + 2] == 'Z');
  }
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
  // Whatever a test did, the relay must not have tripped a sanitizer.
  void TearDown() override {
    for (const auto& p : programas_) {
      const std::string l = p->log();
      for (const char* mal : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "double free"})
        EXPECT_EQ(l.find(mal), std::string::npos) << mal << "\n" << l.substr(0, 20000);
    }
  }

  // A relay with these lines added to its settings, and one player under `jugador`; it lives until
  // the end of the test.
  Programa* preparar(const std::string& extra = "") {
    programas_.push_back(std::make_unique<Programa>(extra, ca.emitir("DNS:localhost")));
    jugador = programas_.back()->alta();
    return programas_.back().get();
  }
  Programa* arrancar(const std::string& extra = "") {
    auto* p = preparar(extra);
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
    j->enviar(vx::relay::marco_registrar(jugador.first, jugador.second));
    EXPECT_EQ(j->recibir(), vx::relay::kRegistrado);
    return j;
  }
  std::unique_ptr<Peer> cliente(Programa& p, const std::string& id, const std::string& origen = "127.0.0.1") {
    auto c = peer(p, origen);
    c->enviar(R"({"tipo":"connect","id":")" + id + "\"}");
    return c;
  }

  cert::Autoridad ca;
  std::pair<std::string, std::string> jugador;

 private:
  std::vector<std::unique_ptr<Programa>> programas_;
};

}  // namespace prueba_relay
