// The library search as the operator uses it: queries, the index, the menu, drags to the playlist.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "ui/panel_buscador.hpp"
#include "ui/panel_player.hpp"

using vx::protocol::ResultadoBusqueda;
using vx::ui::PanelBuscador;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fake results: path /musica/rN.mp3, name rN, and duration "3:" followed by 10 + N % 50. For
// example, N = 2 gives "3:12" and N = 9999 gives 9999 % 50 = 49, so "3:59".
std::vector<ResultadoBusqueda> resultados(std::size_t n) {
  std::vector<ResultadoBusqueda> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back({"/musica/r" + std::to_string(i) + ".mp3", "r" + std::to_string(i), "3:" + std::to_string(10 + i % 50)});
  return v;
}

class Buscador : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = PanelBuscador::nuevo(slot.salida);
    ventana.set_default_size(500, 400);
    ventana.set_child(panel->contenedor);
    ventana.present();
    ASSERT_TRUE(esperar_pintado(ventana));
  }
  void TearDown() override {
    // The context menu is closed before its panel leaves the window.
    panel->menu.popdown();
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  // The assertion inside ends only this helper, so a failed drawing is reported but the calling
  // test goes on.
  void mostrar(std::size_t n) {
    panel->cargar_resultados(resultados(n));
    ASSERT_TRUE(esperar_pintado(ventana));
  }

  // Near the left end of row `fila`, halfway down, in the table's coordinates (titles included).
  std::pair<double, double> punto_de_fila(std::size_t fila) {
    const auto r = panel->tabla.area_de(fila);
    if (!r) throw std::runtime_error("row " + std::to_string(fila) + " is not on screen");
    return {r->get_x() + 5.0, r->get_y() + r->get_height() / 2.0};
  }

  std::vector<std::size_t> seleccionadas() { return panel->tabla.seleccionadas(); }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelBuscador> panel;
};

// An empty query sends nothing and leaves the status label as it was. A query of spaces is sent
// untrimmed, with "ruta" set to null when the path field is empty. Enter in the query field sends
// the same message as the button, here with the path filled in.
TEST_F(Buscador, Consultas) {
  EXPECT_EQ(panel->lbl_estado.get_text(), "Sin resultados");
  panel->lbl_estado.set_text("antes");
  clic(panel->btn_buscar);
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "an empty query sends nothing";
  EXPECT_EQ(panel->lbl_estado.get_text(), "antes") << "and shows nothing";

  panel->entrada_consulta.set_text("  ");
  clic(panel->btn_buscar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"Buscar","consulta":"  ","ruta":null})"));
  EXPECT_EQ(panel->lbl_estado.get_text(), "Buscando…");

  panel->entrada_consulta.set_text("río");
  panel->entrada_ruta.set_text("/musica/rock");
  g_signal_emit_by_name(panel->entrada_consulta.gobj(), "activate");  // Enter
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"Buscar","consulta":"río","ruta":"/musica/rock"})"));
}

// The count text is singular only for exactly one result. The panel's row count and the table's
// row count both follow every load.
TEST_F(Buscador, ResultadosYSuRecuento) {
  const struct {
    std::size_t n;
    const char* texto;
  } casos[] = {{0, "Sin resultados"}, {1, "1 resultado"}, {3, "3 resultados"}, {25, "25 resultados"}};
  for (const auto& c : casos) {
    panel->lbl_estado.set_text("Buscando…");
    panel->cargar_resultados(resultados(c.n));
    EXPECT_EQ(panel->lbl_estado.get_text(), c.texto);
    EXPECT_EQ(panel->filas(), c.n);
    EXPECT_EQ(panel->tabla.filas(), c.n);
  }
  const auto f = panel->leer_fila(2);
  EXPECT_EQ(f.nombre, "r2");
  EXPECT_EQ(f.duracion, "3:12");
  EXPECT_EQ(f.ruta, "/musica/r2.mp3");
}

// Destroyed while its rows are on screen (the window closing): the view lets go of its rows
// before the bookkeeping they update is gone.
TEST_F(Buscador, SeDestruyeConSusFilasEnPantalla) {
  // Forty rows make sure row widgets exist and are on screen when the panel is released.
  mostrar(40);
  ASSERT_TRUE(panel->tabla.area_de(0));
  panel.reset();
  ventana.unset_child();  // the rest of the window goes after the panel, as when it closes
  iterar();
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "going away sends nothing";
  // A new panel is made only so TearDown has one to close. It is never shown.
  panel = PanelBuscador::nuevo(slot.salida);  // for TearDown
}

// Each round clicks the index button. The click disables the button and shows the updating text
// until indice_actualizado arrives. Success shows "Índice actualizado", and a failure shows its
// message as it came, even when that message is empty. With the slot emptied the click still
// disables the button and shows the text, but sends nothing.
TEST_F(Buscador, ElIndiceEnAmbosSentidos) {
  for (const auto& [ok, mensaje, texto] :
       {std::tuple{true, "", "Índice actualizado"},
        std::tuple{false, "updatedb: permiso denegado", "updatedb: permiso denegado"}, std::tuple{false, "", ""}}) {
    clic(panel->btn_indice);
    EXPECT_EQ(panel->lbl_estado.get_text(), "Actualizando índice…");
    EXPECT_FALSE(panel->btn_indice.get_sensitive());
    EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ActualizarIndice"})"));
    panel->indice_actualizado(ok, mensaje);
    EXPECT_TRUE(panel->btn_indice.get_sensitive());
    EXPECT_EQ(panel->lbl_estado.get_text(), texto);
  }
  slot.vaciar();
  clic(panel->btn_indice);
  EXPECT_EQ(panel->lbl_estado.get_text(), "Actualizando índice…") << "shown even without a link";
  EXPECT_FALSE(panel->btn_indice.get_sensitive());
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

// Opening the menu over row 1 selects row 1, and both actions act on it. Adding to the playlist
// also sends the row's duration, 3:11. Opening it again over row 2 adds row 2 to the selection,
// and the actions then act on row 2, the row under the pointer, not the first row selected.
TEST_F(Buscador, ElMenuActuaSobreLaFilaPulsada) {
  mostrar(3);
  const auto [x, y] = punto_de_fila(1);
  ASSERT_TRUE(panel->abrir_menu(x, y));
  iterar();
  EXPECT_TRUE(panel->menu.get_visible());
  EXPECT_THAT(seleccionadas(), ElementsAre(1)) << "the row under the pointer, not the one below";
  panel->menu.activate_action("busq.play-now");
  panel->menu.activate_action("busq.add-playlist");
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/r1.mp3"})",
                                           R"({"tipo":"AgregarAlPlaylist","ruta":"/musica/r1.mp3","duracion":"3:11"})"));

  // The last row has a menu too.
  panel->menu.popdown();
  const auto [xu, yu] = punto_de_fila(2);
  ASSERT_TRUE(panel->abrir_menu(xu, yu));
  EXPECT_THAT(seleccionadas(), ElementsAre(1, 2)) << "added to the selection";
  panel->menu.activate_action("busq.play-now");
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/r2.mp3"})"));
}

// With the slot emptied, the two sending actions send nothing, but copying still puts row 0's path
// on the clipboard. The clipboard is read asynchronously, so the test keeps iterating until the
// callback has stored the text.
TEST_F(Buscador, CopiarRutaSinEnlace) {
  mostrar(3);
  slot.vaciar();
  const auto [x, y] = punto_de_fila(0);
  ASSERT_TRUE(panel->abrir_menu(x, y));
  panel->menu.activate_action("busq.play-now");
  panel->menu.activate_action("busq.add-playlist");
  panel->menu.activate_action("busq.copiar-ruta");
  EXPECT_THAT(slot.enviados(), IsEmpty());
  std::optional<std::string> copiado;
  panel->vista.get_clipboard()->read_text_async(
      [&](const Glib::RefPtr<Gio::AsyncResult>& r) { copiado = panel->vista.get_clipboard()->read_text_finish(r); });
  ASSERT_TRUE(iterar_hasta([&] { return copiado.has_value(); }));
  EXPECT_EQ(*copiado, "/musica/r0.mp3");
}

// Setting the scroll value is repeated until a drawing has happened with the list actually moved.
// fila_en maps a point in the view to a row. The target row k is two rows below the one in the
// middle, so it is still on screen. The menu and the drag use the same scrolled point, and both
// must resolve to row k. The drag provider carries the path as a string.
TEST_F(Buscador, FilaBajoElPunteroConLaListaDesplazada) {
  mostrar(200);
  auto adj = panel->vista.get_vadjustment();
  ASSERT_TRUE(iterar_hasta([&] {
    adj->set_value(adj->get_upper() / 2);
    return esperar_pintado(ventana) && adj->get_value() > 0;
  }));
  const auto medio = panel->fila_en(20, panel->vista.get_height() / 2.0);
  ASSERT_TRUE(medio);
  ASSERT_GT(*medio, 20u) << "scrolled well down";
  const std::size_t k = *medio + 2;
  const auto [x, y] = punto_de_fila(k);
  ASSERT_TRUE(panel->abrir_menu(x, y));
  EXPECT_THAT(seleccionadas(), ElementsAre(k));
  auto proveedor = panel->preparar_arrastre(x, y);
  ASSERT_TRUE(proveedor);
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  proveedor->get_value(v);
  EXPECT_EQ(std::string(v.get()), "/musica/r" + std::to_string(k) + ".mp3");
}

// The status text and the table count show all 10000 rows at once, but the view's model first gets
// a partial batch of at least 30 and the rest later. Scrolling to the end then checks that the
// last row's widget is named after result 9999. Loading 2 results right after leaves exactly 2
// rows, both immediately and after iterating, so no batch left over from the large load comes in
// afterwards.
TEST_F(Buscador, MilesDeFilasLleganEnPasadasCortas) {
  mostrar(3);
  panel->cargar_resultados(resultados(10000));
  EXPECT_EQ(panel->lbl_estado.get_text(), "10000 resultados");
  EXPECT_EQ(panel->tabla.filas(), 10000u);
  const auto en_la_vista = [&] { return g_list_model_get_n_items(G_LIST_MODEL(panel->vista.get_model()->gobj())); };
  EXPECT_LT(en_la_vista(), 10000u) << "a screenful first";
  EXPECT_GE(en_la_vista(), 30u);
  ASSERT_TRUE(iterar_hasta([&] { return en_la_vista() == 10000u; })) << "the rest after the frame";
  // To the end: the last row shows the last result.
  auto adj = panel->vista.get_vadjustment();
  ASSERT_TRUE(iterar_hasta([&] {
    adj->set_value(adj->get_upper());
    return esperar_pintado(ventana) && panel->tabla.widget_de_fila(9999) != nullptr;
  }));
  EXPECT_EQ(fallo_nombre(*panel->tabla.widget_de_fila(9999), "r9999, 3:59, /musica/r9999.mp3"), "");
  // Fewer again at once, with nothing left to come.
  panel->cargar_resultados(resultados(2));
  EXPECT_EQ(en_la_vista(), 2u);
  iterar();
  EXPECT_EQ(en_la_vista(), 2u);
}

// In a two-row list, a point 60 px below row 1's middle is still inside the view but past the
// rows, and y = 3 is on the column headers. None of these points opens the menu, makes a drag
// provider, or selects a row.
TEST_F(Buscador, FueraDeLasFilasNoHayMenuNiArrastre) {
  mostrar(2);
  const auto [x, y] = punto_de_fila(1);
  const double debajo = y + 60;
  ASSERT_LT(debajo, panel->vista.get_height());
  EXPECT_FALSE(panel->abrir_menu(x, debajo));
  EXPECT_FALSE(panel->preparar_arrastre(x, debajo));
  EXPECT_FALSE(panel->abrir_menu(x, 3)) << "on the column headers";
  EXPECT_FALSE(panel->preparar_arrastre(x, 3));
  iterar();
  EXPECT_FALSE(panel->menu.get_visible());
  EXPECT_THAT(seleccionadas(), IsEmpty());
}

// A second window holds an active player panel that shares the same slot. The drag carries only
// the path, so dropping it on the empty playlist adds it at the end with an empty duration and
// then asks for the file's audio info.
TEST_F(Buscador, ArrastrarAlPlaylist) {
  mostrar(3);
  Gtk::Window otra;
  auto player = vx::ui::PanelPlayer::nuevo(slot.salida);
  otra.set_child(player->contenedor);
  otra.present();
  player->set_activo(true);
  ASSERT_TRUE(esperar_pintado(otra));

  const auto [x, y] = punto_de_fila(2);
  auto proveedor = panel->preparar_arrastre(x, y);
  ASSERT_TRUE(proveedor);
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  proveedor->get_value(v);
  // Dropped below the rows of an empty playlist: added at the end.
  EXPECT_TRUE(player->soltar(v, 10, 10));
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"AgregarAlPlaylist","ruta":"/musica/r2.mp3","duracion":""})",
                                           R"({"tipo":"InfoAudio","ruta":"/musica/r2.mp3"})"));
  otra.unset_child();
  otra.hide();
}

// The view has a name. Each header widget is named by its column title, and there are exactly
// three headers. Each row is named by its three cell texts joined with ", ", and its first cell by
// the result's name. The second round loads 2 results after 3 and checks that the row widgets are
// renamed to match the new data.
TEST_F(Buscador, NombresParaLectoresDePantalla) {
  mostrar(3);
  EXPECT_EQ(fallo_nombre(panel->vista, "Resultados de la búsqueda"), "");
  // The titles, spoken by their text.
  std::vector<std::string> titulos;
  auto columnas = panel->vista.get_columns();
  for (guint i = 0; i < columnas->get_n_items(); ++i)
    titulos.push_back(std::dynamic_pointer_cast<Gtk::ColumnViewColumn>(columnas->get_object(i))->get_title());
  EXPECT_THAT(titulos, ElementsAre("Nombre", "Duración", "Ruta"));
  Gtk::Widget* cabecera = panel->vista.get_first_child();
  ASSERT_TRUE(cabecera);
  std::size_t c = 0;
  for (Gtk::Widget* t = cabecera->get_first_child(); t; t = t->get_next_sibling(), ++c)
    EXPECT_EQ(fallo_nombre(*t, titulos.at(c).c_str()), "") << titulos.at(c);
  EXPECT_EQ(c, 3u);
  // Each row as its cells, each cell as its text, also after new results fill the same rows.
  for (const auto& [n, fila, texto] :
       {std::tuple{3, 1, "r1, 3:11, /musica/r1.mp3"}, std::tuple{2, 0, "r0, 3:10, /musica/r0.mp3"}}) {
    auto r = resultados(static_cast<std::size_t>(n));
    panel->cargar_resultados(r);
    ASSERT_TRUE(esperar_pintado(ventana));
    Gtk::Widget* w = panel->tabla.widget_de_fila(static_cast<std::size_t>(fila));
    ASSERT_TRUE(w);
    EXPECT_EQ(fallo_nombre(*w, texto), "");
    Gtk::Widget* celda = w->get_first_child();
    ASSERT_TRUE(celda);
    EXPECT_EQ(fallo_nombre(*celda, r[static_cast<std::size_t>(fila)].nombre.c_str()), "");
  }
}

// The Menu key and Shift+F10 open the menu for the focused row, and Ctrl+C copies the focused
// row's path. With focus moved off the list, Ctrl+C copies the first selected row's path instead.
// With no row focused or selected, neither key is handled. The copiado helper returns "(nada)" if
// the clipboard read never finishes.
TEST_F(Buscador, DelTeclado) {
  mostrar(3);
  // Nothing focused or selected: the keys do nothing.
  EXPECT_FALSE(activar_atajo(panel->vista, "Menu"));
  EXPECT_FALSE(activar_atajo(panel->vista, "<Control>c"));
  // The focused row: its menu, from either key, and its path copied.
  ASSERT_TRUE(panel->tabla.enfocar(1));
  for (const char* tecla : {"Menu", "<Shift>F10"}) {
    panel->menu.popdown();
    iterar();
    EXPECT_TRUE(activar_atajo(panel->vista, tecla)) << tecla;
    iterar();
    EXPECT_TRUE(panel->menu.get_visible()) << tecla;
    panel->menu.activate_action("busq.play-now");
    EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/musica/r1.mp3"})")) << tecla;
  }
  panel->menu.popdown();
  iterar();
  const auto copiado = [&] {
    std::optional<std::string> t;
    panel->vista.get_clipboard()->read_text_async(
        [&](const Glib::RefPtr<Gio::AsyncResult>& r) { t = panel->vista.get_clipboard()->read_text_finish(r); });
    iterar_hasta([&] { return t.has_value(); });
    return t.value_or("(nada)");
  };
  ASSERT_TRUE(panel->tabla.enfocar(2));
  EXPECT_TRUE(activar_atajo(panel->vista, "<Control>c"));
  EXPECT_EQ(copiado(), "/musica/r2.mp3");
  // Without a focused row, the first selected.
  panel->entrada_consulta.grab_focus();
  panel->tabla.seleccionar(0);
  EXPECT_TRUE(activar_atajo(panel->vista, "<Control>c"));
  EXPECT_EQ(copiado(), "/musica/r0.mp3");
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "copying sends nothing";
}

}  // namespace
