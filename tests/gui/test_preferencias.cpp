// The preferences dialog, the window's keys (the cartwall's F1..F12, Ctrl+comma), and connecting
// at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gui_util.hpp"
#include "i18n.hpp"
#include "temporal.hpp"
#include "ui/ajustes.hpp"
#include "ui/atajos.hpp"
#include "ui/preferencias.hpp"
#include "ui/ventana_principal.hpp"

using vx::estado::ConfigCliente;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The stream's URL shows without its password, which has a field of its own; the address is taken
// when entered, not at each key; both are saved together, the password percent-encoded.
TEST(Preferencias, LaUrlDelStreamYSuClaveVanAparte) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  auto estado = std::make_shared<vx::estado::EstadoCliente>();
  estado->config.stream_url = "https://ana:vieja%40clave@radio.example:8443/live.ogg";
  Gtk::Window ventana;
  int aplicadas = 0;
  vx::ui::DialogoPreferencias& d = *vx::ui::abrir_preferencias(&ventana, estado->config, [&] { ++aplicadas; });
  EXPECT_EQ(d.entrada_url.get_text().raw(), "https://ana@radio.example:8443/live.ogg");
  EXPECT_EQ(d.entrada_clave.get_text().raw(), "vieja@clave");
  d.entrada_url.set_text("https://ana@radio.example:8443/otra.ogg");
  EXPECT_EQ(aplicadas, 0) << "not while typing";
  d.entrada_clave.set_text("nueva:clave");
  g_signal_emit_by_name(d.entrada_clave.gobj(), "activate");
  EXPECT_EQ(aplicadas, 1);
  EXPECT_EQ(estado->config.stream_url, "https://ana:nueva%3Aclave@radio.example:8443/otra.ogg");
  EXPECT_EQ(ConfigCliente::cargar().stream_url, estado->config.stream_url);
  // Emptied, no monitor; closing applies what was typed.
  d.entrada_url.set_text("");
  d.entrada_clave.set_text("");
  d.close();
  EXPECT_EQ(aplicadas, 2);
  EXPECT_EQ(ConfigCliente::cargar().stream_url, "");
}

// The surfaces' fields are taken whole (Enter, leaving, closing): a bad address, network or
// destination is named in the dialog and nothing of OSC changes; good ones are saved together.
TEST(Preferencias, LosCamposOscSeValidanAntesDeGuardarse) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  auto estado = std::make_shared<vx::estado::EstadoCliente>();
  Gtk::Window ventana;
  int aplicadas = 0;
  vx::ui::DialogoPreferencias& d = *vx::ui::abrir_preferencias(&ventana, estado->config, [&] { ++aplicadas; });
  EXPECT_EQ(d.spin_osc_puerto.get_value_as_int(), 0);
  EXPECT_EQ(d.entrada_osc_direccion.get_text().raw(), "127.0.0.1");
  EXPECT_EQ(d.entrada_osc_permitidos.get_text().raw(), "127.0.0.1, ::1");
  EXPECT_EQ(d.entrada_osc_destinos.get_text().raw(), "");

  const struct {
    const char *puerto, *direccion, *permitidos, *destinos;
    const char* malo;  // what the error names; none: saved
  } casos[] = {
      {"9000", "0.0.0.0", "127.0.0.1, 192.168.1.0/24", "192.168.1.20:9001, [::1]:9002", nullptr},
      {"9001", "radio.local", "127.0.0.1", "", "«radio.local»"},
      {"9001", "10.0.0.0/8", "127.0.0.1", "", "«10.0.0.0/8»"},
      {"9001", "127.0.0.1", "127.0.0.1, 300.1.1.1", "", "«300.1.1.1»"},
      {"9001", "127.0.0.1", "127.0.0.1", "192.168.1.20", "«192.168.1.20»"},
      {"9001", "127.0.0.1", "127.0.0.1", "pantalla.local:0", "«pantalla.local:0»"},
      {"9001", "", "127.0.0.1", "", "«»"},
      {"0", "::", " , ::1 ,", "pantalla.local:9001", nullptr},
  };
  int esperadas = 0;
  vx::estado::ConfigCliente antes = estado->config;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.puerto) + " " + c.direccion + " | " + c.permitidos + " | " + c.destinos);
    d.spin_osc_puerto.set_text(c.puerto);
    d.entrada_osc_direccion.set_text(c.direccion);
    d.entrada_osc_permitidos.set_text(c.permitidos);
    d.entrada_osc_destinos.set_text(c.destinos);
    EXPECT_EQ(aplicadas, esperadas) << "not while typing";
    g_signal_emit_by_name(d.entrada_osc_destinos.gobj(), "activate");
    if (c.malo) {
      EXPECT_TRUE(d.lbl_osc_error.get_visible());
      EXPECT_THAT(d.lbl_osc_error.get_text().raw(), ::testing::HasSubstr(c.malo));
      EXPECT_EQ(estado->config, antes) << "nothing of OSC changes";
    } else {
      EXPECT_FALSE(d.lbl_osc_error.get_visible());
      EXPECT_EQ(aplicadas, ++esperadas);
      antes = estado->config;
    }
    EXPECT_EQ(ConfigCliente::cargar(), antes);
  }
  EXPECT_EQ(estado->config.osc_puerto, 0);
  EXPECT_EQ(estado->config.osc_direccion, "::");
  EXPECT_THAT(estado->config.osc_permitidos, ElementsAre("::1"));
  EXPECT_THAT(estado->config.osc_destinos, ElementsAre("pantalla.local:9001"));
  d.close();
  EXPECT_EQ(aplicadas, esperadas) << "closing with nothing new saves nothing";
}

TEST(Preferencias, CadaCambioSeGuardaYSeAplicaEnElActo) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  auto estado = std::make_shared<vx::estado::EstadoCliente>();
  estado->config.servidor = "10.0.0.9";
  Gtk::Window ventana;
  int aplicadas = 0;
  vx::ui::DialogoPreferencias& d = *vx::ui::abrir_preferencias(&ventana, estado->config, [&] { ++aplicadas; });
  EXPECT_TRUE(d.get_modal());
  EXPECT_EQ(d.get_transient_for(), &ventana);
  EXPECT_FALSE(d.chk_auto.get_active());
  EXPECT_EQ(d.spin_aviso.get_value_as_int(), 10);
  EXPECT_TRUE(d.chk_avisos.get_active());
  EXPECT_TRUE(d.chk_atajos.get_active());

  const struct {
    const char* que;
    std::function<void()> hacer;
    std::function<bool(const ConfigCliente&)> visto;
  } pasos[] = {
      {"connect at start", [&] { d.chk_auto.set_active(true); }, [](const ConfigCliente& c) { return c.auto_conectar; }},
      {"warning seconds", [&] { d.spin_aviso.set_value(25); },
       [](const ConfigCliente& c) { return c.aviso_fin_segundos == 25; }},
      {"warning off", [&] { d.spin_aviso.set_value(0); }, [](const ConfigCliente& c) { return c.aviso_fin_segundos == 0; }},
      {"above the range", [&] { d.spin_aviso.set_value(900); },
       [](const ConfigCliente& c) { return c.aviso_fin_segundos == 600; }},
      {"notifications", [&] { d.chk_avisos.set_active(false); },
       [](const ConfigCliente& c) { return !c.avisos_escritorio; }},
      {"keys", [&] { d.chk_atajos.set_active(false); }, [](const ConfigCliente& c) { return !c.atajos_botonera; }},
      {"silence threshold", [&] { d.spin_silencio_db.set_value(-55); },
       [](const ConfigCliente& c) { return c.silencio_db == -55; }},
      {"silence below its range", [&] { d.spin_silencio_db.set_value(-120); },
       [](const ConfigCliente& c) { return c.silencio_db == -90; }},
      {"alarm time", [&] { d.spin_silencio_segundos.set_value(1); },
       [](const ConfigCliente& c) { return c.silencio_segundos == 2; }},
      {"listening volume", [&] { d.spin_volumen.set_value(35); },
       [](const ConfigCliente& c) { return c.escucha_volumen == 35; }},
      {"loudness target", [&] { d.spin_objetivo.set_value(-23); },
       [](const ConfigCliente& c) { return c.objetivo_lufs == -23; }},
      {"loudness target above its range", [&] { d.spin_objetivo.set_value(5); },
       [](const ConfigCliente& c) { return c.objetivo_lufs == 0; }},
  };
  int esperadas = 0;
  for (const auto& p : pasos) {
    p.hacer();
    EXPECT_TRUE(p.visto(estado->config)) << p.que;
    EXPECT_EQ(aplicadas, ++esperadas) << p.que << ": in force at once";
    EXPECT_EQ(ConfigCliente::cargar(), estado->config) << p.que << ": saved with the other settings";
  }
  EXPECT_EQ(ConfigCliente::cargar().servidor, "10.0.0.9");

  iterar();
  EXPECT_THAT(ventanas_abiertas<vx::ui::DialogoPreferencias>(), ElementsAre(&d));
  EXPECT_TRUE(activar_atajo(d, "Escape"));
  iterar();
  EXPECT_THAT(ventanas_abiertas<vx::ui::DialogoPreferencias>(), IsEmpty()) << "Escape closes it";
}

class Atajos : public ::testing::Test {
 protected:
  void SetUp() override {
    paneles.botonera = vx::ui::PanelBotonera::nuevo(slot.salida);
    ventana.set_child(paneles.botonera->contenedor);
    vx::ui::instalar_atajos(
        ventana, nullptr, paneles, [this] { return estado->config.atajos_botonera; }, [this] { ++preferencias; });
  }
  void TearDown() override {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
      if (w != &ventana) w->hide();
    ventana.unset_child();
  }
  void cargar(std::size_t n) {
    std::vector<vx::protocol::BotonRemoto> b;
    for (std::size_t i = 0; i < n; ++i)
      b.push_back({static_cast<std::uint8_t>(i), "B" + std::to_string(i), "/b" + std::to_string(i) + ".mp3", ""});
    paneles.botonera->cargar_botones(b);
  }
  static std::string reproducir(std::size_t i) {
    return R"({"tipo":"ReproducirAhora","ruta":"/b)" + std::to_string(i) + R"(.mp3"})";
  }

  RanuraDePrueba slot;
  std::shared_ptr<vx::estado::EstadoCliente> estado = std::make_shared<vx::estado::EstadoCliente>();
  vx::ui::Paneles paneles;
  Gtk::Window ventana;
  int preferencias = 0;
};

TEST_F(Atajos, F1AF12DisparanLosPrimerosBotones) {
  cargar(14);
  EXPECT_TRUE(activar_atajo(ventana, "F1"));
  EXPECT_TRUE(activar_atajo(ventana, "F12"));
  EXPECT_THAT(slot.enviados(), ElementsAre(reproducir(0), reproducir(11))) << "what a left click sends";
  EXPECT_FALSE(activar_atajo(ventana, "F13")) << "only twelve keys";

  cargar(3);
  EXPECT_TRUE(activar_atajo(ventana, "F3"));
  EXPECT_TRUE(activar_atajo(ventana, "F4"));
  EXPECT_THAT(slot.enviados(), ElementsAre(reproducir(2))) << "a key without a button sends nothing";

  paneles.botonera->rejilla.set_sensitive(false);  // the link is down
  activar_atajo(ventana, "F1");
  paneles.botonera->rejilla.set_sensitive(true);
  slot.vaciar();
  activar_atajo(ventana, "F1");
  slot.llenar();
  EXPECT_THAT(slot.enviados(), IsEmpty()) << "an insensitive board or an empty slot sends nothing";

  // With a dialog of ours over the window the keys belong to it.
  Gtk::Window dialogo;
  dialogo.set_transient_for(ventana);
  dialogo.set_modal(true);
  dialogo.present();
  iterar();
  activar_atajo(ventana, "F1");
  dialogo.hide();
  iterar();
  EXPECT_THAT(slot.enviados(), IsEmpty());

  // Turned off in the preferences: the keys are left to others.
  estado->config.atajos_botonera = false;
  EXPECT_FALSE(activar_atajo(ventana, "F1"));
  EXPECT_THAT(slot.enviados(), IsEmpty());

  EXPECT_TRUE(activar_atajo(ventana, "<Control>comma"));
  EXPECT_EQ(preferencias, 1);
}

TEST_F(Atajos, CadaBotonMuestraYDiceSuTecla) {
  cargar(13);
  const auto teclas_visibles = [&] {
    std::vector<std::string> r;
    for (Gtk::Button* b : paneles.botonera->botones_rejilla()) {
      auto* capa = b->get_parent();
      std::string t;
      for (Gtk::Widget* h = capa->get_first_child(); h; h = h->get_next_sibling())
        if (auto* l = dynamic_cast<Gtk::Label*>(h); l && l->get_visible()) t = l->get_text();
      r.push_back(t);
    }
    return r;
  };
  EXPECT_THAT(teclas_visibles(), ElementsAre("F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", ""));
  auto botones = paneles.botonera->botones_rejilla();
  EXPECT_EQ(botones[0]->get_label(), "B0") << "the label stays the button's own";
  for (auto [i, tecla] : {std::pair{0, "F1"}, std::pair{11, "F12"}}) {
    const char* fallo =
        gtk_test_accessible_check_property(GTK_ACCESSIBLE(botones[i]->gobj()), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, tecla);
    EXPECT_EQ(fallo, nullptr) << tecla << ": " << (fallo ? fallo : "");
    EXPECT_EQ(fallo_nombre(*botones[i], ("B" + std::to_string(i)).c_str()), "");
  }
  paneles.botonera->set_atajos(false);
  EXPECT_THAT(teclas_visibles(), ::testing::Each(""));
  paneles.botonera->set_atajos(true);
  cargar(2);
  EXPECT_THAT(teclas_visibles(), ElementsAre("F1", "F2"));
}

TEST(TeclasDeLaVentana, PestanasBusquedaYLaListaDeAtajos) {
  RanuraDePrueba slot;
  auto estado = std::make_shared<vx::estado::EstadoCliente>();
  vx::ui::Paneles paneles;
  paneles.buscador = vx::ui::PanelBuscador::nuevo(slot.salida);
  Gtk::Window ventana;
  Gtk::Box caja(Gtk::Orientation::VERTICAL);
  Gtk::Notebook cuaderno;
  for (int i = 0; i < 7; ++i) cuaderno.append_page(*Gtk::make_managed<Gtk::Label>(std::to_string(i)));
  caja.append(paneles.buscador->contenedor);
  caja.append(cuaderno);
  ventana.set_child(caja);
  std::vector<int> pasos;
  vx::ui::instalar_atajos(
      ventana, &cuaderno, paneles, [] { return true; }, [] {}, [&](int paso) { pasos.push_back(paso); });
  ventana.present();
  iterar();

  for (int i : {3, 0, 6}) {
    EXPECT_TRUE(activar_atajo(ventana, ("<Alt>" + std::to_string(i + 1)).c_str()));
    EXPECT_EQ(cuaderno.get_current_page(), i);
  }
  for (const char* k : {"<Control>Page_Down", "<Control>Page_Up", "<Control>Page_Down"})
    EXPECT_TRUE(activar_atajo(ventana, k));
  EXPECT_THAT(pasos, ::testing::ElementsAre(1, -1, 1));
  EXPECT_EQ(cuaderno.get_current_page(), 6) << "the stations' keys leave the tabs alone";
  EXPECT_FALSE(paneles.buscador->entrada_consulta.has_focus());
  EXPECT_TRUE(activar_atajo(ventana, "<Control>f"));
  iterar();
  Gtk::Widget* foco = ventana.get_focus();
  EXPECT_TRUE(foco && (foco == &paneles.buscador->entrada_consulta || foco->is_ancestor(paneles.buscador->entrada_consulta)))
      << "Ctrl+F: the search entry";
  paneles.buscador->entrada_consulta.set_sensitive(false);
  EXPECT_FALSE(activar_atajo(ventana, "<Control>f")) << "not when insensitive";

  EXPECT_TRUE(activar_atajo(ventana, "<Control>question"));
  iterar();
  auto abiertas = ventanas_abiertas<Gtk::ShortcutsWindow>();
  ASSERT_EQ(abiertas.size(), 1u);
  EXPECT_EQ(abiertas[0]->get_transient_for(), &ventana);
  // Every key of the program is listed, with its text in the current language.
  std::vector<std::string> teclas;
  std::function<void(Gtk::Widget&)> recorrer = [&](Gtk::Widget& w) {
    if (auto* a = dynamic_cast<Gtk::ShortcutsShortcut*>(&w)) teclas.push_back(a->property_accelerator().get_value());
    for (Gtk::Widget* h = w.get_first_child(); h; h = h->get_next_sibling()) recorrer(*h);
  };
  recorrer(*abiertas[0]);
  for (const char* k :
       {"F1...F12", "<alt>1...<alt>7", "<ctrl>Page_Down", "<ctrl>Page_Up", "<ctrl>f", "<ctrl>comma", "<ctrl>question",
        "<ctrl>Return", "<alt>Up", "<alt>Down", "Delete", "<ctrl>c", "<shift>F10 Menu", "Return"})
    EXPECT_THAT(teclas, ::testing::Contains(k));
  const std::string doc = vx::ui::documento_atajos();
  EXPECT_NE(doc.find(vx::i18n::tr("atajos.disparar")), std::string::npos);
  abiertas[0]->close();
  iterar();
  ventana.unset_child();
}

TEST(ConectarAlIniciar, ComoSiElOperadorPulsaraConectar) {
  for (bool auto_conectar : {false, true}) {
    Temporal home_dir;
    EntornoTemporal home("HOME", home_dir.ruta().string());
    EntornoTemporal path("PATH", home_dir.ruta().string());  // no icon cache tool to run
    PlayerDePrueba player;
    ConfigCliente c;
    c.servidor = "127.0.0.1";
    c.puerto = player.puerto();
    c.token = "t";
    c.auto_conectar = auto_conectar;
    ASSERT_TRUE(c.guardar_en(ConfigCliente::ruta_archivo()));
    auto app =
        Gtk::Application::create(auto_conectar ? "com.vorlix.client.pruebas.auto.si" : "com.vorlix.client.pruebas.auto.no",
                                 Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app->register_application());
    auto principal = vx::ui::ventana_principal::construir(app);
    if (auto_conectar) {
      EXPECT_EQ(player.aceptar(), R"({"tipo":"Auth","token":"t"})");
    } else {
      EXPECT_FALSE(player.aceptar()) << "the operator did not ask for it";
    }
    for (Gtk::Window* w : app->get_windows()) w->hide();
    app->quit();
    iterar();
  }
}

// A settings file the reader refuses is kept: the window says so at start, and the first save
// moves it aside instead of writing over it.
TEST(Ajustes, UnArchivoRechazadoSeConservaYSeDice) {
  Temporal home_dir;
  EntornoTemporal home("HOME", home_dir.ruta().string());
  EntornoTemporal path("PATH", home_dir.ruta().string());  // no icon cache tool to run
  const auto ruta = ConfigCliente::ruta_archivo();
  std::filesystem::create_directories(ruta.parent_path());
  const std::string escrito = "{\"servidor\":\"estudio\",\n\"puerto\":7777,\n\"token\":\"t\"\n\"auto_conectar\":false}";
  std::ofstream(ruta) << escrito;
  auto app = Gtk::Application::create("com.vorlix.client.pruebas.rechazo", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(app->register_application());
  auto principal = vx::ui::ventana_principal::construir(app);
  const auto& barra = *principal->paneles().conexion;
  EXPECT_TRUE(barra.lbl_mensaje.get_visible());
  EXPECT_THAT(barra.lbl_mensaje.get_text().raw(), ::testing::HasSubstr("(línea 4: "));
  EXPECT_EQ(principal->config(), ConfigCliente{}) << "the program runs on the defaults";

  // The first save: the operator's file moves aside, whole, and the new one takes its place.
  principal->paneles().conexion->combo_idioma.set_active_id("en");
  iterar();
  std::vector<std::filesystem::path> apartados;
  for (const auto& e : std::filesystem::directory_iterator(ruta.parent_path()))
    if (e.path().filename().string().starts_with("client_config.json.rechazado-")) apartados.push_back(e.path());
  ASSERT_EQ(apartados.size(), 1u);
  std::ifstream f(apartados[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), escrito);
  EXPECT_EQ(ConfigCliente::cargar().locale, "en");
  EXPECT_THAT(barra.lbl_mensaje.get_text().raw(), ::testing::HasSubstr(apartados[0].string()));
  cerrar_dialogos();
  for (Gtk::Window* w : app->get_windows()) w->hide();
  app->quit();
  iterar();
}

// A save that fails is told in the bar once per reason, and again after one that worked.
TEST(Ajustes, UnGuardadoFallidoSeDiceUnaVez) {
  Temporal dir;
  const auto ruta = dir.ruta() / "vorlix" / "client_config.json";
  std::ofstream(dir.ruta() / "vorlix") << "un archivo donde va la carpeta";
  vx::ui::GuardaAjustes guarda(ruta, std::nullopt);
  std::vector<std::string> dichos;
  guarda.avisar = [&](const std::string& t) { dichos.push_back(t); };
  ConfigCliente c;
  EXPECT_FALSE(guarda.guardar(c));
  EXPECT_FALSE(guarda.guardar(c));
  EXPECT_THAT(dichos, ElementsAre("No se pudieron guardar los ajustes: " + std::string(std::strerror(ENOTDIR))));
  std::filesystem::remove(dir.ruta() / "vorlix");
  EXPECT_TRUE(guarda.guardar(c));
  EXPECT_EQ(ConfigCliente::cargar_de(ruta), c);
  std::filesystem::remove_all(dir.ruta() / "vorlix");
  std::ofstream(dir.ruta() / "vorlix") << "otra vez";
  EXPECT_FALSE(guarda.guardar(c));
  EXPECT_EQ(dichos.size(), 2u) << "news again after a save that worked";
}

}  // namespace
