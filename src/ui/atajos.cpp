// Window-wide keys.
#include "ui/atajos.hpp"

namespace vx::ui {

bool hay_dialogo_sobre(const Gtk::Window& ventana) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (w != &ventana && w->get_visible() && (w->get_modal() || w->get_transient_for() == &ventana)) return true;
  return false;
}

namespace {

Glib::RefPtr<Gtk::Shortcut> atajo(const char* teclas, std::function<bool()> accion) {
  return Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(teclas),
                               Gtk::CallbackAction::create([accion = std::move(accion)](Gtk::Widget&,
                                                                                         const Glib::VariantBase&) {
                                 return accion();
                               }));
}

}  // namespace

void instalar_atajos(Gtk::Window& ventana, const ventana_principal::Paneles& paneles,
                     std::shared_ptr<const estado::EstadoCliente> estado, std::function<void()> abrir_preferencias) {
  auto teclas = Gtk::ShortcutController::create();
  teclas->set_scope(Gtk::ShortcutScope::LOCAL);
  for (std::size_t i = 0; i < PanelBotonera::kTeclas; ++i) {
    const std::string nombre = "F" + std::to_string(i + 1);
    teclas->add_shortcut(atajo(nombre.c_str(), [&ventana, botonera = paneles.botonera, estado, i] {
      if (!estado->config.atajos_botonera || !botonera) return false;  // the key is free for others
      if (!hay_dialogo_sobre(ventana)) botonera->disparar(i);
      return true;
    }));
  }
  teclas->add_shortcut(atajo("<Control>comma", [abrir = std::move(abrir_preferencias)] {
    abrir();
    return true;
  }));
  ventana.add_controller(teclas);
}

}  // namespace vx::ui
