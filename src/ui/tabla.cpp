// The text table over positions.
#include "ui/tabla.hpp"

#include "i18n.hpp"
#include <algorithm>

#include "ui/accesible.hpp"

// A list model of positions only: it holds a count, and an item is a bare object made when a row
// asks for it. Growing it from 3 rows to 10,000 makes no object at all.
extern "C" {
struct VxPosiciones {
  GObject padre;
  guint n;
};
struct VxPosicionesClass {
  GObjectClass padre;
};
static GType vx_posiciones_tipo_de_item(GListModel*) { return G_TYPE_OBJECT; }
static guint vx_posiciones_cuantos(GListModel* m) { return reinterpret_cast<VxPosiciones*>(m)->n; }
static gpointer vx_posiciones_item(GListModel* m, guint i) {
  return i < reinterpret_cast<VxPosiciones*>(m)->n ? g_object_new(G_TYPE_OBJECT, nullptr) : nullptr;
}
static void vx_posiciones_modelo(GListModelInterface* i) {
  i->get_item_type = vx_posiciones_tipo_de_item;
  i->get_n_items = vx_posiciones_cuantos;
  i->get_item = vx_posiciones_item;
}
G_DEFINE_TYPE_WITH_CODE(VxPosiciones, vx_posiciones, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, vx_posiciones_modelo))
static void vx_posiciones_class_init(VxPosicionesClass*) {}
static void vx_posiciones_init(VxPosiciones* m) { m->n = 0; }
}

namespace vx::ui {

namespace {

Glib::RefPtr<Gio::ListModel> modelo_de_posiciones() {
  return Glib::wrap(G_LIST_MODEL(g_object_new(vx_posiciones_get_type(), nullptr)));
}

// Sets the count, telling the views only what was added or removed at the end.
void contar(Gio::ListModel& modelo, guint n) {
  auto* m = reinterpret_cast<VxPosiciones*>(modelo.gobj());
  const guint antes = m->n;
  if (n == antes) return;
  m->n = n;
  if (n > antes) g_list_model_items_changed(G_LIST_MODEL(m), antes, 0, n - antes);
  else g_list_model_items_changed(G_LIST_MODEL(m), n, antes - n, 0);
}

}  // namespace

TablaTexto::TablaTexto(std::vector<Columna> columnas, Celda celda, Gtk::SelectionMode modo)
    : columnas_(std::move(columnas)), celda_(std::move(celda)), modelo_(modelo_de_posiciones()) {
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
      GtkWidget* l = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(l), 0);
      gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
      gtk_widget_set_size_request(l, ancho, -1);
      gtk_list_item_set_child(li->gobj(), l);
    });
    fabrica->signal_bind().connect([this, c](const Glib::RefPtr<Gtk::ListItem>& li) {
      GtkWidget* l = gtk_list_item_get_child(li->gobj());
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
      todos += (c ? ", " : "") + columnas_[c].titulo;
      ++c;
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

GtkWidget* TablaTexto::fila_de(GtkWidget* etiqueta) {
  GtkWidget* celda = celda_de(etiqueta);
  return celda ? gtk_widget_get_parent(celda) : nullptr;
}

namespace {

void nombrar_c(GtkWidget* w, const char* nombre) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, nombre, -1);
}

}  // namespace

void TablaTexto::ligar(const Ligada& l) {
  const auto p = posicion(l.item);
  const std::string texto = p ? celda_(*p, l.columna) : "";
  if (texto != gtk_label_get_text(GTK_LABEL(l.etiqueta))) gtk_label_set_text(GTK_LABEL(l.etiqueta), texto.c_str());
  if (resaltar_) {
    if (p && resaltar_(*p, l.columna)) gtk_widget_add_css_class(l.etiqueta, clase_resalte_.c_str());
    else gtk_widget_remove_css_class(l.etiqueta, clase_resalte_.c_str());
  }
  // The cell is spoken as its text (an empty one says so), the row as its cells.
  if (GtkWidget* celda = celda_de(l.etiqueta)) nombrar_c(celda, texto.empty() ? i18n::tr("tabla.vacio") : texto.c_str());
  if (l.columna == 0 && p)
    if (GtkWidget* fila = fila_de(l.etiqueta)) {
      std::string todo = texto;
      for (std::size_t c = 1; c < columnas_.size(); ++c) todo += ", " + celda_(*p, c);
      nombrar_c(fila, todo.c_str());
    }
}

void TablaTexto::set_resalte(std::function<bool(std::size_t, std::size_t)> resaltar, std::string clase) {
  resaltar_ = std::move(resaltar);
  clase_resalte_ = std::move(clase);
}

void TablaTexto::mostrar(std::size_t n, std::size_t desde) {
  filas_ = n;
  crecer();
  for (const Ligada& l : ligadas_) {
    const auto p = posicion(l.item);
    if (p && *p >= desde && *p < n) ligar(l);
  }
}

// GTK 4.8 keeps up to 200 row widgets and builds them as the count grows: from a few rows to
// thousands that is about 15 ms in one go. The rows come a screenful at a time, one pass of the
// main loop each, after the frame; past the rows GTK builds, the rest comes at once.
bool TablaTexto::crecer() {
  const auto antes = static_cast<std::size_t>(g_list_model_get_n_items(modelo_->gobj()));
  std::size_t ahora = filas_;
  if (filas_ > antes + kFilasDeUnaVez && antes + kFilasDeUnaVez < kFilasQueGtkConstruye) ahora = antes + kFilasDeUnaVez;
  contar(*modelo_, static_cast<guint>(ahora));
  const bool falta = ahora < filas_;
  if (falta && !resto_.connected())
    resto_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &TablaTexto::crecer), Glib::PRIORITY_DEFAULT_IDLE);
  if (!falta) resto_.disconnect();
  return falta;
}

std::size_t TablaTexto::filas() const { return filas_; }

TablaTexto::~TablaTexto() {
  resto_.disconnect();
  // The view outlives the rows' bookkeeping (members go in reverse order): unbind its rows now,
  // while the handlers still have something to update.
  vista.set_model({});
}

std::optional<std::size_t> TablaTexto::fila_en(double x, double y) {
  Gtk::Widget* elegido = vista.pick(x, y, Gtk::PickFlags::INSENSITIVE | Gtk::PickFlags::NON_TARGETABLE);
  for (GtkWidget* w = elegido ? elegido->gobj() : nullptr; w && w != GTK_WIDGET(vista.gobj()); w = gtk_widget_get_parent(w))
    for (const Ligada& l : ligadas_)
      if (l.etiqueta == w || celda_de(l.etiqueta) == w || fila_de(l.etiqueta) == w) return posicion(l.item);
  return std::nullopt;
}

std::optional<std::size_t> TablaTexto::fila_con_foco() const {
  GtkRoot* raiz = gtk_widget_get_root(GTK_WIDGET(const_cast<Gtk::ColumnView&>(vista).gobj()));
  GtkWidget* foco = raiz ? gtk_root_get_focus(raiz) : nullptr;
  for (GtkWidget* w = foco; w && w != GTK_WIDGET(vista.gobj()); w = gtk_widget_get_parent(w))
    for (const Ligada& l : ligadas_)
      if (celda_de(l.etiqueta) == w || fila_de(l.etiqueta) == w) return posicion(l.item);
  return std::nullopt;
}

Gtk::Widget* TablaTexto::widget_de_fila(std::size_t fila) {
  for (const Ligada& l : ligadas_)
    if (posicion(l.item) == fila)
      if (GtkWidget* w = fila_de(l.etiqueta)) return Glib::wrap(w);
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

void TablaTexto::seleccionar(std::size_t fila, bool anadir) { seleccion_->select_item(static_cast<guint>(fila), !anadir); }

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
    teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(arriba ? "<Alt>Up" : "<Alt>Down"),
                                               en_la_fila([&tabla, mover, arriba] {
                                                 if (const auto a = mover(arriba)) tabla.enfocar(*a);
                                               })));
  if (editar)
    teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Return|KP_Enter"), en_la_fila(editar)));
  tabla.vista.add_controller(teclas);
}

}  // namespace vx::ui
