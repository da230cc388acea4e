// The preferences dialog.
#include "ui/preferencias.hpp"

#include "i18n.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {

using i18n::tr;

DialogoPreferencias::DialogoPreferencias(Gtk::Window* padre, std::shared_ptr<estado::EstadoCliente> estado,
                                         std::function<void()> aplicar)
    : estado_(std::move(estado)), aplicar_(std::move(aplicar)) {
  set_title(tr("pref.titulo"));
  set_modal(true);
  set_resizable(false);
  if (padre) set_transient_for(*padre);
  const estado::ConfigCliente& c = estado_->config;

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  caja->set_margin(16);

  chk_auto.set_label(tr("conn.auto"));
  chk_auto.set_active(c.auto_conectar);
  caja->append(chk_auto);

  auto* fila = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* lbl_aviso = Gtk::make_managed<Gtk::Label>(tr("pref.aviso_fin"));
  lbl_aviso->set_xalign(0);
  lbl_aviso->set_hexpand(true);
  lbl_aviso->set_wrap(true);
  lbl_aviso->set_max_width_chars(40);
  spin_aviso.set_adjustment(Gtk::Adjustment::create(c.aviso_fin_segundos, 0, 600, 1, 10, 0));
  spin_aviso.set_digits(0);
  spin_aviso.set_numeric(true);
  etiquetado_por(spin_aviso, *lbl_aviso);
  fila->append(*lbl_aviso);
  fila->append(spin_aviso);
  caja->append(*fila);

  chk_avisos.set_label(tr("pref.avisos"));
  chk_avisos.set_active(c.avisos_escritorio);
  caja->append(chk_avisos);
  chk_atajos.set_label(tr("pref.atajos"));
  chk_atajos.set_active(c.atajos_botonera);
  caja->append(chk_atajos);

  btn_cerrar.set_label(tr("pref.cerrar"));
  btn_cerrar.set_halign(Gtk::Align::END);
  btn_cerrar.set_margin_top(6);
  caja->append(btn_cerrar);
  set_child(*caja);

  for (Gtk::CheckButton* chk : {&chk_auto, &chk_avisos, &chk_atajos})
    chk->signal_toggled().connect(sigc::mem_fun(*this, &DialogoPreferencias::cambiado));
  spin_aviso.signal_value_changed().connect(sigc::mem_fun(*this, &DialogoPreferencias::cambiado));
  btn_cerrar.signal_clicked().connect([this] { close(); });

  auto teclas = Gtk::ShortcutController::create();
  teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape"),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                               close();
                                               return true;
                                             })));
  add_controller(teclas);
}

void DialogoPreferencias::cambiado() {
  estado::ConfigCliente& c = estado_->config;
  c.auto_conectar = chk_auto.get_active();
  c.aviso_fin_segundos = static_cast<std::uint16_t>(spin_aviso.get_value_as_int());
  c.avisos_escritorio = chk_avisos.get_active();
  c.atajos_botonera = chk_atajos.get_active();
  c.guardar();
  if (aplicar_) aplicar_();
}

DialogoPreferencias* abrir_preferencias(Gtk::Window* padre, std::shared_ptr<estado::EstadoCliente> estado,
                                        std::function<void()> aplicar) {
  auto* d = Gtk::make_managed<DialogoPreferencias>(padre, std::move(estado), std::move(aplicar));
  d->present();
  return d;
}

}  // namespace vx::ui
