// Button board: the grid, left click to play, right click to edit, load and save.
#include "ui/panel_botonera.hpp"

#include "i18n.hpp"
#include "ui/accesible.hpp"
#include "ui/comun.hpp"

namespace vx::ui {
namespace {

using protocol::BotonRemoto;
using protocol::MsgCliente;

// A board button without a label still needs a name a screen reader can speak; the grid's cell
// around it is read by the same name, and an empty label inside is left out.
void nombrar_boton(Gtk::Button& b, const std::string& etiqueta, std::uint8_t indice) {
  // A button with no label is named from the "botonera.sin_etiqueta" text with its indice filled
  // in, so two unlabelled buttons (indice 3 and 7, say) still read differently. A button with a
  // label is named by that label.
  const std::string nombre =
      etiqueta.empty() ? i18n::con(i18n::tr("botonera.sin_etiqueta"), std::to_string(indice)) : etiqueta;
  nombrar(b, nombre);
  // The inner label is hidden from assistive technology only while the label is empty. The state
  // is written on every call, so a button that gets a label later through the dialog is shown
  // again.
  if (auto* l = dynamic_cast<Gtk::Label*>(b.get_child()))
    gtk_accessible_update_state(GTK_ACCESSIBLE(l->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, etiqueta.empty(), -1);
  // The cell is two levels up: button, then overlay, then the grid's cell. The first call in
  // cargar_botones runs before the button is placed in its overlay, so only the call at the end of
  // the loop reaches the cell.
  if (Gtk::Widget* capa = b.get_parent())
    if (Gtk::Widget* celda = capa->get_parent()) nombrar(*celda, nombre);
}

// A board button sits in an overlay that can show its key over its corner.
Gtk::Button* boton_de(Gtk::FlowBoxChild* hijo) {
  // Yields null for a missing child and for any cell that does not hold an overlay with a button.
  // Callers use that null to refuse the key or the fire.
  if (!hijo) return nullptr;
  auto* capa = dynamic_cast<Gtk::Overlay*>(hijo->get_child());
  return capa ? dynamic_cast<Gtk::Button*>(capa->get_child()) : nullptr;
}

std::string descripcion(std::size_t posicion, bool con_tecla) {
  // Only the first kTeclas positions mention a key, and only while shortcuts are on. For position
  // 0 the text gets "1", matching the F1 label; position 12 gets the plain edit text.
  if (!con_tecla || posicion >= PanelBotonera::kTeclas) return i18n::tr("botonera.editar");
  return i18n::con(i18n::tr("botonera.tecla_editar"), std::to_string(posicion + 1));
}

// The key a button answers to, for assistive technology; none when `tecla` is null.
void anunciar_tecla(Gtk::Button& b, const char* tecla) {
  // With no key, the property is reset rather than set to an empty string, so nothing is
  // announced.
  if (tecla) gtk_accessible_update_property(GTK_ACCESSIBLE(b.gobj()), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, tecla, -1);
  else gtk_accessible_reset_property(GTK_ACCESSIBLE(b.gobj()), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS);
}

// Builds a caption and an entry in one row. The entry is labelled by the caption for screen
// readers, and it takes the spare width.
Gtk::Box* fila_dialogo(const char* texto, Gtk::Entry& entrada) {
  auto* fila = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* etiqueta = Gtk::make_managed<Gtk::Label>(texto);
  entrada.set_hexpand(true);
  etiquetado_por(entrada, *etiqueta);
  fila->append(*etiqueta);
  fila->append(entrada);
  return fila;
}

}  // namespace

// The label comes from the button as shown; the path comes from the first model entry with the
// same indice. `botones` is the panel's own shared vector, so an accepted edit lands in the model
// the save sends.
DialogoBoton::DialogoBoton(Gtk::Window* padre, Gtk::Button& boton, std::uint8_t indice,
                           std::shared_ptr<std::vector<BotonRemoto>> botones)
    : boton_(&boton), indice_(indice), botones_(std::move(botones)) {
  set_title(i18n::tr("botonera.titulo_editar"));
  set_modal(true);
  set_resizable(false);
  if (padre) set_transient_for(*padre);

  // If no entry has this indice, the path field starts empty. Accepting then changes only the
  // button's label.
  std::string ruta;
  for (const auto& b : *botones_)
    if (b.indice == indice_) {
      ruta = b.ruta;
      break;
    }
  entry_etiqueta.set_text(boton.get_label());
  entry_ruta.set_text(ruta);

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  caja->set_margin_top(12);
  caja->set_margin_bottom(12);
  caja->set_margin_start(16);
  caja->set_margin_end(16);
  caja->append(*fila_dialogo(i18n::tr("botonera.etiqueta"), entry_etiqueta));
  caja->append(*fila_dialogo(i18n::tr("comun.ruta"), entry_ruta));
  auto* botones_caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  botones_caja->set_halign(Gtk::Align::END);
  botones_caja->set_margin_top(8);
  btn_aceptar.add_css_class("suggested-action");
  botones_caja->append(btn_cancelar);
  botones_caja->append(btn_aceptar);
  caja->append(*botones_caja);
  set_child(*caja);

  btn_cancelar.signal_clicked().connect([this] { close(); });
  btn_aceptar.signal_clicked().connect([this] { aceptar(); });
  // A board received while the dialog is open destroys the button it edits.
  boton.signal_destroy().connect(sigc::track_obj([this] { boton_ = nullptr; }, *this));
}

// The label goes to the button only if it still exists. The model is the same vector
// cargar_botones overwrites in place, so after a reload the edit lands in the new board's entry
// with this indice, if there is one. The path is written only to the model, not to rutas_, so a
// click keeps playing the loaded path.
void DialogoBoton::aceptar() {
  const std::string etiqueta = entry_etiqueta.get_text();
  const std::string ruta = entry_ruta.get_text();
  if (boton_) {
    boton_->set_label(etiqueta);
    nombrar_boton(*boton_, etiqueta, indice_);
  }
  for (auto& b : *botones_)
    if (b.indice == indice_) {
      b.etiqueta = etiqueta;
      b.ruta = ruta;
      break;
    }
  close();
}

// The constructor is private, so the panel exists only behind a shared_ptr. salida_ is set before
// construir wires the callbacks that use it.
std::shared_ptr<PanelBotonera> PanelBotonera::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelBotonera> p(new PanelBotonera);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

void PanelBotonera::construir() {
  contenedor.set_margin(6);
  auto* barra = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  btn_guardar.add_css_class("suggested-action");
  barra->append(btn_cargar);
  barra->append(btn_guardar);
  barra->append(guardado.lbl);
  contenedor.append(*barra);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  auto* ayuda = Gtk::make_managed<Gtk::Label>(i18n::tr("botonera.ayuda"));
  ayuda->add_css_class("dim-label");
  ayuda->set_margin_top(8);
  ayuda->set_margin_bottom(8);
  contenedor.append(*ayuda);

  // Four to eight buttons per line, all of one size, with nothing selectable: the grid is only a
  // container for the buttons.
  rejilla.set_max_children_per_line(8);
  rejilla.set_min_children_per_line(4);
  rejilla.set_selection_mode(Gtk::SelectionMode::NONE);
  rejilla.set_homogeneous(true);
  rejilla.set_row_spacing(4);
  rejilla.set_column_spacing(4);
  rejilla.set_margin(8);
  rejilla.set_valign(Gtk::Align::START);  // rows keep the buttons' height instead of filling the page
  nombrar(rejilla, i18n::tr("atajos.botonera"));
  contenedor.append(*desplazable_con(rejilla));

  // The keyboard's way to the edit dialog: the context-menu keys on the focused board button.
  auto atajos = Gtk::ShortcutController::create();
  // In the bubble phase the grid sees the key only after the focused button and its cell have had
  // it.
  atajos->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
  atajos->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Shift>F10|Menu"),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                               // The grid's focus child is the cell that holds the
                                               // focus. With no focused board button, returning
                                               // false leaves the key unhandled.
                                               GtkWidget* foco = gtk_widget_get_focus_child(GTK_WIDGET(rejilla.gobj()));
                                               auto* hijo =
                                                   foco ? dynamic_cast<Gtk::FlowBoxChild*>(Glib::wrap(foco)) : nullptr;
                                               auto* boton = boton_de(hijo);
                                               if (!boton) return false;
                                               // A cell's index is its place in the received board,
                                               // because cargar_botones appends one cell per entry
                                               // in order. That makes it an index into indices_.
                                               const int i = hijo->get_index();
                                               if (i < 0 || static_cast<std::size_t>(i) >= indices_.size()) return false;
                                               abrir_dialogo_editar_boton(*boton, indices_[static_cast<std::size_t>(i)]);
                                               return true;
                                             })));
  rejilla.add_controller(atajos);

  // Load first drops any save in progress, so the reply is shown as a plain load through
  // recibir_botones.
  btn_cargar.signal_clicked().connect([this] {
    guardado.cancelar();
    salida_->enviar(MsgCliente::ObtenerBotonera{});
  });
  // A save can go ahead only while the page is active and the link is up. It compares against the
  // shared model and redraws the grid through cargar_botones.
  guardado.con_enlace = [this] { return activo_ && salida_->con_enlace(); };
  guardado.pedir = [this] { salida_->enviar(MsgCliente::ObtenerBotonera{}); };
  guardado.enviar = [this](const std::vector<BotonRemoto>& b) { salida_->enviar(MsgCliente::GuardarBotonera{b}); };
  guardado.actual = [this]() -> const std::vector<BotonRemoto>& { return *botones; };
  guardado.mostrar = [this](const std::vector<BotonRemoto>& b) { cargar_botones(b); };
  btn_guardar.signal_clicked().connect([this] {
    // The save's window is set at each click, because the panel may be moved into another window.
    // The root may not be a window, and then the window is null.
    guardado.ventana->ventana = dynamic_cast<Gtk::Window*>(contenedor.get_root());
    guardado.guardar();
  });
}

void PanelBotonera::recibir_botones(const std::vector<BotonRemoto>& recibidos) {
  // A board that answers a save's check is consumed by guardado. Any other board replaces the
  // grid.
  if (!guardado.recibida(recibidos)) cargar_botones(recibidos);
}

void PanelBotonera::cargar_botones(const std::vector<BotonRemoto>& recibidos) {
  // Receiving a board ends any save in progress. The board received becomes guardado's base.
  guardado.cancelar();
  guardado.base = recibidos;
  while (Gtk::Widget* hijo = rejilla.get_first_child()) rejilla.remove(*hijo);
  *botones = recibidos;
  // These three vectors are rebuilt in step with the grid: indices_ and rutas_ get one entry per
  // button, teclas_ one entry per keyed button.
  indices_.clear();
  rutas_.clear();
  teclas_.clear();
  for (const BotonRemoto& b : recibidos) {
    // The position is the order received, not the indice. With indices 5 then 2 received, F1 fires
    // the button with indice 5.
    const std::size_t posicion = indices_.size();
    indices_.push_back(b.indice);
    rutas_.push_back(b.ruta);
    auto* boton = Gtk::make_managed<Gtk::Button>(b.etiqueta);
    boton->set_size_request(90, 60);
    boton->add_css_class("botonera-btn");
    nombrar_boton(*boton, b.etiqueta, b.indice);
    describir(*boton, descripcion(posicion, atajos_));
    auto* capa = Gtk::make_managed<Gtk::Overlay>();
    capa->set_child(*boton);
    // Only the first kTeclas buttons get a key label, so teclas_[i] belongs to grid position i.
    if (posicion < kTeclas) {
      const std::string tecla = "F" + std::to_string(posicion + 1);
      auto* lbl = Gtk::make_managed<Gtk::Label>(tecla);
      lbl->add_css_class("tecla-botonera");
      lbl->set_halign(Gtk::Align::END);
      lbl->set_valign(Gtk::Align::END);
      // The key label lets clicks through to the button under it.
      lbl->set_can_target(false);
      lbl->set_visible(atajos_);
      // The button says its key itself; the small label is only for the eye.
      gtk_accessible_update_state(GTK_ACCESSIBLE(lbl->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      anunciar_tecla(*boton, atajos_ ? tecla.c_str() : nullptr);
      capa->add_overlay(*lbl);
      teclas_.push_back(lbl);
    }
    // A click is the fire-button command, as from a key or a surface; without the actions (a
    // panel on its own) it fires the button directly.
    if (ligar_) ligar_(*boton, "fire-button(" + std::to_string(posicion + 1) + ")");
    else boton->signal_clicked().connect([this, posicion] { enviar(posicion); });
    // The right click edits this very button; the pointer stays valid while the grid owns the
    // button, which ends at the next load.
    auto derecho = Gtk::GestureClick::create();
    derecho->set_button(GDK_BUTTON_SECONDARY);
    derecho->signal_pressed().connect(
        [this, boton, indice = b.indice](int, double, double) { abrir_dialogo_editar_boton(*boton, indice); });
    boton->add_controller(derecho);
    rejilla.append(*capa);
    nombrar_boton(*boton, b.etiqueta, b.indice);  // now that it sits in its cell
  }
}

// A position past the loaded board sends nothing.
void PanelBotonera::enviar(std::size_t posicion) {
  // The path as loaded: an edit reaches the player only through a save and a reload.
  if (posicion < rutas_.size()) salida_->enviar(MsgCliente::ReproducirAhora{rutas_[posicion]});
}

// The binder is kept so that cargar_botones binds every future board too. The buttons already
// shown are bound at once by their 1-based place.
void PanelBotonera::ligar(const LigarBoton& ligar) {
  ligar_ = ligar;
  const auto b = botones_rejilla();
  for (std::size_t i = 0; i < b.size(); ++i) ligar_(*b[i], "fire-button(" + std::to_string(i + 1) + ")");
}

bool PanelBotonera::disparar(std::size_t i) {
  // The grid is insensitive while the link is down (set_activo), so a key cannot fire a button
  // then.
  if (!rejilla.is_sensitive()) return false;
  auto* boton = boton_de(rejilla.get_child_at_index(static_cast<int>(i)));
  if (!boton || i >= rutas_.size()) return false;
  enviar(i);
  // Fired without the mouse: it shows pressed for a moment, as under a click.
  boton->add_css_class("disparado");
  // After 200 ms the pressed look is removed. track_obj drops the timeout if a reload destroys the
  // button first.
  Glib::signal_timeout().connect_once(sigc::track_obj([boton] { boton->remove_css_class("disparado"); }, *boton), 200);
  return true;
}

// The flag is kept for later loads. Only the keyed buttons, at most kTeclas, change now.
void PanelBotonera::set_atajos(bool si) {
  atajos_ = si;
  for (std::size_t i = 0; i < teclas_.size(); ++i) {
    teclas_[i]->set_visible(si);
    if (auto* boton = boton_de(rejilla.get_child_at_index(static_cast<int>(i)))) {
      describir(*boton, descripcion(i, si));
      // The label's own text ("F3" for position 2) is what gets announced.
      anunciar_tecla(*boton, si ? teclas_[i]->get_text().c_str() : nullptr);
    }
  }
}

// The dialog gets the panel's shared model, so an accepted edit shows in modelo() and in the next
// save.
DialogoBoton* PanelBotonera::abrir_dialogo_editar_boton(Gtk::Button& boton, std::uint8_t indice) {
  auto* padre = dynamic_cast<Gtk::Window*>(boton.get_root());
  auto* d = Gtk::make_managed<DialogoBoton>(padre, boton, indice, botones);
  d->present();
  return d;
}

std::vector<Gtk::Button*> PanelBotonera::botones_rejilla() const {
  std::vector<Gtk::Button*> r;
  for (int i = 0;; ++i) {
    // The loop ends at the first index with no child. The const_cast gives back children the
    // caller can change.
    auto* hijo = const_cast<Gtk::FlowBox&>(rejilla).get_child_at_index(i);
    if (!hijo) break;
    if (auto* b = boton_de(hijo)) r.push_back(b);
  }
  return r;
}

}  // namespace vx::ui
