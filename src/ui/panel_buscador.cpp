// Library search: query and folder, index rebuild, the results table, its menu and drags.
#include "ui/panel_buscador.hpp"

#include "ui/accesible.hpp"
#include "ui/modelo_resultados.hpp"

namespace vx::ui {
namespace {

using protocol::MsgCliente;

struct Columnas : Gtk::TreeModel::ColumnRecord {
  Columnas() {
    add(nombre);
    add(duracion);
    add(ruta);
  }
  Gtk::TreeModelColumn<Glib::ustring> nombre, duracion, ruta;
};

const Columnas& columnas() {
  static const Columnas c;
  return c;
}

Gtk::Label* etiqueta(const char* texto, Gtk::Widget& de) {
  auto* l = Gtk::make_managed<Gtk::Label>(texto);
  etiquetado_por(de, *l);
  return l;
}

}  // namespace

std::shared_ptr<PanelBuscador> PanelBuscador::nuevo(std::shared_ptr<conexion::RanuraConexion> conexion) {
  std::shared_ptr<PanelBuscador> p(new PanelBuscador);
  p->conexion_ = std::move(conexion);
  p->construir();
  return p;
}

PanelBuscador::~PanelBuscador() { menu.unparent(); }

void PanelBuscador::construir() {
  contenedor.set_margin(6);

  auto* fila_consulta = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  fila_consulta->append(*etiqueta("Buscar:", entrada_consulta));
  entrada_consulta.set_hexpand(true);
  entrada_consulta.set_placeholder_text("nombre del archivo…");
  fila_consulta->append(entrada_consulta);
  btn_buscar.add_css_class("suggested-action");
  fila_consulta->append(btn_buscar);
  contenedor.append(*fila_consulta);

  auto* fila_ruta = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  fila_ruta->append(*etiqueta("En ruta:", entrada_ruta));
  entrada_ruta.set_hexpand(true);
  entrada_ruta.set_placeholder_text("(vacío = todo el servidor)");
  fila_ruta->append(entrada_ruta);
  btn_indice.set_tooltip_text("Actualizar índice de locate en el servidor (updatedb)");
  fila_ruta->append(btn_indice);
  contenedor.append(*fila_ruta);

  lbl_estado.set_text("Sin resultados");
  lbl_estado.add_css_class("dim-label");
  lbl_estado.set_xalign(0);
  lbl_estado.set_margin_top(4);
  describir(lbl_estado, "Estado de la búsqueda");
  contenedor.append(lbl_estado);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

  modelo = modelo_resultados({});
  vista.set_model(modelo);
  vista.set_headers_visible(true);
  vista.get_selection()->set_mode(Gtk::SelectionMode::MULTIPLE);
  vista.set_hexpand(true);
  vista.set_vexpand(true);
  vista.append_column("Nombre", columnas().nombre);
  vista.append_column("Duración", columnas().duracion);
  vista.append_column("Ruta", columnas().ruta);
  vista.get_column(0)->set_expand(true);
  vista.get_column(1)->set_min_width(80);
  vista.get_column(2)->set_min_width(80);
  nombrar(vista, "Resultados de la búsqueda");
  auto* desplazable = Gtk::make_managed<Gtk::ScrolledWindow>();
  desplazable->set_vexpand(true);
  desplazable->set_child(vista);
  contenedor.append(*desplazable);

  origen = Gtk::DragSource::create();
  origen->set_actions(Gdk::DragAction::COPY);
  origen->signal_prepare().connect(sigc::mem_fun(*this, &PanelBuscador::preparar_arrastre), false);
  vista.add_controller(origen);

  auto derecho = Gtk::GestureClick::create();
  derecho->set_button(GDK_BUTTON_SECONDARY);
  derecho->signal_pressed().connect([this](int, double x, double y) { abrir_menu(x, y); });
  vista.add_controller(derecho);

  // A tree view keeps its children's style nodes under its headers, so the menu hangs on the
  // scrolled window around it and points at the click from there.
  menu.set_parent(*desplazable);
  menu.set_has_arrow(false);

  btn_buscar.signal_clicked().connect([this] { buscar(); });
  entrada_consulta.signal_activate().connect([this] { buscar(); });
  btn_indice.signal_clicked().connect([this] { actualizar_indice(); });
}

void PanelBuscador::buscar() {
  const std::string consulta = entrada_consulta.get_text();
  if (consulta.empty()) return;
  const std::string ruta = entrada_ruta.get_text();
  lbl_estado.set_text("Buscando…");
  conexion_->enviar(MsgCliente::Buscar{consulta, ruta.empty() ? std::nullopt : std::optional<std::string>(ruta)});
}

void PanelBuscador::actualizar_indice() {
  lbl_estado.set_text("Actualizando índice…");
  btn_indice.set_sensitive(false);
  conexion_->enviar(MsgCliente::ActualizarIndice{});
}

void PanelBuscador::indice_actualizado(bool ok, const std::string& mensaje) {
  btn_indice.set_sensitive(true);
  lbl_estado.set_text(ok ? "Índice actualizado" : mensaje);
}

void PanelBuscador::cargar_resultados(const std::vector<protocol::ResultadoBusqueda>& resultados) {
  // The view walks the results where they are: no per-row insertion, no per-row signal.
  modelo = modelo_resultados(resultados);
  vista.set_model(modelo);
  const std::size_t n = resultados.size();
  lbl_estado.set_text(n == 0 ? "Sin resultados" : n == 1 ? "1 resultado" : std::to_string(n) + " resultados");
}

std::optional<Gtk::TreeModel::Path> PanelBuscador::fila_en(double x, double y) {
  // The tree's row lookup works below the column headers, in its bin window's coordinates.
  int bx = 0, by = 0;
  vista.convert_widget_to_bin_window_coords(static_cast<int>(x), static_cast<int>(y), bx, by);
  if (by < 0) return std::nullopt;  // on the headers
  Gtk::TreeModel::Path camino;
  Gtk::TreeViewColumn* columna = nullptr;
  int cx = 0, cy = 0;
  if (!vista.get_path_at_pos(bx, by, camino, columna, cx, cy)) return std::nullopt;
  return camino;
}

PanelBuscador::Fila PanelBuscador::leer_fila(const Gtk::TreeModel::Path& p) const {
  Fila f;
  auto it = modelo->get_iter(p);
  if (!it) return f;
  // A cell that holds no text reads as empty.
  const auto texto = [&](int col) {
    gchar* t = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(modelo->gobj()), it.gobj(), col, &t, -1);
    std::string r = t ? t : "";
    g_free(t);
    return r;
  };
  f.nombre = texto(0);
  f.duracion = texto(1);
  f.ruta = texto(2);
  return f;
}

bool PanelBuscador::abrir_menu(double x, double y) {
  const auto camino = fila_en(x, y);
  if (!camino) return false;
  vista.get_selection()->select(*camino);
  const Fila f = leer_fila(*camino);

  auto grupo = Gio::SimpleActionGroup::create();
  grupo->add_action("play-now", [this, ruta = f.ruta] { conexion_->enviar(MsgCliente::ReproducirAhora{ruta}); });
  grupo->add_action("add-playlist", [this, ruta = f.ruta, duracion = f.duracion] {
    conexion_->enviar(MsgCliente::AgregarAlPlaylist{ruta, duracion});
  });
  grupo->add_action("copiar-ruta", [this, ruta = f.ruta] { vista.get_clipboard()->set_text(ruta); });
  vista.insert_action_group("busq", grupo);
  menu.insert_action_group("busq", grupo);  // the menu looks its actions up from itself

  auto modelo_menu = Gio::Menu::create();
  modelo_menu->append("▶ Reproducir ahora", "busq.play-now");
  modelo_menu->append("+ Agregar al playlist", "busq.add-playlist");
  modelo_menu->append("📋 Copiar ruta", "busq.copiar-ruta");
  menu.set_menu_model(modelo_menu);
  double mx = x, my = y;
  if (auto* padre = menu.get_parent()) vista.translate_coordinates(*padre, x, y, mx, my);
  menu.set_pointing_to(Gdk::Rectangle(static_cast<int>(mx), static_cast<int>(my), 1, 1));
  menu.popup();
  return true;
}

Glib::RefPtr<Gdk::ContentProvider> PanelBuscador::preparar_arrastre(double x, double y) {
  const auto camino = fila_en(x, y);
  if (!camino) return {};
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  v.set(leer_fila(*camino).ruta);
  return Gdk::ContentProvider::create(v);
}

}  // namespace vx::ui
