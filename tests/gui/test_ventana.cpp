// The main window as built, the language selector's handler, and the icon files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "temporal.hpp"
#include "ui/iconos.hpp"
#include "ui/idioma.hpp"
#include "ui/ventana_principal.hpp"

namespace vp = vx::ui::ventana_principal;
namespace fs = std::filesystem;
using vx::estado::ConfigCliente;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which is why
// the icon test asserts that the source PNG is not empty before comparing copies with it.
std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parent folders are created first, so a path deep under a temporary home can be written. The
// stream is a temporary, so it is flushed and closed at the end of the statement, before the file
// is read or run.
void escribir(const fs::path& p, const std::string& t) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << t;
}

// A stand-in for gtk-update-icon-cache that records its arguments.
fs::path comando_falso(const fs::path& dir) {
  const fs::path guion = dir / "cache-falsa";
  // Each call appends its arguments, one per line, to the file "llamadas" in the same folder, so
  // repeated calls pile up and a test can count them. The script also prints a line of its own on
  // standard output.
  escribir(guion, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir / "llamadas").string() + "\"\necho ruido\n");
  ::chmod(guion.c_str(), 0755);
  return guion;
}

// Walks depth-first from `raiz`, itself included, and collects every widget of type W in tree
// order, so the first notebook found is the outer one and the notebook nested inside one of its
// pages comes after it.
template <class W>
void buscar(Gtk::Widget& raiz, std::vector<W*>& hallados) {
  if (auto* w = dynamic_cast<W*>(&raiz)) hallados.push_back(w);
  for (Gtk::Widget* h = raiz.get_first_child(); h; h = h->get_next_sibling()) buscar(*h, hallados);
}

// The same PNG goes to both sizes and the SVG to the scalable folder. An older file already in
// place is overwritten, and `escritos` still counts all three files.
TEST(Iconos, TresArchivosYLaCacheUnaVez) {
  Temporal dir;
  const fs::path base = dir.ruta() / ".local/share/icons/hicolor";
  escribir(base / "48x48/apps/vx-client.png", "viejo");  // present files are replaced
  const auto r = vx::ui::instalar_iconos(dir.ruta(), comando_falso(dir.ruta()).c_str());
  EXPECT_EQ(r.escritos, 3);
  EXPECT_TRUE(r.cache_ejecutada);
  const std::string png = leer(fs::path(VX_DATA_DIR) / "icons/vx-client.png");
  const std::string svg = leer(fs::path(VX_DATA_DIR) / "icons/vx-client.svg");
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(leer(base / "48x48/apps/vx-client.png"), png);
  EXPECT_EQ(leer(base / "256x256/apps/vx-client.png"), png);
  EXPECT_EQ(leer(base / "scalable/apps/vx-client.svg"), svg);
  // Exactly three lines means one call, made with -f, -t and the hicolor folder.
  EXPECT_EQ(leer(dir.ruta() / "llamadas"), "-f\n-t\n" + base.string() + "\n");
}

TEST(Iconos, SinDondeEscribirNoSeEjecutaLaCache) {
  Temporal dir;
  escribir(dir.ruta() / "archivo", "x");
  // As root, permissions do not stop writes; a home below a regular file does.
  const auto r = vx::ui::instalar_iconos(dir.ruta() / "archivo" / "home", comando_falso(dir.ruta()).c_str());
  // No file could be written, and the missing "llamadas" file shows that the cache command was
  // never started.
  EXPECT_EQ(r.escritos, 0);
  EXPECT_FALSE(r.cache_ejecutada);
  EXPECT_FALSE(fs::exists(dir.ruta() / "llamadas"));

  // With no home at all, nothing is written and the command is again not run.
  const auto sin_home = vx::ui::instalar_iconos(std::nullopt, comando_falso(dir.ruta()).c_str());
  EXPECT_EQ(sin_home.escritos, 0);
  EXPECT_FALSE(fs::exists(dir.ruta() / "llamadas"));
}

TEST(Iconos, UnComandoQueNoExisteNoImpide) {
  Temporal dir;
  // A cache command that cannot be started still lets all three icons be written.
  const auto r = vx::ui::instalar_iconos(dir.ruta(), "/no/existe/gtk-update-icon-cache");
  EXPECT_EQ(r.escritos, 3);
}

// HOME points at a temporary folder, so the configuration file the handler saves lands there.
// `home_dir` is declared before `home` because `home` uses its path, and it is destroyed after
// `home` has restored HOME.
class Idioma : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = vx::ui::PanelConexion::nuevo(estado);
    // Connected after the panel exists, so a `set_active_id` call in a test runs the handler just
    // as a user's choice would.
    panel->combo_idioma.signal_changed().connect([this] { vx::ui::al_cambiar_idioma(*panel, estado.config, ventana); });
  }
  // Closes any notice left open, so the next test starts with no dialog on screen.
  void TearDown() override { cerrar_dialogos(); }

  Temporal home_dir;
  EntornoTemporal home{"HOME", home_dir.ruta().string()};
  vx::estado::EstadoCliente estado;
  Gtk::Window ventana;
  std::shared_ptr<vx::ui::PanelConexion> panel;
};

TEST_F(Idioma, ElegirElMismoNoGuardaNiAvisa) {
  estado.config.locale = "es";
  panel->combo_idioma.set_active_id("es");  // the selector starts at auto here: a change to "es"
  iterar();
  // No configuration file means nothing was saved.
  EXPECT_FALSE(fs::exists(ConfigCliente::ruta_archivo()));
  EXPECT_TRUE(dialogos_visibles().empty());
}

TEST_F(Idioma, ElegirOtroGuardaYAvisaSinCambiarElActual) {
  const vx::i18n::Lang antes = vx::i18n::actual();
  panel->combo_idioma.set_active_id("pt");
  iterar();
  // The choice is saved, and a single restart notice is shown, titled as the translation table
  // says.
  EXPECT_EQ(ConfigCliente::cargar().locale, "pt");
  EXPECT_THAT(dialogos_visibles(), ::testing::ElementsAre(vx::i18n::tr("lang.restart_body")));
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (dynamic_cast<Gtk::MessageDialog*>(w)) {
      EXPECT_EQ(w->get_title(), vx::i18n::tr("lang.restart_title"));
    }
  }
  // Closed here, so the count of one dialog further down refers only to the next notice.
  cerrar_dialogos();

  // Back to automatic: the key leaves the file.
  panel->combo_idioma.set_active_id("auto");
  iterar();
  // Choosing automatic removes the setting, and the word is gone from the file too; another notice
  // appears, and the running language never changed.
  EXPECT_EQ(ConfigCliente::cargar().locale, std::nullopt);
  EXPECT_EQ(leer(ConfigCliente::ruta_archivo()).find("locale"), std::string::npos);
  EXPECT_EQ(dialogos_visibles().size(), 1u);
  EXPECT_EQ(vx::i18n::actual(), antes);
}

TEST(Ventana, ConstruirArmaLaVentanaDesconectada) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  // The home folder comes first in PATH, so the command copied there by that name is the one the
  // window runs.
  EntornoTemporal path("PATH", home_dir.ruta().string() + ":/usr/bin:/bin");
  fs::copy_file(comando_falso(home_dir.ruta()), home_dir.ruta() / "gtk-update-icon-cache");

  auto app = Gtk::Application::create("com.vorlix.client.pruebas", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  auto principal = vp::construir(app);
  iterar();
  ASSERT_EQ(app->get_windows().size(), 1u);
  Gtk::Window& v = *app->get_windows().front();
  EXPECT_EQ(v.get_title(), "Vorlix Client");
  int ancho = 0, alto = 0;
  v.get_default_size(ancho, alto);
  EXPECT_EQ(ancho, 1400);
  EXPECT_EQ(alto, 750);

  std::vector<Gtk::Notebook*> cuadernos;
  buscar(v, cuadernos);
  // The first entry is the outer notebook, because the walk meets it before the notebook inside
  // its page.
  ASSERT_EQ(cuadernos.size(), 2u) << "the work tabs, and the schedule kinds inside one of them";
  std::vector<std::string> pestanas;
  for (int i = 0; i < cuadernos[0]->get_n_pages(); ++i)
    pestanas.push_back(cuadernos[0]->get_tab_label_text(*cuadernos[0]->get_nth_page(i)));
  EXPECT_THAT(pestanas, ::testing::ElementsAre("📻 Estaciones", "▶ Player", "📋 Pautaje", "📅 Parrilla", "🎛 Botonera",
                                               "📢 Comercios", "📊 Reportes"));
  EXPECT_EQ(cuadernos[0]->get_current_page(), 1) << "the work starts on the player";

  std::vector<Gtk::Paned*> paneles;
  buscar(v, paneles);
  ASSERT_EQ(paneles.size(), 1u);
  EXPECT_EQ(paneles[0]->get_position(), 320);
  EXPECT_FALSE(paneles[0]->get_shrink_start_child());

  std::vector<Gtk::Label*> etiquetas;
  buscar(v, etiquetas);
  std::vector<std::string> textos;
  for (auto* l : etiquetas) textos.push_back(l->get_text());
  EXPECT_THAT(textos, ::testing::Contains("🔍 Búsqueda"));
  EXPECT_THAT(textos, ::testing::Contains("● Desconectado"));

  // Icons installed at start, and the cache command run once.
  EXPECT_TRUE(fs::exists(home_dir.ruta() / ".local/share/icons/hicolor/scalable/apps/vx-client.svg"));
  // One call's three lines show that building the window ran the cache command once.
  EXPECT_EQ(leer(home_dir.ruta() / "llamadas"),
            "-f\n-t\n" + (home_dir.ruta() / ".local/share/icons/hicolor").string() + "\n");
  // Reachable as an application action.
  EXPECT_TRUE(app->has_action("conectar"));

  // The editors' dialogs open over the main window.
  std::vector<Gtk::Button*> botones;
  buscar(v, botones);
  // Each editor's dialog must be transient for the main window. It is closed, and the loop
  // iterates, so the next button's check sees only its own dialog.
  for (const char* texto : {"+ Nueva", "+ Archivo"}) {
    auto b = std::find_if(botones.begin(), botones.end(), [&](Gtk::Button* x) { return x->get_label() == texto; });
    ASSERT_NE(b, botones.end()) << texto;
    clic(**b);
    iterar();
    bool hallado = false;
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
      if (w != &v && w->get_visible()) {
        EXPECT_EQ(w->get_transient_for(), &v) << texto;
        hallado = true;
        w->close();
      }
    EXPECT_TRUE(hallado) << texto;
    iterar();
  }
  v.hide();
}

}  // namespace
