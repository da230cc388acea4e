// A read-only tree model over a vector of search results: the view walks the results in place,
// with no per-row insertion or signal, so showing ten thousand results stays within a frame.
#include "ui/modelo_resultados.hpp"

#include <gtk/gtk.h>

namespace {

using vx::protocol::ResultadoBusqueda;

// The instance: `filas` belongs to the object, allocated in init and deleted in finalize, and
// `sello` is the stamp that every valid iterator carries.
struct VxModeloResultados {
  GObject padre;
  std::vector<ResultadoBusqueda>* filas;
  gint sello;
};

struct VxModeloResultadosClass {
  GObjectClass padre;
};

void vx_modelo_resultados_iface_init(GtkTreeModelIface* iface);

// GObject's type macros are C and cast the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE_WITH_CODE(VxModeloResultados, vx_modelo_resultados, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, vx_modelo_resultados_iface_init))
#pragma GCC diagnostic pop

VxModeloResultados* propio(GtkTreeModel* m) { return reinterpret_cast<VxModeloResultados*>(m); }

// An iterator holds its row index directly in user_data as a pointer-sized integer, not a pointer
// to the row.
std::size_t indice(GtkTreeIter* it) { return static_cast<std::size_t>(GPOINTER_TO_SIZE(it->user_data)); }

// Points `it` at row `i`. Past the end it sets the stamp to 0 and returns FALSE, which marks the
// iterator invalid. With 3 rows, stepping forward from row 2 asks for row 3 and gets FALSE.
gboolean poner(VxModeloResultados* m, GtkTreeIter* it, std::size_t i) {
  if (i >= m->filas->size()) {
    it->stamp = 0;
    return FALSE;
  }
  it->stamp = m->sello;
  it->user_data = GSIZE_TO_POINTER(i);
  it->user_data2 = nullptr;
  it->user_data3 = nullptr;
  return TRUE;
}

void vx_modelo_resultados_finalize(GObject* o) {
  delete reinterpret_cast<VxModeloResultados*>(o)->filas;
  G_OBJECT_CLASS(vx_modelo_resultados_parent_class)->finalize(o);
}

void vx_modelo_resultados_class_init(VxModeloResultadosClass* c) {
  G_OBJECT_CLASS(c)->finalize = vx_modelo_resultados_finalize;
}

void vx_modelo_resultados_init(VxModeloResultados* m) {
  m->filas = new std::vector<ResultadoBusqueda>();
  // OR-ing with 1 keeps the stamp odd and so never 0, the value poner writes into invalid
  // iterators.
  m->sello = static_cast<gint>(g_random_int() | 1u);
}

void vx_modelo_resultados_iface_init(GtkTreeModelIface* iface) {
  // A flat list with no children. Iterators hold only an index, and the model offers no way to
  // change its rows after it is built, so they stay valid.
  iface->get_flags = [](GtkTreeModel*) {
    return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
  };
  iface->get_n_columns = [](GtkTreeModel*) { return 3; };
  iface->get_column_type = [](GtkTreeModel*, int) { return G_TYPE_STRING; };
  iface->get_iter = [](GtkTreeModel* m, GtkTreeIter* it, GtkTreePath* p) -> gboolean {
    // Only depth-1 paths name rows, and a negative index fails before the size check.
    if (gtk_tree_path_get_depth(p) != 1) return FALSE;
    const int i = gtk_tree_path_get_indices(p)[0];
    return i >= 0 && poner(propio(m), it, static_cast<std::size_t>(i));
  };
  iface->get_path = [](GtkTreeModel*, GtkTreeIter* it) {
    return gtk_tree_path_new_from_indices(static_cast<int>(indice(it)), -1);
  };
  // The GValue is always initialised as a string, so an out-of-range iterator leaves it an empty
  // string value. Column 0 is the name, 1 the duration and any other column the path.
  iface->get_value = [](GtkTreeModel* m, GtkTreeIter* it, int columna, GValue* v) {
    g_value_init(v, G_TYPE_STRING);
    const auto& filas = *propio(m)->filas;
    const std::size_t i = indice(it);
    if (i >= filas.size()) return;
    const ResultadoBusqueda& r = filas[i];
    g_value_set_string(v, (columna == 0 ? r.nombre : columna == 1 ? r.duracion : r.ruta).c_str());
  };
  iface->iter_next = [](GtkTreeModel* m, GtkTreeIter* it) { return poner(propio(m), it, indice(it) + 1); };
  iface->iter_previous = [](GtkTreeModel* m, GtkTreeIter* it) -> gboolean {
    const std::size_t i = indice(it);
    if (i == 0) {
      it->stamp = 0;
      return FALSE;
    }
    return poner(propio(m), it, i - 1);
  };
  iface->iter_children = [](GtkTreeModel* m, GtkTreeIter* it, GtkTreeIter* padre) -> gboolean {
    // Only the root (null parent) has children: the first row, or FALSE on an empty list.
    return !padre && poner(propio(m), it, 0);
  };
  iface->iter_has_child = [](GtkTreeModel*, GtkTreeIter*) -> gboolean { return FALSE; };
  iface->iter_n_children = [](GtkTreeModel* m, GtkTreeIter* it) {
    // A null iterator means the root, which has one child per result; a row has none.
    return it ? 0 : static_cast<int>(propio(m)->filas->size());
  };
  iface->iter_nth_child = [](GtkTreeModel* m, GtkTreeIter* it, GtkTreeIter* padre, int n) -> gboolean {
    return !padre && n >= 0 && poner(propio(m), it, static_cast<std::size_t>(n));
  };
  // No row has a parent, so the iterator is invalidated.
  iface->iter_parent = [](GtkTreeModel*, GtkTreeIter* it, GtkTreeIter*) -> gboolean {
    it->stamp = 0;
    return FALSE;
  };
}

}  // namespace

namespace vx::ui {

Glib::RefPtr<Gtk::TreeModel> modelo_resultados(std::vector<protocol::ResultadoBusqueda> resultados) {
  // g_object_new runs init, which allocates the empty vector that the results are then moved into.
  auto* m = static_cast<VxModeloResultados*>(g_object_new(vx_modelo_resultados_get_type(), nullptr));
  *m->filas = std::move(resultados);
  // take_copy is false, so the RefPtr adopts the reference g_object_new returned; when the last
  // one drops, finalize deletes the vector.
  return Glib::wrap(GTK_TREE_MODEL(m), false);
}

}  // namespace vx::ui
