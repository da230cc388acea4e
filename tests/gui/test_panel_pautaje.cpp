// The ad and event schedule as the operator uses it: kinds and times, the entry dialog, drops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formato.hpp"
#include "gui_util.hpp"
#include "ui/panel_pautaje.hpp"

using vx::protocol::EntradaRemota;
using vx::ui::DialogoEntrada;
using vx::ui::PanelPautaje;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fields in order: path, active-day digits, start date and end date. kC is a folder entry with
// every day and no dates.
const EntradaRemota kA{"/spots/a.mp3", "12345", "20260101", "20261231"};
const EntradaRemota kB{"/spots/b.mp3", "67", "20260601", "20260630"};
const EntradaRemota kC{"/eventos/*", "1234567", "", ""};

class Pautaje : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = PanelPautaje::nuevo(slot.salida);
    ventana.set_child(panel->contenedor);
    ventana.present();
    panel->ventana->ventana = &ventana;
    panel->set_activo(true);
    iterar();
  }
  void TearDown() override {
    for (auto* d : ventanas_abiertas<DialogoEntrada>()) d->close();
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  // Each row's cells are joined with "|" in column order: path, days, start, end.
  std::vector<std::string> filas() { return filas_mostradas(panel->editor->tabla, "|"); }
  void seleccionar(std::size_t i) { panel->editor->tabla.seleccionar(i); }
  void con(const std::vector<EntradaRemota>& e) {
    // Answers for the kind, hour and minute currently shown, so the panel accepts them.
    panel->cargar_entradas(panel->tipo_actual(), panel->hora(), panel->minuto(), e);
  }
  std::string obtener() const {
    return R"({"tipo":"ObtenerPautaje","tipo_p":")" + panel->tipo_actual() + R"(","hora":)" + std::to_string(panel->hora()) +
           R"(,"minuto":)" + std::to_string(panel->minuto()) + "}";
  }
  // Save, the player's copy unchanged since the load: the check, then the save.
  void guardar() {
    // As with the grid, Guardar first asks for the current slot. The save is sent only after the
    // answer matching guardado.base is loaded.
    clic(panel->btn_guardar);
    EXPECT_THAT(slot.enviados(), ElementsAre(obtener()));
    con(panel->guardado.base);
  }
  static std::string dias_de(DialogoEntrada& d) {
    // One character per day checkbox, Monday first: "x" when checked, "." when not.
    std::string r;
    for (auto& c : d.chk_dias) r += c.get_active() ? "x" : ".";
    return r;
  }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelPautaje> panel;
};

TEST_F(Pautaje, SelectoresYEstadoInicial) {
  EXPECT_EQ(panel->tipo_actual(), "comerciales");
  EXPECT_EQ(panel->tipos.get_current_page(), 0);
  // The tab label is capitalized ("Eventos-Espera"), while tipo_actual() gives the lowercase kind
  // sent to the player.
  EXPECT_EQ(panel->tipos.get_tab_label_text(*panel->tipos.get_nth_page(2)), "Eventos-Espera");
  EXPECT_EQ(panel->combo_hora.get_active_text(), "00:xx");
  EXPECT_EQ(panel->combo_minuto.get_active_text(), ":00");
  // Minute ids go in steps of 5, so index 11 is id "55". Hours are labelled "HH:xx".
  panel->combo_minuto.set_active(11);
  EXPECT_EQ(panel->combo_minuto.get_active_id(), "55");
  EXPECT_EQ(panel->combo_minuto.get_active_text(), ":55");
  panel->combo_hora.set_active(9);
  EXPECT_EQ(panel->combo_hora.get_active_text(), "09:xx");
  // The minute change goes out first, while the hour is still 0. The hour change then carries
  // minute 55.
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerPautaje","tipo_p":"comerciales","hora":0,"minuto":55})",
                                           R"({"tipo":"ObtenerPautaje","tipo_p":"comerciales","hora":9,"minuto":55})"));
  auto otro = PanelPautaje::nuevo(slot.salida);
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "building a panel asks for nothing";
}

TEST_F(Pautaje, CambiarDeTipoPideConLaHoraElegida) {
  panel->combo_hora.set_active_id("14");
  // Discards the request sent by the hour change, so each loop step sees only the request for its
  // own tab.
  slot.enviados();
  const std::pair<int, const char*> casos[] = {{1, "eventos"}, {2, "eventos-espera"}, {0, "comerciales"}};
  for (const auto& [pagina, tipo] : casos) {
    panel->tipos.set_current_page(pagina);
    EXPECT_EQ(panel->tipo_actual(), tipo);
    // Each tab switch sends one request with the hour already chosen (14) and minute 0.
    EXPECT_THAT(slot.enviados(),
                ElementsAre(std::string(R"({"tipo":"ObtenerPautaje","tipo_p":")") + tipo + R"(","hora":14,"minuto":0})"));
  }
}

TEST_F(Pautaje, SoloSeMuestraLaRespuestaDelTipoYLaHoraElegidos) {
  panel->tipos.set_current_page(2);
  panel->combo_hora.set_active_id("6");
  panel->combo_minuto.set_active_id("30");
  const struct {
    const char* tipo;
    std::uint8_t hora, minuto;
    bool se_muestra;
  } casos[] = {{"eventos-espera", 6, 30, true},
               {"eventos_espera", 6, 30, false},
               {"eventos", 6, 30, false},
               {"eventos-espera", 7, 30, false},
               {"eventos-espera", 6, 35, false}};
  for (const auto& c : casos) {
    // Every case starts from an empty but accepted list, so a row appears only if that case's
    // answer is accepted.
    panel->cargar_entradas("eventos-espera", 6, 30, {});
    panel->cargar_entradas(c.tipo, c.hora, c.minuto, {kA});
    EXPECT_EQ(filas().size(), c.se_muestra ? 1u : 0u) << c.tipo << " " << int(c.hora) << ":" << int(c.minuto);
  }
  EXPECT_THAT(filas(), IsEmpty());
  panel->cargar_entradas("eventos-espera", 6, 30, {kA, kB});
  EXPECT_THAT(filas(), ElementsAre("/spots/a.mp3|12345|20260101|20261231", "/spots/b.mp3|67|20260601|20260630"));
}

TEST_F(Pautaje, SoltarAgregaUnaEntradaDeHoyAlFinal) {
  con({kA, kB, kC});
  seleccionar(0);
  const std::string hoy = vx::formato::fecha_de_hoy();
  // A dropped path becomes an entry for every day ("1234567"), with today as both start and end
  // date. It goes after the last row, whatever row is selected.
  EXPECT_TRUE(panel->soltar(valor_texto("/musica/x.mp3"), 5, 30));
  EXPECT_TRUE(panel->soltar(valor_texto(""), 5, 30));
  ASSERT_EQ(filas().size(), 5u);
  EXPECT_EQ(filas()[3], "/musica/x.mp3|1234567|" + hoy + "|" + hoy);
  EXPECT_EQ(filas()[4], "|1234567|" + hoy + "|" + hoy);
  Glib::Value<int> numero;
  numero.init(Glib::Value<int>::value_type());
  // A value that is not a string is refused, and the list keeps its 5 entries.
  EXPECT_FALSE(panel->soltar(numero, 5, 30));
  EXPECT_EQ(panel->lista().size(), 5u);
  guardar();
  const auto m = slot.enviados();
  ASSERT_EQ(m.size(), 1u);
  // Entries are sent in list order as ruta/dias/inicio/fin objects. The check covers the first
  // entry (kA) and the last entry (the empty-path drop).
  EXPECT_THAT(
      m[0],
      ::testing::StartsWith(
          R"({"tipo":"GuardarPautaje","tipo_p":"comerciales","hora":0,"minuto":0,"entradas":[{"ruta":"/spots/a.mp3")"));
  EXPECT_THAT(m[0],
              ::testing::EndsWith(R"({"ruta":"","dias":"1234567","inicio":")" + hoy + R"(","fin":")" + hoy + R"("}]})"));
}

TEST_F(Pautaje, DelTeclado) {
  con({kA, kB, kC});
  filas();
  ASSERT_TRUE(panel->editor->tabla.enfocar(2));
  // Starting from row 2 (kC), two Alt+Up presses bring it to row 0, and focus follows it.
  EXPECT_TRUE(activar_atajo(panel->vista, "<Alt>Up"));
  EXPECT_TRUE(activar_atajo(panel->vista, "<Alt>Up"));
  EXPECT_EQ(panel->lista()[0].ruta, "/eventos/*");
  EXPECT_EQ(panel->editor->tabla.fila_con_foco(), 0u);
  // Return opens the edit dialog for the focused row, not the selected one.
  EXPECT_TRUE(activar_atajo(panel->vista, "Return"));
  iterar();
  auto abiertos = ventanas_abiertas<DialogoEntrada>();
  ASSERT_EQ(abiertos.size(), 1u) << "Enter edits the focused entry";
  EXPECT_EQ(abiertos[0]->get_title(), "Editar entrada");
  EXPECT_EQ(abiertos[0]->entry_ruta.get_text(), "/eventos/*");
  abiertos[0]->close();
  iterar();
  ASSERT_TRUE(panel->editor->tabla.enfocar(0));
  // Row 0 is kC, so Delete leaves kA first.
  EXPECT_TRUE(activar_atajo(panel->vista, "Delete"));
  EXPECT_EQ(panel->lista().size(), 2u);
  EXPECT_EQ(panel->lista()[0].ruta, "/spots/a.mp3");
}

TEST_F(Pautaje, EditarReemplazaEnSuSitio) {
  con({kA, kB, kC});
  // With no row selected, editar() opens nothing and returns nullptr.
  EXPECT_EQ(panel->editar(), nullptr) << "nothing selected";
  seleccionar(1);
  DialogoEntrada* d = panel->editar();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->get_title(), "Editar entrada");
  EXPECT_EQ(d->get_transient_for(), &ventana);
  EXPECT_EQ(d->entry_ruta.get_text(), "/spots/b.mp3");
  // kB's days "67" check only Saturday and Sunday.
  EXPECT_EQ(dias_de(*d), ".....xx");
  EXPECT_EQ(d->entry_inicio.get_text(), "20260601");
  d->entry_ruta.set_text("/spots/b2.mp3");
  // Checking Monday adds 1, so the entry is written back as "167", in ascending day order.
  d->chk_dias[0].set_active(true);
  clic(d->btn_aceptar);
  iterar();
  // The edited entry replaces the one at its row, without moving. The selection is then cleared.
  EXPECT_THAT(filas(), ElementsAre("/spots/a.mp3|12345|20260101|20261231", "/spots/b2.mp3|167|20260601|20260630",
                                   "/eventos/*|1234567||"));
  EXPECT_FALSE(panel->seleccionada());
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "edits stay local until saved";
}

TEST_F(Pautaje, UnaRespuestaConElDialogoAbierto) {
  con({kA, kB, kC});
  seleccionar(2);
  DialogoEntrada* d = panel->editar();
  // Another kind's answer is ignored; this kind's replaces the list under the dialog.
  panel->cargar_entradas("eventos", 0, 0, {kB});
  EXPECT_EQ(filas().size(), 3u);
  // An answer for the shown slot replaces the list under the open dialog. The edit then applies to
  // row 2 of the new list, which replaces kA.
  con({kB, kC, kA});
  d->entry_ruta.set_text("/nuevo.mp3");
  clic(d->btn_aceptar);
  iterar();
  EXPECT_EQ(panel->lista()[2].ruta, "/nuevo.mp3") << "applied to the new list";
  EXPECT_EQ(panel->lista()[0], kB);

  // An edit whose position has gone changes nothing but still shows the list.
  seleccionar(2);
  DialogoEntrada* e = panel->editar();
  // The list shrinks to one entry, so row 2 no longer exists. Accepting changes nothing, but the
  // table still shows the current list.
  con({kA});
  e->entry_ruta.set_text("/otro.mp3");
  clic(e->btn_aceptar);
  iterar();
  EXPECT_THAT(panel->lista(), ElementsAre(kA));
  EXPECT_THAT(filas(), ElementsAre("/spots/a.mp3|12345|20260101|20261231"));
}

TEST_F(Pautaje, QuitarYMover) {
  con({kA, kB, kC});
  seleccionar(2);
  clic(panel->btn_subir);
  EXPECT_THAT(panel->lista(), ElementsAre(kA, kC, kB));
  EXPECT_FALSE(panel->seleccionada());
  seleccionar(0);
  clic(panel->btn_subir);
  seleccionar(2);
  clic(panel->btn_bajar);
  // kA at row 0 cannot move up, and kB at the last row cannot move down.
  EXPECT_THAT(panel->lista(), ElementsAre(kA, kC, kB)) << "the ends do not move";
  seleccionar(0);
  clic(panel->btn_bajar);
  EXPECT_THAT(panel->lista(), ElementsAre(kC, kA, kB));
  for (int i = 0; i < 3; ++i) {
    seleccionar(0);
    clic(panel->btn_eliminar);
  }
  EXPECT_TRUE(panel->lista().empty());
  EXPECT_TRUE(filas().empty());
  // Remove on an empty list is a no-op.
  clic(panel->btn_eliminar);
  guardar();
  // An empty list still saves, as an empty "entradas" array.
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"GuardarPautaje","tipo_p":"comerciales","hora":0,"minuto":0,"entradas":[]})"));
}

TEST_F(Pautaje, RanuraVaciaSoloCambiaElTipo) {
  con({kA});
  slot.vaciar();
  // With the slot empty, switching tabs still changes the kind but sends no request. The list
  // shown is left as it was.
  panel->tipos.set_current_page(1);
  clic(panel->btn_cargar);
  clic(panel->btn_guardar);
  EXPECT_THAT(slot.enviados(), IsEmpty());
  EXPECT_EQ(panel->tipo_actual(), "eventos");
  EXPECT_THAT(panel->lista(), ElementsAre(kA)) << "the entries shown stay";
  slot.llenar();
  // After llenar, the save goes out under the kind switched to while the slot was empty
  // ("eventos").
  guardar();
  EXPECT_THAT(slot.enviados(),
              ElementsAre(R"({"tipo":"GuardarPautaje","tipo_p":"eventos","hora":0,"minuto":0,)"
                          R"("entradas":[{"ruta":"/spots/a.mp3","dias":"12345","inicio":"20260101","fin":"20261231"}]})"));
}

TEST(DialogoEntradaDias, LecturaYEscritura) {
  const struct {
    const char* dias;
    const char* activos;
    const char* escrito;
  } casos[] = {{"531", "x.x.x..", "135"},   {"1199", "x......", "1"},          {"", ".......", ""},
               {"7a6b5", "....xxx", "567"}, {"1234567", "xxxxxxx", "1234567"}, {"0 8 9", ".......", ""}};
  for (const auto& c : casos) {
    const auto a = vx::ui::leer_dias(c.dias);
    std::string visto;
    for (bool b : a) visto += b ? "x" : ".";
    EXPECT_EQ(visto, c.activos) << c.dias;
    EXPECT_EQ(vx::ui::escribir_dias(a), c.escrito) << c.dias;
  }
}

class DialogoDeEntrada : public Pautaje {
 protected:
  // Opens the new-entry dialog from the button. Throws unless exactly one entry dialog is open
  // after iterar().
  DialogoEntrada& nueva() {
    clic(panel->btn_nueva);
    iterar();
    auto abiertos = ventanas_abiertas<DialogoEntrada>();
    if (abiertos.size() != 1) throw std::runtime_error("expected one dialog");
    return *abiertos.front();
  }
};

TEST_F(DialogoDeEntrada, NuevaConTodosLosDias) {
  DialogoEntrada& d = nueva();
  EXPECT_EQ(d.get_title(), "Nueva entrada");
  EXPECT_TRUE(d.get_modal());
  EXPECT_FALSE(d.get_resizable());
  // A new entry starts with all seven days checked and both dates empty.
  EXPECT_EQ(dias_de(d), "xxxxxxx");
  EXPECT_EQ(d.entry_inicio.get_text(), "");
  EXPECT_EQ(d.entry_inicio.get_placeholder_text(), "YYYYMMDD");
  EXPECT_EQ(d.entry_fin.get_placeholder_text(), "YYYYMMDD");
  EXPECT_EQ(d.entry_ruta.get_placeholder_text(), "/ruta/audio.mp3  o  /carpeta/*");
  std::vector<std::string> etiquetas;
  for (auto& c : d.chk_dias) etiquetas.push_back(c.get_label());
  EXPECT_THAT(etiquetas, ElementsAre("Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"));
  d.entry_ruta.set_text("/musica/cuña.mp3");
  clic(d.btn_aceptar);
  iterar();
  EXPECT_TRUE(ventanas_abiertas<DialogoEntrada>().empty());
  // Accepting writes "1234567" for the days and leaves both dates empty.
  EXPECT_THAT(panel->lista(), ElementsAre(EntradaRemota{"/musica/cuña.mp3", "1234567", "", ""}));
}

TEST_F(DialogoDeEntrada, RutaVaciaUnEspacioSinDiasYCancelar) {
  DialogoEntrada& vacia = nueva();
  vacia.entry_inicio.set_text("20260101");
  // An empty path closes the dialog without adding anything, even when a start date was filled in.
  clic(vacia.btn_aceptar);
  iterar();
  EXPECT_TRUE(ventanas_abiertas<DialogoEntrada>().empty()) << "an empty path only closes the dialog";
  EXPECT_TRUE(panel->lista().empty());

  DialogoEntrada& espacio = nueva();
  espacio.entry_ruta.set_text(" ");
  for (auto& c : espacio.chk_dias) c.set_active(false);
  espacio.entry_fin.set_text("no es fecha");
  clic(espacio.btn_aceptar);
  iterar();
  // A path of one space counts as non-empty. No checked days give "", and the end date is kept as
  // typed, without a date check.
  EXPECT_THAT(panel->lista(), ElementsAre(EntradaRemota{" ", "", "", "no es fecha"}));

  for (bool cancelar : {true, false}) {
    DialogoEntrada& d = nueva();
    d.entry_ruta.set_text("/x.mp3");
    // Cancelar and closing the dialog both leave the single entry from the step before.
    if (cancelar) clic(d.btn_cancelar);
    else d.close();
    iterar();
    EXPECT_TRUE(ventanas_abiertas<DialogoEntrada>().empty());
    EXPECT_EQ(panel->lista().size(), 1u);
  }
}

TEST_F(Pautaje, NombresParaLectoresDePantalla) {
  EXPECT_EQ(fallo_nombre(panel->btn_subir, "Subir"), "");
  EXPECT_EQ(fallo_nombre(panel->btn_bajar, "Bajar"), "");
  // The table by the slot it shows; each row as its cells.
  EXPECT_EQ(fallo_nombre(panel->vista, "Entradas de Comerciales 00:00"), "");
  panel->tipos.set_current_page(1);
  panel->combo_hora.set_active_id("8");
  panel->combo_minuto.set_active_id("30");
  EXPECT_EQ(fallo_nombre(panel->vista, "Entradas de Eventos 08:30"), "");
  con({kA, kB});
  filas();
  Gtk::Widget* fila = panel->editor->tabla.widget_de_fila(1);
  ASSERT_TRUE(fila);
  // Each row is named after its cells joined with ", ", in column order.
  EXPECT_EQ(fallo_nombre(*fila, "/spots/b.mp3, 67, 20260601, 20260630"), "");
}

}  // namespace
