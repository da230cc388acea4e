// The player page as the operator uses it: status line, transport, volume, playlist rows, drops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "ui/guardado.hpp"
#include "ui/panel_player.hpp"

using vx::protocol::EstadoRemoto;
using vx::protocol::TrackRemoto;
using vx::ui::FilaPlaylist;
using vx::ui::PanelPlayer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

std::vector<TrackRemoto> pistas(std::size_t n) {
  std::vector<TrackRemoto> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(
        {"/musica/pista-" + std::to_string(i) + ".mp3", "3:0" + std::to_string(i % 10), "Pista " + std::to_string(i)});
  return v;
}

class PanelPlayerPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = PanelPlayer::nuevo(slot.salida);
    ventana.set_default_size(900, 500);
    ventana.set_child(panel->contenedor);
    ventana.present();
    panel->set_activo(true);
    ASSERT_TRUE(esperar_pintado(ventana));
  }
  void TearDown() override {
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  void mostrar(const std::vector<TrackRemoto>& t, std::uint64_t indice) {
    panel->actualizar_playlist(t, indice);
    ASSERT_TRUE(esperar_pintado(ventana));
  }

  FilaPlaylist& fila(std::size_t k) {
    FilaPlaylist* f = panel->fila_en_posicion(k);
    if (!f) throw std::runtime_error("no row bound at " + std::to_string(k));
    return *f;
  }

  // The markers of the rows 0..n-1 as shown.
  std::vector<std::string> marcadores(std::size_t n) {
    std::vector<std::string> m;
    for (std::size_t k = 0; k < n; ++k) m.push_back(fila(k).marcador.get_text());
    return m;
  }

  // Drops a text onto the middle of row k (or at a point of the scrolled window).
  void soltar_en_fila(const std::string& ruta, std::size_t k) {
    double x = 0, y = 0;
    FilaPlaylist& f = fila(k);
    ASSERT_TRUE(f.translate_coordinates(panel->desplazable, f.get_width() / 2.0, f.get_height() / 2.0, x, y));
    EXPECT_TRUE(panel->soltar(valor_texto(ruta), x, y));
  }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelPlayer> panel;
};

EstadoRemoto estado(std::string titulo, std::string track, double pos, double dur, std::uint8_t vol = 85) {
  EstadoRemoto e;
  e.titulo_actual = std::move(titulo);
  e.track_actual = std::move(track);
  e.posicion_secs = pos;
  e.duracion_secs = dur;
  e.upvol = vol;
  return e;
}

TEST_F(PanelPlayerPrueba, EstadoInicial) {
  EXPECT_EQ(panel->lbl_track.get_text(), "— Sin reproducción —");
  EXPECT_EQ(panel->lbl_tiempo.get_text(), "0:00 / 0:00");
  EXPECT_EQ(panel->lbl_vol.get_text(), "85");
  EXPECT_EQ(panel->vol.get_value(), 85);
  EXPECT_EQ(panel->progreso.get_value(), 0);
  EXPECT_FALSE(panel->progreso.get_sensitive());
  EXPECT_EQ(panel->contar_filas(), 0u);
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "building the panel sends nothing";
}

TEST_F(PanelPlayerPrueba, LineaDeEstado) {
  const struct {
    const char* titulo;
    const char* track;
    double pos, dur;
    const char* lbl_track;
    const char* lbl_tiempo;
    const char* lbl_restante;
  } casos[] = {
      {"Canción", "/musica/rock/tema.mp3", 0, 200, "Canción", "0:00 / 3:20", "\u22123:20"},
      {"", "/musica/rock/tema.mp3", 65.9, 210, "tema", "1:05 / 3:30", "\u22122:25"},
      {"", "/musica/tema.final.mp3", 3725.9, 4000, "tema.final", "62:05 / 66:40", "\u22124:35"},
      {"", "/musica/.oculto", -4, std::nan(""), ".oculto", "0:00 / 0:00", ""},
      {"", "", 1, 2, "—", "0:01 / 0:02", "\u22120:01"},
      {"", "/musica/..", 1, 0, "—", "0:01 / 0:00", ""},
      {"", "/musica/x.mp3", 300, 200, "x", "5:00 / 3:20", "\u22120:00"},
  };
  for (const auto& c : casos) {
    panel->actualizar_estado_player(estado(c.titulo, c.track, c.pos, c.dur));
    EXPECT_EQ(panel->lbl_track.get_text(), c.lbl_track) << c.track;
    EXPECT_EQ(panel->lbl_tiempo.get_text(), c.lbl_tiempo) << c.track;
    EXPECT_EQ(panel->lbl_restante.get_text(), c.lbl_restante) << c.track;
  }
}

TEST_F(PanelPlayerPrueba, AvisoDeFinDePista) {
  const auto fin = vx::i18n::tr("player.fin_pista"), resta = vx::i18n::tr("player.restante");
  // Steps in order: each a status (or a change of link or setting) and whether the warning shows.
  const struct {
    const char* que;
    bool sonando, pausado;
    double pos, dur;
    bool activo;
    unsigned n;
    bool aviso;
  } pasos[] = {
      {"11 s left", true, false, 199, 210, true, 10, false},
      {"10 s left", true, false, 200, 210, true, 10, true},
      {"9.5 s left: whole seconds", true, false, 200.5, 210, true, 10, true},
      {"paused", true, true, 205, 210, true, 10, false},
      {"playing again", true, false, 205, 210, true, 10, true},
      {"stopped", false, false, 0, 210, true, 10, false},
      {"next track", true, false, 3, 180, true, 10, false},
      {"no duration", true, false, 3, 0, true, 10, false},
      {"ends", true, false, 178, 180, true, 10, true},
      {"link down", true, false, 178, 180, false, 10, false},
      {"link back", true, false, 179, 180, true, 10, true},
      {"turned off", true, false, 179, 180, true, 0, false},
      {"ten minutes ahead", true, false, 0, 600, true, 600, true},
  };
  for (const auto& p : pasos) {
    panel->set_activo(p.activo);
    panel->set_aviso_fin(p.n);
    EstadoRemoto e = estado("A", "/a.mp3", p.pos, p.dur);
    e.reproduciendo = p.sonando;
    e.pausado = p.pausado;
    panel->actualizar_estado_player(e);
    EXPECT_EQ(panel->aviso_fin_activo(), p.aviso) << p.que;
    EXPECT_EQ(panel->lbl_restante.has_css_class("aviso-fin"), p.aviso) << p.que;
    EXPECT_EQ(panel->progreso.has_css_class("aviso-fin"), p.aviso) << p.que;
    const char* fallo = gtk_test_accessible_check_property(GTK_ACCESSIBLE(panel->lbl_restante.gobj()),
                                                           GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, p.aviso ? fin : resta);
    EXPECT_EQ(fallo, nullptr) << p.que << ": " << (fallo ? fallo : "");
  }
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "no extra traffic";
}

TEST_F(PanelPlayerPrueba, LoQueSigue) {
  const auto siguiente = [](const char* t) { return vx::i18n::con(vx::i18n::tr("player.siguiente"), t); };
  const std::vector<TrackRemoto> lista = {{"/a.mp3", "1:00", "A"}, {"/musica/b.mp3", "1:00", ""}, {"/c.mp3", "1:00", "C"}};
  const struct {
    std::vector<TrackRemoto> pistas;
    std::uint64_t indice;
    std::string texto;
  } casos[] = {
      {lista, 0, siguiente("b")},  // the row's title: the file stem when the title is empty
      {lista, 1, siguiente("C")},
      {lista, 2, ""},
      {lista, 7, ""},
      {lista, std::numeric_limits<std::uint64_t>::max(), ""},
      {{}, 0, ""},
  };
  for (const auto& c : casos) {
    // From a playlist, and from a status that moves the marker.
    panel->actualizar_playlist(c.pistas, c.indice);
    EXPECT_EQ(panel->lbl_siguiente.get_text().raw(), c.texto) << "playlist, index " << c.indice;
    panel->actualizar_playlist(c.pistas, 0);
    EstadoRemoto e = estado("A", "/a.mp3", 1, 60);
    e.indice_actual = c.indice;
    panel->actualizar_estado_player(e);
    EXPECT_EQ(panel->lbl_siguiente.get_text().raw(), c.texto) << "status, index " << c.indice;
  }
}

TEST_F(PanelPlayerPrueba, ProgresoSeMantieneSinDuracion) {
  panel->actualizar_estado_player(estado("A", "", 65.9, 210));
  EXPECT_NEAR(panel->progreso.get_value(), 65.9 / 210, 1e-9);
  panel->actualizar_estado_player(estado("A", "", 80, 0));
  EXPECT_NEAR(panel->progreso.get_value(), 65.9 / 210, 1e-9) << "a zero duration leaves the bar alone";
  EXPECT_EQ(panel->lbl_tiempo.get_text(), "1:20 / 0:00");
  panel->actualizar_estado_player(estado("A", "", 80, -5));
  EXPECT_NEAR(panel->progreso.get_value(), 65.9 / 210, 1e-9);
  panel->actualizar_estado_player(estado("A", "", 500, 100));
  EXPECT_EQ(panel->progreso.get_value(), 1.0) << "clamped by the adjustment";
}

TEST_F(PanelPlayerPrueba, VolumenDelOperadorSeEnviaElDelPlayerNo) {
  // The operator drags from 85 to 83: one message per value the scale reports.
  panel->vol.set_value(84);
  panel->vol.set_value(83);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"SetVolumen","upvol":84})", R"({"tipo":"SetVolumen","upvol":83})"));
  EXPECT_EQ(panel->lbl_vol.get_text(), "83");

  // The player reports its volume: shown, never echoed.
  panel->actualizar_estado_player(estado("A", "", 0, 0, 40));
  EXPECT_EQ(panel->vol.get_value(), 40);
  EXPECT_EQ(panel->lbl_vol.get_text(), "40");
  panel->actualizar_estado_player(estado("A", "", 0, 0, 40));
  panel->actualizar_estado_player(estado("A", "", 0, 0, 150));
  EXPECT_EQ(panel->vol.get_value(), 100) << "the slider stops at 100";
  EXPECT_EQ(panel->lbl_vol.get_text(), "150") << "the label shows the player's value";
  EXPECT_THAT(slot.enviados(), IsEmpty());

  // The operator's next move is sent again.
  panel->vol.set_value(99.7);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"SetVolumen","upvol":99})"));
  EXPECT_EQ(panel->lbl_vol.get_text(), "99");
}

TEST_F(PanelPlayerPrueba, BotonesDeTransporte) {
  const struct {
    Gtk::Button& boton;
    const char* etiqueta;
    const char* mensaje;
  } casos[] = {
      {panel->btn_play, "▶ Play", R"({"tipo":"ComandoPlayer","cmd":"play"})"},
      {panel->btn_pausa, "⏸ Pausa", R"({"tipo":"ComandoPlayer","cmd":"pause"})"},
      {panel->btn_stop, "⏹ Stop", R"({"tipo":"ComandoPlayer","cmd":"stop"})"},
      {panel->btn_stop_after, "⏭ Stop-After", R"({"tipo":"ComandoPlayer","cmd":"stop_after"})"},
      {panel->btn_skip, "→ Skip", R"({"tipo":"ComandoPlayer","cmd":"siguiente"})"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.boton.get_label(), c.etiqueta);
    clic(c.boton);
    EXPECT_THAT(slot.enviados(), ElementsAre(c.mensaje)) << c.etiqueta;
  }
  EXPECT_EQ(panel->lbl_track.get_text(), "— Sin reproducción —") << "a click changes nothing locally";
}

TEST_F(PanelPlayerPrueba, ActivoEInactivo) {
  panel->lbl_remoto.set_text("Remoto desde: a:1");
  panel->set_activo(false);
  for (Gtk::Widget* w :
       std::initializer_list<Gtk::Widget*>{&panel->btn_play, &panel->btn_pausa, &panel->btn_stop, &panel->btn_stop_after,
                                           &panel->btn_skip, &panel->vol, &panel->lista})
    EXPECT_FALSE(w->get_sensitive());
  EXPECT_EQ(panel->lbl_remoto.get_text(), "");
  EXPECT_TRUE(panel->desplazable.get_sensitive()) << "drops stay possible";
  panel->set_activo(true);
  EXPECT_TRUE(panel->btn_play.get_sensitive());
  EXPECT_TRUE(panel->lista.get_sensitive());
}

TEST_F(PanelPlayerPrueba, FilasYMarcador) {
  std::vector<TrackRemoto> t = {
      {"/audio/jingles/intro.wav", "0:07", ""}, {"/musica/b.mp3", "3:10", "Segundo"}, {"", "1:00", ""}};
  mostrar(t, 0);
  ASSERT_EQ(panel->contar_filas(), 3u);
  EXPECT_EQ(fila(0).numero.get_text(), "1");
  EXPECT_EQ(fila(0).titulo.get_text(), "intro");
  EXPECT_EQ(fila(0).duracion.get_text(), "0:07");
  EXPECT_EQ(fila(1).titulo.get_text(), "Segundo");
  EXPECT_EQ(fila(2).numero.get_text(), "3");
  EXPECT_EQ(fila(2).titulo.get_text(), "") << "no last component: the whole path";
  EXPECT_THAT(marcadores(3), ElementsAre("▶", "", ""));
  EXPECT_TRUE(fila(0).marcador.has_css_class("estado-conectado"));

  FilaPlaylist* antes = &fila(2);
  mostrar(t, 2);
  EXPECT_THAT(marcadores(3), ElementsAre("", "", "▶"));
  EXPECT_FALSE(fila(0).marcador.has_css_class("estado-conectado"));
  EXPECT_EQ(&fila(2), antes) << "moving the marker keeps the rows";
  mostrar(t, 3);
  EXPECT_THAT(marcadores(3), ElementsAre("", "", "")) << "an index past the end marks nothing";

  mostrar({}, 0);
  EXPECT_EQ(panel->contar_filas(), 0u);
}

// Destroyed while its rows are on screen (the window closing): the list lets go of its rows
// before the set of bound rows they update is gone.
TEST_F(PanelPlayerPrueba, SeDestruyeConSusFilasEnPantalla) {
  mostrar(pistas(40), 3);
  ASSERT_NO_THROW(fila(0));
  panel.reset();
  ventana.unset_child();  // the rest of the window goes after the panel, as when it closes
  iterar();
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "going away sends nothing";
  panel = PanelPlayer::nuevo(slot.salida);  // for TearDown
}

TEST_F(PanelPlayerPrueba, UnaCopiaNuevaSeMuestraSinRehacerFilas) {
  auto t = pistas(6);
  mostrar(t, 4);
  std::vector<FilaPlaylist*> filas;
  for (std::size_t k = 0; k < 6; ++k) filas.push_back(&fila(k));
  const auto titulos = [&] {
    std::vector<std::string> v;
    for (std::size_t k = 0; k < panel->contar_filas(); ++k) v.push_back(fila(k).titulo.get_text());
    return v;
  };

  // A track inserted at the front: every row shows the track now at its position.
  t.insert(t.begin(), TrackRemoto{"/nueva.mp3", "0:30", "Nueva"});
  mostrar(t, 5);
  ASSERT_EQ(panel->contar_filas(), 7u);
  EXPECT_THAT(titulos(), ElementsAre("Nueva", "Pista 0", "Pista 1", "Pista 2", "Pista 3", "Pista 4", "Pista 5"));
  EXPECT_EQ(fila(6).numero.get_text(), "7");
  EXPECT_EQ(fila(6).duracion.get_text(), "3:05");
  EXPECT_THAT(marcadores(7), ElementsAre("", "", "", "", "", "▶", ""));
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(&fila(k), filas[k]) << "row widgets are kept, not rebuilt";

  // Two tracks swapped, one removed.
  std::swap(t[1], t[2]);
  t.erase(t.begin() + 6);
  mostrar(t, 5);
  EXPECT_THAT(titulos(), ElementsAre("Nueva", "Pista 1", "Pista 0", "Pista 2", "Pista 3", "Pista 4"));
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(std::string(fila(k).numero.get_text()), std::to_string(k + 1));

  // A track whose duration changed is a changed track.
  t[3].duracion = "9:99";
  mostrar(t, 5);
  EXPECT_EQ(fila(3).duracion.get_text(), "9:99");

  // A wholly different list of the same length.
  mostrar(pistas(6), 0);
  EXPECT_THAT(titulos(), ElementsAre("Pista 0", "Pista 1", "Pista 2", "Pista 3", "Pista 4", "Pista 5"));
  EXPECT_THAT(marcadores(6), ElementsAre("▶", "", "", "", "", ""));
}

TEST_F(PanelPlayerPrueba, BotonesDeFila) {
  mostrar(pistas(3), 0);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(fila(k).btn_play.get_tooltip_text(), "Reproducir ahora");
    EXPECT_EQ(fila(k).btn_subir.get_tooltip_text(), "Subir");
    EXPECT_EQ(fila(k).btn_bajar.get_tooltip_text(), "Bajar");
    EXPECT_EQ(fila(k).btn_eliminar.get_tooltip_text(), "Eliminar");
  }
  clic(fila(2).btn_eliminar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"EliminarDePlaylist","indice":2})", R"({"tipo":"ObtenerPlaylist"})"));
  clic(fila(0).btn_subir);
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"MoverEnPlaylist","indice":0,"arriba":true})", R"({"tipo":"ObtenerPlaylist"})"));
  clic(fila(2).btn_bajar);
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"MoverEnPlaylist","indice":2,"arriba":false})", R"({"tipo":"ObtenerPlaylist"})"));
  clic(fila(1).btn_play);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/pista-1.mp3"})"));
  EXPECT_EQ(panel->contar_filas(), 3u) << "the list changes only when the player says so";

  // After a new copy, a recycled row acts on its new position and track.
  auto t = pistas(3);
  t.erase(t.begin());
  mostrar(t, 0);
  clic(fila(0).btn_play);
  clic(fila(1).btn_eliminar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/pista-1.mp3"})",
                                           R"({"tipo":"EliminarDePlaylist","indice":1})", R"({"tipo":"ObtenerPlaylist"})"));
}

TEST_F(PanelPlayerPrueba, SoltarSobreFilas) {
  mostrar(pistas(3), 0);
  const std::string agregar = R"({"tipo":"AgregarAlPlaylist","ruta":"/x/nueva.mp3","duracion":""})";
  const std::string info = R"({"tipo":"InfoAudio","ruta":"/x/nueva.mp3"})";
  const auto mover = [](int i) {
    return R"({"tipo":"MoverEnPlaylist","indice":)" + std::to_string(i) + R"(,"arriba":true})";
  };
  const auto con_nueva_en = [](std::size_t k) {
    auto v = pistas(3);
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(k), TrackRemoto{"/x/nueva.mp3", "0:42", ""});
    return v;
  };
  soltar_en_fila("/x/nueva.mp3", 0);
  EXPECT_THAT(slot.enviados(), ElementsAre(agregar, info)) << "the climb waits for the list that shows the track";
  mostrar(con_nueva_en(3), 0);
  EXPECT_THAT(slot.enviados(), ElementsAre(mover(3), mover(2), mover(1)));
  mostrar(con_nueva_en(1), 0);  // part of the way
  EXPECT_THAT(slot.enviados(), IsEmpty());
  mostrar(con_nueva_en(0), 0);
  EXPECT_FALSE(panel->subida()) << "arrived";

  mostrar(pistas(3), 0);
  soltar_en_fila("/x/nueva.mp3", 2);
  mostrar(con_nueva_en(3), 0);
  EXPECT_THAT(slot.enviados(), ElementsAre(agregar, info, mover(3)));
  mostrar(con_nueva_en(2), 0);
  EXPECT_FALSE(panel->subida());

  // Below the last row: the track stays at the end.
  mostrar(pistas(3), 0);
  double x = 0, y = 0;
  FilaPlaylist& ultima = fila(2);
  ASSERT_TRUE(ultima.translate_coordinates(panel->desplazable, 10, ultima.get_height() + 20.0, x, y));
  ASSERT_LT(y, panel->desplazable.get_height());
  EXPECT_TRUE(panel->soltar(valor_texto("/x/nueva.mp3"), x, y));
  EXPECT_THAT(slot.enviados(), ElementsAre(agregar, info));
  EXPECT_FALSE(panel->subida());

  // While disconnected but with a handle (reconnecting), the insensitive list still finds rows.
  panel->set_activo(false);
  soltar_en_fila("/x/nueva.mp3", 2);
  mostrar(con_nueva_en(3), 0);
  EXPECT_THAT(slot.enviados(), ElementsAre(agregar, info, mover(3)));
}

TEST_F(PanelPlayerPrueba, SoltarEnUnaListaDesplazada) {
  mostrar(pistas(100), 0);
  auto adj = panel->lista.get_vadjustment();
  ASSERT_TRUE(adj);
  // Scroll until row 30 is the first one shown, then drop onto it.
  ASSERT_TRUE(iterar_hasta([&] {
    adj->set_value(adj->get_upper() * 30.0 / 100.0);
    return esperar_pintado(ventana) && panel->fila_en_posicion(30) && panel->fila_en_posicion(30)->get_mapped();
  }));
  double x = 0, y = 0;
  FilaPlaylist& f = fila(30);
  ASSERT_TRUE(f.translate_coordinates(panel->desplazable, 20, f.get_height() / 2.0, x, y));
  ASSERT_GT(y, 0);
  ASSERT_LT(y, panel->desplazable.get_height());
  ASSERT_TRUE(panel->soltar(valor_texto("/x/n.mp3"), x, y));
  EXPECT_EQ(slot.enviados().size(), 2u);
  // From position 100 to 30 in two windows: the second only once the list shows the first done.
  auto l = pistas(100);
  l.push_back({"/x/n.mp3", "", ""});
  mostrar(l, 0);
  auto m = slot.enviados();
  ASSERT_EQ(m.size(), 50u);
  EXPECT_EQ(m.front(), R"({"tipo":"MoverEnPlaylist","indice":100,"arriba":true})");
  EXPECT_EQ(m.back(), R"({"tipo":"MoverEnPlaylist","indice":51,"arriba":true})");
  std::rotate(l.begin() + 71, l.begin() + 100, l.end());  // 29 steps done: nothing more yet
  mostrar(l, 0);
  EXPECT_THAT(slot.enviados(), IsEmpty());
  std::rotate(l.begin() + 50, l.begin() + 71, l.begin() + 72);  // the window done
  ASSERT_EQ(l[50].ruta, "/x/n.mp3");
  mostrar(l, 0);
  m = slot.enviados();
  ASSERT_EQ(m.size(), 20u);
  EXPECT_EQ(m.front(), R"({"tipo":"MoverEnPlaylist","indice":50,"arriba":true})");
  EXPECT_EQ(m.back(), R"({"tipo":"MoverEnPlaylist","indice":31,"arriba":true})");
}

TEST_F(PanelPlayerPrueba, SoltarAlgoQueNoEsTexto) {
  mostrar(pistas(2), 0);
  Glib::Value<int> numero;
  numero.init(Glib::Value<int>::value_type());
  numero.set(3);
  EXPECT_TRUE(panel->soltar(numero, 10, 10)) << "reported as accepted";
  GValue nulo = G_VALUE_INIT;
  g_value_init(&nulo, G_TYPE_STRING);
  Glib::ValueBase texto_nulo;
  texto_nulo.init(&nulo);
  EXPECT_TRUE(panel->soltar(texto_nulo, 10, 10));
  g_value_unset(&nulo);
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

TEST_F(PanelPlayerPrueba, RanuraVaciaNoEnviaNada) {
  mostrar(pistas(3), 0);
  slot.vaciar();
  for (Gtk::Button* b : {&panel->btn_play, &panel->btn_pausa, &panel->btn_stop, &panel->btn_stop_after, &panel->btn_skip,
                         &fila(1).btn_play, &fila(1).btn_subir, &fila(1).btn_bajar, &fila(1).btn_eliminar})
    clic(*b);
  panel->vol.set_value(50);
  EXPECT_EQ(panel->lbl_vol.get_text(), "50") << "the label follows the slider all the same";
  soltar_en_fila("/x.mp3", 1);
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

TEST_F(PanelPlayerPrueba, FilasDelTeclado) {
  auto lista = pistas(6);
  mostrar(lista, 0);
  EXPECT_FALSE(activar_atajo(panel->lista, "Delete")) << "no row focused";
  ASSERT_TRUE(fila(2).grab_focus()) << "a row takes the focus";
  EXPECT_EQ(panel->fila_con_foco(), &fila(2));
  EXPECT_TRUE(activar_atajo(panel->lista, "<Control>Return"));
  EXPECT_TRUE(activar_atajo(panel->lista, "Delete"));
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/pista-2.mp3"})",
                                           R"({"tipo":"EliminarDePlaylist","indice":2})", R"({"tipo":"ObtenerPlaylist"})"))
      << "what the row's buttons send";

  // Alt+Down: the move is asked for; the focus follows the track once the player's new list
  // arrives, and a status in between (the same list) does not count.
  EXPECT_TRUE(activar_atajo(panel->lista, "<Alt>Down"));
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"MoverEnPlaylist","indice":2,"arriba":false})", R"({"tipo":"ObtenerPlaylist"})"));
  mostrar(lista, 0);
  EXPECT_EQ(panel->fila_con_foco(), &fila(2));
  std::swap(lista[2], lista[3]);
  mostrar(lista, 0);
  EXPECT_EQ(panel->fila_con_foco(), &fila(3)) << "the moved track's row";
  EXPECT_TRUE(activar_atajo(panel->lista, "<Alt>Up"));
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"MoverEnPlaylist","indice":3,"arriba":true})", R"({"tipo":"ObtenerPlaylist"})"));
  // A button keeps the focus on itself in the moved row.
  clic(fila(3).btn_bajar);
  std::swap(lista[3], lista[4]);
  mostrar(lista, 0);
  // The focus moves once the rebuilt row is in place, which the main loop may take a turn to do.
  EXPECT_TRUE(iterar_hasta([&] { return fila(4).btn_bajar.has_focus(); }));
  slot.enviados();

  ASSERT_TRUE(fila(1).grab_focus());
  panel->set_activo(false);
  EXPECT_FALSE(activar_atajo(panel->lista, "Delete")) << "keys never act on an insensitive list";
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

TEST_F(PanelPlayerPrueba, NombresParaLectoresDePantalla) {
  mostrar(pistas(1), 0);
  const struct {
    Gtk::Widget& w;
    const char* nombre;
  } casos[] = {{fila(0).btn_play, "Reproducir ahora"},
               {fila(0).btn_subir, "Subir"},
               {fila(0).btn_bajar, "Bajar"},
               {fila(0).btn_eliminar, "Eliminar"},
               {panel->vol, "Volumen"},
               {panel->progreso, "Posición en la pista"},
               {panel->lista, "Playlist"}};
  for (const auto& c : casos) EXPECT_EQ(fallo_nombre(c.w, c.nombre), "") << c.nombre;
}

// A newer list arrives between the operator's choice of a row and the action: the action goes to
// the track chosen, found by its path near where it was, or nothing is sent and the bar says so.
TEST_F(PanelPlayerPrueba, UnaListaNuevaEntreLaEleccionYLaAccion) {
  std::vector<std::string> dichos;
  panel->avisar = [&](const std::string& t) { dichos.push_back(t); };
  const auto con = [](std::vector<TrackRemoto> v, std::size_t en, const TrackRemoto& t) {
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(en), t);
    return v;
  };
  const TrackRemoto otra{"/musica/otra.mp3", "1:00", "Otra"};
  auto sin_4 = pistas(10);
  sin_4.erase(sin_4.begin() + 4);
  const struct {
    const char* caso;
    std::vector<TrackRemoto> nueva;
    std::optional<std::size_t> donde;  // where the chosen track is now; nothing: not sent
  } listas[] = {
      {"la misma lista", pistas(10), 4},
      {"otra pista arriba: bajó una fila", con(pistas(10), 0, otra), 5},
      {"cambió otra fila, la elegida sigue",
       [] {
         auto v = pistas(10);
         v[7].titulo = "Retitulada";
         return v;
       }(),
       4},
      {"la quitaron", sin_4, std::nullopt},
      {"dos veces cerca: no se sabe cuál", con(con(sin_4, 2, pistas(10)[4]), 6, pistas(10)[4]), std::nullopt},
      {"demasiado lejos",
       con(con(con(con(con(con(sin_4, 0, otra), 0, otra), 0, otra), 0, otra), 0, otra), 11, pistas(10)[4]), std::nullopt},
  };
  enum class Accion { Eliminar, Subir, Bajar, Reproducir, Soltar };
  for (const auto& l : listas)
    for (Accion a : {Accion::Eliminar, Accion::Subir, Accion::Bajar, Accion::Reproducir, Accion::Soltar}) {
      const std::string caso = std::string(l.caso) + " / accion " + std::to_string(static_cast<int>(a));
      // A fresh list: whatever the last case left pending (the focus following a move) is spent.
      mostrar({}, 0);
      mostrar(pistas(10), 0);
      (void)slot.enviados();
      dichos.clear();
      panel->elegir(4);  // what a press on row 4, the focus on it or a drag over it does
      mostrar(l.nueva, 0);
      switch (a) {
        case Accion::Eliminar: clic(fila(4).btn_eliminar); break;
        case Accion::Subir: clic(fila(4).btn_subir); break;
        case Accion::Bajar: clic(fila(4).btn_bajar); break;
        case Accion::Reproducir: clic(fila(4).btn_play); break;
        case Accion::Soltar: soltar_en_fila("/x/nueva.mp3", 4); break;
      }
      const auto enviados = slot.enviados();
      if (a == Accion::Reproducir) {
        // Played by its path: the track chosen even when the list no longer shows it nearby.
        EXPECT_THAT(enviados, ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/pista-4.mp3"})")) << caso;
        continue;
      }
      if (!l.donde) {
        EXPECT_THAT(enviados, IsEmpty()) << caso;
        EXPECT_THAT(dichos, ElementsAre("La playlist cambió; elija la fila otra vez")) << caso;
        continue;
      }
      EXPECT_THAT(dichos, IsEmpty()) << caso;
      const std::string k = std::to_string(*l.donde);
      switch (a) {
        case Accion::Eliminar:
          EXPECT_THAT(enviados,
                      ElementsAre(R"({"tipo":"EliminarDePlaylist","indice":)" + k + "}", R"({"tipo":"ObtenerPlaylist"})"))
              << caso;
          break;
        case Accion::Subir:
        case Accion::Bajar:
          EXPECT_THAT(enviados, ElementsAre(R"({"tipo":"MoverEnPlaylist","indice":)" + k + R"(,"arriba":)" +
                                                (a == Accion::Subir ? "true" : "false") + "}",
                                            R"({"tipo":"ObtenerPlaylist"})"))
              << caso;
          break;
        default: {
          // Appended at the end, then climbing to the chosen track's row once the player shows it.
          EXPECT_EQ(enviados.size(), 2u) << caso;
          auto con_la_nueva = l.nueva;
          con_la_nueva.push_back({"/x/nueva.mp3", "", ""});
          mostrar(con_la_nueva, 0);
          const auto pasos = slot.enviados();
          ASSERT_EQ(pasos.size(), l.nueva.size() - *l.donde) << caso;
          EXPECT_EQ(pasos.back(),
                    R"({"tipo":"MoverEnPlaylist","indice":)" + std::to_string(*l.donde + 1) + R"(,"arriba":true})")
              << caso;
        }
      }
    }
}

// The focus coming to a row is a choice: a list that shifts under the focused row does not make
// Delete remove another track; after our own action the focused row is chosen afresh.
TEST_F(PanelPlayerPrueba, LaFilaConElFocoEsLaElegida) {
  std::vector<std::string> dichos;
  panel->avisar = [&](const std::string& t) { dichos.push_back(t); };
  mostrar(pistas(6), 0);
  ASSERT_TRUE(fila(2).grab_focus());
  auto sin_2 = pistas(6);
  sin_2.erase(sin_2.begin() + 2);
  mostrar(sin_2, 0);  // another desk removed the focused track
  ASSERT_EQ(panel->fila_con_foco(), &fila(2));
  ASSERT_TRUE(activar_atajo(panel->lista, "Delete"));
  EXPECT_THAT(slot.enviados(), IsEmpty());
  EXPECT_THAT(dichos, ElementsAre("La playlist cambió; elija la fila otra vez"));

  // Chosen again, removed: the answer shows the next track in that row, which Delete then takes.
  fila(2).grab_focus();
  panel->elegir(2);
  ASSERT_TRUE(activar_atajo(panel->lista, "Delete"));
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"EliminarDePlaylist","indice":2})", R"({"tipo":"ObtenerPlaylist"})"));
  auto sin_2_3 = sin_2;
  sin_2_3.erase(sin_2_3.begin() + 2);
  mostrar(sin_2_3, 0);
  ASSERT_TRUE(activar_atajo(panel->lista, "Delete"));
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"EliminarDePlaylist","indice":2})", R"({"tipo":"ObtenerPlaylist"})"));
  EXPECT_EQ(dichos.size(), 1u);
}

// The climb stops where it is, with a message, when the link goes or another desk changes the
// list; no window goes out after that.
TEST_F(PanelPlayerPrueba, LaSubidaSeDetieneConElEnlaceOConOtroPuesto) {
  std::vector<std::string> dichos;
  panel->avisar = [&](const std::string& t) { dichos.push_back(t); };
  const TrackRemoto nueva{"/x/n.mp3", "", ""};
  for (bool por_enlace : {true, false}) {
    dichos.clear();
    mostrar(pistas(120), 0);
    soltar_en_fila("/x/n.mp3", 2);
    auto l = pistas(120);
    l.push_back(nueva);
    mostrar(l, 0);
    EXPECT_EQ(slot.enviados().size(), 2u + 50u);
    std::rotate(l.begin() + 90, l.begin() + 120, l.end());  // 30 steps done
    mostrar(l, 0);
    if (por_enlace) {
      panel->set_activo(false);  // the operator's Disconnect, or the link lost
      EXPECT_THAT(dichos, ElementsAre("El movimiento se detuvo en la fila 91: se perdió la conexión"));
      panel->set_activo(true);
    } else {
      l.erase(l.begin());  // another desk removed the first track
      mostrar(l, 0);
      EXPECT_THAT(dichos, ElementsAre("El movimiento se detuvo en la fila 91: la playlist cambió en el player"));
    }
    EXPECT_FALSE(panel->subida());
    std::rotate(l.begin() + 60, l.begin() + 89, l.begin() + 90);  // the rest of the window
    mostrar(l, 0);
    EXPECT_THAT(slot.enviados(), IsEmpty()) << "no further window";
  }
}

// More than 200 steps: the operator is asked first.
TEST_F(PanelPlayerPrueba, UnaSubidaLargaPreguntaAntes) {
  const struct {
    const char* boton;
    std::size_t enviados;  // the append and its audio info, or nothing
    bool sube;
  } casos[] = {{"Mover", 2, true}, {"Dejar al final", 2, false}, {"Cancelar", 0, false}};
  for (const auto& c : casos) {
    mostrar(pistas(300), 0);
    soltar_en_fila("/x/n.mp3", 0);
    auto dialogos = ventanas_abiertas<vx::ui::DialogoEleccion>();
    ASSERT_EQ(dialogos.size(), 1u) << c.boton;
    auto& d = *dialogos.front();
    EXPECT_TRUE(d.get_modal());
    EXPECT_EQ(d.get_transient_for(), &ventana);
    EXPECT_EQ(d.get_title(), "Mover en la playlist");
    EXPECT_EQ(d.btn_mios.get_label(), "Mover");
    EXPECT_EQ(d.btn_suyos.get_label(), "Dejar al final");
    EXPECT_THAT(slot.enviados(), IsEmpty()) << "nothing before the answer";
    clic(std::string(c.boton) == "Mover" ? d.btn_mios : std::string(c.boton) == "Cancelar" ? d.btn_cancelar : d.btn_suyos);
    iterar();
    EXPECT_EQ(slot.enviados().size(), c.enviados) << c.boton;
    EXPECT_EQ(panel->subida().has_value(), c.sube) << c.boton;
    panel->set_activo(false);
    panel->set_activo(true);
  }
  // Up to 200 steps, it just moves.
  mostrar(pistas(200), 0);
  soltar_en_fila("/x/n.mp3", 0);
  EXPECT_TRUE(ventanas_abiertas<vx::ui::DialogoEleccion>().empty());
  EXPECT_TRUE(panel->subida());
}

// The climb's decisions on the lists it sees, including lists skipped in between.
TEST(Subida, VentanasYFin) {
  const auto base = pistas(10);
  const TrackRemoto t{"/x/n.mp3", "", ""};
  const auto con_en = [&](std::size_t k) {
    auto v = base;
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(k), t);
    return v;
  };
  vx::ui::Subida s("/x/n.mp3", base, 1, 4);
  auto p = s.lista(base);  // the append not yet shown
  EXPECT_TRUE(p.pasos.empty());
  EXPECT_FALSE(p.fin);
  p = s.lista(con_en(10));
  EXPECT_THAT(p.pasos, ElementsAre(10, 9, 8, 7));
  p = s.lista(con_en(8));  // lists between skipped: still on the way
  EXPECT_TRUE(p.pasos.empty());
  EXPECT_FALSE(p.fin);
  p = s.lista(con_en(6));
  EXPECT_THAT(p.pasos, ElementsAre(6, 5, 4, 3));
  p = s.lista(con_en(2));
  EXPECT_THAT(p.pasos, ElementsAre(2));
  p = s.lista(con_en(1));
  EXPECT_EQ(p.fin, vx::ui::Subida::Fin::Llegada);

  vx::ui::Subida otra("/x/n.mp3", base, 1, 4);
  auto distinta = base;
  distinta[3].titulo = "cambiada";
  EXPECT_EQ(otra.lista(distinta).fin, vx::ui::Subida::Fin::OtroCambio) << "changed before the append";
  vx::ui::Subida tercera("/x/n.mp3", base, 1, 4);
  tercera.lista(con_en(10));
  EXPECT_EQ(tercera.lista(con_en(5)).fin, vx::ui::Subida::Fin::OtroCambio) << "beyond the steps sent";

  // A change elsewhere that keeps the length is seen when the window ends, before the next one.
  vx::ui::Subida cuarta("/x/n.mp3", base, 1, 4);
  cuarta.lista(con_en(10));
  auto cambiada = con_en(8);
  cambiada[0].titulo = "otra";
  EXPECT_FALSE(cuarta.lista(cambiada).fin);
  cambiada = con_en(6);
  cambiada[0].titulo = "otra";
  const auto fin = cuarta.lista(cambiada);
  EXPECT_EQ(fin.fin, vx::ui::Subida::Fin::OtroCambio);
  EXPECT_TRUE(fin.pasos.empty());
}

}  // namespace
