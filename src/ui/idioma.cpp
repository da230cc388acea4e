// The language dialog.
#include "ui/idioma.hpp"

#include "i18n.hpp"

namespace vx::ui {

using i18n::tr;

// Heap-allocated and shown without blocking; it is destroyed with the parent window or once
// answered.
void show_lang_restart_dialog(Gtk::Window& parent) {
  auto* d =
      new Gtk::MessageDialog(parent, tr("lang.restart_body"), false, Gtk::MessageType::INFO, Gtk::ButtonsType::OK, true);
  d->set_title(tr("lang.restart_title"));
  d->set_destroy_with_parent(true);
  // Deleted once answered; not from inside its own signal.
  d->signal_response().connect([d](int) {
    d->hide();
    Glib::signal_idle().connect_once([d] { delete d; });
  });
  d->show();
}

// An empty or "auto" id means no fixed locale (nullopt). A choice equal to the stored locale does
// nothing. Otherwise the config is changed, saved through `guardar` and the restart dialog shown,
// so reselecting the current language never prompts.
void al_cambiar_idioma(PanelConexion& panel, estado::ConfigCliente& config, Gtk::Window& ventana,
                       const GuardarAjustes& guardar) {
  std::string id = panel.combo_idioma.get_active_id();
  if (id.empty()) id = "auto";
  const std::optional<std::string> nuevo = id == "auto" ? std::nullopt : std::optional<std::string>(id);
  if (nuevo == config.locale) return;
  config.locale = nuevo;
  guardar(config);
  show_lang_restart_dialog(ventana);
}

}  // namespace vx::ui
