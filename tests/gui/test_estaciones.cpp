// Several stations in one window: what a switch shows and sends, a hidden station's alarms, where
// a tab's command goes, the settings each change leaves, the board and the stations dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "temporal.hpp"
#include "ui/ventana_principal.hpp"

namespace vp = vx::ui::ventana_principal;
using vx::conexion::EstadoCon;
using vx::estado::ConfigCliente;
using vx::estado::Estacion;
using vx::protocol::MsgServidor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Builds a status that is playing with the given title, position and duration in seconds. With 10
// of 100 the board shows "−1:30" (90 s left); with 95 of 100 it shows "−0:05" and raises the end
// warning.
vx::protocol::EstadoRemoto sonando(const std::string& titulo, double posicion, double duracion) {
  vx::protocol::EstadoRemoto e;
  e.reproduciendo = true;
  e.titulo_actual = titulo;
  e.posicion_secs = posicion;
  e.duracion_secs = duracion;
  return e;
}

// Each track gets the path "/<prefijo><i>.mp3", the duration "3:00" and the title "<prefijo> <i>".
// For example, pistas("Sur", 2) yields "/Sur0.mp3" titled "Sur 0" and "/Sur1.mp3" titled "Sur 1".
std::vector<vx::protocol::TrackRemoto> pistas(const std::string& prefijo, std::size_t n) {
  std::vector<vx::protocol::TrackRemoto> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back({"/" + prefijo + std::to_string(i) + ".mp3", "3:00", prefijo + " " + std::to_string(i)});
  return v;
}

// The queues page as built: plain titles, "Cola vacía" in each list, every stop and empty button
// sensitive. An empty text when it is so; otherwise what differs.
std::string colas_como_al_construir(vx::ui::PanelComercial& p) {
  std::string r;
  const std::pair<Gtk::Frame*, const char*> marcos[] = {
      {&p.marco_comerciales, "📢 Comerciales"}, {&p.marco_eventos, "📅 Eventos"}, {&p.marco_espera, "⏳ Eventos en espera"}};
  // Only a frame whose label differs from its built title adds a note, and the note quotes the
  // label it found.
  for (auto [marco, titulo] : marcos)
    if (marco->get_label() != titulo) r += "title " + marco->get_label() + "; ";
  for (Gtk::ListBox* l : {&p.lista_comerciales, &p.lista_eventos, &p.lista_espera}) {
    const auto filas = vx::ui::PanelComercial::filas(*l);
    // A list counts as built only with exactly one row whose child is a label reading "Cola
    // vacía". Any other count, or a child that is not a label, adds a note with the row count.
    auto* texto = filas.size() == 1 ? dynamic_cast<Gtk::Label*>(filas[0]->get_child()) : nullptr;
    if (!texto || texto->get_text() != "Cola vacía") r += std::to_string(filas.size()) + " rows, not \"Cola vacía\"; ";
  }
  // All five stop and empty buttons must still be sensitive; each insensitive one is named by its
  // label.
  for (Gtk::Button* b : {&p.btn_detener_comerciales, &p.btn_vaciar_comerciales, &p.btn_detener_eventos,
                         &p.btn_vaciar_eventos, &p.btn_vaciar_espera})
    if (!b->get_sensitive()) r += b->get_label() + " insensitive; ";
  return r;
}

// One application id per window: an application stays exported on the bus after its test.
std::string id_unico() {
  // The static counter gives each call in the process a new suffix (1, 2, …). The fixture and the
  // single-station test share it, so no two windows register the same id.
  static int n = 0;
  return "com.vorlix.client.pruebas.estaciones" + std::to_string(++n);
}

class Estaciones : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two stations, with Norte named as the one shown, so the window opens on index 0 and Sur is
    // index 1 throughout.
    ConfigCliente c;
    Estacion norte, sur;
    norte.nombre = "Radio Norte";
    norte.servidor = "10.0.0.1";
    norte.puerto = 7001;
    sur.nombre = "Radio Sur";
    sur.servidor = "10.0.0.2";
    sur.puerto = 7002;
    c.estaciones = {norte, sur};
    c.estacion = norte.nombre;
    c.poner_claves(norte);
    // The application is registered before the window is built; a failed registration aborts the
    // setup.
    app = Gtk::Application::create(id_unico(), Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app->register_application());
    v = std::make_unique<vp::VentanaPrincipal>(app, c);
    v->present();
    // The window is painted before the slots are wrapped, so every puesto(i) and its session exist
    // by then.
    ASSERT_TRUE(esperar_pintado(*v));
    // Each station's link is an in-memory one that records what is sent.
    for (std::size_t i = 0; i < 2; ++i) enlaces.push_back(std::make_unique<RanuraDePrueba>(v->puesto(i).sesion->ranura()));
  }
  // Dialogs are closed while the window still exists, then the window is destroyed, then iterar()
  // runs once the window is gone.
  void TearDown() override {
    cerrar_dialogos();
    v.reset();
    iterar();
  }

  vx::ui::Sesion& sesion(std::size_t i) { return *v->puesto(i).sesion; }
  // A station connected, its status and playlist received, and what that asked for drained.
  void en_el_aire(std::size_t i, const std::string& titulo, std::size_t n) {
    // The string in Conectado is shown on the board as a version: "2" becomes "● Conectado  v2".
    sesion(i).manejar_estado(EstadoCon::Conectado{"1"});
    auto e = sonando(titulo, 10, 100);
    sesion(i).manejar_mensaje(MsgServidor::EstadoCambiado{e});
    sesion(i).manejar_mensaje(MsgServidor::PlaylistObtenida{pistas(titulo, n)});
    iterar();
    enlaces[i]->enviados();
  }
  // Right after a switch the playlist rows are not on screen, so row counts are read only after
  // this waits for the player list to become visible.
  bool listas_llenas() {
    return iterar_hasta([&] { return v->paneles().player->lista.get_visible(); });
  }

  // Members are destroyed in reverse order, so the window goes first, then HOME is restored, then
  // the temporary folder is removed. ConfigCliente::cargar in the tests reads under this throwaway
  // HOME.
  Temporal home_dir;
  EntornoTemporal home{"HOME", home_dir.ruta().string()};
  Glib::RefPtr<Gtk::Application> app;
  std::unique_ptr<vp::VentanaPrincipal> v;
  // Index i here is the recording link of station i, in the same order as puesto(i).
  std::vector<std::unique_ptr<RanuraDePrueba>> enlaces;
};

TEST_F(Estaciones, CambiarMuestraLaOtraSesionEnCadaPestanaSinPedirNada) {
  const vx::ui::Paneles& p = v->paneles();
  EXPECT_EQ(v->get_title(), "Radio Norte — Vorlix Client");
  en_el_aire(0, "Norte", 3);
  en_el_aire(1, "Sur", 5);
  EXPECT_EQ(p.player->lbl_track.get_text(), "Norte") << "a hidden station touches no panel";
  EXPECT_EQ(p.player->contar_filas(), 3u);
  // Unsaved edits on Norte's grid and search are left in place so the switch back can show they
  // were kept per station.
  p.parrilla->agregar("/norte-sin-guardar.mp3");
  p.buscador->cargar_resultados({{"/norte.mp3", "norte", "1:00"}});

  v->mostrar_estacion(1);
  // The title and the status at once; the other station's rows are not on screen meanwhile.
  EXPECT_EQ(v->get_title(), "Radio Sur — Vorlix Client");
  EXPECT_EQ(p.player->lbl_track.get_text(), "Sur");
  EXPECT_EQ(p.conexion->entry_servidor.get_text(), "10.0.0.2");
  EXPECT_EQ(p.conexion->entry_puerto.get_text(), "7002");
  ASSERT_TRUE(listas_llenas());
  EXPECT_EQ(p.player->contar_filas(), 5u);
  EXPECT_THAT(p.parrilla->lista(), IsEmpty()) << "the grid being edited for Norte is not Sur's";
  EXPECT_EQ(p.buscador->filas(), 0u);
  for (auto& e : enlaces) EXPECT_THAT(e->enviados(), IsEmpty()) << "a switch asks no player for anything";

  // A tab's command goes to the station shown.
  clic(p.player->btn_play);
  // Exactly one JSON message reaches Sur's link, and none reaches Norte's.
  EXPECT_THAT(enlaces[1]->enviados(), ElementsAre(R"({"tipo":"ComandoPlayer","cmd":"play"})"));
  EXPECT_THAT(enlaces[0]->enviados(), IsEmpty());

  // Back (wrapping past the last): what Norte's tabs held is there again, unsent and unasked.
  v->otra_estacion(1);
  EXPECT_EQ(v->mostrada(), 0u);
  EXPECT_EQ(p.player->lbl_track.get_text(), "Norte");
  EXPECT_THAT(p.parrilla->lista(), ElementsAre("/norte-sin-guardar.mp3"));
  EXPECT_EQ(p.buscador->filas(), 1u);
  ASSERT_TRUE(listas_llenas());
  EXPECT_EQ(p.player->contar_filas(), 3u);
  v->otra_estacion(-1);
  EXPECT_EQ(v->mostrada(), 1u) << "previous wraps from the first to the last";
  for (auto& e : enlaces) EXPECT_THAT(e->enviados(), IsEmpty());
}

TEST_F(Estaciones, UnaEstacionSinSusColasMuestraLaPaginaComoSeConstruyo) {
  vx::ui::PanelComercial& colas = *v->paneles().comercial;
  en_el_aire(0, "Norte", 1);
  en_el_aire(1, "Sur", 1);
  // Norte gets a commercials queue with two entries and an empty events queue. The waiting queue
  // is never sent, so each of the three cases shows differently below.
  sesion(0).manejar_mensaje(MsgServidor::ColaObtenida{"comerciales", {"/spots/a.mp3", "/spots/b.mp3"}});
  sesion(0).manejar_mensaje(MsgServidor::ColaObtenida{"eventos", {}});
  iterar();
  ASSERT_EQ(colas.marco_comerciales.get_label(), "📢 Comerciales — 2 en cola");

  v->mostrar_estacion(1);  // Sur's player has sent no queue yet
  ASSERT_TRUE(listas_llenas());
  EXPECT_EQ(colas_como_al_construir(colas), "") << "no queue is invented for a station that has none yet";

  v->mostrar_estacion(0);
  ASSERT_TRUE(listas_llenas());
  EXPECT_EQ(colas.marco_comerciales.get_label(), "📢 Comerciales — 2 en cola");
  EXPECT_EQ(colas.marco_eventos.get_label(), "📅 Eventos — vacía") << "an empty queue the player sent is shown as such";
  // An empty queue the player sent disables its empty button, while the never-sent waiting queue
  // keeps the built state with its button sensitive.
  EXPECT_FALSE(colas.btn_vaciar_eventos.get_sensitive());
  EXPECT_EQ(colas.marco_espera.get_label(), "⏳ Eventos en espera") << "the one never sent stays as built";
  EXPECT_TRUE(colas.btn_vaciar_espera.get_sensitive());
  for (auto& e : enlaces) EXPECT_THAT(e->enviados(), IsEmpty());
}

TEST_F(Estaciones, LaAlarmaDeUnaEstacionOcultaLlevaSuNombreYNoTocaLaMostrada) {
  const vx::ui::Paneles& p = v->paneles();
  en_el_aire(0, "Norte", 2);
  en_el_aire(1, "Sur", 2);
  const Glib::ustring barra = p.conexion->lbl_estado.get_text();
  vx::ui::AvisoEnlace& aviso_sur = *v->puesto(1).aviso;
  // The clock of Sur's alert is fixed so the alert text can be compared exactly.
  aviso_sur.hora = [] { return std::string("14:03:07"); };

  sesion(1).manejar_estado(EstadoCon::Desconectado{});  // its slot still holds the link: lost
  iterar();
  EXPECT_TRUE(aviso_sur.mostrado());
  EXPECT_EQ(aviso_sur.lbl_texto.get_text(), "Radio Sur: Conexión con el player perdida a las 14:03:07. Reintentando…");
  EXPECT_FALSE(v->puesto(0).aviso->mostrado());
  EXPECT_EQ(p.conexion->lbl_estado.get_text(), barra) << "the bar shows the shown station's link";
  EXPECT_TRUE(p.player->btn_play.get_sensitive());
  // The board is refreshed by hand before its rows are read.
  v->refrescar_tablero();
  EXPECT_EQ(v->tablero.filas()[1].enlace, "⚠ ● Desconectado");
  EXPECT_EQ(v->tablero.filas()[1].aire, "") << "what a lost player does is unknown";
  EXPECT_EQ(v->tablero.filas()[0].aire, "Norte");

  sesion(1).manejar_estado(EstadoCon::Conectado{"1"});
  iterar();
  EXPECT_FALSE(aviso_sur.mostrado());
  EXPECT_EQ(p.player->lbl_track.get_text(), "Norte");
}

TEST_F(Estaciones, ConectarYDesconectarSoloTocanLaMostrada) {
  en_el_aire(0, "Norte", 1);
  en_el_aire(1, "Sur", 1);
  v->mostrar_estacion(1);
  v->paneles().conexion->al_pulsar_conectar();  // holds a link: disconnects
  EXPECT_FALSE(sesion(1).con_enlace());
  EXPECT_TRUE(sesion(0).con_enlace());
  // Disconnecting reaches the bar's button label only through later main-loop turns, so the test
  // waits for it instead of reading it at once.
  EXPECT_TRUE(iterar_hasta([&] { return v->paneles().conexion->btn_conectar.get_label() == "Conectar"; }))
      << "the bar hears its own station's Desconectado";
  v->mostrar_estacion(0);
  EXPECT_EQ(v->paneles().conexion->btn_conectar.get_label(), "Desconectar") << "Norte's link is still up";
}

TEST_F(Estaciones, ElTableroDiceCadaEstacionYElegirUnaFilaLaMuestra) {
  en_el_aire(0, "Norte", 3);
  auto e = sonando("Sur", 95, 100);  // within the warning
  sesion(1).manejar_estado(EstadoCon::Conectado{"2"});
  sesion(1).manejar_mensaje(MsgServidor::PlaylistObtenida{pistas("Sur", 2)});
  // Sur's playlist arrives before its status, the reverse of en_el_aire.
  sesion(1).manejar_mensaje(MsgServidor::EstadoCambiado{e});
  v->refrescar_tablero();
  const auto& f = v->tablero.filas();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].estacion, "Radio Norte");
  // Norte plays at 10 of 100 seconds, so 90 s remain and show as "−1:30", below the warning. Sur
  // at 95 of 100 has 5 s left and sets aviso_fin.
  EXPECT_EQ(f[0].queda, "−1:30");
  EXPECT_FALSE(f[0].aviso_fin);
  EXPECT_EQ(f[0].siguiente, "Norte 1");
  EXPECT_EQ(f[0].monitor, "") << "no stream set: the monitor is off";
  EXPECT_EQ(f[1].enlace, "● Conectado  v2");
  EXPECT_EQ(f[1].queda, "−0:05");
  EXPECT_TRUE(f[1].aviso_fin);
  EXPECT_EQ(f[1].siguiente, "Sur 1");

  // Page 0 of the notebook is the board.
  v->cuaderno.set_current_page(0);
  ASSERT_TRUE(esperar_pintado(v->tablero.tabla.vista));
  ASSERT_TRUE(iterar_hasta([&] { return v->tablero.tabla.widget_de_fila(1) != nullptr; }));
  // The board row's accessible name is its cells joined by ", ", with an empty monitor cell at the
  // end.
  EXPECT_EQ(fallo_nombre(*v->tablero.tabla.widget_de_fila(1), "Radio Sur, ● Conectado  v2, Sur, −0:05, Sur 1, "), "")
      << "a screen reader reads the row as its cells";
  // The list view's activate signal is emitted for position 1, as a keyboard activation would.
  // This shows Sur without leaving the board.
  g_signal_emit_by_name(v->tablero.tabla.vista.gobj(), "activate", 1u);
  EXPECT_EQ(v->mostrada(), 1u);
  EXPECT_EQ(v->cuaderno.get_current_page(), 0) << "the tab stays on the board";
}

TEST_F(Estaciones, CadaCambioDeLaListaSeGuardaAlMomento) {
  v->mostrar_estacion(1);
  ConfigCliente leida = ConfigCliente::cargar();
  EXPECT_EQ(leida.estacion, "Radio Sur");
  EXPECT_EQ(leida.servidor, "10.0.0.2") << "the top keys are the shown station's, for an older reader";

  auto c = v->cambios();
  // The new station is inserted after index 0 with a copy of that station's settings, which pushes
  // Sur from index 1 to 2.
  c.agregar("Radio Este", 0);
  c.renombrar(0, "Radio Norte FM");
  c.mover(2, true);
  leida = ConfigCliente::cargar();
  ASSERT_EQ(leida.lista_estaciones().size(), 3u);
  EXPECT_EQ(leida.lista_estaciones()[0].nombre, "Radio Norte FM");
  EXPECT_EQ(leida.lista_estaciones()[1].nombre, "Radio Este");
  EXPECT_EQ(leida.lista_estaciones()[1].servidor, "10.0.0.1") << "a copy of Norte's settings";
  EXPECT_EQ(leida.lista_estaciones()[2].nombre, "Radio Sur");
  EXPECT_EQ(v->mostrada(), 2u) << "Sur is still the one shown";
  EXPECT_EQ(v->selector.get_selected(), 2u);

  // Removing the shown station asks first; then another is shown, and the list keeps two.
  auto* d = v->abrir_estaciones();
  ASSERT_NE(d, nullptr);
  d->seleccionar(2);
  // quitar returns the confirmation dialog for the shown station; the saved list is untouched
  // until it is answered.
  Gtk::MessageDialog* pregunta = d->quitar();
  ASSERT_NE(pregunta, nullptr);
  EXPECT_EQ(ConfigCliente::cargar().lista_estaciones().size(), 3u) << "nothing removed before the answer";
  pregunta->response(Gtk::ResponseType::ACCEPT);
  iterar();
  leida = ConfigCliente::cargar();
  ASSERT_EQ(leida.lista_estaciones().size(), 2u);
  // After the shown station is removed, the saved top-level name and the window title both follow
  // the station shown next.
  EXPECT_EQ(leida.estacion, "Radio Este");
  EXPECT_EQ(v->get_title(), "Radio Este — Vorlix Client");
  EXPECT_FALSE(d->btn_quitar.get_sensitive() && v->estaciones() < 2);

  // A name the list already has, or none, is refused with the reason.
  auto* nombre = d->renombrar();
  ASSERT_NE(nombre, nullptr);
  // Both a duplicate name and an empty name leave the prompt open with its error label visible.
  for (const char* malo : {"Radio Norte FM", ""}) {
    nombre->entrada.set_text(malo);
    nombre->aceptar();
    EXPECT_TRUE(nombre->lbl_error.get_visible()) << malo;
  }
  // The refused names leave station 1's saved name as it was.
  EXPECT_EQ(ConfigCliente::cargar().lista_estaciones()[1].nombre, "Radio Este");
  // Escape closes the prompt, then the dialog.
  EXPECT_TRUE(activar_atajo(*nombre, "Escape"));
  EXPECT_FALSE(nombre->get_visible());
  EXPECT_TRUE(activar_atajo(*d, "Escape"));
  EXPECT_FALSE(d->get_visible());
  iterar();
}

TEST(EstacionUnica, SinListaNadaCambiaNiSeEscribeDeMas) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  auto app = Gtk::Application::create(id_unico(), Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  ConfigCliente c;
  c.servidor = "10.0.0.9";
  vp::VentanaPrincipal v(app, c);
  iterar();
  // With no station list, the title carries no station name and the window counts one station.
  EXPECT_EQ(v.get_title(), "Vorlix Client");
  EXPECT_EQ(v.estaciones(), 1u);
  EXPECT_EQ(colas_como_al_construir(*v.paneles().comercial), "") << "no link yet: the queues page as built";
  RanuraDePrueba enlace(v.sesion().ranura());
  v.sesion().manejar_estado(EstadoCon::Conectado{"1"});
  v.puesto(0).aviso->hora = [] { return std::string("09:00:00"); };
  v.sesion().manejar_estado(EstadoCon::Desconectado{});
  // With a single unnamed station, the alert text has no "name: " prefix.
  EXPECT_EQ(v.puesto(0).aviso->lbl_texto.get_text(), "Conexión con el player perdida a las 09:00:00. Reintentando…");
  // A connect saves the station as today's file holds it: no list, no name.
  enlace.vaciar();
  v.sesion().conectar(vx::ui::DestinoLan{"10.0.0.10", 7000, "t"});
  // The connect saved the new server straight away. The file still has no station list and an
  // empty station name.
  const ConfigCliente leida = ConfigCliente::cargar();
  EXPECT_EQ(leida.servidor, "10.0.0.10");
  EXPECT_THAT(leida.estaciones, IsEmpty());
  EXPECT_EQ(leida.estacion, "");
  v.soltar_enlaces();
}

}  // namespace
