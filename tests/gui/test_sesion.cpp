// A station's session and its routes to the panels: what the session keeps, where each message
// goes, the order rules, the requests on Conectado, and waking without the timer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "captura_registro.hpp"
#include "espera.hpp"
#include "gui_util.hpp"
#include "temporal.hpp"
#include "ui/rutas.hpp"

using namespace std::chrono_literals;
using vx::conexion::EstadoCon;
using vx::protocol::MsgServidor;
using vx::ui::Sesion;
using ::testing::ElementsAre;

namespace {

class BombaEventos : public ::testing::Test {
 protected:
  void SetUp() override {
    log = CapturaRegistro::instalar(vx::registro::kVentana, spdlog::level::debug);
    vx::estado::ConfigCliente c;
    c.servidor = "192.168.1.100";
    c.puerto = 7777;
    sesion = std::make_shared<Sesion>(c);
    estado = &sesion->estado();
    ranura = sesion->ranura();
    tx_msg = sesion->emisor_mensajes();
    tx_est = sesion->emisor_estados();
    auto salida = std::make_shared<vx::ui::Salida>(ranura);
    paneles.conexion = vx::ui::PanelConexion::nuevo(*estado);
    paneles.player = vx::ui::PanelPlayer::nuevo(salida);
    paneles.botonera = vx::ui::PanelBotonera::nuevo(salida);
    paneles.comercial = vx::ui::PanelComercial::nuevo(salida);
    paneles.buscador = vx::ui::PanelBuscador::nuevo(salida);
    paneles.visor = vx::ui::PanelVisor::nuevo(salida);
    paneles.parrilla = vx::ui::PanelParrilla::nuevo(salida);
    paneles.pautaje = vx::ui::PanelPautaje::nuevo(salida);
    mostrar();
  }
  void TearDown() override {
    ventana.unset_child();
    cerrar_dialogos();
    ranura->vaciar();
  }
  // The session shown in `paneles`, as they are now.
  void mostrar() {
    rutas = std::make_unique<vx::ui::RutasPaneles>(paneles, *sesion, &ventana);
    sesion->mostrar_en(rutas.get());
  }

  void correr() {
    sesion->ejecutar();
    iterar();
  }

  std::shared_ptr<CapturaRegistro> log;
  Gtk::Window ventana;
  std::shared_ptr<Sesion> sesion;
  vx::estado::EstadoCliente* estado = nullptr;
  std::shared_ptr<vx::conexion::RanuraConexion> ranura;
  vx::conexion::EmisorMensajes tx_msg;
  vx::conexion::EmisorEstados tx_est;
  vx::ui::Paneles paneles;
  std::unique_ptr<vx::ui::RutasPaneles> rutas;
};

vx::protocol::EstadoRemoto estado_con_indice(std::uint64_t i) {
  vx::protocol::EstadoRemoto e;
  e.titulo_actual = "Tema";
  e.indice_actual = i;
  return e;
}

TEST_F(BombaEventos, ErrorDelServidorAvisaYMuestraUnDialogoPorMensaje) {
  tx_msg.intentar_enviar(MsgServidor::Error{"no existe"});
  tx_msg.intentar_enviar(MsgServidor::Error{"tampoco"});
  correr();
  EXPECT_THAT(dialogos_visibles(), ::testing::UnorderedElementsAre("Audio rechazado por el servidor:\nno existe",
                                                                   "Audio rechazado por el servidor:\ntampoco"));
  EXPECT_EQ(log->contar(spdlog::level::warn, "Error del servidor: no existe"), 1u);
  EXPECT_EQ(log->contar(spdlog::level::warn, "Error del servidor: tampoco"), 1u);
  cerrar_dialogos();
  EXPECT_TRUE(dialogos_visibles().empty());
}

TEST_F(BombaEventos, PlaylistYEstadoSeGuardan) {
  const std::vector<vx::protocol::TrackRemoto> lista = {{"/a.mp3", "3:00", "A"}, {"/b.mp3", "1:00", "B"}};
  tx_msg.intentar_enviar(MsgServidor::PlaylistObtenida{lista});
  correr();
  EXPECT_EQ(estado->playlist, lista);
  EXPECT_EQ(estado->estado_remoto, vx::protocol::EstadoRemoto{});

  tx_msg.intentar_enviar(MsgServidor::EstadoCambiado{estado_con_indice(1)});
  correr();
  EXPECT_EQ(estado->estado_remoto, estado_con_indice(1));
  EXPECT_EQ(estado->playlist, lista) << "a status keeps the stored playlist";

  tx_msg.intentar_enviar(MsgServidor::PlaylistCambiada{});
  tx_msg.intentar_enviar(MsgServidor::EstadoObtenido{estado_con_indice(0)});
  correr();
  EXPECT_TRUE(estado->playlist.empty());
  EXPECT_EQ(estado->estado_remoto, estado_con_indice(0));
}

TEST_F(BombaEventos, ElEstadoSeMuestraYLaMarcaDeLaPlaylistLoSigue) {
  ventana.set_child(paneles.player->contenedor);
  ventana.present();
  const auto marcadores = [&] {
    std::vector<std::string> m;
    for (std::size_t k = 0; k < paneles.player->contar_filas(); ++k) {
      auto* f = paneles.player->fila_en_posicion(k);
      m.push_back(f ? std::string(f->marcador.get_text()) : "?");
    }
    return m;
  };
  // Before any status the current index is 0.
  tx_msg.intentar_enviar(
      MsgServidor::PlaylistObtenida{{{"/a.mp3", "1:00", "A"}, {"/b.mp3", "1:00", "B"}, {"/c.mp3", "1:00", "C"}}});
  correr();
  ASSERT_TRUE(esperar_pintado(ventana));
  EXPECT_THAT(marcadores(), ElementsAre("▶", "", ""));

  tx_msg.intentar_enviar(MsgServidor::EstadoCambiado{estado_con_indice(2)});
  correr();
  EXPECT_EQ(paneles.player->lbl_track.get_text(), "Tema");
  EXPECT_THAT(marcadores(), ElementsAre("", "", "▶"));

  // A new copy of the playlist is marked from the stored status.
  tx_msg.intentar_enviar(
      MsgServidor::PlaylistCambiada{{{"/c.mp3", "1:00", "C"}, {"/a.mp3", "1:00", "A"}, {"/b.mp3", "1:00", "B"}}});
  correr();
  ASSERT_TRUE(esperar_pintado(ventana));
  EXPECT_THAT(marcadores(), ElementsAre("", "", "▶"));
  ventana.unset_child();
}

TEST_F(BombaEventos, MensajesSinRutaNoCambianNada) {
  for (const MsgServidor& m :
       {MsgServidor(MsgServidor::AuthOk{"1"}), MsgServidor(MsgServidor::Pong{}), MsgServidor(MsgServidor::Ok{}),
        MsgServidor(MsgServidor::DirectorioListado{"/", {}}), MsgServidor(MsgServidor::PautajeGuardado{}),
        MsgServidor(MsgServidor::ParrillaGuardada{}), MsgServidor(MsgServidor::BotoneraGuardada{}),
        MsgServidor(MsgServidor::InfoAudioObtenida{"/a", "1:00"})})
    tx_msg.intentar_enviar(m);
  correr();
  EXPECT_TRUE(dialogos_visibles().empty());
  EXPECT_TRUE(estado->playlist.empty());
  EXPECT_FALSE(estado->conectado);
}

TEST_F(BombaEventos, ConectadoRotulaElRemotoYActiva) {
  tx_est.intentar_enviar(EstadoCon::Conectado{"3.1"});
  correr();
  EXPECT_EQ(paneles.player->lbl_remoto.get_text(), "Remoto desde: 192.168.1.100:7777");
  EXPECT_EQ(paneles.conexion->lbl_estado.get_text(), "● Conectado  v3.1");
  EXPECT_TRUE(estado->conectado);
  EXPECT_EQ(log->contar(spdlog::level::debug, "barra de conexión: ● Conectado  v3.1"), 1u);

  estado->config.modo_relay = true;
  tx_est.intentar_enviar(EstadoCon::Conectado{"3.1"});
  correr();
  EXPECT_EQ(paneles.player->lbl_remoto.get_text(), "Remoto desde Internet");

  // A reconnect right after: everything goes back to not connected, the label is emptied.
  tx_est.intentar_enviar(EstadoCon::Conectado{"3.1"});
  tx_est.intentar_enviar(EstadoCon::Conectando{});
  correr();
  EXPECT_EQ(paneles.player->lbl_remoto.get_text(), "");
  EXPECT_FALSE(estado->conectado);
  EXPECT_EQ(paneles.conexion->lbl_estado.get_text(), "○ Conectando…");
}

TEST_F(BombaEventos, ConectadoPideEstadoPlaylistYBotoneraPorElEnlace) {
  PlayerDePrueba player;
  ranura->poner(vx::conexion::Conexion::conectar("127.0.0.1", player.puerto(), "t", tx_msg, tx_est));
  ASSERT_EQ(player.aceptar(), R"({"tipo":"Auth","token":"t"})");
  // The pump handles a Conectado (here posted by the test; the player has not said AuthOk).
  EstadoCon conectado = EstadoCon::Conectado{"9"};
  sesion->manejar_estado(conectado);
  EXPECT_EQ(player.linea(), R"({"tipo":"ObtenerEstado"})");
  EXPECT_EQ(player.linea(), R"({"tipo":"ObtenerPlaylist"})");
  EXPECT_EQ(player.linea(), R"({"tipo":"ObtenerBotonera"})");
  // With an empty slot nothing is sent and nothing fails.
  ranura->vaciar();
  sesion->manejar_estado(conectado);
  EXPECT_TRUE(estado->conectado);
}

TEST_F(BombaEventos, ConectadoActivaLosPanelesYPideLoQueMuestran) {
  RanuraDePrueba slot(ranura);
  vx::ui::aplicar_sensibilidad(paneles, false);
  EXPECT_FALSE(paneles.botonera->rejilla.get_sensitive());
  EXPECT_FALSE(paneles.comercial->contenedor.get_sensitive());
  EXPECT_FALSE(paneles.player->btn_play.get_sensitive());
  EXPECT_THAT(slot.enviados(), ::testing::IsEmpty()) << "the start-up state sends nothing";

  sesion->manejar_estado(EstadoCon::Conectado{"2"});
  EXPECT_THAT(
      slot.enviados(),
      ElementsAre(R"({"tipo":"ObtenerEstado"})", R"({"tipo":"ObtenerPlaylist"})", R"({"tipo":"ObtenerBotonera"})",
                  R"({"tipo":"ObtenerCola","tipo_cola":"comerciales"})", R"({"tipo":"ObtenerCola","tipo_cola":"eventos"})",
                  R"({"tipo":"ObtenerCola","tipo_cola":"eventos_espera"})"));
  EXPECT_TRUE(paneles.botonera->rejilla.get_sensitive());
  EXPECT_TRUE(paneles.comercial->contenedor.get_sensitive());
  EXPECT_TRUE(paneles.player->btn_play.get_sensitive());

  sesion->manejar_estado(EstadoCon::Error{"x"});
  EXPECT_FALSE(paneles.botonera->rejilla.get_sensitive());
  EXPECT_FALSE(paneles.comercial->contenedor.get_sensitive());
  EXPECT_THAT(slot.enviados(), ::testing::IsEmpty());
}

TEST_F(BombaEventos, LaPerdidaDelEnlaceLlegaAlAviso) {
  RanuraDePrueba slot(ranura);
  paneles.aviso = std::make_shared<vx::ui::AvisoEnlace>(&ventana);
  mostrar();
  sesion->manejar_estado(EstadoCon::Conectado{"1"});
  sesion->manejar_estado(EstadoCon::Desconectado{});
  EXPECT_TRUE(paneles.aviso->mostrado()) << "the slot still holds the link: it was lost";
  sesion->manejar_estado(EstadoCon::Conectado{"1"});
  EXPECT_FALSE(paneles.aviso->mostrado());
  slot.vaciar();  // what the operator's Disconnect does before the state arrives
  sesion->manejar_estado(EstadoCon::Desconectado{});
  EXPECT_FALSE(paneles.aviso->mostrado());
}

TEST_F(BombaEventos, BotoneraYColasLleganASusPaneles) {
  tx_msg.intentar_enviar(MsgServidor::BotoneraObtenida{{{0, "Uno", "/1.mp3", "#fff"}, {1, "Dos", "/2.mp3", ""}}});
  tx_msg.intentar_enviar(MsgServidor::ColaObtenida{"eventos", {"/a.mp3", "/b.mp3"}});
  correr();
  ASSERT_EQ(paneles.botonera->botones_rejilla().size(), 2u);
  EXPECT_EQ(paneles.botonera->botones_rejilla()[1]->get_label(), "Dos");
  EXPECT_EQ(paneles.comercial->marco_eventos.get_label(), "📅 Eventos — 2 en cola");
}

TEST_F(BombaEventos, BusquedaIndiceYReportesLleganASusPaneles) {
  paneles.buscador->btn_indice.set_sensitive(false);
  tx_msg.intentar_enviar(MsgServidor::ResultadosBusqueda{{{"/a.mp3", "a", "1:00"}}});
  tx_msg.intentar_enviar(MsgServidor::ReportesObtenidos{{"uno", "dos"}});
  tx_msg.intentar_enviar(MsgServidor::IndiceActualizado{false, ""});
  correr();
  EXPECT_EQ(paneles.buscador->filas(), 1u);
  EXPECT_EQ(paneles.buscador->lbl_estado.get_text(), "") << "the index answer came last";
  EXPECT_TRUE(paneles.buscador->btn_indice.get_sensitive());
  EXPECT_EQ(paneles.visor->buffer->get_text(), "uno\ndos");
  EXPECT_EQ(paneles.visor->lbl_info.get_text(), "2 líneas");
}

TEST_F(BombaEventos, ParrillaYPautajeLleganASusPaneles) {
  tx_msg.intentar_enviar(MsgServidor::ParrillaObtenida{1, 0, {"Hora", "/a.mp3"}});
  tx_msg.intentar_enviar(MsgServidor::PautajeObtenido{"comerciales", 0, 0, {{"/s.mp3", "1", "", ""}}});
  tx_msg.intentar_enviar(MsgServidor::PautajeObtenido{"eventos", 0, 0, {{"/e.mp3", "1", "", ""}}});
  correr();
  EXPECT_THAT(paneles.parrilla->lista(), ElementsAre("Hora", "/a.mp3"));
  ASSERT_EQ(paneles.pautaje->lista().size(), 1u);
  EXPECT_EQ(paneles.pautaje->lista()[0].ruta, "/s.mp3");
}

TEST_F(BombaEventos, ControlesQueSiguenAlEnlace) {
  std::vector<Gtk::Widget*> controles = {
      &paneles.pautaje->combo_hora,        &paneles.pautaje->combo_minuto,  &paneles.pautaje->btn_guardar,
      &paneles.parrilla->combo_dia,        &paneles.parrilla->combo_hora,   &paneles.parrilla->btn_guardar,
      &paneles.buscador->entrada_consulta, &paneles.buscador->entrada_ruta, &paneles.buscador->btn_indice,
      &paneles.visor->combo_tipo,          &paneles.visor->entry_fecha};
  vx::ui::aplicar_sensibilidad(paneles, false);
  for (auto* w : controles) EXPECT_FALSE(w->get_sensitive());
  EXPECT_TRUE(paneles.buscador->btn_buscar.get_sensitive()) << "the search button stays";
  EXPECT_TRUE(paneles.visor->btn_cargar.get_sensitive()) << "the load button stays";
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&paneles.parrilla->btn_cargar, &paneles.parrilla->btn_hora,
                                                            &paneles.parrilla->vista, &paneles.pautaje->tipos,
                                                            &paneles.pautaje->btn_nueva, &paneles.pautaje->vista})
    EXPECT_TRUE(w->get_sensitive()) << "local editing stays possible";
  sesion->manejar_estado(EstadoCon::Conectado{"1"});
  for (auto* w : controles) EXPECT_TRUE(w->get_sensitive());
  sesion->manejar_estado(EstadoCon::Desconectado{});
  for (auto* w : controles) EXPECT_FALSE(w->get_sensitive());
}

TEST_F(BombaEventos, MensajesEnOrdenYAntesQueLosEstadosQueEsperan) {
  std::vector<std::string> orden;
  sesion->observador = [&](const MsgServidor& m) {
    orden.push_back(m.como<MsgServidor::ReportesObtenidos>()->lineas.at(0) + (estado->conectado ? " (conectado)" : ""));
  };
  // The state is put in first, yet the messages waiting with it go before it.
  tx_est.intentar_enviar(EstadoCon::Conectado{"1"});
  tx_msg.intentar_enviar(MsgServidor::ReportesObtenidos{{"uno"}});
  tx_msg.intentar_enviar(MsgServidor::ReportesObtenidos{{"dos"}});
  correr();
  EXPECT_THAT(orden, ElementsAre("uno", "dos"));
  EXPECT_TRUE(estado->conectado);
}

TEST_F(BombaEventos, DespiertaSinEsperarAlTemporizador) {
  sesion->registrar();
  iterar();
  bool manejado = false;
  sesion->observador = [&](const MsgServidor&) { manejado = true; };
  std::thread enlace([&] { tx_msg.intentar_enviar(MsgServidor::Ok{}); });
  enlace.join();
  // The wake-up is already pending: passes of the main loop that never block handle it (a pass
  // may first serve a source of higher priority), long before the 100 ms timer could.
  const auto limite = std::chrono::steady_clock::now() + 50ms;
  while (!manejado && std::chrono::steady_clock::now() < limite) g_main_context_iteration(nullptr, false);
  EXPECT_TRUE(manejado);
}

TEST_F(BombaEventos, LoQueLlegaDuranteUnaPasadaVaEnLaSiguiente) {
  // A link that keeps delivering must not keep the GUI inside one pass forever.
  sesion->registrar();
  iterar();
  int manejados = 0;
  sesion->observador = [&](const MsgServidor&) {
    if (++manejados == 1) tx_msg.intentar_enviar(MsgServidor::Ok{});
  };
  tx_msg.intentar_enviar(MsgServidor::Ok{});
  sesion->ejecutar();
  EXPECT_EQ(manejados, 1);
  iterar();
  EXPECT_EQ(manejados, 2) << "the pump runs again without waiting for the timer";
}

// A link that ended by a failure inside it leaves the bar disconnected with the reason, and the
// next Connect starts a new link instead of dropping the dead one.
TEST_F(BombaEventos, UnEnlaceQueTerminaPorUnFalloQuedaDesconectadoConSuMotivo) {
  ranura->poner(vx::conexion::Conexion::en_memoria().first);
  tx_est.intentar_enviar(EstadoCon::Conectado{"2.5"});
  correr();
  ASSERT_TRUE(sesion->con_enlace());
  tx_est.intentar_enviar(EstadoCon::Desconectado{"sin descriptores"});
  correr();
  EXPECT_EQ(paneles.conexion->lbl_estado.get_text().raw(), "● Desconectado — sin descriptores");
  EXPECT_FALSE(sesion->con_enlace());
  EXPECT_EQ(paneles.conexion->btn_conectar.get_label().raw(), "Conectar");
  EXPECT_EQ(log->contar_que_contienen(spdlog::level::err, "sin descriptores"), 1u);
}

// The player's answers to a save reach the save that waits for them: Error beside its Save (no
// audio dialog), …Guardado as done.
TEST_F(BombaEventos, LasRespuestasDeUnGuardadoVanAlGuardadoQueLasEspera) {
  auto [conexion, buzon] = vx::conexion::Conexion::en_memoria();
  ranura->poner(std::move(conexion));
  tx_est.intentar_enviar(EstadoCon::Conectado{"2.5"});
  correr();
  (void)buzon->tomar();
  auto& parrilla = *paneles.parrilla;
  parrilla.cargar_items(1, 0, {"A"});
  parrilla.agregar("B");
  for (const char* fin : {"error", "guardada"}) {
    clic(parrilla.btn_guardar);
    tx_msg.intentar_enviar(MsgServidor::ParrillaObtenida{1, 0, {"A"}});
    correr();
    EXPECT_THAT(buzon->tomar(), ElementsAre(vx::protocol::MsgCliente::ObtenerParrilla{1, 0},
                                            vx::protocol::MsgCliente::GuardarParrilla{1, 0, {"A", "B"}}));
    if (fin == std::string("error")) tx_msg.intentar_enviar(MsgServidor::Error{"sin espacio"});
    else tx_msg.intentar_enviar(MsgServidor::ParrillaGuardada{});
    correr();
    EXPECT_TRUE(dialogos_visibles().empty()) << fin;
    EXPECT_EQ(parrilla.guardado.lbl.get_text(),
              fin == std::string("error") ? "El player no guardó: sin espacio" : "Guardado");
    EXPECT_THAT(parrilla.lista(), ElementsAre("A", "B")) << fin;
  }
}

}  // namespace
