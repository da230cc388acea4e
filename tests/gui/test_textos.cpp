// Every text the window and its dialogs show or give a screen reader is one of the translation
// tables' texts in the language the process runs in: a new text left out of the tables fails here.
// The test command runs this once per language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "temporal.hpp"
#include "ui/accesible.hpp"
#include "ui/atajos.hpp"
#include "ui/ventana_principal.hpp"

namespace vp = vx::ui::ventana_principal;
using vx::conexion::EstadoCon;

namespace {

// A text with no letter (times, counts, symbols, "#") is the same in every language.
bool tiene_letras(const Glib::ustring& t) {
  for (gunichar c : t)
    if (g_unichar_isalpha(c)) return true;
  return false;
}

class Tablas {
 public:
  explicit Tablas(vx::i18n::Lang l) {
    for (std::string_view t : vx::i18n::textos(l)) {
      const auto i = t.find("{}");
      if (i == std::string_view::npos) exactos_.emplace(t);
      else plantillas_.emplace_back(t.substr(0, i), t.substr(i + 2));
    }
  }

  // A text is the tables' when it is one of them, or a template filled in, or made of them joined
  // with " — " (the queue frames) or ", " (a table's column titles).
  bool contiene(const std::string& t) const {
    if (uno(t)) return true;
    std::vector<std::string> partes{t};
    for (std::string_view sep : {" — ", ", "}) {
      std::vector<std::string> cortadas;
      for (const std::string& p : partes)
        for (std::size_t i = 0;;) {
          const std::size_t j = p.find(sep, i);
          cortadas.push_back(p.substr(i, j == std::string::npos ? std::string::npos : j - i));
          if (j == std::string::npos) break;
          i = j + sep.size();
        }
      partes = std::move(cortadas);
    }
    if (partes.size() < 2) return false;
    for (const std::string& p : partes)
      if (tiene_letras(p) && !uno(p)) return false;
    return true;
  }

 private:
  bool uno(const std::string& t) const {
    if (exactos_.contains(t)) return true;
    for (const auto& [antes, despues] : plantillas_)
      if (t.size() > antes.size() + despues.size() && t.starts_with(antes) && t.ends_with(despues)) return true;
    return false;
  }

  std::set<std::string, std::less<>> exactos_;
  std::vector<std::pair<std::string, std::string>> plantillas_;
};

// What an accessible property holds: the test check answers with the value it found when it differs
// from the one asked for.
std::optional<std::string> propiedad(Gtk::Widget& w, GtkAccessibleProperty p) {
  auto* a = GTK_ACCESSIBLE(w.gobj());
  if (!gtk_test_accessible_has_property(a, p)) return std::nullopt;
  char* v = gtk_test_accessible_check_property(a, p, "\x01");
  if (!v) return std::nullopt;
  std::string r(v);
  g_free(v);
  return r;
}

// Texts GTK's own widgets show (an entry's icons, a window's close button, the shortcuts window's
// search page, a notebook's tab list), which GTK translates with its own catalogue.
bool de_gtk(const std::string& t) {
  static const std::set<std::string> propios = [] {
    std::set<std::string> r;
    for (const char* id : {"Caps Lock is on", "Show Text", "Clear entry", "Close", "Close the window", "Tab", "Tab list",
                           "No Results Found", "Try a different search", "Search Results", "Search Shortcuts", "Shortcuts",
                           "Show All", "_Show All", "(None)", "Search…"}) {
      r.insert(id);
      r.insert(g_dgettext("gtk40", id));
    }
    return r;
  }();
  return propios.contains(t);
}

// A function key's name, as the board shows it on a button's corner, is the same in every language.
bool tecla(const std::string& t) {
  return t.size() >= 2 && t.size() <= 3 && t[0] == 'F' && std::isdigit(static_cast<unsigned char>(t[1])) &&
         std::isdigit(static_cast<unsigned char>(t.back()));
}

struct Recogidos {
  std::set<std::string> textos;
  void poner(const char* t, const char* que, Gtk::Widget& w) {
    if (t) poner(Glib::ustring(t), que, w);
  }
  void poner(const Glib::ustring& t, const char* que, Gtk::Widget& w) {
    if (!t.empty() && tiene_letras(t))
      textos.insert(std::string(t) + "   [" + que + " of " + G_OBJECT_TYPE_NAME(w.gobj()) + "]");
  }
};

void recoger(Gtk::Widget& w, Recogidos& r) {
  // A shortcut's keys are drawn by GTK, in the names GTK gives them.
  if (std::string_view(G_OBJECT_TYPE_NAME(w.gobj())) == "GtkShortcutLabel") return;
  if (auto* l = dynamic_cast<Gtk::Label*>(&w)) r.poner(l->get_text(), "text", w);
  if (GTK_IS_ENTRY(w.gobj())) r.poner(gtk_entry_get_placeholder_text(GTK_ENTRY(w.gobj())), "placeholder", w);
  if (GTK_IS_PASSWORD_ENTRY(w.gobj())) {
    gchar* p = nullptr;
    g_object_get(w.gobj(), "placeholder-text", &p, nullptr);
    if (p) r.poner(p, "placeholder", w);
    g_free(p);
  }
  if (auto* v = dynamic_cast<Gtk::Window*>(&w)) r.poner(v->get_title(), "title", w);
  r.poner(w.get_tooltip_text(), "tooltip", w);
  for (auto p : {GTK_ACCESSIBLE_PROPERTY_LABEL, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION})
    if (auto t = propiedad(w, p)) r.poner(*t, p == GTK_ACCESSIBLE_PROPERTY_LABEL ? "name" : "description", w);
  // The choices of a combo box are rows of its model, not widgets until the popup opens.
  if (auto* c = dynamic_cast<Gtk::ComboBoxText*>(&w)) {
    GtkTreeModel* m = gtk_combo_box_get_model(GTK_COMBO_BOX(c->gobj()));
    GtkTreeIter it;
    for (bool hay = gtk_tree_model_get_iter_first(m, &it); hay; hay = gtk_tree_model_iter_next(m, &it)) {
      gchar* t = nullptr;
      gtk_tree_model_get(m, &it, 0, &t, -1);
      if (t) r.poner(t, "choice", w);
      g_free(t);
    }
  }
  if (auto* p = dynamic_cast<Gtk::PopoverMenu*>(&w))
    if (GMenuModel* m = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(p->gobj())))
      for (int i = 0; i < g_menu_model_get_n_items(m); ++i) {
        gchar* t = nullptr;
        if (g_menu_model_get_item_attribute(m, i, G_MENU_ATTRIBUTE_LABEL, "s", &t)) r.poner(t, "menu item", w);
        g_free(t);
      }
  for (Gtk::Widget* h = w.get_first_child(); h; h = h->get_next_sibling()) recoger(*h, r);
}

// The windows of ours on screen besides `principal`, collected and closed.
void recoger_dialogos(const Gtk::Window& principal, Recogidos& r) {
  iterar();
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (w != &principal && w->get_visible()) {
      recoger(*w, r);
      w->close();
    }
  iterar();
}

TEST(Textos, LaVentanaYSusDialogosSoloMuestranTextosDeLasTablas) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  EntornoTemporal path("PATH", home_dir.ruta().string() + ":/usr/bin:/bin");
  auto app = Gtk::Application::create("com.vorlix.client.textos", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  auto v = vp::construir(app);
  iterar();
  const vx::ui::Paneles& p = v->paneles();
  Recogidos r;
  // Two stations named with no words of their own ("localhost" is not a text of ours).
  auto cambios = v->cambios();
  cambios.renombrar(0, "1");
  cambios.agregar("2", std::nullopt);

  // The connection bar in both modes and while it connects.
  for (bool internet : {true, false}) {
    p.conexion->chk_internet.set_active(internet);
    p.conexion->actualizar_estado(EstadoCon(EstadoCon::Conectando{}));
    recoger(p.conexion->contenedor, r);
    p.conexion->actualizar_estado(EstadoCon(EstadoCon::Desconectado{}));
  }
  // What a link brings on screen, with contents that carry no words of their own.
  vx::ui::aplicar_sensibilidad(p, true);
  p.player->actualizar_playlist({{"/1", "1:00", "2"}, {"/3", "1:00", "4"}}, 0);
  p.player->mostrar_remoto("1");
  for (const char* cola : {"comerciales", "eventos", "eventos_espera"}) {
    p.comercial->actualizar_cola(cola, {"/5"});
    recoger(p.comercial->contenedor, r);
    p.comercial->actualizar_cola(cola, {});
  }
  for (std::size_t n : {1, 2}) {
    p.buscador->cargar_resultados(std::vector<vx::protocol::ResultadoBusqueda>(n, {"/6", "7", "1:00"}));
    recoger(p.buscador->contenedor, r);
  }
  p.botonera->cargar_botones({{0, "", "/8", ""}, {1, "9", "/9", ""}});
  p.visor->mostrar_reporte({"1", "2"});
  p.parrilla->cargar_items(0, 0, {"/1"});
  ASSERT_TRUE(esperar_pintado(*v));
  recoger(*v, r);
  // The results' menu builds its items when it opens on a row.
  bool abierto = false;
  for (double y = 0; y < 300 && !abierto; y += 4) abierto = p.buscador->abrir_menu(20, y);
  ASSERT_TRUE(abierto);
  iterar();
  recoger(p.buscador->menu, r);
  p.buscador->menu.popdown();

  // The title, the chooser and the board's rows.
  v->cuaderno.set_current_page(0);
  v->refrescar_tablero();
  ASSERT_TRUE(esperar_pintado(v->tablero.tabla.vista));
  ASSERT_TRUE(iterar_hasta([&] { return v->tablero.tabla.widget_de_fila(1) != nullptr; }));
  recoger(*v, r);
  // The stations dialog, its name prompt saying what is wrong, the question before removing the
  // station shown.
  auto* estaciones = v->abrir_estaciones();
  ASSERT_NE(estaciones, nullptr);
  auto* nombre = estaciones->agregar();
  nombre->entrada.set_text("");
  nombre->aceptar();
  iterar();
  recoger(*nombre, r);
  nombre->close();
  estaciones->seleccionar(v->mostrada());
  ASSERT_NE(estaciones->quitar(), nullptr);
  recoger_dialogos(*v, r);

  // The dialogs: preferences, the shortcuts, a board button's editor, an ad schedule entry, a
  // schedule path.
  clic(p.conexion->btn_preferencias);
  recoger_dialogos(*v, r);
  vx::ui::mostrar_atajos(*v);
  recoger_dialogos(*v, r);
  auto* boton = vx::ui::descendiente<Gtk::Button>(p.botonera->rejilla);
  ASSERT_NE(boton, nullptr);
  p.botonera->abrir_dialogo_editar_boton(*boton, 0);
  recoger_dialogos(*v, r);
  p.pautaje->nueva();
  recoger_dialogos(*v, r);
  clic(p.parrilla->btn_archivo);
  recoger_dialogos(*v, r);

  ASSERT_GT(r.textos.size(), 100u) << "the walk reached the window";
  const Tablas tablas(vx::i18n::actual());
  std::string fuera;
  for (const std::string& t : r.textos) {
    const std::string texto = t.substr(0, t.find("   ["));
    if (!tablas.contiene(texto) && !de_gtk(texto) && !tecla(texto)) fuera += "\n  " + t;
  }
  EXPECT_TRUE(fuera.empty()) << fuera << "\nlanguage " << vx::i18n::codigo(vx::i18n::actual())
                             << ": put these texts through tr, with a row in each language";
  v->hide();
}

}  // namespace
