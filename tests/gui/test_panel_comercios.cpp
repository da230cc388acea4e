// The queues page as the operator uses it: sections, counts, removals, stops, reloads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "ui/panel_comercios.hpp"

using vx::ui::FilaCola;
using vx::ui::PanelComercial;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Unlike the other panels, this one is not waited on until drawn. The tests read only texts,
// classes and sensitivity.
class Colas : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = PanelComercial::nuevo(slot.salida);
    ventana.set_child(panel->contenedor);
    ventana.present();
    iterar();
  }
  void TearDown() override {
    ventana.unset_child();
    ventana.hide();
    iterar();
  }

  // Each row as "marker|number|name", or the text of the empty-queue row.
  static std::vector<std::string> textos(Gtk::ListBox& lista) {
    std::vector<std::string> r;
    for (auto* f : PanelComercial::filas(lista)) {
      if (auto* c = dynamic_cast<FilaCola*>(f))
        r.push_back(c->marcador.get_text() + "|" + c->numero.get_text() + "|" + c->nombre.get_text());
      else if (auto* l = dynamic_cast<Gtk::Label*>(f->get_child())) r.push_back(l->get_text());
    }
    return r;
  }

  // The cast to a reference throws std::bad_cast if row i is not a FilaCola, for example when it
  // is the "Cola vacía" placeholder.
  FilaCola& fila(Gtk::ListBox& lista, int i) { return dynamic_cast<FilaCola&>(*lista.get_row_at_index(i)); }

  RanuraDePrueba slot;
  Gtk::Window ventana;
  std::shared_ptr<PanelComercial> panel;
};

// Before any update every list shows the placeholder, yet every button starts out sensitive. Only
// an update ties a button's sensitivity to whether its queue is empty.
TEST_F(Colas, EstadoInicial) {
  for (Gtk::ListBox* l : {&panel->lista_comerciales, &panel->lista_eventos, &panel->lista_espera})
    EXPECT_THAT(textos(*l), ElementsAre("Cola vacía"));
  EXPECT_EQ(panel->marco_comerciales.get_label(), "📢 Comerciales");
  EXPECT_EQ(panel->marco_eventos.get_label(), "📅 Eventos");
  EXPECT_EQ(panel->marco_espera.get_label(), "⏳ Eventos en espera");
  for (Gtk::Button* b : {&panel->btn_detener_comerciales, &panel->btn_vaciar_comerciales, &panel->btn_detener_eventos,
                         &panel->btn_vaciar_eventos, &panel->btn_vaciar_espera})
    EXPECT_TRUE(b->get_sensitive());
  EXPECT_EQ(panel->btn_detener_eventos.get_label(), "⏹ Detener");
  EXPECT_EQ(panel->btn_vaciar_espera.get_label(), "🗑 Vaciar todo");
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

// Only the exact names "eventos" and "eventos_espera" pick their sections; every other name goes
// to the commercials section. A row's name is the last path component with its final extension
// removed: "/ev/hora.final.wav" gives "hora.final", "sin/barra" gives "barra", and "/" stays "/".
// Only the first row gets the ▶ marker. The frame title adds "— N en cola", or "— vacía" for an
// empty queue. A section's buttons are sensitive only while its queue has items.
TEST_F(Colas, CadaColaEnSuSeccion) {
  const struct {
    const char* tipo;
    std::vector<std::string> items;
    Gtk::Frame& marco;
    Gtk::ListBox& lista;
    std::vector<Gtk::Button*> botones;
    const char* rotulo;
    std::vector<std::string> filas;
  } casos[] = {
      {"comerciales",
       {"/spots/a.mp3", "/spots/b.mp3"},
       panel->marco_comerciales,
       panel->lista_comerciales,
       {&panel->btn_detener_comerciales, &panel->btn_vaciar_comerciales},
       "📢 Comerciales — 2 en cola",
       {"▶|1|a", "|2|b"}},
      {"eventos",
       {},
       panel->marco_eventos,
       panel->lista_eventos,
       {&panel->btn_detener_eventos, &panel->btn_vaciar_eventos},
       "📅 Eventos — vacía",
       {"Cola vacía"}},
      {"eventos_espera",
       {"/ev/hora.final.wav", "/", "sin/barra"},
       panel->marco_espera,
       panel->lista_espera,
       {&panel->btn_vaciar_espera},
       "⏳ Eventos en espera — 3 en cola",
       {"▶|1|hora.final", "|2|/", "|3|barra"}},
      {"Eventos",  // the match is exact: another name goes to the commercials section
       {"/x.mp3"},
       panel->marco_comerciales,
       panel->lista_comerciales,
       {&panel->btn_detener_comerciales, &panel->btn_vaciar_comerciales},
       "📢 Comerciales — 1 en cola",
       {"▶|1|x"}},
  };
  for (const auto& c : casos) {
    panel->actualizar_cola(c.tipo, c.items);
    EXPECT_EQ(c.marco.get_label(), c.rotulo) << c.tipo;
    EXPECT_EQ(textos(c.lista), c.filas) << c.tipo;
    for (Gtk::Button* b : c.botones) EXPECT_EQ(b->get_sensitive(), !c.items.empty()) << c.tipo;
  }
  // Only the playing row's marker carries the estado-conectado class.
  EXPECT_TRUE(fila(panel->lista_espera, 0).marcador.has_css_class("estado-conectado"));
  EXPECT_FALSE(fila(panel->lista_espera, 1).marcador.has_css_class("estado-conectado"));

  // Emptied, then filled again.
  panel->actualizar_cola("eventos_espera", {});
  EXPECT_THAT(textos(panel->lista_espera), ElementsAre("Cola vacía"));
  EXPECT_FALSE(panel->btn_vaciar_espera.get_sensitive());
  panel->actualizar_cola("eventos_espera", {"/a.mp3"});
  EXPECT_THAT(textos(panel->lista_espera), ElementsAre("▶|1|a"));
  EXPECT_TRUE(panel->btn_vaciar_espera.get_sensitive());
}

// ✗ sends the queue name and the row's zero-based position, and leaves the list as it is. An
// unknown name such as "cuñas" fills the commercials list, and a removal from it sends "cuñas"
// back unchanged.
TEST_F(Colas, QuitarUnaEntradaNombraSuColaYPosicion) {
  panel->actualizar_cola("comerciales", {"/spots/a.mp3", "/spots/b.mp3"});
  panel->actualizar_cola("eventos_espera", {"/e/1.mp3", "/e/2.mp3", "/e/3.mp3"});
  EXPECT_EQ(fila(panel->lista_comerciales, 1).btn_eliminar.get_tooltip_text(), "Eliminar de la cola");
  clic(fila(panel->lista_comerciales, 1).btn_eliminar);
  clic(fila(panel->lista_espera, 2).btn_eliminar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"EliminarDeCola","tipo_cola":"comerciales","indice":1})",
                                           R"({"tipo":"EliminarDeCola","tipo_cola":"eventos_espera","indice":2})"));
  EXPECT_THAT(textos(panel->lista_comerciales), ElementsAre("▶|1|a", "|2|b")) << "only the player's answer changes it";

  // A queue name the panel does not know is sent back as it came.
  panel->actualizar_cola("cuñas", {"/c/1.mp3", "/c/2.mp3"});
  clic(fila(panel->lista_comerciales, 0).btn_eliminar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"EliminarDeCola","tipo_cola":"cuñas","indice":0})"));
}

// Delete on a focused row sends what its ✗ sends. Once the page is inactive, the key is not
// handled and nothing is sent.
TEST_F(Colas, SuprimirEnLaFilaEnfocada) {
  panel->actualizar_cola("eventos", {"/e/1.mp3", "/e/2.mp3"});
  EXPECT_TRUE(activar_atajo(fila(panel->lista_eventos, 1), "Delete"));
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"EliminarDeCola","tipo_cola":"eventos","indice":1})"))
      << "what its ✗ sends";
  panel->set_activo(false);
  EXPECT_FALSE(activar_atajo(fila(panel->lista_eventos, 0), "Delete")) << "not on an insensitive page";
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

// Both Detener buttons send the same StopGeneral as the page-wide stop. Each Vaciar button sends
// its own message. Reloading asks for the three queues in a fixed order.
TEST_F(Colas, BotonesDeLaPagina) {
  const struct {
    Gtk::Button& b;
    const char* mensaje;
  } casos[] = {
      {panel->btn_stop_general, R"({"tipo":"StopGeneral"})"},
      {panel->btn_detener_comerciales, R"({"tipo":"StopGeneral"})"},
      {panel->btn_detener_eventos, R"({"tipo":"StopGeneral"})"},
      {panel->btn_vaciar_comerciales, R"({"tipo":"VaciarComerciales"})"},
      {panel->btn_vaciar_eventos, R"({"tipo":"VaciarEventos"})"},
      {panel->btn_vaciar_espera, R"({"tipo":"VaciarEventosEspera"})"},
  };
  for (const auto& c : casos) {
    clic(c.b);
    EXPECT_THAT(slot.enviados(), ElementsAre(c.mensaje)) << c.b.get_label();
  }
  clic(panel->btn_recargar);
  EXPECT_THAT(slot.enviados(), ElementsAre(R"({"tipo":"ObtenerCola","tipo_cola":"comerciales"})",
                                           R"({"tipo":"ObtenerCola","tipo_cola":"eventos"})",
                                           R"({"tipo":"ObtenerCola","tipo_cola":"eventos_espera"})"));
}

// Going inactive makes the whole page insensitive but keeps the lists. Becoming active again sends
// no requests.
TEST_F(Colas, ActivoSigueAlEnlaceSinPedirNada) {
  panel->actualizar_cola("eventos", {"/e.mp3"});
  panel->set_activo(false);
  EXPECT_FALSE(panel->contenedor.get_sensitive());
  EXPECT_THAT(textos(panel->lista_eventos), ElementsAre("▶|1|e")) << "the last lists stay";
  // The session asks for the queues when its link comes up; showing a station asks for nothing.
  panel->set_activo(true);
  EXPECT_TRUE(panel->contenedor.get_sensitive());
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

// With the slot emptied, every button on the page, including a row's ✗, sends nothing.
TEST_F(Colas, RanuraVaciaNoEnviaNada) {
  panel->actualizar_cola("comerciales", {"/a.mp3"});
  slot.vaciar();
  panel->set_activo(true);
  for (Gtk::Button* b : {&panel->btn_stop_general, &panel->btn_detener_comerciales, &panel->btn_vaciar_comerciales,
                         &panel->btn_detener_eventos, &panel->btn_vaciar_eventos, &panel->btn_vaciar_espera,
                         &panel->btn_recargar, &fila(panel->lista_comerciales, 0).btn_eliminar})
    clic(*b);
  EXPECT_THAT(slot.enviados(), IsEmpty());
}

TEST_F(Colas, NombresParaLectoresDePantalla) {
  panel->actualizar_cola("comerciales", {"/a.mp3"});
  EXPECT_EQ(fallo_nombre(fila(panel->lista_comerciales, 0).btn_eliminar, "Eliminar de la cola"), "");
  // The list is named after its section title without the count.
  EXPECT_EQ(fallo_nombre(panel->lista_eventos, "📅 Eventos"), "");
}

}  // namespace
