// The schedule grid as the operator uses it: selectors, the item list, the path prompt, drops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "ui/panel_parrilla.hpp"

using vx::ui::DialogoRuta;
using vx::ui::PanelParrilla;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each test gets a fresh panel shown inside a real window and wired to a test slot. As the tests
// read it, each call to slot.enviados() returns only the messages sent since the previous call.
class Parrilla : public ::testing::Test {
 protected:
  // The panel is built before it is activated, and building alone sends nothing (see the end of
  // SelectoresYEstadoInicial). Setting panel->ventana->ventana gives the path prompts a parent
  // window to be transient for. iterar() lets the pending GTK work run before the test starts.
  void SetUp() override {
    panel = PanelParrilla::nuevo(slot.salida);
    ventana.set_child(panel->contenedor);
    ventana.present();
    panel->ventana->ventana = &ventana;
    panel->set_activo(true);
    iterar();
  }
  void TearDown() override {
    // Close any path prompt a test left open (NombresParaLectoresDePantalla leaves one) before the
    // window loses its child.
    for (auto* d : ventanas_abiertas<DialogoRuta>()) d->close();
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  // The rows as shown: "number item".
  std::vector<std::string> filas() { return filas_mostradas(panel->editor.tabla); }
  // Selection is by row index in the table, counted from 0.
  void seleccionar(std::size_t i) { panel->editor.tabla.seleccionar(i); }
  // Loads items for the day and hour currently shown, so the panel accepts the answer. Answers for
  // any other day or hour are dropped, as UnaRespuestaParaOtraHoraSeIgnora shows.
  void con_items(const std::vector<std::string>& items) { panel->cargar_items(panel->dia(), panel->hora(), items); }
  // The exact request text the panel sends for the selected day and hour, used to match what the
  // slot received.
  std::string obtener() const {
    return R"({"tipo":"ObtenerParrilla","dia":)" + std::to_string(panel->dia()) + R"(,"hora":)" +
           std::to_string(panel->hora()) + "}";
  }
  // Save, the player's copy unchanged since the load: the check, then the save.
  void guardar() {
    // Guardar does not send the save at once. It first asks for the hour shown; the save goes out
    // only when the answer arrives and matches guardado.base, which the next line supplies.
    clic(panel->btn_guardar);
    EXPECT_THAT(slot.enviados(), ElementsAre(obtener()));
    con_items(panel->guardado.base);
  }

  // Opens a prompt with a button and returns it.
  DialogoRuta& prompt(Gtk::Button& b) {
    // The prompt opens asynchronously, so iterar() must run before looking for it. Anything other
    // than exactly one open prompt throws, so a test never uses a stale or missing dialog.
    clic(b);
    iterar();
    auto abiertos = ventanas_abiertas<DialogoRuta>();
    if (abiertos.size() != 1) throw std::runtime_error("expected one prompt");
    return *abiertos.front();
  }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelParrilla> panel;
};

// Day ids run from 1 and hour ids from 0. So day index 6 has id "7" (Domingo), and hour index 23
// has id "23", shown as "23:00".
TEST_F(Parrilla, SelectoresYEstadoInicial) {
  EXPECT_EQ(panel->combo_dia.get_active_text(), "Lunes");
  EXPECT_EQ(panel->combo_hora.get_active_text(), "00:00");
  panel->combo_dia.set_active(6);
  panel->combo_hora.set_active(23);
  EXPECT_EQ(panel->combo_dia.get_active_id(), "7");
  EXPECT_EQ(panel->combo_dia.get_active_text(), "Domingo");
  EXPECT_EQ(panel->combo_hora.get_active_id(), "23");
  EXPECT_EQ(panel->combo_hora.get_active_text(), "23:00");
  // Each selector change sends one request. The day change goes out with the hour still at 0, then
  // the hour change goes out with day 7.
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerParrilla","dia":7,"hora":0})",
                                           R"({"tipo":"ObtenerParrilla","dia":7,"hora":23})"));
  EXPECT_TRUE(filas().empty());

  auto otro = PanelParrilla::nuevo(slot.salida);
  // A second panel that is built but never activated sends nothing.
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "building a panel asks for nothing";
}

TEST_F(Parrilla, CompletarCarpeta) {
  const std::pair<const char*, const char*> casos[] = {{"/musica/rock", "/musica/rock/*"},
                                                       {"/musica/rock/", "/musica/rock/*"},
                                                       {"/musica/rock/*", "/musica/rock/*"},
                                                       {"/", "/*"},
                                                       {"", "/*"},
                                                       {"*", "*/*"}};
  for (const auto& [t, r] : casos) EXPECT_EQ(vx::ui::completar_carpeta(t), r) << "'" << t << "'";
}

TEST_F(Parrilla, TresHorasYGuardar) {
  for (int i = 0; i < 3; ++i) clic(panel->btn_hora);
  EXPECT_THAT(filas(), ElementsAre("1 Hora", "2 Hora", "3 Hora"));
  // Adding items is local: nothing is sent until Guardar.
  EXPECT_THAT(slot.enviados(), IsEmpty());
  guardar();
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"GuardarParrilla","dia":1,"hora":0,"items":["Hora","Hora","Hora"]})"));
}

TEST_F(Parrilla, QuitarYMoverRenumeranSinSeleccion) {
  con_items({"A", "B", "C", "D"});
  seleccionar(2);
  clic(panel->btn_eliminar);
  // Removing row 2 (C) renumbers the rows shown, and the panel's list matches them.
  EXPECT_THAT(filas(), ElementsAre("1 A", "2 B", "3 D"));
  EXPECT_THAT(panel->lista(), ElementsAre("A", "B", "D"));
  seleccionar(2);
  // Row 2 is now D, so moving it up swaps it with B.
  clic(panel->btn_subir);
  EXPECT_THAT(filas(), ElementsAre("1 A", "2 D", "3 B"));
  EXPECT_FALSE(panel->seleccionada()) << "no row selected after a move";
  seleccionar(0);
  clic(panel->btn_bajar);
  EXPECT_THAT(filas(), ElementsAre("1 D", "2 A", "3 B"));
  EXPECT_FALSE(panel->seleccionada());

  // At the ends, and with nothing selected, nothing changes.
  seleccionar(0);
  clic(panel->btn_subir);
  seleccionar(2);
  clic(panel->btn_bajar);
  panel->editor.tabla.deseleccionar();
  for (Gtk::Button* b : {&panel->btn_subir, &panel->btn_bajar, &panel->btn_eliminar}) clic(*b);
  EXPECT_THAT(filas(), ElementsAre("1 D", "2 A", "3 B"));
  EXPECT_THAT(panel->lista(), ElementsAre("D", "A", "B"));
}

TEST_F(Parrilla, UnaRespuestaParaOtraHoraSeIgnora) {
  panel->combo_dia.set_active_id("2");
  panel->combo_hora.set_active_id("7");
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerParrilla","dia":2,"hora":0})",
                                           R"({"tipo":"ObtenerParrilla","dia":2,"hora":7})"));
  // Two stale answers: day 2 at hour 0 (from before the hour change) and hour 7 on day 1. Neither
  // matches the shown day 2 at 07:00, so the grid stays empty.
  panel->cargar_items(2, 0, {"tarde"});
  panel->cargar_items(1, 7, {"otro día"});
  EXPECT_TRUE(filas().empty());
  panel->cargar_items(2, 7, {"/a.mp3", "Hora"});
  EXPECT_THAT(filas(), ElementsAre("1 /a.mp3", "2 Hora"));
  // An answer for the hour shown replaces local edits; an empty one empties.
  clic(panel->btn_hora);
  // The local "Hora" added just before is discarded. The empty answer clears both the rows and the
  // list.
  panel->cargar_items(2, 7, {});
  EXPECT_TRUE(filas().empty());
  EXPECT_TRUE(panel->lista().empty());
}

TEST_F(Parrilla, ElPromptDeRutas) {
  DialogoRuta& d = prompt(panel->btn_url);
  EXPECT_EQ(d.get_title(), "URL de streaming:");
  EXPECT_TRUE(d.get_modal());
  EXPECT_FALSE(d.get_resizable());
  EXPECT_EQ(d.get_transient_for(), &ventana);
  EXPECT_EQ(d.entrada.get_text(), "");
  // Accepting an empty entry still adds an item, an empty one, shown as "1 ".
  clic(d.btn_aceptar);  // empty: an empty item
  iterar();
  EXPECT_TRUE(ventanas_abiertas<DialogoRuta>().empty());
  EXPECT_THAT(filas(), ElementsAre("1 "));

  DialogoRuta& c = prompt(panel->btn_carpeta);
  EXPECT_EQ(c.get_title(), "Ruta de carpeta:");
  c.entrada.set_text("/musica/rock");
  clic(c.btn_aceptar);
  DialogoRuta& a = prompt(panel->btn_archivo);
  EXPECT_EQ(a.get_title(), "Ruta de archivo:");
  a.entrada.set_text(" /con espacio.mp3 ");
  clic(a.btn_aceptar);
  iterar();
  EXPECT_THAT(filas(), ElementsAre("1 ", "2 /musica/rock/*", "3  /con espacio.mp3 "));

  // Both Cancelar and closing the window discard the typed URL.
  for (bool cancelar : {true, false}) {
    DialogoRuta& n = prompt(panel->btn_url);
    n.entrada.set_text("http://radio/stream");
    if (cancelar) clic(n.btn_cancelar);
    else n.close();
    iterar();
    EXPECT_TRUE(ventanas_abiertas<DialogoRuta>().empty());
  }
  EXPECT_EQ(filas().size(), 3u) << "nothing added after Cancelar or closing";

  // With no parent window set, the prompt is created without a transient parent.
  panel->ventana->ventana = nullptr;
  DialogoRuta& sin_padre = prompt(panel->btn_url);
  EXPECT_EQ(sin_padre.get_transient_for(), nullptr);
}

TEST_F(Parrilla, SoltarAgregaAlFinal) {
  con_items({"A", "B"});
  seleccionar(0);
  // A drop appends at the end whatever row is selected and wherever the drop lands. An empty
  // string still adds an empty item.
  EXPECT_TRUE(panel->soltar(valor_texto("/musica/x.mp3"), 5, 30));
  EXPECT_TRUE(panel->soltar(valor_texto(""), 5, 30));
  EXPECT_THAT(filas(), ElementsAre("1 A", "2 B", "3 /musica/x.mp3", "4 "));
  Glib::Value<int> numero;
  numero.init(Glib::Value<int>::value_type());
  // A dropped value that is not a string returns false and adds nothing.
  EXPECT_FALSE(panel->soltar(numero, 5, 30)) << "not a text: refused";
  EXPECT_EQ(filas().size(), 4u);
  guardar();
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"GuardarParrilla","dia":1,"hora":0,"items":["A","B","/musica/x.mp3",""]})"));
}

TEST_F(Parrilla, RanuraVaciaEditaSinEnviar) {
  con_items({"A"});
  // With the slot emptied, loading, saving and selector changes send nothing, but the local edit
  // with Hora still happens.
  slot.vaciar();
  clic(panel->btn_cargar);
  clic(panel->btn_hora);
  clic(panel->btn_guardar);
  panel->combo_hora.set_active_id("5");
  EXPECT_THAT(slot.enviados(), IsEmpty());
  EXPECT_THAT(filas(), ElementsAre("1 A", "2 Hora"));
}

TEST_F(Parrilla, DelTeclado) {
  con_items({"A", "B", "C", "D"});
  filas();  // painted: the rows are on screen
  // With no row focused, the shortcut is not handled and returns false.
  EXPECT_FALSE(activar_atajo(panel->vista, "<Alt>Down")) << "no row focused";
  // Alt+Down three times moves one item three places: the focus follows it.
  ASSERT_TRUE(panel->editor.tabla.enfocar(0));
  // Each Alt+Down moves the focused item down one place. Focus moves with it, so three presses
  // take A from row 0 to row 3.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(activar_atajo(panel->vista, "<Alt>Down"));
  EXPECT_THAT(panel->lista(), ElementsAre("B", "C", "D", "A"));
  EXPECT_EQ(panel->editor.tabla.fila_con_foco(), 3u);
  EXPECT_FALSE(panel->seleccionada()) << "no row selected after a move, as with the buttons";
  EXPECT_TRUE(activar_atajo(panel->vista, "<Alt>Up"));
  EXPECT_THAT(panel->lista(), ElementsAre("B", "C", "A", "D"));
  EXPECT_THAT(filas(), ElementsAre("1 B", "2 C", "3 A", "4 D"));
  // Delete removes the focused row.
  ASSERT_TRUE(panel->editor.tabla.enfocar(1));
  // Row 1 holds C at this point, so Delete removes C.
  EXPECT_TRUE(activar_atajo(panel->vista, "Delete"));
  EXPECT_THAT(filas(), ElementsAre("1 B", "2 A", "3 D"));
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "local edits until saved";
}

TEST_F(Parrilla, NombresParaLectoresDePantalla) {
  // fallo_nombre returns an empty string when the widget's accessible name matches the expected
  // one.
  EXPECT_EQ(fallo_nombre(panel->btn_eliminar, "Eliminar"), "");
  EXPECT_EQ(fallo_nombre(panel->btn_subir, "Subir"), "");
  EXPECT_EQ(fallo_nombre(panel->btn_bajar, "Bajar"), "");
  DialogoRuta& d = prompt(panel->btn_archivo);
  EXPECT_EQ(fallo_nombre(d.entrada, "Ruta de archivo:"), "");
  // The table by the hour it shows.
  EXPECT_EQ(fallo_nombre(panel->vista, "Items de Lunes 00:00"), "");
  panel->combo_dia.set_active_id("3");
  panel->combo_hora.set_active_id("18");
  EXPECT_EQ(fallo_nombre(panel->vista, "Items de Miércoles 18:00"), "");
}

}  // namespace
