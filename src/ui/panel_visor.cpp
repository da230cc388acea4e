// Reports page: kind, day, load, and the monospaced read-only text.
#include "ui/panel_visor.hpp"

#include "formato.hpp"
#include "ui/accesible.hpp"
#include "ui/comun.hpp"

namespace vx::ui {

std::shared_ptr<PanelVisor> PanelVisor::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelVisor> p(new PanelVisor);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

void PanelVisor::construir() {
  contenedor.set_margin(6);
  auto* fila = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* lbl_tipo = Gtk::make_managed<Gtk::Label>("Reporte:");
  fila->append(*lbl_tipo);
  for (const auto& [id, rotulo] : {std::pair{"emitidos", "Audios emitidos"}, std::pair{"playlist", "Playlist actual"},
                                  std::pair{"comerciales", "Comerciales activos"},
                                  std::pair{"eventos", "Eventos activos"}})
    combo_tipo.append(id, rotulo);
  combo_tipo.set_active_id("emitidos");  // before the handler: building asks for nothing
  etiquetado_por(combo_tipo, *lbl_tipo);
  fila->append(combo_tipo);
  auto* lbl_fecha = Gtk::make_managed<Gtk::Label>("Fecha:");
  lbl_fecha->set_margin_start(12);
  fila->append(*lbl_fecha);
  entry_fecha.set_width_chars(12);
  entry_fecha.set_max_width_chars(12);
  entry_fecha.set_placeholder_text("YYYYMMDD");
  entry_fecha.set_text(formato::fecha_de_hoy());
  etiquetado_por(entry_fecha, *lbl_fecha);
  fila->append(entry_fecha);
  btn_cargar.add_css_class("suggested-action");
  btn_cargar.set_margin_start(8);
  fila->append(btn_cargar);
  contenedor.append(*fila);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

  lbl_info.add_css_class("dim-label");
  lbl_info.set_xalign(0);
  lbl_info.set_margin_top(4);
  lbl_info.set_margin_bottom(4);
  describir(lbl_info, "Estado del reporte");
  contenedor.append(lbl_info);

  texto.set_buffer(buffer);
  texto.set_editable(false);
  texto.set_cursor_visible(false);
  texto.set_monospace(true);
  texto.set_hexpand(true);
  texto.set_vexpand(true);
  texto.set_margin(4);
  nombrar(texto, "Reporte");
  contenedor.append(*desplazable_con(texto));

  btn_cargar.signal_clicked().connect([this] { pedir(); });
  combo_tipo.signal_changed().connect([this] { pedir(); });
}

void PanelVisor::pedir() {
  const std::string tipo = combo_tipo.get_active_id();
  const std::string fecha = entry_fecha.get_text();
  lbl_info.set_text("Cargando…");
  salida_->enviar(protocol::MsgCliente::ObtenerReportes{tipo, fecha});
}

void PanelVisor::mostrar_reporte(const std::vector<std::string>& lineas) {
  std::string todo;
  std::size_t total = 0;
  for (const auto& l : lineas) total += l.size() + 1;
  todo.reserve(total);
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i > 0) todo.push_back('\n');
    todo += lineas[i];
  }
  buffer->set_text(todo);
  lbl_info.set_text(std::to_string(lineas.size()) + " líneas");
}

void PanelVisor::set_activo(bool activo) {
  combo_tipo.set_sensitive(activo);
  entry_fecha.set_sensitive(activo);
}

}  // namespace vx::ui
