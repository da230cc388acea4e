// Two desks on one player: the board, a grid hour and a schedule slot saved after another desk
// changed the player's copy. The test plays the player: it answers the check with its own copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "ui/guardado.hpp"
#include "ui/panel_botonera.hpp"
#include "ui/panel_parrilla.hpp"
#include "ui/panel_pautaje.hpp"

using namespace std::chrono_literals;
using vx::protocol::BotonRemoto;
using vx::protocol::EntradaRemota;
using vx::ui::DialogoBoton;
using vx::ui::DialogoEleccion;
using vx::ui::Eleccion;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The board both desks start from. Each button holds index, label, path and colour, in the order
// json_botones writes them.
const std::vector<BotonRemoto> kBase = {
    {0, "ID", "/id.mp3", "rojo"},
    {1, "Spot", "/spot.mp3", "azul"},
    {2, "Cortina", "/cortina.mp3", "verde"},
};

// The exact GuardarBotonera message the panel must send. Values go in unescaped, so test labels
// contain no quotes. For example, {0,"ID","/id.mp3","rojo"} gives
// {"tipo":"GuardarBotonera","botones":[{"indice":0,"etiqueta":"ID","ruta":"/id.mp3","color":"rojo"}]}.
std::string json_botones(const std::vector<BotonRemoto>& b) {
  std::string r = R"({"tipo":"GuardarBotonera","botones":[)";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) r += ",";
    r += R"({"indice":)" + std::to_string(b[i].indice) + R"(,"etiqueta":")" + b[i].etiqueta + R"(","ruta":")" + b[i].ruta +
         R"(","color":")" + b[i].color + "\"}";
  }
  return r + "]}";
}

DialogoEleccion* conflicto() {
  // Returns the conflict dialog only when exactly one is open. Two open dialogs therefore fail the
  // checks as surely as none.
  auto v = ventanas_abiertas<DialogoEleccion>();
  return v.size() == 1 ? v.front() : nullptr;
}

// Everything the dialog shows, as one text.
std::string textos(Gtk::Widget& w) {
  std::string r;
  // Walks the widget tree depth first and keeps only Label texts, one per line. Button captions
  // appear through their label children.
  if (auto* l = dynamic_cast<Gtk::Label*>(&w)) r += l->get_text() + "\n";
  for (auto* h = w.get_first_child(); h; h = h->get_next_sibling()) r += textos(*h);
  return r;
}

class DosPuestos : public ::testing::Test {
 protected:
  void SetUp() override {
    // Presents the window so dialogs have a visible parent to be transient for.
    ventana.set_default_size(900, 500);
    ventana.present();
  }
  void TearDown() override {
    // Closes leftover dialogs so they cannot be counted by conflicto() in a later test. The final
    // iterar lets the closes and the hide take effect.
    for (auto* d : ventanas_abiertas<DialogoEleccion>()) d->close();
    for (auto* d : ventanas_abiertas<DialogoBoton>()) d->close();
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  RanuraDePrueba slot;
  Gtk::Window ventana;
};

class BotoneraCompartida : public DosPuestos {
 protected:
  void SetUp() override {
    DosPuestos::SetUp();
    // The panel writes to the fake slot. It is loaded with kBase, which is the base the later
    // merges compare against.
    panel = vx::ui::PanelBotonera::nuevo(slot.salida);
    ventana.set_child(panel->contenedor);
    panel->cargar_botones(kBase);
    panel->set_activo(true);
    iterar();
  }
  // This desk renames button `i` (its position) through the edit dialog.
  void renombrar(std::size_t i, const std::string& etiqueta) {
    // Passes both the grid position and the model's indice. They coincide in kBase, where the
    // indices are 0, 1 and 2.
    auto& d = *panel->abrir_dialogo_editar_boton(*panel->botones_rejilla()[i], panel->modelo()[i].indice);
    d.entry_etiqueta.set_text(etiqueta);
    clic(d.btn_aceptar);
    iterar();
  }
  // Save: the client asks for the board again and the player answers with `suyo`.
  void guardar_contra(const std::vector<BotonRemoto>& suyo) {
    clic(panel->btn_guardar);
    // The assertions read enviados() as the messages sent since the previous read. Saving must
    // first send only the fetch, never the board.
    EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerBotonera"})"));
    panel->recibir_botones(suyo);
    iterar();
  }
  std::shared_ptr<vx::ui::PanelBotonera> panel;
};

// A button changed only here is sent, one changed only on the player is kept as it is there.
TEST_F(BotoneraCompartida, SinConflictoSeEnviaLaFusionSinPreguntar) {
  renombrar(0, "ID nuevo");
  auto suyo = kBase;
  // A three-way merge: base kBase, button 0 changed here, button 2 changed on the player. There is
  // no overlap, so no question is asked.
  suyo[2].etiqueta = "Cortina de la tarde";  // the other desk's work
  guardar_contra(suyo);
  EXPECT_EQ(conflicto(), nullptr);
  auto esperado = suyo;
  esperado[0].etiqueta = "ID nuevo";
  EXPECT_THAT(slot.enviados(), ElementsAre(json_botones(esperado)));
  // The merge is sent but the label stays "Guardando…". guardado() stands for the player's
  // confirmation and returns true because a save was waiting.
  EXPECT_EQ(panel->guardado.lbl.get_text(), "Guardando…") << "not done until the player says so";
  EXPECT_TRUE(panel->guardado.guardado());
  EXPECT_EQ(panel->guardado.lbl.get_text(), "Guardado");
  EXPECT_EQ(panel->modelo(), esperado) << "the board shows what the player now holds";
}

TEST_F(BotoneraCompartida, UnConflictoSePreguntaYCadaEleccionEnviaLoSuyo) {
  const struct {
    const char* caso;
    Eleccion eleccion;
    bool escape;
    // Across the cases, button 0 is changed only here, button 1 on both sides and button 2 only on
    // the player. Only button 1 is a conflict.
    std::optional<std::string> boton1;  // what is sent for button 1; nothing sent when empty
  } casos[] = {
      {"los míos", Eleccion::Mios, false, "Spot aquí"},
      {"los del player", Eleccion::Suyos, false, "Spot allí"},
      {"cancelar", Eleccion::Cancelar, false, std::nullopt},
      {"escape", Eleccion::Cancelar, true, std::nullopt},
  };
  for (const auto& c : casos) {
    panel->cargar_botones(kBase);
    renombrar(0, "ID aquí");    // only here
    renombrar(1, "Spot aquí");  // both sides
    auto suyo = kBase;
    suyo[1].etiqueta = "Spot allí";
    suyo[2].etiqueta = "Cortina allí";  // only there
    guardar_contra(suyo);
    auto* d = conflicto();
    ASSERT_NE(d, nullptr) << c.caso;
    EXPECT_TRUE(d->get_modal());
    EXPECT_EQ(d->get_transient_for(), &ventana);
    EXPECT_EQ(d->get_title(), "Otro puesto cambió la botonera");
    const std::string t = textos(*d);
    EXPECT_THAT(t, HasSubstr("Botón 1: aquí «Spot aquí», en el player «Spot allí»")) << c.caso;
    EXPECT_THAT(t, ::testing::Not(HasSubstr("Botón 0"))) << c.caso << ": only the conflicts";
    EXPECT_THAT(slot.enviados(), IsEmpty()) << c.caso << ": nothing before the choice";
    // Escape must behave exactly like Cancelar: nothing is sent and the edits stay.
    if (c.escape) ASSERT_TRUE(activar_atajo(*d, "Escape"));
    else clic(c.eleccion == Eleccion::Mios ? d->btn_mios : c.eleccion == Eleccion::Suyos ? d->btn_suyos : d->btn_cancelar);
    iterar();
    EXPECT_EQ(conflicto(), nullptr) << c.caso;
    if (!c.boton1) {
      EXPECT_THAT(slot.enviados(), IsEmpty()) << c.caso;
      EXPECT_EQ(panel->modelo()[0].etiqueta, "ID aquí") << c.caso << ": the edits stay";
      EXPECT_EQ(panel->modelo()[1].etiqueta, "Spot aquí") << c.caso;
      continue;
    }
    // Starts from the player's copy, so "Cortina allí" survives. It then takes this desk's button
    // 0 and the chosen label for button 1.
    auto esperado = suyo;
    esperado[0].etiqueta = "ID aquí";  // my other change goes either way
    esperado[1].etiqueta = *c.boton1;
    EXPECT_THAT(slot.enviados(), ElementsAre(json_botones(esperado))) << c.caso;
    EXPECT_TRUE(panel->guardado.guardado());
  }
}

// A save that cannot be checked sends nothing and keeps the edits: the link lost, no answer in
// time (and the late answer does not replace them), the player's Error.
TEST_F(BotoneraCompartida, SinEnlaceSinRespuestaOConErrorNadaSePierde) {
  // A short deadline lets the no-answer case finish in about 150 ms.
  panel->guardado.set_plazo(150ms);
  renombrar(0, "ID aquí");

  // Emptying the slot stands for no link. The save stops before even the fetch is sent.
  slot.vaciar();
  clic(panel->btn_guardar);
  EXPECT_THAT(slot.enviados(), IsEmpty());
  EXPECT_EQ(panel->guardado.lbl.get_text(), "No se guardó: no hay conexión con el player; sus cambios siguen aquí");
  slot.llenar();

  clic(panel->btn_guardar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerBotonera"})"));
  // Losing the link while the fetch is pending ends the save at once, with the no-connection
  // message.
  panel->set_activo(false);  // the link goes down before the answer
  EXPECT_EQ(panel->guardado.lbl.get_text(), "No se guardó: no hay conexión con el player; sus cambios siguen aquí");
  panel->set_activo(true);

  clic(panel->btn_guardar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerBotonera"})"));
  // Loops until the deadline replaces "Guardando…".
  ASSERT_TRUE(iterar_hasta([&] { return panel->guardado.lbl.get_text() != "Guardando…"; }));
  EXPECT_EQ(panel->guardado.lbl.get_text(), "No se guardó: el player no respondió; sus cambios siguen aquí");
  // An answer after the deadline starts no merge, sends nothing and leaves the edits as they were.
  panel->recibir_botones(kBase);  // late
  EXPECT_THAT(slot.enviados(), IsEmpty());
  EXPECT_EQ(panel->modelo()[0].etiqueta, "ID aquí");

  // The player's copy equals the base, so the merge goes out without a dialog. That gives a save
  // waiting for the error below.
  guardar_contra(kBase);
  ASSERT_EQ(slot.enviados().size(), 1u);
  EXPECT_TRUE(panel->guardado.error("disco lleno"));
  EXPECT_EQ(panel->guardado.lbl.get_text(), "El player no guardó: disco lleno");
  EXPECT_FALSE(panel->guardado.guardado()) << "no save is waiting any more";
  EXPECT_EQ(panel->modelo()[0].etiqueta, "ID aquí");
  // After the first error no save is waiting, so a second error returns false.
  EXPECT_FALSE(panel->guardado.error("otro")) << "an error nobody waits for is not a save's";
}

// The merge itself, beyond the dialog: buttons gone on one side.
TEST(Fusion, BotonesQueSeVanOLlegan) {
  const std::vector<BotonRemoto> base = {{0, "A", "/a", ""}, {1, "B", "/b", ""}};
  const struct {
    const char* caso;
    std::vector<BotonRemoto> mios, suyos;
    std::vector<std::uint8_t> enviados;
    std::size_t conflictos;
  } casos[] = {
      {"quitado allí, intacto aquí", base, {{0, "A", "/a", ""}}, {0}, 0},
      {"nuevo allí", base, {{0, "A", "/a", ""}, {1, "B", "/b", ""}, {5, "N", "/n", ""}}, {0, 1, 5}, 0},
      {"quitado allí, cambiado aquí", {{0, "A", "/a", ""}, {1, "B2", "/b", ""}}, {{0, "A", "/a", ""}}, {0, 1}, 0},
      {"igual en los dos lados",
       {{0, "X", "/a", ""}, {1, "B", "/b", ""}},
       {{0, "X", "/a", ""}, {1, "B", "/b", ""}},
       {0, 1},
       0},
      {"distinto en los dos lados",
       {{0, "X", "/a", ""}, {1, "B", "/b", ""}},
       {{0, "Y", "/a", ""}, {1, "B", "/b", ""}},
       {0, 1},
       1},
  };
  for (const auto& c : casos) {
    // Traced from the table: a button removed there and untouched here stays removed; one removed
    // there but changed here is kept without a conflict; a new one there is kept; identical
    // changes do not conflict; different changes to one button make one conflict.
    const auto f = vx::ui::fusionar(base, c.mios, c.suyos);
    std::vector<std::uint8_t> indices;
    for (const auto& b : f.botones) indices.push_back(b.indice);
    EXPECT_EQ(indices, c.enviados) << c.caso;
    EXPECT_EQ(f.conflictos.size(), c.conflictos) << c.caso;
  }
}

class ParrillaCompartida : public DosPuestos {
 protected:
  void SetUp() override {
    DosPuestos::SetUp();
    panel = vx::ui::PanelParrilla::nuevo(slot.salida);
    ventana.set_child(panel->contenedor);
    panel->set_ventana(&ventana);
    panel->set_activo(true);
    // Selects hour 14 of day 1. The fetch that selection sends is drained before loading the
    // hour's list, which becomes the base.
    panel->combo_hora.set_active_id("14");
    (void)slot.enviados();
    panel->cargar_items(1, 14, {"Hora", "/musica/a.mp3", "/musica/b.mp3"});
    iterar();
  }
  std::shared_ptr<vx::ui::PanelParrilla> panel;
};

TEST_F(ParrillaCompartida, OtroPuestoGuardoLaMismaHora) {
  const struct {
    const char* caso;
    Eleccion eleccion;
    std::vector<std::string> enviado;  // empty: nothing sent
    std::vector<std::string> mostrado;
  } casos[] = {
      {"el mío", Eleccion::Mios, {"Hora", "/musica/a.mp3", "/musica/b.mp3", "/musica/mia.mp3"}, {}},
      {"el del player", Eleccion::Suyos, {}, {"Hora", "/musica/suya.mp3", "/musica/b.mp3"}},
      {"cancelar", Eleccion::Cancelar, {}, {"Hora", "/musica/a.mp3", "/musica/b.mp3", "/musica/mia.mp3"}},
  };
  for (const auto& c : casos) {
    // Each round resets the base and adds mia.mp3 here before saving.
    panel->cargar_items(1, 14, {"Hora", "/musica/a.mp3", "/musica/b.mp3"});
    panel->agregar("/musica/mia.mp3");
    clic(panel->btn_guardar);
    EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerParrilla","dia":1,"hora":14})")) << c.caso;
    // The answer to the check differs from the base, with a.mp3 replaced by suya.mp3, so the
    // dialog must appear.
    panel->cargar_items(1, 14, {"Hora", "/musica/suya.mp3", "/musica/b.mp3"});  // the other desk's save
    iterar();
    EXPECT_THAT(panel->lista(), ElementsAre("Hora", "/musica/a.mp3", "/musica/b.mp3", "/musica/mia.mp3"))
        << c.caso << ": the answer to the check does not replace the edits";
    auto* d = conflicto();
    ASSERT_NE(d, nullptr) << c.caso;
    EXPECT_EQ(d->get_title(), "Otro puesto cambió esta lista");
    const std::string t = textos(*d);
    EXPECT_THAT(t, HasSubstr("En el player ahora")) << c.caso;
    // Marks are relative to the player's copy: "−" is only there, "+" is only here, and three
    // spaces mark what both keep.
    EXPECT_THAT(t, HasSubstr("− /musica/suya.mp3")) << c.caso << ": what saving mine would remove";
    EXPECT_THAT(t, HasSubstr("+ /musica/a.mp3")) << c.caso;
    EXPECT_THAT(t, HasSubstr("+ /musica/mia.mp3")) << c.caso;
    EXPECT_THAT(t, HasSubstr("   /musica/b.mp3")) << c.caso << ": kept by both, unmarked";
    clic(c.eleccion == Eleccion::Mios ? d->btn_mios : c.eleccion == Eleccion::Suyos ? d->btn_suyos : d->btn_cancelar);
    iterar();
    if (c.enviado.empty()) {
      EXPECT_THAT(slot.enviados(), IsEmpty()) << c.caso;
      EXPECT_EQ(panel->lista(), c.mostrado) << c.caso;
    } else {
      std::string items;
      // Quotes each item and joins them with commas: for example, {"Hora","X"} gives "Hora","X".
      for (const auto& i : c.enviado) items += (items.empty() ? "\"" : ",\"") + i + "\"";
      EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"GuardarParrilla","dia":1,"hora":14,"items":[)" + items + "]}"))
          << c.caso;
      EXPECT_TRUE(panel->guardado.guardado());
      // The saved list becomes the new base, so a later save compares against it.
      EXPECT_EQ(panel->guardado.base, c.enviado) << c.caso << ": the next save compares with what was saved";
    }
  }
}

TEST_F(ParrillaCompartida, SinCambiosAjenosSeGuardaSinPreguntarYOtraHoraAnulaLaComprobacion) {
  panel->agregar("/musica/mia.mp3");
  clic(panel->btn_guardar);
  (void)slot.enviados();
  // Changing the hour sends a fetch for 15 and drops the pending check for 14. The late answer for
  // 14 is then ignored and sends nothing.
  panel->combo_hora.set_active_id("15");  // the operator moves on before the answer
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerParrilla","dia":1,"hora":15})"));
  panel->cargar_items(1, 14, {"Hora"});  // the old hour's answer: for nobody now
  panel->cargar_items(1, 15, {"X"});
  EXPECT_THAT(slot.enviados(), IsEmpty());
  EXPECT_THAT(panel->lista(), ElementsAre("X"));
  panel->agregar("Y");
  clic(panel->btn_guardar);
  (void)slot.enviados();
  // The player's copy matches the base, so the save goes out without asking.
  panel->cargar_items(1, 15, {"X"});
  EXPECT_EQ(conflicto(), nullptr);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"GuardarParrilla","dia":1,"hora":15,"items":["X","Y"]})"));
}

TEST_F(DosPuestos, PautajeOtroPuestoCambioLaRanura) {
  auto panel = vx::ui::PanelPautaje::nuevo(slot.salida);
  ventana.set_child(panel->contenedor);
  panel->set_ventana(&ventana);
  panel->set_activo(true);
  const EntradaRemota a{"/spots/a.mp3", "12345", "20260101", "20261231"};
  const EntradaRemota b{"/spots/b.mp3", "67", "20260601", "20260630"};
  panel->cargar_entradas("comerciales", 0, 0, {a});
  panel->editor->agregar(b);
  clic(panel->btn_guardar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerPautaje","tipo_p":"comerciales","hora":0,"minuto":0})"));
  // The player's copy lost a while this desk added b. The dialog lists a with "+" because saving
  // this desk's list would restore it.
  panel->cargar_entradas("comerciales", 0, 0, {});  // the other desk removed a
  auto* d = conflicto();
  ASSERT_NE(d, nullptr);
  EXPECT_THAT(textos(*d), HasSubstr("+ /spots/a.mp3  (12345, 20260101 – 20261231)"));
  clic(d->btn_mios);
  iterar();
  const auto m = slot.enviados();
  ASSERT_EQ(m.size(), 1u);
  // Only the prefix is checked, up to the entries.
  EXPECT_THAT(m[0], ::testing::StartsWith(R"({"tipo":"GuardarPautaje","tipo_p":"comerciales","hora":0,"minuto":0,)"));
  EXPECT_TRUE(panel->guardado.guardado());
  EXPECT_EQ(panel->guardado.lbl.get_text(), "Guardado");
}

}  // namespace
