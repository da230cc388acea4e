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

std::vector<ResultadoBusqueda> resultados(std::size_t n) {
  std::vector<ResultadoBusqueda> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back({"/musica/r" + std::to_string(i) + ".mp3", "r" + std::to_string(i), "3:" + std::to_string(10 + i % 50)});
  return v;
}

class Buscador : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = PanelBuscador::nuevo(slot.ranura);
    ventana.set_default_size(500, 400);
    ventana.set_child(panel->contenedor);
    ventana.present();
    ASSERT_TRUE(esperar_pintado(ventana));
  }
  void TearDown() override {
    panel->menu.popdown();
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  void mostrar(std::size_t n) {
    panel->cargar_resultados(resultados(n));
    ASSERT_TRUE(esperar_pintado(ventana));
  }

  // The middle of row `fila` in the coordinates of the tree view widget (headers included).
  std::pair<double, double> punto_de_fila(int fila) {
    Gdk::Rectangle r;
    panel->vista.get_cell_area(Gtk::TreeModel::Path(std::to_string(fila)), *panel->vista.get_column(0), r);
    int wx = 0, wy = 0;
    panel->vista.convert_bin_window_to_widget_coords(r.get_x() + 5, r.get_y() + r.get_height() / 2, wx, wy);
    return {wx, wy};
  }

  std::vector<int> seleccionadas() {
    std::vector<int> r;
    for (const auto& p : panel->vista.get_selection()->get_selected_rows()) r.push_back(p[0]);
    return r;
  }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelBuscador> panel;
};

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

TEST_F(Buscador, ResultadosYSuRecuento) {
  const struct {
    std::size_t n;
    const char* texto;
  } casos[] = {{0, "Sin resultados"}, {1, "1 resultado"}, {3, "3 resultados"}, {25, "25 resultados"}};
  for (const auto& c : casos) {
    panel->lbl_estado.set_text("Buscando…");
    panel->cargar_resultados(resultados(c.n));
    EXPECT_EQ(panel->lbl_estado.get_text(), c.texto);
    EXPECT_EQ(panel->modelo->children().size(), c.n);
  }
  const auto f = panel->leer_fila(Gtk::TreeModel::Path("2"));
  EXPECT_EQ(f.nombre, "r2");
  EXPECT_EQ(f.duracion, "3:12");
  EXPECT_EQ(f.ruta, "/musica/r2.mp3");
}

TEST_F(Buscador, ElIndiceEnAmbosSentidos) {
  for (const auto& [ok, mensaje, texto] : {std::tuple{true, "", "Índice actualizado"},
                                           std::tuple{false, "updatedb: permiso denegado", "updatedb: permiso denegado"},
                                           std::tuple{false, "", ""}}) {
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
  panel->vista.get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& r) {
    copiado = panel->vista.get_clipboard()->read_text_finish(r);
  });
  ASSERT_TRUE(iterar_hasta([&] { return copiado.has_value(); }));
  EXPECT_EQ(*copiado, "/musica/r0.mp3");
}

TEST_F(Buscador, FilaBajoElPunteroConLaListaDesplazada) {
  mostrar(200);
  auto adj = panel->vista.get_vadjustment();
  ASSERT_TRUE(iterar_hasta([&] {
    adj->set_value(adj->get_upper() / 2);
    return esperar_pintado(ventana) && adj->get_value() > 0;
  }));
  Gtk::TreeModel::Path primera, ultima;
  ASSERT_TRUE(panel->vista.get_visible_range(primera, ultima));
  const int k = primera[0] + 2;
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

TEST_F(Buscador, ArrastrarAlPlaylist) {
  mostrar(3);
  Gtk::Window otra;
  auto player = vx::ui::PanelPlayer::nuevo(slot.ranura);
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

TEST_F(Buscador, NombresParaLectoresDePantalla) {
  EXPECT_EQ(fallo_nombre(panel->vista, "Resultados de la búsqueda"), "");
  std::vector<std::string> titulos;
  for (int i = 0; i < 3; ++i) titulos.push_back(panel->vista.get_column(i)->get_title());
  EXPECT_THAT(titulos, ElementsAre("Nombre", "Duración", "Ruta"));
}

}  // namespace
