// Every text the program shows is drawn with real glyphs: a symbol that no installed font has
// shows as an empty box, which Pango reports as an unknown glyph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "ui/rutas.hpp"

using vx::conexion::EstadoCon;
using ::testing::IsEmpty;

namespace {

int desconocidos(PangoLayout* l) { return pango_layout_get_unknown_glyphs_count(l); }

// Labels as they are laid out on screen (their own font and attributes), and tooltip texts laid
// out by the widget that shows them; each text with a missing glyph is returned.
void revisar(Gtk::Widget& w, std::set<std::string>& sin_glifo) {
  if (auto* l = dynamic_cast<Gtk::Label*>(&w)) {
    if (desconocidos(l->get_layout()->gobj()) > 0) sin_glifo.insert(l->get_text());
  }
  if (const Glib::ustring t = w.get_tooltip_text(); !t.empty())
    if (desconocidos(w.create_pango_layout(t)->gobj()) > 0) sin_glifo.insert(t);
  for (Gtk::Widget* h = w.get_first_child(); h; h = h->get_next_sibling()) revisar(*h, sin_glifo);
}

TEST(Simbolos, LosTextosTraducidosEnCadaIdioma) {
  Gtk::Label muestra;
  std::set<std::string> sin_glifo;
  for (auto lang : {vx::i18n::Lang::Es, vx::i18n::Lang::En, vx::i18n::Lang::Pt})
    for (std::string_view clave : vx::i18n::claves()) {
      const char* texto = vx::i18n::tr_en(lang, clave);
      if (desconocidos(muestra.create_pango_layout(texto)->gobj()) > 0) sin_glifo.insert(texto);
    }
  EXPECT_THAT(sin_glifo, IsEmpty()) << "install a font that draws them, or use another symbol";
}

TEST(Simbolos, CadaPanelConLoQueMuestraAlTrabajar) {
  RanuraDePrueba slot;
  vx::estado::EstadoCliente estado;
  vx::ui::Paneles p;
  p.conexion = vx::ui::PanelConexion::nuevo(estado);
  p.player = vx::ui::PanelPlayer::nuevo(slot.salida);
  p.botonera = vx::ui::PanelBotonera::nuevo(slot.salida);
  p.comercial = vx::ui::PanelComercial::nuevo(slot.salida);
  p.buscador = vx::ui::PanelBuscador::nuevo(slot.salida);
  p.visor = vx::ui::PanelVisor::nuevo(slot.salida);
  p.parrilla = vx::ui::PanelParrilla::nuevo(slot.salida);
  p.pautaje = vx::ui::PanelPautaje::nuevo(slot.salida);

  Gtk::Window ventana;
  ventana.set_default_size(1800, 1000);
  Gtk::Box caja(Gtk::Orientation::VERTICAL);
  for (Gtk::Box* c : {&p.conexion->contenedor, &p.player->contenedor, &p.botonera->contenedor, &p.comercial->contenedor,
                      &p.buscador->contenedor, &p.visor->contenedor, &p.parrilla->contenedor, &p.pautaje->contenedor})
    caja.append(*c);
  Gtk::ScrolledWindow desplazable;
  desplazable.set_child(caja);
  ventana.set_child(desplazable);
  ventana.present();

  // What the work brings on screen: a playlist with its marker and row buttons, full queues,
  // results, a board.
  vx::ui::aplicar_sensibilidad(p, true);
  p.player->actualizar_playlist({{"/a.mp3", "3:00", "A"}, {"/b.mp3", "1:00", "B"}}, 0);
  for (const char* cola : {"comerciales", "eventos", "eventos_espera"}) p.comercial->actualizar_cola(cola, {"/x.mp3"});
  p.buscador->cargar_resultados({{"/a.mp3", "a", "1:00"}});
  p.botonera->cargar_botones({{0, "Uno", "/1.mp3", ""}});
  p.parrilla->cargar_items(0, 0, {"/a.mp3"});
  ASSERT_TRUE(esperar_pintado(ventana));

  std::set<std::string> sin_glifo;
  // The connection bar in each of its states, in both modes.
  for (bool internet : {false, true}) {
    p.conexion->chk_internet.set_active(internet);
    for (const EstadoCon& e : {EstadoCon(EstadoCon::Conectando{}), EstadoCon(EstadoCon::Conectado{"1.0"}),
                               EstadoCon(EstadoCon::Error{"x"}), EstadoCon(EstadoCon::Desconectado{})}) {
      p.conexion->actualizar_estado(e);
      revisar(p.conexion->contenedor, sin_glifo);
    }
  }
  revisar(ventana, sin_glifo);
  // The results' menu builds its items when it opens on a row: find the row from the top down.
  bool abierto = false;
  for (double y = 0; y < 300 && !abierto; y += 4) abierto = p.buscador->abrir_menu(20, y);
  ASSERT_TRUE(abierto);
  ASSERT_TRUE(esperar_pintado(ventana));
  revisar(p.buscador->menu, sin_glifo);
  p.buscador->menu.popdown();
  EXPECT_THAT(sin_glifo, IsEmpty()) << "install a font that draws them, or use another symbol";
  ventana.unset_child();
  ventana.hide();
}

}  // namespace
