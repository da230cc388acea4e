// Window-wide keys.
#include "ui/atajos.hpp"

#include "i18n.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {

// Any visible modal toplevel counts, as does a non-modal one that is transient for ventana;
// ventana itself never does.
bool hay_dialogo_sobre(const Gtk::Window& ventana) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (w != &ventana && w->get_visible() && (w->get_modal() || w->get_transient_for() == &ventana)) return true;
  return false;
}

namespace {

// The trigger uses GTK's syntax ("<Control>f", "F3"). The callback's bool goes back to GTK: true
// means the key was handled, false lets it travel on.
Glib::RefPtr<Gtk::Shortcut> atajo(const char* teclas, std::function<bool()> accion) {
  return Gtk::Shortcut::create(
      Gtk::ShortcutTrigger::parse_string(teclas),
      Gtk::CallbackAction::create(
          [accion = std::move(accion)](Gtk::Widget&, const Glib::VariantBase&) { return accion(); }));
}

}  // namespace

std::string documento_atajos() {
  using i18n::tr;
  // Translations go into XML text, so &, < and > are escaped; "A & B" becomes "A &amp; B" and the
  // document still parses.
  const auto texto = [](const char* clave) {
    std::string t;
    for (char c : std::string(tr(clave))) {  // XML text
      if (c == '&') t += "&amp;";
      else if (c == '<') t += "&lt;";
      else if (c == '>') t += "&gt;";
      else t += c;
    }
    return t;
  };
  const auto atajo = [&](const char* teclas, const char* clave) {
    return std::string("<child><object class='GtkShortcutsShortcut'><property name='accelerator'>") + teclas +
           "</property><property name='title'>" + texto(clave) + "</property></object></child>";
  };
  const auto grupo = [&](const char* clave, const std::string& atajos) {
    return "<child><object class='GtkShortcutsGroup'><property name='title'>" + texto(clave) + "</property>" + atajos +
           "</object></child>";
  };
  // The accelerator strings are written already escaped (&lt;ctrl&gt;) because they are placed
  // into the document as they stand.
  return "<interface><object class='GtkShortcutsWindow' id='atajos'><property name='modal'>1</property>"
         "<child><object class='GtkShortcutsSection'><property name='section-name'>vx</property>" +
         grupo("atajos.ventana", atajo("&lt;alt&gt;1...&lt;alt&gt;7", "atajos.pestanas") +
                                     atajo("&lt;ctrl&gt;Page_Down", "atajos.estacion_siguiente") +
                                     atajo("&lt;ctrl&gt;Page_Up", "atajos.estacion_anterior") +
                                     atajo("&lt;ctrl&gt;f", "atajos.buscar") + atajo("&lt;ctrl&gt;comma", "pref.titulo") +
                                     atajo("&lt;ctrl&gt;question", "atajos.ayuda")) +
         grupo("atajos.botonera",
               atajo("F1...F12", "atajos.disparar") + atajo("&lt;shift&gt;F10 Menu", "atajos.editar_boton")) +
         grupo("atajos.playlist", atajo("&lt;ctrl&gt;Return", "atajos.reproducir") + atajo("&lt;alt&gt;Up", "atajos.subir") +
                                      atajo("&lt;alt&gt;Down", "atajos.bajar") + atajo("Delete", "atajos.eliminar")) +
         grupo("atajos.colas", atajo("Delete", "atajos.eliminar_cola")) +
         grupo("atajos.busqueda", atajo("&lt;shift&gt;F10 Menu", "atajos.menu") + atajo("&lt;ctrl&gt;c", "atajos.copiar")) +
         grupo("atajos.editores", atajo("Delete", "atajos.eliminar") + atajo("&lt;alt&gt;Up", "atajos.subir") +
                                      atajo("&lt;alt&gt;Down", "atajos.bajar") + atajo("Return", "atajos.editar")) +
         "</object></child></object></interface>";
}

// The builder is local; the managed window outlives it and belongs to GTK, so the caller frees
// nothing.
Gtk::ShortcutsWindow* mostrar_atajos(Gtk::Window& padre) {
  auto constructor = Gtk::Builder::create_from_string(documento_atajos());
  // A window made by a builder belongs to whoever takes it: it is managed, so closing frees it.
  auto* w = Gtk::manage(constructor->get_widget<Gtk::ShortcutsWindow>("atajos"));
  w->set_title(i18n::tr("atajos.titulo"));
  // The window's own buttons, which GTK leaves without a name a screen reader can speak.
  std::function<void(Gtk::Widget&)> nombrar_botones = [&](Gtk::Widget& x) {
    if (dynamic_cast<Gtk::MenuButton*>(&x)) nombrar(x, i18n::tr("atajos.titulo"));
    else if (dynamic_cast<Gtk::ToggleButton*>(&x)) nombrar(x, i18n::tr("atajos.buscar_atajo"));
    for (Gtk::Widget* h = x.get_first_child(); h; h = h->get_next_sibling()) nombrar_botones(*h);
  };
  nombrar_botones(*w);
  // The header bar set as titlebar is walked too, so its buttons are named as well.
  if (auto* barra = dynamic_cast<Gtk::HeaderBar*>(w->get_titlebar())) nombrar_botones(*barra);
  w->set_transient_for(padre);
  w->present();
  return w;
}

// Every key goes on one controller attached to ventana, which the handlers capture by reference.
void instalar_atajos(Gtk::Window& ventana, Gtk::Notebook* cuaderno, const Paneles& paneles,
                     std::function<bool()> atajos_botonera, std::function<void()> abrir_preferencias,
                     std::function<void(int)> otra_estacion, std::function<void(std::size_t)> disparar) {
  auto teclas = Gtk::ShortcutController::create();
  teclas->set_scope(Gtk::ShortcutScope::LOCAL);
  // Before the focused widget and its ancestors: the paned that holds every page keeps F6 and F8
  // for itself, and would otherwise take them from the cartwall wherever the focus is.
  teclas->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // Key names count from 1: i = 0 gives "F1" and fires button 0.
  for (std::size_t i = 0; i < PanelBotonera::kTeclas; ++i) {
    std::string nombre = "F";
    nombre += std::to_string(i + 1);
    teclas->add_shortcut(atajo(nombre.c_str(), [&ventana, botonera = paneles.botonera, atajos_botonera, disparar, i] {
      if (!atajos_botonera() || !botonera) return false;  // the key is free for others
      // A dialog swallows the key without firing, so F3 pressed in a dialog does not fire button
      // 2.
      if (hay_dialogo_sobre(ventana)) return true;
      if (disparar) disparar(i);
      else botonera->disparar(i);
      return true;
    }));
  }
  // Called with no dialog check and no null check, so abrir_preferencias must hold a function.
  teclas->add_shortcut(atajo("<Control>comma", [abrir = std::move(abrir_preferencias)] {
    abrir();
    return true;
  }));
  // Installed only when cuaderno is given, and for at most seven tabs.
  for (int i = 0; i < 7 && cuaderno; ++i) {
    std::string nombre = "<Alt>";
    nombre += std::to_string(i + 1);
    teclas->add_shortcut(atajo(nombre.c_str(), [cuaderno, i] {
      // Checked at press time: with four pages, Alt+6 is left unhandled and passes on.
      if (i >= cuaderno->get_n_pages()) return false;
      cuaderno->set_current_page(i);
      return true;
    }));
  }
  // The notebook and the lists keep Ctrl+Page Down/Up for themselves; the capture phase comes first.
  for (const auto& [teclas_estacion, paso] : {std::pair{"<Control>Page_Down", 1}, std::pair{"<Control>Page_Up", -1}})
    teclas->add_shortcut(atajo(teclas_estacion, [&ventana, otra_estacion, paso] {
      // Without otra_estacion the key passes on; with it, an open dialog blocks the switch but the
      // key is still consumed.
      if (!otra_estacion) return false;
      if (!hay_dialogo_sobre(ventana)) otra_estacion(paso);
      return true;
    }));
  teclas->add_shortcut(
      atajo("<Control>f", [buscador = paneles.buscador] { return buscador && buscador->enfocar_consulta(); }));
  teclas->add_shortcut(atajo("<Control>question", [&ventana] {
    // Always consumed. A second Ctrl+? opens nothing while the shortcuts window is shown, because
    // that window is modal and transient for ventana.
    if (!hay_dialogo_sobre(ventana)) mostrar_atajos(ventana);
    return true;
  }));
  ventana.add_controller(teclas);
}

}  // namespace vx::ui
