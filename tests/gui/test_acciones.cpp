// Every operator command as an action of the application: which can be used when, what each
// sends, the buttons that follow them, the keys that go through them, and where a command came
// from in the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "captura_registro.hpp"
#include "gui_util.hpp"
#include "temporal.hpp"
#include "ui/preferencias.hpp"
#include "ui/ventana_principal.hpp"

namespace vp = vx::ui::ventana_principal;
using vx::conexion::EstadoCon;
using vx::estado::ConfigCliente;
using vx::estado::Estacion;
using vx::protocol::MsgServidor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A UDP port nobody holds now.
std::uint16_t puerto_udp_libre() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), n);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string id_unico() {
  static int n = 0;
  return "com.vorlix.client.pruebas.acciones" + std::to_string(++n);
}

class Acciones : public ::testing::Test {
 protected:
  void SetUp() override {
    log = CapturaRegistro::instalar(vx::registro::kVentana, spdlog::level::debug);
    ConfigCliente c;
    Estacion norte, sur;
    norte.nombre = "Radio Norte";
    norte.servidor = "10.0.0.1";
    sur.nombre = "Radio Sur";
    sur.servidor = "10.0.0.2";
    c.estaciones = {norte, sur};
    c.estacion = norte.nombre;
    c.poner_claves(norte);
    app = Gtk::Application::create(id_unico(), Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app->register_application());
    v = std::make_unique<vp::VentanaPrincipal>(app, c);
    v->present();
    ASSERT_TRUE(esperar_pintado(*v));
  }
  void TearDown() override {
    cerrar_dialogos();
    for (auto* d : ventanas_abiertas<vx::ui::DialogoPreferencias>()) d->close();
    v.reset();
    iterar();
  }
  vx::ui::Sesion& sesion() { return *v->puesto(0).sesion; }
  // A link (an in-memory one that records what is sent) that comes up, and a board of `botones`.
  void conectar(std::size_t botones) {
    if (!enlace) enlace = std::make_unique<RanuraDePrueba>(sesion().ranura());
    sesion().manejar_estado(EstadoCon::Conectado{"1"});
    std::vector<vx::protocol::BotonRemoto> b;
    for (std::size_t i = 0; i < botones; ++i)
      b.push_back({static_cast<std::uint8_t>(i), "B" + std::to_string(i + 1), "/b" + std::to_string(i + 1) + ".mp3", ""});
    sesion().manejar_mensaje(MsgServidor::BotoneraObtenida{b});
    iterar();
    enlace->enviados();
  }
  std::vector<std::string> habilitadas() {
    std::vector<std::string> r;
    for (const auto& n : vx::ui::Acciones::nombres())
      if (app->lookup_action(n) && app->lookup_action(n)->get_enabled()) r.push_back(n);
    return r;
  }

  Temporal home_dir;
  EntornoTemporal home{"HOME", home_dir.ruta().string()};
  std::shared_ptr<CapturaRegistro> log;
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<vp::VentanaPrincipal> v;
  std::unique_ptr<RanuraDePrueba> enlace;
};

TEST_F(Acciones, CadaUnaSePuedeUsarCuandoSuBotonTambien) {
  for (const auto& n : vx::ui::Acciones::nombres()) EXPECT_TRUE(app->lookup_action(n)) << n;
  EXPECT_THAT(habilitadas(), ElementsAre("station", "next-station", "previous-station", "connect", "preferences",
                                         "shortcuts", "air-history"))
      << "no link: neither the player's commands nor Disconnect";
  auto& player = *v->paneles().player;
  EXPECT_FALSE(player.btn_play.is_sensitive());
  EXPECT_FALSE(v->paneles().comercial->btn_stop_general.is_sensitive());

  conectar(0);
  EXPECT_THAT(habilitadas(),
              ElementsAre("play", "pause", "stop", "stop-after", "next", "stop-all", "volume", "station", "next-station",
                          "previous-station", "disconnect", "preferences", "shortcuts", "air-history"))
      << "connected, but no board: no button to fire";
  EXPECT_TRUE(player.btn_play.is_sensitive()) << "the button follows its action";
  EXPECT_TRUE(player.btn_skip.is_sensitive());
  conectar(3);
  EXPECT_TRUE(app->lookup_action("fire-button")->get_enabled());

  const auto board = v->paneles().botonera->botones_rejilla();
  ASSERT_EQ(board.size(), 3u);
  EXPECT_EQ(std::string(board[2]->get_action_name()), "app.fire-button") << "a board button runs the action";
  EXPECT_TRUE(board[2]->is_sensitive());

  sesion().manejar_estado(EstadoCon::Desconectado{});
  iterar();
  EXPECT_FALSE(app->lookup_action("play")->get_enabled());
  EXPECT_FALSE(player.btn_play.is_sensitive());
  EXPECT_FALSE(app->lookup_action("fire-button")->get_enabled());
  for (auto* b : v->paneles().botonera->botones_rejilla()) EXPECT_FALSE(b->get_sensitive()) << "it follows the action";
}

TEST_F(Acciones, LoQueEnviaCadaUna) {
  conectar(3);
  const struct {
    const char* accion;
    Glib::VariantBase parametro;
    std::vector<std::string> enviado;
  } casos[] = {
      {"play", {}, {R"({"tipo":"ComandoPlayer","cmd":"play"})"}},
      {"pause", {}, {R"({"tipo":"ComandoPlayer","cmd":"pause"})"}},
      {"stop", {}, {R"({"tipo":"ComandoPlayer","cmd":"stop"})"}},
      {"stop-after", {}, {R"({"tipo":"ComandoPlayer","cmd":"stop_after"})"}},
      {"next", {}, {R"({"tipo":"ComandoPlayer","cmd":"siguiente"})"}},
      {"stop-all", {}, {R"({"tipo":"StopGeneral"})"}},
      {"fire-button", Glib::Variant<int>::create(3), {R"({"tipo":"ReproducirAhora","ruta":"/b3.mp3"})"}},
      {"fire-button", Glib::Variant<int>::create(4), {}},  // no fourth button
      {"fire-button", Glib::Variant<int>::create(0), {}},
      {"volume", Glib::Variant<int>::create(40), {R"({"tipo":"SetVolumen","upvol":40})"}},
      {"volume", Glib::Variant<int>::create(250), {R"({"tipo":"SetVolumen","upvol":100})"}},
  };
  for (const auto& c : casos) {
    app->activate_action(c.accion, c.parametro);
    iterar();
    EXPECT_EQ(enlace->enviados(), c.enviado) << c.accion;
  }
  EXPECT_EQ(log->contar_que_contienen(spdlog::level::info, "orden fire-button 4 (bus de sesión): no hay tal botón"), 1u);

  app->activate_action("station", Glib::Variant<Glib::ustring>::create("Radio Sur"));
  EXPECT_EQ(v->mostrada(), 1u);
  app->activate_action("station", Glib::Variant<Glib::ustring>::create("Radio Oeste"));
  EXPECT_EQ(v->mostrada(), 1u) << "no such station: nothing changes";
  app->activate_action("previous-station", {});
  EXPECT_EQ(v->mostrada(), 0u);
  app->activate_action("next-station", {});
  EXPECT_EQ(v->mostrada(), 1u);
}

// The window's buttons and keys go through the same actions, and the log says where a command
// came from.
TEST_F(Acciones, BotonesYTeclasPasanPorLasAcciones) {
  conectar(3);
  clic(v->paneles().player->btn_play);
  iterar();
  EXPECT_THAT(enlace->enviados(), ElementsAre(R"({"tipo":"ComandoPlayer","cmd":"play"})")) << "sent once";
  EXPECT_EQ(log->contar(spdlog::level::info, "orden play (ventana)"), 1u);

  // A click on a board button is its fire-button command: sent once, logged as the window's.
  clic(*v->paneles().botonera->botones_rejilla()[2]);
  iterar();
  EXPECT_THAT(enlace->enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/b3.mp3"})"));
  EXPECT_EQ(log->contar(spdlog::level::info, "botón 3 disparado (ventana)"), 1u);
  // A new board binds its buttons again.
  conectar(4);
  clic(*v->paneles().botonera->botones_rejilla()[3]);
  iterar();
  EXPECT_THAT(enlace->enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/b4.mp3"})"));

  ASSERT_TRUE(activar_atajo(*v, "F2"));
  iterar();
  EXPECT_THAT(enlace->enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/b2.mp3"})"));
  EXPECT_EQ(log->contar(spdlog::level::info, "botón 2 disparado (teclado)"), 1u);

  app->activate_action("fire-button", Glib::Variant<int>::create(1));
  EXPECT_EQ(log->contar(spdlog::level::info, "botón 1 disparado (bus de sesión)"), 1u);
  // A button fired without the mouse shows pressed for a moment.
  Gtk::Button& b1 = *v->paneles().botonera->botones_rejilla()[0];
  EXPECT_TRUE(b1.has_css_class("disparado"));
  EXPECT_TRUE(iterar_hasta([&] { return !b1.has_css_class("disparado"); }));

  ASSERT_TRUE(activar_atajo(*v, "<Control>Page_Down"));
  EXPECT_EQ(v->mostrada(), 1u);
  EXPECT_EQ(log->contar(spdlog::level::info, "orden next-station (teclado)"), 1u);

  // The bar's preferences button is the preferences action.
  clic(v->paneles().conexion->btn_preferencias);
  EXPECT_TRUE(iterar_hasta([] { return !ventanas_abiertas<vx::ui::DialogoPreferencias>().empty(); }));
  EXPECT_EQ(log->contar(spdlog::level::info, "orden preferences (ventana)"), 1u);
}

// The surfaces' settings changed in Preferences take effect at once: the door opens on the new
// port, moves when the port changes, and closes at 0.
TEST_F(Acciones, LaPuertaOscSigueALasPreferencias) {
  EXPECT_EQ(v->puerta_osc(), nullptr) << "off by default";
  clic(v->paneles().conexion->btn_preferencias);
  ASSERT_TRUE(iterar_hasta([] { return !ventanas_abiertas<vx::ui::DialogoPreferencias>().empty(); }));
  auto& d = *ventanas_abiertas<vx::ui::DialogoPreferencias>().front();
  for (const std::uint16_t puerto : {puerto_udp_libre(), puerto_udp_libre(), std::uint16_t{0}}) {
    d.spin_osc_puerto.set_value(puerto);
    g_signal_emit_by_name(d.entrada_osc_destinos.gobj(), "activate");
    EXPECT_EQ(v->config().osc_puerto, puerto);
    if (puerto == 0) {
      EXPECT_EQ(v->puerta_osc(), nullptr);
    } else {
      ASSERT_NE(v->puerta_osc(), nullptr) << puerto;
      EXPECT_EQ(v->puerta_osc()->puerto(), puerto);
    }
  }
}

}  // namespace
