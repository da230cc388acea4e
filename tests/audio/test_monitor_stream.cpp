// The stream monitor's pipeline against a local HTTP server: a real Ogg Vorbis stream made at test
// time (levels, codec, bit rate, title, its end and the new try), every way a server fails, the
// password kept to the request's header, and the sound output against a real PulseAudio.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "monitor_stream.hpp"
#include "servidor_http.hpp"
#include "sonido_prueba.hpp"
#include "temporal.hpp"

extern char** environ;

namespace {

using namespace vx::monitor;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// An Ogg Vorbis stream of `segundos` of a 440 Hz sine at half scale, with a title.
std::string ogg_vorbis(double segundos, const std::string& titulo) {
  return grabar("audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=4410 num-buffers=" +
                std::to_string(static_cast<int>(segundos * 10)) +
                " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! taginject tags=\"title=\\\"" + titulo +
                "\\\"\" ! vorbisenc ! oggmux ! filesink location={}");
}

struct Vista {
  std::vector<EstadoStream> estados;
  std::vector<MonitorStream::Nivel> niveles;
  std::vector<std::string> registro;
};

void observar(MonitorStream& m, Vista& v) {
  m.al_estado = [&v](const EstadoStream& e) { v.estados.push_back(e); };
  m.al_nivel = [&v](const MonitorStream::Nivel& n) { v.niveles.push_back(n); };
  m.al_registro = [&v](const std::string& l) { v.registro.push_back(l); };
}

TEST(MonitorStream, UnStreamVorbisSeMideYSeVuelveAPedirAlAcabar) {
  ServidorHttp srv;
  srv.en("/radio.ogg", {.tipo = "audio/ogg", .cuerpo = ogg_vorbis(3, "Canción de prueba")});
  MonitorStream m;
  m.escala_reintento = [](std::chrono::seconds s) { return std::chrono::milliseconds(s.count() * 100); };
  Vista v;
  observar(m, v);
  m.fijar_url(srv.url("/radio.ogg"));
  ASSERT_FALSE(v.estados.empty());
  EXPECT_EQ(v.estados.front().fase, Fase::conectando);
  ASSERT_TRUE(
      correr_hasta([&] { return m.estado().fase == Fase::arriba && !m.estado().titulo.empty() && m.estado().kbps; }, 10s))
      << static_cast<int>(m.estado().fase);
  EXPECT_EQ(m.estado().codec, "Vorbis");
  EXPECT_EQ(m.estado().titulo, "Canción de prueba");
  EXPECT_GT(m.estado().kbps, 30u);
  EXPECT_LT(m.estado().kbps, 400u);
  ASSERT_TRUE(correr_hasta([&] { return v.niveles.size() >= 10; }, 5s));
  const auto& n = v.niveles[5];
  ASSERT_EQ(n.rms.size(), 2u) << "left and right";
  for (double rms : n.rms) EXPECT_NEAR(rms, 20 * std::log10(0.5 / std::sqrt(2.0)), 1.5);
  for (double pico : n.pico) EXPECT_NEAR(pico, 20 * std::log10(0.5), 1.5);
  // The stream's end: down, said so, and asked for again after the first delay.
  ASSERT_TRUE(correr_hasta([&] { return m.estado().fase == Fase::caido; }, 10s));
  EXPECT_EQ(m.estado().causa, Causa::fin_del_stream);
  ASSERT_TRUE(m.estado().reintento);
  EXPECT_TRUE(correr_hasta([&] { return srv.pedidos("/radio.ogg") == 2; }, 5s));
  EXPECT_TRUE(correr_hasta([&] { return m.estado().fase == Fase::arriba; }, 10s)) << "up again";
  m.fijar_url("");
  EXPECT_EQ(m.estado().fase, Fase::apagado);
  const int pedidos = srv.pedidos("/radio.ogg");
  correr_hasta([] { return false; }, 500ms);
  EXPECT_EQ(srv.pedidos("/radio.ogg"), pedidos) << "off means no more tries";
}

// Each way a server can fail, in the operator's words, and a new try after each.
TEST(MonitorStream, CadaFalloConSuCausaYOtroIntento) {
  ServidorHttp srv;
  std::string sid = "PSID";
  sid += std::string("\x00\x02\x00\x7c\x00\x00\x10\x00\x10\x03\x00\x01\x00\x01\x00\x00\x00\x00", 18);
  sid += std::string(96, '\0') + std::string(4000, '\x01');
  srv.en("/pagina", {.tipo = "text/html",
                     .cuerpo = "<!DOCTYPE html><html><head><title>Radio</title></head><body>" + std::string(2000, 'x') +
                               "</body></html>"});
  srv.en("/sid", {.tipo = "application/octet-stream", .cuerpo = sid});
  srv.en("/privado", {.requiere_autorizacion = "Basic xxx"});
  srv.en("/mudo", {.mudo = true});
  const struct {
    std::string ruta;
    Causa causa;
    std::string detalle;
  } casos[] = {
      {"/pagina", Causa::no_es_audio, "text/html"},
      {"/no-existe", Causa::no_encontrado, ""},
      {"/privado", Causa::acceso_denegado, ""},
      {"/sid", Causa::falta_decodificador, "audio/x-sid"},
      {"/mudo", Causa::sin_datos, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    MonitorStream m;
    m.sin_datos = 1500ms;
    m.escala_reintento = [](std::chrono::seconds s) { return std::chrono::milliseconds(s.count() * 200); };
    Vista v;
    observar(m, v);
    m.fijar_url(srv.url(c.ruta));
    ASSERT_TRUE(correr_hasta([&] { return m.estado().fase == Fase::caido; }, 10s));
    EXPECT_EQ(m.estado().causa, c.causa) << texto_causa(m.estado().causa, m.estado().detalle);
    EXPECT_EQ(m.estado().detalle, c.detalle);
    EXPECT_TRUE(m.estado().reintento);
    const int antes = srv.pedidos(c.ruta);
    EXPECT_TRUE(correr_hasta([&] { return srv.pedidos(c.ruta) > antes; }, 5s)) << "tried again";
  }
}

TEST(MonitorStream, UnaUrlQueNoEsHttpNoSeIntenta) {
  MonitorStream m;
  Vista v;
  observar(m, v);
  for (const char* url : {"ftp://radio/x", "file:///etc/passwd", "radio:8000"}) {
    m.fijar_url(url);
    EXPECT_EQ(m.estado().fase, Fase::caido) << url;
    EXPECT_EQ(m.estado().causa, Causa::url_no_valida) << url;
    EXPECT_FALSE(m.estado().reintento) << url << ": nothing is tried";
  }
  EXPECT_FALSE(correr_hasta([&] { return m.estado().fase != Fase::caido; }, 1s));
}

// User and password travel only in the request's Authorization header: never in the URL the
// library sees, the log or the state.
TEST(MonitorStream, LaClaveSoloVaEnLaCabecera) {
  ServidorHttp srv;
  // base64("ana:s3cr@ta")
  srv.en("/radio.ogg",
         {.tipo = "audio/ogg", .cuerpo = ogg_vorbis(2, "x"), .requiere_autorizacion = "Basic YW5hOnMzY3JAdGE="});
  MonitorStream m;
  Vista v;
  observar(m, v);
  m.fijar_url("http://ana:s3cr%40ta@127.0.0.1:" + std::to_string(srv.puerto()) + "/radio.ogg");
  ASSERT_TRUE(correr_hasta([&] { return m.estado().fase == Fase::arriba; }, 10s))
      << texto_causa(m.estado().causa, m.estado().detalle);
  for (const auto& l : v.registro) EXPECT_THAT(l, Not(HasSubstr("s3cr"))) << l;
  for (const auto& h : srv.cabeceras()) EXPECT_THAT(h.substr(0, h.find("\r\n")), Not(HasSubstr("s3cr")));
  EXPECT_THAT(v.registro, ::testing::Contains(HasSubstr("http://ana:***@127.0.0.1")));
}

// The sound output against a real PulseAudio with a null sink: on plays into it at the volume a
// mixer shows, off stops it; without a server the toggle says so and measuring goes on.
class ConPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/pulseaudio", X_OK) != 0) GTEST_SKIP() << "no pulseaudio (the test command installs it)";
    std::filesystem::create_directories(dir_.ruta() / "run");
    std::ofstream(dir_.ruta() / "pulse.pa") << "load-module module-null-sink sink_name=nulo\n"
                                               "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                            << (dir_.ruta() / "pulse.sock").string() << "\n";
    const std::string home = "HOME=" + dir_.ruta().string(), run = "XDG_RUNTIME_DIR=" + (dir_.ruta() / "run").string();
    const std::string pa = (dir_.ruta() / "pulse.pa").string();
    std::vector<std::string> entorno = {home, run, "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : entorno) env.push_back(e.data());
    env.push_back(nullptr);
    const char* argv[] = {"/usr/bin/pulseaudio",
                          "-n",
                          "-F",
                          pa.c_str(),
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "--system=no",
                          "--disallow-exit",
                          "--log-target=stderr",
                          nullptr};
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    const std::string log = (dir_.ruta() / "pulse.log").string();
    posix_spawn_file_actions_addopen(&a, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &a, nullptr, const_cast<char**>(argv), env.data()), 0);
    posix_spawn_file_actions_destroy(&a);
    servidor_ = "unix:" + (dir_.ruta() / "pulse.sock").string();
    ASSERT_TRUE(correr_hasta([&] { return std::filesystem::exists(dir_.ruta() / "pulse.sock"); }, 10s)) << leer(log);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // What `pactl` says about the sound server's inputs.
  std::string entradas() const {
    const std::string cmd = "PULSE_SERVER=" + servidor_ + " pactl list sink-inputs 2>&1";
    std::string r;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char b[512];
      while (std::fgets(b, sizeof b, f)) r += b;
      ::pclose(f);
    }
    return r;
  }

  Temporal dir_;
  pid_t pid_ = -1;
  std::string servidor_;
};

TEST_F(ConPulse, EscucharSuenaEnElServidorYApagadoNo) {
  ServidorHttp srv;
  srv.en("/radio.ogg", {.tipo = "audio/ogg", .cuerpo = ogg_vorbis(30, "x")});
  EntornoTemporal pulse("PULSE_SERVER", servidor_);
  MonitorStream m;
  Vista v;
  observar(m, v);
  m.volumen(80);
  m.fijar_url(srv.url("/radio.ogg"));
  ASSERT_TRUE(correr_hasta([&] { return m.estado().fase == Fase::arriba; }, 10s));
  EXPECT_EQ(entradas().find("vx-client"), std::string::npos) << "off at start";
  ASSERT_TRUE(m.escuchar(true));
  std::string e;
  // The stream that plays (not the output's probe of the formats, which stays corked).
  ASSERT_TRUE(correr_hasta([&] { return (e = entradas()).find("Corked: no") != std::string::npos; }, 5s)) << e;
  EXPECT_THAT(e, HasSubstr("vx-client"));
  EXPECT_THAT(e, HasSubstr("/  80% /")) << "the mixer shows the volume that was set";
  m.volumen(35);
  EXPECT_TRUE(correr_hasta([&] { return (e = entradas()).find("/  35% /") != std::string::npos; }, 5s)) << e;
  const auto niveles = v.niveles.size();
  ASSERT_TRUE(m.escuchar(false));
  EXPECT_TRUE(correr_hasta([&] { return entradas().find("vx-client") == std::string::npos; }, 5s));
  EXPECT_TRUE(correr_hasta([&] { return v.niveles.size() > niveles + 5; }, 5s)) << "measuring goes on";
  EXPECT_EQ(m.estado().fase, Fase::arriba);
}

TEST_F(ConPulse, SinServidorDeSonidoSeDiceYSeSigueMidiendo) {
  ServidorHttp srv;
  srv.en("/radio.ogg", {.tipo = "audio/ogg", .cuerpo = ogg_vorbis(20, "x")});
  EntornoTemporal pulse("PULSE_SERVER", "unix:" + (dir_.ruta() / "no-hay.sock").string());
  EXPECT_FALSE(MonitorStream::hay_salida_de_audio());
  MonitorStream m;
  Vista v;
  observar(m, v);
  m.fijar_url(srv.url("/radio.ogg"));
  ASSERT_TRUE(correr_hasta([&] { return m.estado().fase == Fase::arriba; }, 10s));
  EXPECT_FALSE(m.escuchar(true));
  EXPECT_FALSE(m.escuchando());
  const auto niveles = v.niveles.size();
  EXPECT_TRUE(correr_hasta([&] { return v.niveles.size() > niveles + 5; }, 5s));
}

}  // namespace
