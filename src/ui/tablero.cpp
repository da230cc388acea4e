// The board of stations.
#include "ui/tablero.hpp"

#include "i18n.hpp"
#include "ui/comun.hpp"

namespace vx::ui {

using i18n::tr;

namespace {
// The column indexes, in the order the columns are handed to the table below; the cell callback
// and the highlight test both compare against them.
enum Col : std::size_t { kEstacion, kEnlace, kAire, kQueda, kSiguiente, kMonitor };
}

Tablero::Tablero()
    : tabla(
          {{tr("est.col_estacion"), false, 140},
           {tr("est.col_enlace"), false, 160},
           {tr("est.col_aire"), true, -1},
           {tr("est.col_queda"), false, 60},
           {tr("est.col_siguiente"), true, -1},
           {tr("est.col_monitor"), false, 180}},
          [this](std::size_t f, std::size_t c) -> std::string {
            // A row index past the rows held now reads as empty text instead of indexing outside
            // filas_.
            if (f >= filas_.size()) return {};
            const FilaEstacion& x = filas_[f];
            switch (c) {
              case kEstacion: return x.estacion;
              case kEnlace: return x.enlace;
              case kAire: return x.aire;
              case kQueda: return x.queda;
              case kSiguiente: return x.siguiente;
              default: return x.monitor;
            }
          },
          Gtk::SelectionMode::SINGLE) {
  tabla.nombrar(tr("est.tabla"));
  // Only the time-left cell of a row whose aviso_fin is set gets the "aviso-fin" class; every
  // other cell stays plain.
  tabla.set_resalte([this](std::size_t f, std::size_t c) { return c == kQueda && f < filas_.size() && filas_[f].aviso_fin; },
                    "aviso-fin");
  contenedor.set_margin(6);
  contenedor.append(*desplazable_con(tabla.vista));
  tabla.vista.signal_activate().connect([this](guint posicion) {
    // The position the view reports is checked against the rows held before it is passed on as a
    // station index.
    if (al_elegir && posicion < filas_.size()) al_elegir(posicion);
  });
}

void Tablero::actualizar(std::vector<FilaEstacion> filas) {
  // desde ends at the first index where old and new rows differ: with 3 old rows and 4 new ones
  // whose first 3 match, desde is 3, so only row 3 is drawn again.
  std::size_t desde = 0;
  while (desde < filas.size() && desde < filas_.size() && filas[desde] == filas_[desde]) ++desde;
  // Same length and every row equal: nothing to redraw.
  if (desde == filas.size() && filas.size() == filas_.size()) return;
  filas_ = std::move(filas);
  tabla.mostrar(filas_.size(), desde);
}

}  // namespace vx::ui
