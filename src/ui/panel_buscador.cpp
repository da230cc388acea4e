// Library search: query and folder, index rebuild, the results table, its menu and drags.
#include "ui/panel_buscador.hpp"

#include "i18n.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {
namespace {

using protocol::MsgCliente;

// A caption that labels the given widget for screen readers, for the two rows of the search.
Gtk::Label* etiqueta(const char* texto, Gtk::Widget& de) {
  auto* l = Gtk::make_managed<Gtk::Label>(texto);
  etiquetado_por(de, *l);
  return l;
}

}  // namespace

std::shared_ptr<PanelBuscador> PanelBuscador::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelBuscador> p(new PanelBuscador);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

// The menu was parented to the scrolled window by set_parent, and GTK needs such a child
// unparented before it goes.
PanelBuscador::~PanelBuscador() { menu.unparent(); }

void PanelBuscador::construir() {
  contenedor.set_margin(6);

  auto* fila_consulta = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  fila_consulta->append(*etiqueta(i18n::tr("busq.buscar"), entrada_consulta));
  entrada_consulta.set_hexpand(true);
  entrada_consulta.set_placeholder_text(i18n::tr("busq.archivo"));
  fila_consulta->append(entrada_consulta);
  btn_buscar.add_css_class("suggested-action");
  fila_consulta->append(btn_buscar);
  contenedor.append(*fila_consulta);

  auto* fila_ruta = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  fila_ruta->append(*etiqueta(i18n::tr("busq.en_ruta"), entrada_ruta));
  entrada_ruta.set_hexpand(true);
  entrada_ruta.set_placeholder_text(i18n::tr("busq.todo"));
  fila_ruta->append(entrada_ruta);
  btn_indice.set_tooltip_text(i18n::tr("busq.indice_ayuda"));
  fila_ruta->append(btn_indice);
  contenedor.append(*fila_ruta);

  lbl_estado.set_text(i18n::tr("busq.sin_resultados"));
  lbl_estado.add_css_class("dim-label");
  lbl_estado.set_xalign(0);
  lbl_estado.set_margin_top(4);
  describir(lbl_estado, i18n::tr("busq.estado"));
  contenedor.append(lbl_estado);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

  // The table's name is what a screen reader says on entering it.
  tabla.nombrar(i18n::tr("atajos.busqueda"));
  auto* desplazable = Gtk::make_managed<Gtk::ScrolledWindow>();
  desplazable->set_vexpand(true);
  desplazable->set_child(vista);
  contenedor.append(*desplazable);

  // From the keyboard: the menu of the focused (or selected) row, and its path copied.
  auto teclas = Gtk::ShortcutController::create();
  // Both handlers return false when there is no row to act on, so the key goes on to other
  // handlers.
  teclas->add_shortcut(Gtk::Shortcut::create(
      Gtk::ShortcutTrigger::parse_string("<Shift>F10|Menu"),
      Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) { return abrir_menu_del_teclado(); })));
  teclas->add_shortcut(Gtk::Shortcut::create(
      Gtk::ShortcutTrigger::parse_string("<Control>c"),
      Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) { return copiar_ruta_del_teclado(); })));
  vista.add_controller(teclas);

  origen = Gtk::DragSource::create();
  origen->set_actions(Gdk::DragAction::COPY);
  // The prepare handler runs before the default one. An empty provider from it means no drag
  // starts.
  origen->signal_prepare().connect(sigc::mem_fun(*this, &PanelBuscador::preparar_arrastre), false);
  vista.add_controller(origen);

  auto derecho = Gtk::GestureClick::create();
  derecho->set_button(GDK_BUTTON_SECONDARY);
  derecho->signal_pressed().connect([this](int, double x, double y) { abrir_menu(x, y); });
  vista.add_controller(derecho);

  // The menu hangs on the scrolled window around the table and points at the row from there.
  menu.set_parent(*desplazable);
  // Without the arrow, the menu opens at the point or under the row it is given.
  menu.set_has_arrow(false);
  // When the menu closes, the keyboard goes back to its row, so its keys work again.
  menu.signal_closed().connect([this] {
    // The row is remembered by menu_de. After the focus goes back to it, the row is forgotten, so
    // a later close does nothing.
    if (fila_menu_) tabla.enfocar(*fila_menu_);
    fila_menu_.reset();
  });

  btn_buscar.signal_clicked().connect([this] { buscar(); });
  entrada_consulta.signal_activate().connect([this] { buscar(); });
  btn_indice.signal_clicked().connect([this] { actualizar_indice(); });
}

// An empty query sends nothing and leaves the status as it was. An empty folder is sent as no
// folder at all.
void PanelBuscador::buscar() {
  const std::string consulta = entrada_consulta.get_text();
  if (consulta.empty()) return;
  const std::string ruta = entrada_ruta.get_text();
  lbl_estado.set_text(i18n::tr("busq.buscando"));
  salida_->enviar(MsgCliente::Buscar{consulta, ruta.empty() ? std::nullopt : std::optional<std::string>(ruta)});
}

void PanelBuscador::actualizar_indice() {
  lbl_estado.set_text(i18n::tr("busq.actualizando"));
  // The rebuild button stays off until indice_actualizado gets the player's answer.
  btn_indice.set_sensitive(false);
  salida_->enviar(MsgCliente::ActualizarIndice{});
}

void PanelBuscador::indice_actualizado(bool ok, const std::string& mensaje) {
  btn_indice.set_sensitive(true);
  // A failure shows the player's own message instead of a fixed text.
  lbl_estado.set_text(ok ? i18n::tr("busq.actualizado") : mensaje);
}

std::any PanelBuscador::recordar() const {
  return Recuerdo{entrada_consulta.get_text(), entrada_ruta.get_text(), resultados_, lbl_estado.get_text()};
}

void PanelBuscador::volver(const std::any& recuerdo) {
  // The pointer form of any_cast gives null for an empty value or one of another type. The page
  // then comes back blank, with the no-results status.
  const auto* visto = std::any_cast<Recuerdo>(&recuerdo);
  const Recuerdo r = visto ? *visto : Recuerdo{};
  entrada_consulta.set_text(r.consulta);
  entrada_ruta.set_text(r.ruta);
  resultados_ = r.resultados;
  // The selection is cleared first, so a row number left selected from the old results does not
  // select an unrelated new row.
  tabla.deseleccionar();
  tabla.mostrar(resultados_.size());
  lbl_estado.set_text(r.estado.empty() ? std::string(i18n::tr("busq.sin_resultados")) : r.estado);
}

void PanelBuscador::cargar_resultados(const std::vector<protocol::ResultadoBusqueda>& resultados) {
  // The rows are positions in these results: only the rows on screen are filled again.
  resultados_ = resultados;
  tabla.deseleccionar();
  tabla.mostrar(resultados_.size());
  const std::size_t n = resultados_.size();
  // The status follows the count: 0 gives the no-results text, 1 the single-result text, and 3
  // gives "busq.n_resultados" with "3".
  lbl_estado.set_text(n == 0   ? i18n::tr("busq.sin_resultados")
                      : n == 1 ? i18n::tr("busq.un_resultado")
                               : i18n::con(i18n::tr("busq.n_resultados"), std::to_string(n)));
}

bool PanelBuscador::abrir_menu(double x, double y) {
  const auto fila = fila_en(x, y);
  if (!fila) return false;
  tabla.seleccionar(*fila, true);
  menu_de(*fila, Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
  return true;
}

bool PanelBuscador::abrir_menu_del_teclado() {
  const auto fila = tabla.fila_activa();
  // Refuses when the focused row is past the results or the table is insensitive, so a menu is
  // never built for a missing row.
  if (!fila || *fila >= resultados_.size() || !vista.is_sensitive()) return false;
  tabla.seleccionar(*fila, true);  // as a right click on it does
  // Under the row when it is on screen, else at the table's corner.
  menu_de(*fila, tabla.area_de(*fila).value_or(Gdk::Rectangle(0, 0, 1, 1)));
  return true;
}

bool PanelBuscador::copiar_ruta_del_teclado() {
  const auto fila = tabla.fila_activa();
  if (!fila || *fila >= resultados_.size()) return false;
  // The path goes to the clipboard as plain text.
  vista.get_clipboard()->set_text(resultados_[*fila].ruta);
  return true;
}

void PanelBuscador::menu_de(std::size_t fila, const Gdk::Rectangle& donde) {
  // The row is copied, and its actions capture its path and duration. A new search while the menu
  // is open does not change what the menu does.
  const protocol::ResultadoBusqueda f = resultados_.at(fila);
  fila_menu_ = fila;
  auto grupo = Gio::SimpleActionGroup::create();
  grupo->add_action("play-now", [this, ruta = f.ruta] { salida_->enviar(MsgCliente::ReproducirAhora{ruta}); });
  grupo->add_action("add-playlist", [this, ruta = f.ruta, duracion = f.duracion] {
    salida_->enviar(MsgCliente::AgregarAlPlaylist{ruta, duracion});
  });
  grupo->add_action("copiar-ruta", [this, ruta = f.ruta] { vista.get_clipboard()->set_text(ruta); });
  // Each menu replaces the "busq" group on both widgets with actions for this row only.
  vista.insert_action_group("busq", grupo);
  menu.insert_action_group("busq", grupo);  // the menu looks its actions up from itself

  auto modelo_menu = Gio::Menu::create();
  modelo_menu->append(i18n::tr("busq.reproducir"), "busq.play-now");
  modelo_menu->append(i18n::tr("busq.agregar"), "busq.add-playlist");
  modelo_menu->append(i18n::tr("busq.copiar"), "busq.copiar-ruta");
  menu.set_menu_model(modelo_menu);
  double mx = donde.get_x(), my = donde.get_y();
  // The rectangle is in the table's coordinates; it is moved into those of the menu's parent, the
  // scrolled window, before the menu points at it.
  if (auto* padre = menu.get_parent()) vista.translate_coordinates(*padre, donde.get_x(), donde.get_y(), mx, my);
  menu.set_pointing_to(Gdk::Rectangle(static_cast<int>(mx), static_cast<int>(my), donde.get_width(), donde.get_height()));
  menu.popup();
}

Glib::RefPtr<Gdk::ContentProvider> PanelBuscador::preparar_arrastre(double x, double y) {
  const auto fila = fila_en(x, y);
  if (!fila || *fila >= resultados_.size()) return {};
  // The path is offered as a string value, so any drop target that takes text can receive it.
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  v.set(resultados_[*fila].ruta);
  return Gdk::ContentProvider::create(v);
}

void PanelBuscador::set_activo(bool activo) {
  // Only these three follow the link. The search button and the table keep their state.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&entrada_consulta, &entrada_ruta, &btn_indice})
    w->set_sensitive(activo);
}

// grab_focus is tried only on a sensitive entry, and its result becomes the answer.
bool PanelBuscador::enfocar_consulta() { return entrada_consulta.is_sensitive() && entrada_consulta.grab_focus(); }

}  // namespace vx::ui
