// The stations dialog.
#include "ui/dialogo_estaciones.hpp"

#include "estado.hpp"
#include "i18n.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {

using i18n::tr;

namespace {

// Escape closes a window of ours, as it closes GTK's own dialogs.
void cerrar_con_escape(Gtk::Window& w) {
  // The controller holds `w` by reference; it is added to that same window, so it lives no longer
  // than the window. Returning true marks the key as handled.
  auto teclas = Gtk::ShortcutController::create();
  teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape"),
                                             Gtk::CallbackAction::create([&w](Gtk::Widget&, const Glib::VariantBase&) {
                                               w.close();
                                               return true;
                                             })));
  w.add_controller(teclas);
}

// A window that deletes itself once closed; not from inside its own signal.
void borrar_al_cerrar(Gtk::Window* w) {
  // Connected before the default handlers (`false`). Returning true stops the default close: the
  // window hides now and is deleted on the next idle pass, once the signal emission has returned,
  // so it is not destroyed while still emitting.
  w->signal_close_request().connect(
      [w] {
        w->hide();
        Glib::signal_idle().connect_once([w] { delete w; });
        return true;
      },
      false);
}

}  // namespace

std::optional<std::string> problema_nombre(const std::string& nombre, const std::vector<std::string>& nombres,
                                           std::optional<std::size_t> salvo) {
  // The length check runs first, so a name that is both too long and repeated reports only the
  // length.
  if (!estado::Estacion::nombre_valido(nombre)) return std::string(tr("est.nombre_largo"));
  for (std::size_t i = 0; i < nombres.size(); ++i)
    if (nombres[i] == nombre && i != salvo) return std::string(tr("est.nombre_repetido"));
  return std::nullopt;
}

DialogoNombre::DialogoNombre(Gtk::Window& padre, const std::string& inicial,
                             std::function<std::optional<std::string>(const std::string&)> problema,
                             std::function<void(const std::string&)> al_aceptar)
    : btn_cancelar(tr("btn.cancel")),
      btn_aceptar(tr("btn.aceptar")),
      problema_(std::move(problema)),
      al_aceptar_(std::move(al_aceptar)) {
  set_title(tr("est.nombre"));
  set_transient_for(padre);
  set_modal(true);
  set_destroy_with_parent(true);
  set_resizable(false);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  caja->set_margin(12);
  auto* etiqueta = Gtk::make_managed<Gtk::Label>(tr("est.nombre"));
  etiqueta->set_xalign(0);
  caja->append(*etiqueta);
  entrada.set_text(inicial);
  entrada.set_max_length(static_cast<int>(estado::Estacion::kMaxNombre));
  entrada.set_width_chars(30);
  etiquetado_por(entrada, *etiqueta);
  caja->append(entrada);
  lbl_error.add_css_class("error");
  lbl_error.set_xalign(0);
  lbl_error.set_visible(false);
  caja->append(lbl_error);
  auto* botones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  botones->set_halign(Gtk::Align::END);
  btn_aceptar.add_css_class("suggested-action");
  botones->append(btn_cancelar);
  botones->append(btn_aceptar);
  caja->append(*botones);
  set_child(*caja);
  btn_cancelar.signal_clicked().connect([this] { close(); });
  btn_aceptar.signal_clicked().connect([this] { aceptar(); });
  entrada.signal_activate().connect([this] { aceptar(); });
  cerrar_con_escape(*this);
  // Enter anywhere in the dialog presses Aceptar, and Enter in the entry also reaches aceptar()
  // through signal_activate.
  set_default_widget(btn_aceptar);
}

void DialogoNombre::aceptar() {
  const std::string nombre = entrada.get_text();
  // On a problem the dialog stays open: the reason shows under the entry, is set as the entry's
  // description, and focus goes back to the entry.
  if (const auto p = problema_(nombre)) {
    lbl_error.set_text(*p);
    lbl_error.set_visible(true);
    describir(entrada, *p);
    entrada.grab_focus();
    return;
  }
  const auto hecho = al_aceptar_;  // closing may delete this window
  close();
  // `nombre` is a local copy, so it stays valid for the callback whether or not the window still
  // exists.
  hecho(nombre);
}

DialogoEstaciones::DialogoEstaciones(Gtk::Window& padre, CambiosEstaciones cambios)
    : btn_agregar(tr("est.agregar")),
      btn_duplicar(tr("est.duplicar")),
      btn_renombrar(tr("est.renombrar")),
      btn_subir(tr("est.subir")),
      btn_bajar(tr("est.bajar")),
      btn_quitar(tr("est.quitar")),
      btn_cerrar(tr("est.cerrar")),
      cambios_(std::move(cambios)) {
  set_title(tr("est.dialogo"));
  set_transient_for(padre);
  set_modal(true);
  set_destroy_with_parent(true);
  set_default_size(420, 320);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  caja->set_margin(12);
  auto* desplazable = Gtk::make_managed<Gtk::ScrolledWindow>();
  desplazable->set_hexpand(true);
  desplazable->set_vexpand(true);
  desplazable->set_child(lista);
  lista.set_selection_mode(Gtk::SelectionMode::SINGLE);
  nombrar(lista, tr("est.tabla"));
  caja->append(*desplazable);
  auto* botones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  for (Gtk::Button* b : {&btn_agregar, &btn_duplicar, &btn_renombrar, &btn_subir, &btn_bajar, &btn_quitar})
    botones->append(*b);
  btn_quitar.add_css_class("destructive-action");
  auto* relleno = Gtk::make_managed<Gtk::Box>();
  relleno->set_vexpand(true);
  botones->append(*relleno);
  botones->append(btn_cerrar);
  caja->append(*botones);
  set_child(*caja);

  btn_agregar.signal_clicked().connect([this] { agregar(); });
  btn_duplicar.signal_clicked().connect([this] { duplicar(); });
  btn_renombrar.signal_clicked().connect([this] { renombrar(); });
  btn_subir.signal_clicked().connect([this] { mover(true); });
  btn_bajar.signal_clicked().connect([this] { mover(false); });
  btn_quitar.signal_clicked().connect([this] { quitar(); });
  btn_cerrar.signal_clicked().connect([this] { close(); });
  // Every selection change recomputes which buttons apply.
  lista.signal_selected_rows_changed().connect([this] { sensibilidad(); });
  cerrar_con_escape(*this);
  // Nothing is selected yet, so refrescar() only fills the rows. seleccionar() then picks the
  // shown station, which fires the selection signal and sets the buttons. An out-of-range index
  // selects nothing.
  refrescar();
  seleccionar(cambios_.mostrada());
}

void DialogoEstaciones::refrescar() {
  // The selection is read before the rows are removed, because removing them clears it.
  const auto antes = seleccionada();
  nombres_ = cambios_.nombres();
  while (Gtk::Widget* w = lista.get_first_child()) lista.remove(*w);
  for (const std::string& n : nombres_) {
    auto* etiqueta = Gtk::make_managed<Gtk::Label>(n);
    etiqueta->set_xalign(0);
    etiqueta->set_margin(6);
    lista.append(*etiqueta);
  }
  // The old index is clamped to the new length. With three stations, row 2 selected and one
  // removed, row 1 is selected. With nothing selected before, nothing is selected after.
  if (antes && !nombres_.empty()) seleccionar(std::min(*antes, nombres_.size() - 1));
  sensibilidad();
}

std::optional<std::size_t> DialogoEstaciones::seleccionada() const {
  const Gtk::ListBoxRow* f = lista.get_selected_row();
  if (!f) return std::nullopt;
  return static_cast<std::size_t>(f->get_index());
}

void DialogoEstaciones::seleccionar(std::size_t i) {
  if (Gtk::ListBoxRow* f = lista.get_row_at_index(static_cast<int>(i))) lista.select_row(*f);
}

void DialogoEstaciones::sensibilidad() {
  const auto i = seleccionada();
  btn_duplicar.set_sensitive(i.has_value());
  btn_renombrar.set_sensitive(i.has_value());
  btn_subir.set_sensitive(i && *i > 0);
  // With 4 stations and row 3 selected, 3 + 1 < 4 is false, so Bajar is off.
  btn_bajar.set_sensitive(i && *i + 1 < nombres_.size());
  btn_quitar.set_sensitive(i && nombres_.size() > 1);  // there is always a station to show
}

DialogoNombre* DialogoEstaciones::agregar() {
  std::string propuesto;
  // `propuesto.empty()` forces a first pass. Numbering starts one past the count and rises until
  // the name is free. With 3 stations it tries n = 4, then 5 if that name is taken.
  for (std::size_t n = nombres_.size() + 1; propuesto.empty() || problema_nombre(propuesto, nombres_, std::nullopt); ++n)
    propuesto = i18n::con(tr("est.nueva"), std::to_string(n));
  auto* d = new DialogoNombre(
      *this, propuesto, [this](const std::string& n) { return problema_nombre(n, nombres_, std::nullopt); },
      [this](const std::string& n) {
        cambios_.agregar(n, std::nullopt);
        refrescar();
        // The last row is selected, which is where the new station is expected.
        seleccionar(nombres_.size() - 1);
      });
  borrar_al_cerrar(d);
  d->present();
  return d;
}

DialogoNombre* DialogoEstaciones::duplicar() {
  const auto i = seleccionada();
  if (!i) return nullptr;
  std::string propuesto;
  for (int n = 2; propuesto.empty() || problema_nombre(propuesto, nombres_, std::nullopt); ++n)
    propuesto = nombres_[*i].substr(0, 30) + " " + std::to_string(n);
  auto* d = new DialogoNombre(
      *this, propuesto, [this](const std::string& n) { return problema_nombre(n, nombres_, std::nullopt); },
      [this, origen = *i](const std::string& n) {
        cambios_.agregar(n, origen);
        refrescar();
        seleccionar(nombres_.size() - 1);
      });
  borrar_al_cerrar(d);
  d->present();
  return d;
}

DialogoNombre* DialogoEstaciones::renombrar() {
  const auto i = seleccionada();
  if (!i) return nullptr;
  auto* d = new DialogoNombre(
      *this, nombres_[*i], [this, i](const std::string& n) { return problema_nombre(n, nombres_, i); },
      [this, i](const std::string& n) {
        cambios_.renombrar(*i, n);
        refrescar();
      });
  borrar_al_cerrar(d);
  d->present();
  return d;
}

void DialogoEstaciones::mover(bool arriba) {
  const auto i = seleccionada();
  // These are the same limits as the buttons' sensitivity, so a direct call cannot move past
  // either end.
  if (!i || (arriba ? *i == 0 : *i + 1 >= nombres_.size())) return;
  cambios_.mover(*i, arriba);
  refrescar();
  // The selection follows the moved station to its new row.
  seleccionar(arriba ? *i - 1 : *i + 1);
}

Gtk::MessageDialog* DialogoEstaciones::quitar() {
  const auto i = seleccionada();
  if (!i || nombres_.size() < 2) return nullptr;
  // A station that is not the shown one is removed at once, without asking.
  if (*i != cambios_.mostrada()) {
    cambios_.quitar(*i);
    refrescar();
    return nullptr;
  }
  auto* d = new Gtk::MessageDialog(*this, i18n::con(tr("est.quitar_mostrada"), nombres_[*i]), false,
                                   Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
  d->add_button(tr("btn.cancel"), Gtk::ResponseType::CANCEL);
  d->add_button(tr("est.quitar"), Gtk::ResponseType::ACCEPT)->add_css_class("destructive-action");
  // Cancel is the default, so Enter alone never removes the shown station.
  d->set_default_response(Gtk::ResponseType::CANCEL);
  d->set_destroy_with_parent(true);
  // The index and the name are captured now, so the check below can tell whether that row still
  // holds the same station.
  d->signal_response().connect([this, d, indice = *i, nombre = nombres_[*i]](int r) {
    d->hide();
    Glib::signal_idle().connect_once([d] { delete d; });
    // The list may have changed meanwhile: remove the station asked about, by its name.
    if (r != Gtk::ResponseType::ACCEPT || indice >= nombres_.size() || nombres_[indice] != nombre) return;
    cambios_.quitar(indice);
    refrescar();
  });
  d->present();
  return d;
}

DialogoEstaciones* abrir_estaciones(Gtk::Window& padre, CambiosEstaciones cambios) {
  // The dialog owns itself; the returned pointer must not be deleted by the caller.
  auto* d = new DialogoEstaciones(padre, std::move(cambios));
  borrar_al_cerrar(d);
  d->present();
  return d;
}

}  // namespace vx::ui
