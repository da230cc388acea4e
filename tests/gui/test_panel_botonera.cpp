// The button board as the operator uses it: firing, editing through the dialog, saving, reloading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "ui/panel_botonera.hpp"

using vx::protocol::BotonRemoto;
using vx::ui::DialogoBoton;
using vx::ui::PanelBotonera;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The board every test starts from. Its indices 0, 1 and 7 differ from the grid positions 0, 1 and
// 2, so a test can tell which of the two a message or name uses. The quotes in entry 1's label
// show the JSON escaping in the save message, and entry 7 has every field empty.
const std::vector<BotonRemoto> kTablero = {
    {0, "ID", "/jingles/id.mp3", "#e53935"},
    {1, "Spot \"A\"", "/spots/a.mp3", "#1e88e5"},
    {7, "", "", ""},
};

class Botonera : public ::testing::Test {
 protected:
  // The panel writes to the test slot's output, so whatever it sends can be read back with
  // slot.enviados(). The board is loaded and the panel made active before the first drawing is
  // awaited, so every test starts with three live buttons on screen.
  void SetUp() override {
    panel = PanelBotonera::nuevo(slot.salida);
    ventana.set_default_size(1000, 500);
    ventana.set_child(panel->contenedor);
    ventana.present();
    panel->cargar_botones(kTablero);
    panel->set_activo(true);
    ASSERT_TRUE(esperar_pintado(ventana));
  }
  void TearDown() override {
    // Any edit dialog a test left open is closed here, before the panel leaves the window it was
    // made transient for.
    for (auto* d : ventanas_abiertas<DialogoBoton>()) d->close();
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  // Save, the player's board unchanged since the load: the check, then the save.
  void guardar() {
    clic(panel->btn_guardar);
    EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerBotonera"})"));
    panel->recibir_botones(panel->guardado.base);
  }

  // The labels of the grid buttons in grid order. These are the widgets' own labels, not the
  // model's.
  std::vector<std::string> etiquetas() {
    std::vector<std::string> r;
    for (auto* b : panel->botones_rejilla()) r.push_back(b->get_label());
    return r;
  }

  // Right-clicks board button i and returns the dialog it opened.
  DialogoBoton& editar(std::size_t i) {
    auto botones = panel->botones_rejilla();
    if (i >= botones.size() || !clic_derecho(*botones[i])) throw std::runtime_error("no board button " + std::to_string(i));
    iterar();
    auto abiertos = ventanas_abiertas<DialogoBoton>();
    if (abiertos.size() != 1) throw std::runtime_error("expected one dialog");
    return *abiertos.front();
  }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelBotonera> panel;
};

// Buttons are requested at 90×60. Button 2, indice 7, has an empty path and still sends
// ReproducirAhora with "" as the path. Loading asks the player for its board and changes nothing
// locally.
TEST_F(Botonera, CargaYDispara) {
  EXPECT_THAT(etiquetas(), ElementsAre("ID", "Spot \"A\"", ""));
  auto botones = panel->botones_rejilla();
  int ancho = 0, alto = 0;
  botones[0]->get_size_request(ancho, alto);
  EXPECT_EQ(ancho, 90);
  EXPECT_EQ(alto, 60);
  EXPECT_TRUE(botones[0]->has_css_class("botonera-btn"));
  clic(*botones[1]);
  clic(*botones[2]);
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/spots/a.mp3"})", R"({"tipo":"ReproducirAhora","ruta":""})"));
  clic(panel->btn_cargar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerBotonera"})"));
}

// Accepting relabels the grid button at once and sends nothing. Clicking the button still plays
// /spots/a.mp3, the path from the load, while the save carries the edited label and path, keeps
// the colour, and keeps every other entry in model order.
TEST_F(Botonera, EditarGuardarYElClicSigueConLaRutaCargada) {
  DialogoBoton& d = editar(1);
  EXPECT_EQ(d.get_title(), "Editar botón");
  EXPECT_TRUE(d.get_modal());
  EXPECT_FALSE(d.get_resizable());
  EXPECT_EQ(d.get_transient_for(), &ventana);
  EXPECT_EQ(d.entry_etiqueta.get_text(), "Spot \"A\"");
  EXPECT_EQ(d.entry_ruta.get_text(), "/spots/a.mp3");
  d.entry_etiqueta.set_text("Spot B");
  d.entry_ruta.set_text("/spots/b.mp3");
  clic(d.btn_aceptar);
  iterar();
  EXPECT_TRUE(ventanas_abiertas<DialogoBoton>().empty());
  EXPECT_THAT(etiquetas(), ElementsAre("ID", "Spot B", ""));
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "the dialog sends nothing";

  clic(*panel->botones_rejilla()[1]);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ReproducirAhora","ruta":"/spots/a.mp3"})"))
      << "the path loaded, until the next load";

  guardar();
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"GuardarBotonera","botones":[)"
                                           R"({"indice":0,"etiqueta":"ID","ruta":"/jingles/id.mp3","color":"#e53935"},)"
                                           R"({"indice":1,"etiqueta":"Spot B","ruta":"/spots/b.mp3","color":"#1e88e5"},)"
                                           R"({"indice":7,"etiqueta":"","ruta":"","color":""}]})"));
}

// Two model entries share indice 3. The dialog opened on grid position 1 shows that button's
// label, "Segundo", but the path of the first model entry with indice 3. Accepting writes into
// that first entry (model()[0]) and keeps its colour "rojo", while the grid label changes on the
// clicked button.
TEST_F(Botonera, DosEntradasConElMismoIndice) {
  panel->cargar_botones({{3, "Primero", "/uno.mp3", "rojo"}, {3, "Segundo", "/dos.mp3", "azul"}});
  DialogoBoton& d = editar(1);
  EXPECT_EQ(d.entry_etiqueta.get_text(), "Segundo") << "the clicked button's own label";
  EXPECT_EQ(d.entry_ruta.get_text(), "/uno.mp3") << "the first entry with that indice";
  d.entry_etiqueta.set_text("Nuevo");
  d.entry_ruta.set_text("/nuevo.mp3");
  clic(d.btn_aceptar);
  iterar();
  EXPECT_THAT(etiquetas(), ElementsAre("Primero", "Nuevo"));
  EXPECT_EQ(panel->modelo()[0], (BotonRemoto{3, "Nuevo", "/nuevo.mp3", "rojo"}));
  EXPECT_EQ(panel->modelo()[1], (BotonRemoto{3, "Segundo", "/dos.mp3", "azul"}));
}

// Both ways of leaving the dialog are tried, each on a fresh dialog over button 0. Typed text must
// reach neither the grid nor the model.
TEST_F(Botonera, CancelarOCerrarNoCambianNada) {
  for (bool cancelar : {true, false}) {
    DialogoBoton& d = editar(0);
    d.entry_etiqueta.set_text("otra");
    d.entry_ruta.set_text("/otra.mp3");
    if (cancelar) clic(d.btn_cancelar);
    else d.close();
    iterar();
    EXPECT_TRUE(ventanas_abiertas<DialogoBoton>().empty());
    EXPECT_THAT(etiquetas(), ElementsAre("ID", "Spot \"A\"", ""));
    EXPECT_EQ(panel->modelo(), kTablero);
  }
}

// A load replaces the model outright, so an accepted edit that was never saved is lost. An empty
// board leaves no buttons, and saving it sends an empty "botones" array.
TEST_F(Botonera, UnaRecargaDescartaLoEditado) {
  DialogoBoton& d = editar(0);
  d.entry_etiqueta.set_text("editado");
  clic(d.btn_aceptar);
  iterar();
  panel->cargar_botones(kTablero);
  EXPECT_THAT(etiquetas(), ElementsAre("ID", "Spot \"A\"", ""));
  EXPECT_EQ(panel->modelo(), kTablero);

  panel->cargar_botones({});
  EXPECT_TRUE(panel->botones_rejilla().empty());
  EXPECT_TRUE(panel->modelo().empty());
  guardar();
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"GuardarBotonera","botones":[]})"));
}

// The dialog was filled from the old board, so its path field still holds /spots/a.mp3. Accepting
// after the new board arrives writes the label and that path into the new entry with indice 1,
// which keeps its own colour "verde". The grid is not relabelled, because the button the dialog
// was opened on has been replaced.
TEST_F(Botonera, UnTableroQueLlegaConElDialogoAbierto) {
  DialogoBoton& d = editar(1);
  panel->cargar_botones({{1, "Nuevo tablero", "/n.mp3", "verde"}});
  iterar();
  d.entry_etiqueta.set_text("editado");
  clic(d.btn_aceptar);  // the button it was opened on is gone
  iterar();
  EXPECT_THAT(etiquetas(), ElementsAre("Nuevo tablero"));
  EXPECT_EQ(panel->modelo()[0], (BotonRemoto{1, "editado", "/spots/a.mp3", "verde"}))
      << "the model entry with that indice takes the edit, as any edit not yet saved";
}

// A loose button with an indice missing from the model opens a dialog with an empty path.
// Accepting relabels only that button and leaves the model equal to kTablero.
TEST_F(Botonera, IndiceQueNoEstaEnElModelo) {
  auto* suelto = Gtk::make_managed<Gtk::Button>("suelto");
  panel->rejilla.append(*suelto);
  DialogoBoton* d = panel->abrir_dialogo_editar_boton(*suelto, 42);
  EXPECT_EQ(d->entry_ruta.get_text(), "");
  d->entry_etiqueta.set_text("solo etiqueta");
  clic(d->btn_aceptar);
  iterar();
  EXPECT_EQ(suelto->get_label(), "solo etiqueta");
  EXPECT_EQ(panel->modelo(), kTablero);
}

// After slot.vaciar(), loading, saving and firing a button all send nothing.
TEST_F(Botonera, RanuraVaciaNoEnviaNada) {
  slot.vaciar();
  clic(panel->btn_cargar);
  clic(panel->btn_guardar);
  clic(*panel->botones_rejilla()[0]);
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

// At a width of 1400, twelve buttons wrap as eight and four. Rows are compared by the y of each
// child's origin, translated into the grid's coordinates: positions 1 to 7 share position 0's y,
// position 8 sits lower, and positions 9 to 11 share its y.
TEST_F(Botonera, DoceBotonesEnDosLineas) {
  std::vector<BotonRemoto> doce;
  for (std::uint8_t i = 0; i < 12; ++i) doce.push_back({i, "B" + std::to_string(i), "/b.mp3", ""});
  panel->cargar_botones(doce);
  ventana.set_default_size(1400, 500);
  ASSERT_TRUE(esperar_pintado(ventana));
  ASSERT_TRUE(esperar_pintado(ventana));
  const auto fila_de = [&](int i) {
    double x = 0, y = 0;
    panel->rejilla.get_child_at_index(i)->translate_coordinates(panel->rejilla, 0, 0, x, y);
    return y;
  };
  for (int i = 1; i < 8; ++i) EXPECT_EQ(fila_de(i), fila_de(0)) << i;
  EXPECT_GT(fila_de(8), fila_de(0));
  for (int i = 9; i < 12; ++i) EXPECT_EQ(fila_de(i), fila_de(8)) << i;
}

// fallo_nombre returns "" when the accessible name matches. An unlabelled button is named after
// its indice (7), not its grid position (2), and an edited button takes its new label as its name.
TEST_F(Botonera, NombresParaLectoresDePantalla) {
  auto botones = panel->botones_rejilla();
  EXPECT_EQ(fallo_nombre(*botones[0], "ID"), "");
  EXPECT_EQ(fallo_nombre(*botones[2], "Botón 7 sin etiqueta"), "");
  DialogoBoton& d = editar(2);
  d.entry_etiqueta.set_text("Cortina");
  clic(d.btn_aceptar);
  iterar();
  EXPECT_EQ(fallo_nombre(*panel->botones_rejilla()[2], "Cortina"), "");
}

}  // namespace
