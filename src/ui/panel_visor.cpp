// Reports page: kind, day, load, and the monospaced read-only text.
#include "ui/panel_visor.hpp"

#include "archivo.hpp"
#include "formato.hpp"
#include "i18n.hpp"
#include "ui/accesible.hpp"
#include "ui/comun.hpp"

namespace vx::ui {

std::shared_ptr<PanelVisor> PanelVisor::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelVisor> p(new PanelVisor);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

// Hiding the dialog before it is dropped keeps its response handler, which captures `this`, from
// running into a destroyed panel.
PanelVisor::~PanelVisor() {
  // An open dialog must not answer into a panel that is gone.
  if (dialogo_guardar) dialogo_guardar->hide();
  dialogo_guardar.reset();
}

void PanelVisor::construir() {
  contenedor.set_margin(6);
  auto* fila = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* lbl_tipo = Gtk::make_managed<Gtk::Label>(i18n::tr("visor.tipo"));
  fila->append(*lbl_tipo);
  for (const auto& [id, rotulo] : {std::pair{"emitidos", "visor.emitidos"}, std::pair{"playlist", "visor.playlist"},
                                   std::pair{"comerciales", "visor.comerciales"}, std::pair{"eventos", "visor.eventos"}})
    combo_tipo.append(id, i18n::tr(rotulo));
  // Setting the kind before `signal_changed` is connected keeps construction from calling `pedir`,
  // so nothing is sent through `salida_` while the page is being built.
  combo_tipo.set_active_id("emitidos");  // before the handler: building asks for nothing
  etiquetado_por(combo_tipo, *lbl_tipo);
  fila->append(combo_tipo);
  auto* lbl_fecha = Gtk::make_managed<Gtk::Label>(i18n::tr("visor.fecha"));
  lbl_fecha->set_margin_start(12);
  fila->append(*lbl_fecha);
  entry_fecha.set_width_chars(12);
  entry_fecha.set_max_width_chars(12);
  entry_fecha.set_placeholder_text(i18n::tr("comun.fecha_formato"));
  entry_fecha.set_text(formato::fecha_de_hoy());
  etiquetado_por(entry_fecha, *lbl_fecha);
  fila->append(entry_fecha);
  btn_cargar.add_css_class("suggested-action");
  btn_cargar.set_margin_start(8);
  fila->append(btn_cargar);
  btn_guardar.set_label(i18n::tr("visor.guardar"));
  btn_guardar.set_sensitive(false);  // no report yet
  fila->append(btn_guardar);
  contenedor.append(*fila);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

  lbl_info.add_css_class("dim-label");
  lbl_info.set_xalign(0);
  lbl_info.set_margin_top(4);
  lbl_info.set_margin_bottom(4);
  describir(lbl_info, i18n::tr("visor.estado"));
  contenedor.append(lbl_info);

  texto.set_buffer(buffer);
  texto.set_editable(false);
  texto.set_cursor_visible(false);
  texto.set_monospace(true);
  texto.set_hexpand(true);
  texto.set_vexpand(true);
  texto.set_margin(4);
  nombrar(texto, i18n::tr("visor.reporte"));
  contenedor.append(*desplazable_con(texto));

  // Changing the kind reloads at once. A new day takes effect only through the Load button, so a
  // day that is half typed is never sent.
  btn_cargar.signal_clicked().connect([this] { pedir(); });
  btn_guardar.signal_clicked().connect([this] { abrir_guardar(); });
  combo_tipo.signal_changed().connect([this] { pedir(); });
}

// The kind and day are read from the widgets when the request is sent, not when the answer comes,
// so `mostrar_reporte` labels the lines with what was asked even if the operator has since edited
// the fields.
void PanelVisor::pedir() {
  const std::string tipo = combo_tipo.get_active_id();
  const std::string fecha = entry_fecha.get_text();
  lbl_info.set_text(i18n::tr("visor.cargando"));
  pedido_tipo_ = tipo;
  pedido_fecha_ = fecha;
  salida_->enviar(protocol::MsgCliente::ObtenerReportes{tipo, fecha});
}

// Only what is shown is kept: the text, the info line, and the kind and day of that text. The
// request still pending is not kept.
std::any PanelVisor::recordar() const {
  return Recuerdo{buffer->get_text(), lbl_info.get_text(), tipo_mostrado_, fecha_mostrada_};
}

void PanelVisor::volver(const std::any& recuerdo) {
  // A `std::any` that holds no `Recuerdo` (for example an empty one) becomes a default `Recuerdo`,
  // so the page comes back blank.
  const auto* visto = std::any_cast<Recuerdo>(&recuerdo);
  const Recuerdo r = visto ? *visto : Recuerdo{};
  buffer->set_text(r.texto);
  lbl_info.set_text(r.info);
  tipo_mostrado_ = r.tipo;
  fecha_mostrada_ = r.fecha;
  // Save is enabled only when a kind was remembered, which happens only after a report was shown.
  btn_guardar.set_sensitive(!r.tipo.empty());
}

void PanelVisor::mostrar_reporte(const std::vector<std::string>& lineas) {
  std::string todo;
  std::size_t total = 0;
  // Each line counts one extra byte for its separator, which is one more than the joined text
  // needs. For ["a","bc"] it reserves 5 bytes and builds "a\nbc", which has 4 and no trailing
  // newline.
  for (const auto& l : lineas) total += l.size() + 1;
  todo.reserve(total);
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i > 0) todo.push_back('\n');
    todo += lineas[i];
  }
  buffer->set_text(todo);
  lbl_info.set_text(i18n::con(i18n::tr("visor.lineas"), std::to_string(lineas.size())));
  // The request's kind and day now become the shown ones, which are the ones `recordar` keeps and
  // the file name uses.
  tipo_mostrado_ = pedido_tipo_;
  fecha_mostrada_ = pedido_fecha_;
  btn_guardar.set_sensitive(true);
}

std::string PanelVisor::nombre_sugerido() const {
  // Only what is safe in a file name on any desktop: the day is typed by the operator.
  const auto limpio = [](const std::string& s) {
    std::string r;
    for (char c : s)
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') r += c;
    return r;
  };
  // Empty parts are skipped: a shown kind "emitidos" with no usable day gives
  // "reporte-emitidos.txt", and with both empty the name is "reporte.txt".
  std::string nombre = "reporte";
  for (const std::string& parte : {limpio(tipo_mostrado_), limpio(fecha_mostrada_)})
    if (!parte.empty()) nombre += "-" + parte;
  return nombre + ".txt";
}

void PanelVisor::abrir_guardar() {
  // Returns without opening when there is no report or when a dialog is already open, so two save
  // dialogs never run at once.
  if (!btn_guardar.get_sensitive() || dialogo_guardar) return;
  dialogo_guardar = Gtk::FileChooserNative::create(i18n::tr("visor.guardar_titulo"), Gtk::FileChooser::Action::SAVE,
                                                   i18n::tr("btn.save"), i18n::tr("btn.cancel"));
  if (auto* ventana = dynamic_cast<Gtk::Window*>(contenedor.get_root())) dialogo_guardar->set_transient_for(*ventana);
  dialogo_guardar->set_modal(true);
  // The first time, the dialog opens in the user's documents folder, or in the home folder when
  // the system names none.
  if (carpeta_guardar.empty()) {
    const char* documentos = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    carpeta_guardar = documentos ? documentos : Glib::get_home_dir();
  }
  dialogo_guardar->set_current_folder(Gio::File::create_for_path(carpeta_guardar.string()));
  dialogo_guardar->set_current_name(nombre_sugerido());
  dialogo_guardar->signal_response().connect([this](int respuesta) {
    // Moving the dialog out of `dialogo_guardar` empties the member, so `abrir_guardar` can open a
    // new dialog after this one answers.
    auto d = std::move(dialogo_guardar);
    d->hide();
    if (respuesta != Gtk::ResponseType::ACCEPT) return;
    // A chosen file with no local path is ignored without a message.
    if (auto f = d->get_file(); f && !f->get_path().empty()) {
      const std::filesystem::path ruta = f->get_path();
      // The folder is remembered only when the write succeeded, so a failed save keeps the
      // previous starting folder.
      if (guardar_en(ruta)) carpeta_guardar = ruta.parent_path();
    }
  });
  dialogo_guardar->show();
}

bool PanelVisor::guardar_en(const std::filesystem::path& ruta) {
  std::string contenido = buffer->get_text();
  if (!contenido.empty()) contenido += '\n';  // a text file ends its last line
  // When `escribir_atomico` returns an error text, the info line shows it and the method returns
  // false.
  if (const auto error = archivo::escribir_atomico(ruta, contenido, archivo::modo_de_documento(ruta))) {
    lbl_info.set_text(i18n::con(i18n::tr("visor.no_guardado"), *error));
    return false;
  }
  lbl_info.set_text(i18n::con(i18n::tr("visor.guardado"), ruta.string()));
  return true;
}

// Neither Load nor Save is changed here; only the kind and day follow the link.
void PanelVisor::set_activo(bool activo) {
  combo_tipo.set_sensitive(activo);
  entry_fecha.set_sensitive(activo);
}

}  // namespace vx::ui
