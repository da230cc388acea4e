// The text table over positions.
#include "ui/tabla.hpp"

#include <algorithm>

#include "ui/accesible.hpp"

namespace vx::ui {

TablaTexto::TablaTexto(std::vector<Columna> columnas, Celda celda, Gtk::SelectionMode modo)
    : columnas_(std::move(columnas)), celda_(std::move(celda)), modelo_(Gtk::StringList::create({})) {
  if (modo == Gtk::SelectionMode::MULTIPLE) seleccion_ = Gtk::MultiSelection::create(modelo_);
  else {
    auto s = Gtk::SingleSelection::create(modelo_);
    s->set_autoselect(false);
    s->set_can_unselect(true);
    s->set_selected(GTK_INVALID_LIST_POSITION);
    seleccion_ = s;
  }
  vista.set_model(seleccion_);
  vista.set_show_column_separators(false);
  vista.set_hexpand(true);
  vista.set_vexpand(true);

  for (std::size_t c = 0; c < columnas_.size(); ++c) {
    auto fabrica = Gtk::SignalListItemFactory::create();
    fabrica->signal_setup().connect([ancho = columnas_[c].ancho_minimo](const Glib::RefPtr<Gtk::ListItem>& li) {
      auto* l = Gtk::make_managed<Gtk::Label>();
      l->set_xalign(0);
      l->set_ellipsize(Pango::EllipsizeMode::END);
      l->set_size_request(ancho, -1);
      li->set_child(*l);
    });
    fabrica->signal_bind().connect([this, c](const Glib::RefPtr<Gtk::ListItem>& li) {
      auto* l = dynamic_cast<Gtk::Label*>(li->get_child());
      if (!l) return;
      ligadas_.push_back({l, li->gobj(), c});
      ligar(ligadas_.back());
    });
    fabrica->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& li) {
      std::erase_if(ligadas_, [&](const Ligada& l) { return l.item == li->gobj(); });
    });
    auto columna = Gtk::ColumnViewColumn::create(columnas_[c].titulo, fabrica);
    columna->set_expand(columnas_[c].expande);
    vista.append_column(columna);
  }
  // The titles are widgets GTK makes for us: name them by their text. The header row is the
  // view's first child, with one title per column in order.
  if (Gtk::Widget* cabecera = vista.get_first_child()) {
    std::size_t c = 0;
    std::string todos;
    for (Gtk::Widget* t = cabecera->get_first_child(); t && c < columnas_.size(); t = t->get_next_sibling()) {
      ui::nombrar(*t, columnas_[c].titulo);
      todos += (c ? ", " : "") + columnas_[c++].titulo;
    }
    ui::nombrar(*cabecera, todos);  // the row of titles
  }
}

void TablaTexto::nombrar(const std::string& nombre) {
  ui::nombrar(vista, nombre);
  if (Gtk::Widget* cabecera = vista.get_first_child())
    if (Gtk::Widget* filas = cabecera->get_next_sibling()) ui::nombrar(*filas, nombre);
}

std::optional<std::size_t> TablaTexto::posicion(GtkListItem* item) {
  if (!item || !gtk_list_item_get_item(item)) return std::nullopt;
  return gtk_list_item_get_position(item);
}

Gtk::Widget* TablaTexto::fila_de(Gtk::Label& etiqueta) {
  Gtk::Widget* celda = etiqueta.get_parent();
  return celda ? celda->get_parent() : nullptr;
}

void TablaTexto::ligar(const Ligada& l) {
  const auto p = posicion(l.item);
  const std::string texto = p ? celda_(*p, l.columna) : "";
  if (l.etiqueta->get_text().raw() != texto) l.etiqueta->set_text(texto);
  // The cell is spoken as its text (an empty one says so), the row as its cells.
  if (Gtk::Widget* celda = l.etiqueta->get_parent()) ui::nombrar(*celda, texto.empty() ? "vacío" : texto);
  if (l.columna == 0 && p)
    if (Gtk::Widget* fila = fila_de(*l.etiqueta)) {
      std::string todo = texto;
      for (std::size_t c = 1; c < columnas_.size(); ++c) todo += ", " + celda_(*p, c);
      ui::nombrar(*fila, todo);
    }
}

void TablaTexto::mostrar(std::size_t n, std::size_t desde) {
  const std::size_t antes = modelo_->get_n_items();
  if (n > antes) {
    std::vector<const char*> vacios(n - antes, "");
    vacios.push_back(nullptr);
    gtk_string_list_splice(modelo_->gobj(), static_cast<guint>(antes), 0, vacios.data());
  } else if (n < antes) {
    gtk_string_list_splice(modelo_->gobj(), static_cast<guint>(n), static_cast<guint>(antes - n), nullptr);
  }
  for (const Ligada& l : ligadas_) {
    const auto p = posicion(l.item);
    if (p && *p >= desde && *p < n) ligar(l);
  }
}

std::size_t TablaTexto::filas() const { return modelo_->get_n_items(); }

std::optional<std::size_t> TablaTexto::fila_en(double x, double y) {
  Gtk::Widget* w = vista.pick(x, y, Gtk::PickFlags::INSENSITIVE | Gtk::PickFlags::NON_TARGETABLE);
  for (; w && w != &vista; w = w->get_parent())
    for (const Ligada& l : ligadas_)
      if (l.etiqueta == w || l.etiqueta->get_parent() == w || fila_de(*l.etiqueta) == w) return posicion(l.item);
  return std::nullopt;
}

std::optional<std::size_t> TablaTexto::fila_con_foco() const {
  const auto* raiz = vista.get_root();
  const Gtk::Widget* foco = raiz ? raiz->get_focus() : nullptr;
  for (const Gtk::Widget* w = foco; w && w != &vista; w = w->get_parent())
    for (const Ligada& l : ligadas_)
      if (l.etiqueta->get_parent() == w || fila_de(*l.etiqueta) == w) return posicion(l.item);
  return std::nullopt;
}

Gtk::Widget* TablaTexto::widget_de_fila(std::size_t fila) {
  for (const Ligada& l : ligadas_)
    if (posicion(l.item) == fila)
      if (Gtk::Widget* w = fila_de(*l.etiqueta)) return w;
  return nullptr;
}

bool TablaTexto::enfocar(std::size_t fila) {
  Gtk::Widget* w = widget_de_fila(fila);
  return w && w->grab_focus();
}

std::vector<std::size_t> TablaTexto::seleccionadas() const {
  std::vector<std::size_t> r;
  const auto conjunto = seleccion_->get_selection();
  for (guint i = 0; i < conjunto->get_size(); ++i) r.push_back(conjunto->get_nth(i));
  return r;
}

std::optional<std::size_t> TablaTexto::seleccionada() const {
  const auto r = seleccionadas();
  if (r.empty()) return std::nullopt;
  return r.front();
}

void TablaTexto::seleccionar(std::size_t fila, bool anadir) {
  seleccion_->select_item(static_cast<guint>(fila), !anadir);
}

std::optional<Gdk::Rectangle> TablaTexto::area_de(std::size_t fila) {
  Gtk::Widget* w = widget_de_fila(fila);
  double x = 0, y = 0;
  if (!w || !w->translate_coordinates(vista, 0, 0, x, y)) return std::nullopt;
  return Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), w->get_width(), w->get_height());
}

std::optional<std::size_t> TablaTexto::fila_activa() const {
  if (auto f = fila_con_foco()) return f;
  return seleccionada();
}

void TablaTexto::deseleccionar() {
  // GTK 4.8's single selection ignores unselect_all.
  if (auto s = std::dynamic_pointer_cast<Gtk::SingleSelection>(seleccion_)) s->set_selected(GTK_INVALID_LIST_POSITION);
  else seleccion_->unselect_all();
}

void teclas_de_edicion(TablaTexto& tabla, std::function<void()> eliminar,
                       std::function<std::optional<std::size_t>(bool arriba)> mover, std::function<void()> editar) {
  auto teclas = Gtk::ShortcutController::create();
  // Before the row's own keys: a row takes Enter for itself.
  teclas->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // The focused row becomes the selected one, which is what the buttons act on.
  const auto en_la_fila = [&tabla](std::function<void()> accion) {
    return Gtk::CallbackAction::create([&tabla, accion = std::move(accion)](Gtk::Widget&, const Glib::VariantBase&) {
      const auto fila = tabla.fila_con_foco();
      if (!fila || !tabla.vista.is_sensitive()) return false;
      tabla.seleccionar(*fila);
      accion();
      return true;
    });
  };
  teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Delete|KP_Delete"), en_la_fila(eliminar)));
  for (bool arriba : {true, false})
    teclas->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string(arriba ? "<Alt>Up" : "<Alt>Down"), en_la_fila([&tabla, mover, arriba] {
          if (const auto a = mover(arriba)) tabla.enfocar(*a);
        })));
  if (editar)
    teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Return|KP_Enter"), en_la_fila(editar)));
  tabla.vista.add_controller(teclas);
}

}  // namespace vx::ui
