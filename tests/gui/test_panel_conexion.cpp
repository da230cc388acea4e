// The connection bar as the operator uses it: fields, validation, what is saved, the four states.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "espera.hpp"
#include "gui_util.hpp"
#include "temporal.hpp"
#include "ui/panel_conexion.hpp"
#include "ui/sesion.hpp"

using namespace std::chrono_literals;
using vx::conexion::EstadoCon;
using vx::estado::ConfigCliente;
using vx::ui::PanelConexion;

namespace {

// The link states the session's pump hands on.
struct EstadosVistos : vx::ui::Sesion::Vista {
  void mensaje(const vx::protocol::MsgServidor&) override {}
  void enlace(const EstadoCon& e, bool) override { vistos.push_back(e); }
  std::vector<EstadoCon> vistos;
};

// The bar wired to a station's session as the window wires it.
class BarraConexion : public ::testing::Test {
 protected:
  // HOME points at a temporary directory, so config reads and writes stay inside it. Fields are
  // built in declaration order, so home_dir and home are set before this body runs. Each config
  // change the session reports must save with no error. The panel's connect, disconnect and link
  // checks all go through the session, as in the window.
  void SetUp() override {
    ConfigCliente c;
    c.relay_id = "87654321";
    c.locale = "pt";
    c.auto_conectar = true;
    sesion = std::make_shared<vx::ui::Sesion>(c);
    sesion->al_cambiar_config = [](const ConfigCliente& cfg) { EXPECT_EQ(cfg.guardar(), std::nullopt); };
    sesion->mostrar_en(&estados);
    estado = &sesion->estado();
    ranura = sesion->ranura();
    panel = PanelConexion::nuevo(*estado);
    panel->con_enlace = [this] { return sesion->con_enlace(); };
    panel->al_conectar = [this](const vx::ui::Destino& d) { sesion->conectar(d); };
    panel->al_desconectar = [this] { sesion->desconectar(); };
  }
  // Drops any link a test left in the slot.
  void TearDown() override { ranura->vaciar(); }

  bool archivo_guardado() const { return std::filesystem::exists(ConfigCliente::ruta_archivo()); }
  void pulsar() {
    clic(panel->btn_conectar);
    iterar();
  }

  Temporal home_dir;
  EntornoTemporal home{"HOME", home_dir.ruta().string()};
  EstadosVistos estados;
  std::shared_ptr<vx::ui::Sesion> sesion;
  vx::estado::EstadoCliente* estado = nullptr;
  std::shared_ptr<vx::conexion::RanuraConexion> ranura;
  std::shared_ptr<PanelConexion> panel;
};

// The port starts at 7777. The token field's inner Gtk::Text is found by walking its children,
// because that is where visibility is set. A locale missing from the combo, here "fr", falls back
// to "auto". Relay mode shows the relay box and turns the switch on.
TEST_F(BarraConexion, EstadoInicialDesdeLaConfiguracion) {
  EXPECT_EQ(panel->entry_servidor.get_text(), "localhost");
  EXPECT_EQ(panel->entry_puerto.get_text(), "7777");
  EXPECT_EQ(panel->entry_relay_id.get_text(), "87654321");
  EXPECT_EQ(panel->combo_idioma.get_active_id(), "pt");
  Gtk::Text* texto_token = nullptr;
  for (Gtk::Widget* h = panel->entry_token.get_first_child(); h && !texto_token; h = h->get_next_sibling())
    texto_token = dynamic_cast<Gtk::Text*>(h);
  ASSERT_TRUE(texto_token);
  EXPECT_FALSE(texto_token->get_visibility()) << "the token is never shown";
  EXPECT_EQ(panel->entry_relay_id.get_max_length(), 8);
  EXPECT_TRUE(panel->caja_lan.get_visible());
  EXPECT_FALSE(panel->caja_relay.get_visible());
  EXPECT_EQ(panel->lbl_estado.get_text(), "● Desconectado");
  EXPECT_TRUE(panel->lbl_estado.has_css_class("estado-desconectado"));
  EXPECT_TRUE(panel->btn_conectar.has_css_class("suggested-action"));
  EXPECT_FALSE(panel->spinner.get_spinning());
  EXPECT_TRUE(panel->contenedor.has_css_class("panel-conexion"));

  estado->config.locale = "fr";
  estado->config.modo_relay = true;
  auto otro = PanelConexion::nuevo(*estado);
  EXPECT_EQ(otro->combo_idioma.get_active_id(), "auto");
  EXPECT_FALSE(otro->caja_lan.get_visible());
  EXPECT_TRUE(otro->caja_relay.get_visible());
  EXPECT_TRUE(otro->chk_internet.get_active());
}

// A single leading + is accepted, as are leading zeros and 0. Anything else, including surrounding
// spaces, letters, a sign alone, -1, values over 65535, overflow and full-width digits, gives
// 7777.
TEST_F(BarraConexion, PuertoLeidoDelCampo) {
  const std::vector<std::pair<std::string, std::uint16_t>> casos = {{"8080", 8080},  {"+8080", 8080},
                                                                    {" 8080", 7777}, {"8080 ", 7777},
                                                                    {"80a", 7777},   {"65535", 65535},
                                                                    {"65536", 7777}, {"0", 0},
                                                                    {"000080", 80},  {"", 7777},
                                                                    {"+", 7777},     {"-1", 7777},
                                                                    {"++80", 7777},  {"99999999999999999999", 7777},
                                                                    {"８０", 7777}};
  for (const auto& [texto, puerto] : casos) {
    panel->entry_puerto.set_text(texto);
    EXPECT_EQ(panel->obtener_puerto(), puerto) << "'" << texto << "'";
  }
}

struct CasoInternet {
  std::string token, relay_id;
  enum { Token, Id, Valido } esperado;
};

// A token made only of whitespace, Unicode spaces included, counts as missing. The token is
// checked first, so a missing token hides a bad id. The id must be exactly 8 ASCII digits. In
// every case only the failing field is marked, nothing connects, and nothing is saved.
TEST_F(BarraConexion, ValidacionEnModoInternet) {
  const std::vector<CasoInternet> casos = {
      {"   ", "12345678", CasoInternet::Token},
      {"\t \xc2\xa0\xe2\x80\x83", "12345678", CasoInternet::Token},  // Unicode spaces only
      {"", "123", CasoInternet::Token},                              // a missing token hides a wrong id
      {"t", "1234567", CasoInternet::Id},
      {"t", "1234567a", CasoInternet::Id},
      {"t", " 1234567", CasoInternet::Id},
      {"t", "１２３４５６７８", CasoInternet::Id},
      {"t", "", CasoInternet::Id},
  };
  panel->chk_internet.set_active(true);
  for (const auto& c : casos) {
    panel->entry_token.set_text(c.token);
    panel->entry_relay_id.set_text(c.relay_id);
    panel->entry_token.remove_css_class("error");
    panel->entry_relay_id.remove_css_class("error");
    pulsar();
    const std::string caso = "'" + c.token + "' / '" + c.relay_id + "'";
    EXPECT_EQ(panel->entry_token.has_css_class("error"), c.esperado == CasoInternet::Token) << caso;
    EXPECT_EQ(panel->entry_relay_id.has_css_class("error"), c.esperado == CasoInternet::Id) << caso;
    EXPECT_FALSE(ranura->ocupada()) << caso;
    EXPECT_FALSE(archivo_guardado()) << caso;
  }
}

// Marking twice is harmless. The mark swaps the placeholder text, and any edit clears both the
// mark and the new placeholder. Emptying the field afterwards does not mark it again.
TEST_F(BarraConexion, MarcasYSuRetirada) {
  panel->entry_token.set_text("");
  panel->mostrar_error_token();
  panel->mostrar_error_token();
  EXPECT_TRUE(panel->entry_token.has_css_class("error"));
  EXPECT_EQ(panel->entry_token.property_placeholder_text().get_value(), "⚠ Obligatorio en modo internet");
  panel->entry_token.set_text("x");
  EXPECT_FALSE(panel->entry_token.has_css_class("error"));
  EXPECT_EQ(panel->entry_token.property_placeholder_text().get_value(), "(vacío = sin auth)");
  // Emptying the field again does not bring the mark back.
  panel->entry_token.set_text("");
  EXPECT_FALSE(panel->entry_token.has_css_class("error"));

  panel->entry_relay_id.set_text("1");
  panel->mostrar_error_id();
  EXPECT_TRUE(panel->entry_relay_id.has_css_class("error"));
  panel->entry_relay_id.set_text("");  // any change clears it
  EXPECT_FALSE(panel->entry_relay_id.has_css_class("error"));
}

// The token is saved exactly as typed, spaces included. The LAN server field is not saved in
// internet mode. The saved file equals the session's config.
TEST_F(BarraConexion, ConectarEnInternetGuardaModoIdYToken) {
  panel->chk_internet.set_active(true);
  panel->entry_token.set_text(" tok ");
  panel->entry_relay_id.set_text("12345678");
  panel->entry_servidor.set_text("no.se.guarda");
  pulsar();
  EXPECT_TRUE(ranura->ocupada());
  const ConfigCliente guardada = ConfigCliente::cargar();
  EXPECT_TRUE(guardada.modo_relay);
  EXPECT_EQ(guardada.relay_id, "12345678");
  EXPECT_EQ(guardada.token, " tok ");
  EXPECT_EQ(guardada.servidor, "localhost") << "fields of the other mode keep their stored values";
  EXPECT_EQ(guardada.locale, "pt");
  EXPECT_TRUE(guardada.auto_conectar);
  EXPECT_EQ(guardada, estado->config);
}

// LAN mode connects with an empty token and no validation, and the port is read as "+N". The
// player's first message is Auth. The label changes only when the pump delivers a state, which has
// not happened yet. Once every link has ended, sesion->ejecutar() runs the pump, and the last
// state seen must be Desconectado.
TEST_F(BarraConexion, ConectarEnLanSinValidarYDesconectar) {
  PlayerDePrueba player;
  panel->entry_servidor.set_text("127.0.0.1");
  panel->entry_puerto.set_text("+" + std::to_string(player.puerto()));
  panel->entry_token.set_text("");
  pulsar();
  ASSERT_TRUE(ranura->ocupada());
  EXPECT_EQ(player.aceptar(), R"({"tipo":"Auth","token":""})");
  ConfigCliente guardada = ConfigCliente::cargar();
  EXPECT_FALSE(guardada.modo_relay);
  EXPECT_EQ(guardada.servidor, "127.0.0.1");
  EXPECT_EQ(guardada.puerto, player.puerto());
  EXPECT_EQ(guardada.token, "");
  EXPECT_EQ(guardada.relay_id, "87654321");
  // The handler never touches the bar's widgets itself: the state comes from the link.
  EXPECT_EQ(panel->lbl_estado.get_text(), "● Desconectado");

  // A second click while the slot holds the link disconnects, whatever the button reads.
  pulsar();
  EXPECT_FALSE(ranura->ocupada());
  EXPECT_FALSE(estado->conectado);
  // Once the link has ended, everything it and the session said has come through the pump.
  ASSERT_TRUE(vx::conexion::RT::esperar_enlaces(5s));
  sesion->ejecutar();
  const auto& vistos = estados.vistos;
  ASSERT_FALSE(vistos.empty());
  EXPECT_EQ(vistos.back(), EstadoCon(EstadoCon::Desconectado{}));
  EXPECT_TRUE(player.conexion()->esperar_cierre());
}

// An unreadable port is saved as the 7777 it was read as.
TEST_F(BarraConexion, PuertoIlegibleSeGuardaComo7777) {
  panel->entry_puerto.set_text("80a");
  pulsar();
  EXPECT_EQ(ConfigCliente::cargar().puerto, 7777);
}

// Switching modes only swaps which box is visible. It writes no file and leaves modo_relay in the
// config unchanged.
TEST_F(BarraConexion, ElInterruptorNoGuardaNada) {
  panel->chk_internet.set_active(true);
  iterar();
  EXPECT_FALSE(panel->caja_lan.get_visible());
  EXPECT_TRUE(panel->caja_relay.get_visible());
  panel->chk_internet.set_active(false);
  iterar();
  EXPECT_TRUE(panel->caja_lan.get_visible());
  EXPECT_FALSE(panel->caja_relay.get_visible());
  EXPECT_FALSE(archivo_guardado());
  EXPECT_FALSE(estado->config.modo_relay);
}

struct Esperado {
  EstadoCon estado;
  bool internet;
  std::string texto;
  bool gira;
  const char* clase;  // the state class the label ends with, or null for none
  std::string boton;
  bool accion;  // destructive-action instead of suggested-action
  bool modo_sensible;
};

// Conectando and Error both spin and offer Cancelar. Error shows ✗ followed by the message.
// Conectado shows the version, plus 🌐 in internet mode. The button stays sensitive and is
// destructive in every state but Desconectado. The mode switch, the token and the active mode's
// box are sensitive only when disconnected, and the language combo always is.
TEST_F(BarraConexion, LosCuatroEstados) {
  const std::vector<Esperado> casos = {
      {EstadoCon::Conectando{}, false, "○ Conectando…", true, nullptr, "Cancelar", true, false},
      {EstadoCon::Conectado{"1.4"}, false, "● Conectado  v1.4", false, "estado-conectado", "Desconectar", true, false},
      {EstadoCon::Error{"x:1 — Connection refused"}, false, "✗ x:1 — Connection refused", true, "estado-error", "Cancelar",
       true, false},
      {EstadoCon::Desconectado{}, false, "● Desconectado", false, "estado-desconectado", "Conectar", false, true},
      {EstadoCon::Desconectado{}, true, "● Desconectado", false, "estado-desconectado", "Conectar", false, true},
      {EstadoCon::Conectado{"2.0"}, true, "● Conectado  v2.0 🌐", false, "estado-conectado", "Desconectar", true, true},
  };
  for (const auto& c : casos) {
    panel->chk_internet.set_active(c.internet);
    panel->actualizar_estado(c.estado);
    const std::string caso = c.estado.describir();
    EXPECT_EQ(std::string(panel->lbl_estado.get_text()), c.texto) << caso;
    EXPECT_EQ(panel->spinner.get_spinning(), c.gira) << caso;
    for (const char* clase : {"estado-conectado", "estado-desconectado", "estado-error"})
      EXPECT_EQ(panel->lbl_estado.has_css_class(clase), c.clase && std::string(clase) == c.clase) << caso << " " << clase;
    EXPECT_EQ(std::string(panel->btn_conectar.get_label()), c.boton) << caso;
    EXPECT_TRUE(panel->btn_conectar.get_sensitive()) << caso;
    EXPECT_EQ(panel->btn_conectar.has_css_class("destructive-action"), c.accion) << caso;
    EXPECT_EQ(panel->btn_conectar.has_css_class("suggested-action"), !c.accion) << caso;
    EXPECT_EQ(panel->chk_internet.get_sensitive(), c.modo_sensible) << caso;
    EXPECT_EQ(panel->entry_token.get_sensitive(), c.modo_sensible) << caso;
    EXPECT_EQ(panel->caja_lan.get_sensitive(), c.modo_sensible && !c.internet) << caso;
    EXPECT_EQ(panel->caja_relay.get_sensitive(), c.modo_sensible && c.internet) << caso;
    EXPECT_TRUE(panel->combo_idioma.get_sensitive()) << caso;
  }
}

}  // namespace
