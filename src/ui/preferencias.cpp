// The preferences dialog.
#include "ui/preferencias.hpp"

#include "i18n.hpp"
#include "monitor.hpp"
#include "red.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {

using i18n::tr;

namespace {

// Splits on commas, trims spaces and tabs, and drops pieces left empty. The test `i <=
// texto.size()` also reads the piece after the last comma. " a, ,b " gives ["a","b"], "a," gives
// ["a"], and an empty text gives an empty vector.
std::vector<std::string> partir_lista(const std::string& texto) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i <= texto.size()) {
    std::size_t f = texto.find(',', i);
    if (f == std::string::npos) f = texto.size();
    std::string t = texto.substr(i, f - i);
    const auto a = t.find_first_not_of(" \t");
    const auto b = t.find_last_not_of(" \t");
    if (a != std::string::npos) r.push_back(t.substr(a, b - a + 1));
    i = f + 1;
  }
  return r;
}

// Joins with ", ", so `partir_lista` reads the result back into the same vector as long as no item
// holds a comma or begins or ends with a blank.
std::string unir_lista(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& t : v) r += (r.empty() ? "" : ", ") + t;
  return r;
}

}  // namespace

DialogoPreferencias::DialogoPreferencias(Gtk::Window* padre, estado::ConfigCliente& config, std::function<void()> aplicar,
                                         GuardarAjustes guardar)
    : config_(config), aplicar_(std::move(aplicar)), guardar_(std::move(guardar)) {
  set_title(tr("pref.titulo"));
  set_modal(true);
  set_resizable(false);
  if (padre) set_transient_for(*padre);
  // Every widget gets its value from the config before any handler is connected below, so filling
  // the dialog neither saves nor applies anything.
  const estado::ConfigCliente& c = config_;

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  caja->set_margin(16);

  chk_auto.set_label(tr("conn.auto"));
  chk_auto.set_active(c.auto_conectar);
  caja->append(chk_auto);

  auto* fila = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* lbl_aviso = Gtk::make_managed<Gtk::Label>(tr("pref.aviso_fin"));
  lbl_aviso->set_xalign(0);
  lbl_aviso->set_hexpand(true);
  lbl_aviso->set_wrap(true);
  lbl_aviso->set_max_width_chars(40);
  // Limits run from 0 to 600 seconds, in steps of 1 and pages of 10.
  spin_aviso.set_adjustment(Gtk::Adjustment::create(c.aviso_fin_segundos, 0, 600, 1, 10, 0));
  spin_aviso.set_digits(0);
  spin_aviso.set_numeric(true);
  etiquetado_por(spin_aviso, *lbl_aviso);
  fila->append(*lbl_aviso);
  fila->append(spin_aviso);
  caja->append(*fila);

  chk_avisos.set_label(tr("pref.avisos"));
  chk_avisos.set_active(c.avisos_escritorio);
  caja->append(chk_avisos);
  chk_atajos.set_label(tr("pref.atajos"));
  chk_atajos.set_active(c.atajos_botonera);
  caja->append(chk_atajos);

  // The air monitor.
  auto* titulo_monitor = Gtk::make_managed<Gtk::Label>(tr("pref.monitor"));
  titulo_monitor->set_xalign(0);
  titulo_monitor->add_css_class("heading");
  titulo_monitor->set_margin_top(8);
  caja->append(*titulo_monitor);
  auto* rejilla = Gtk::make_managed<Gtk::Grid>();
  rejilla->set_row_spacing(6);
  rejilla->set_column_spacing(8);
  int fila_rejilla = 0;
  // The lambda captures `rejilla` and `fila_rejilla` by reference. It puts the label in column 0
  // and the widget in column 1 of the current row, then advances the row. Reassigning both
  // variables further down makes later calls fill the second grid from row 0.
  const auto poner = [&](const char* clave, Gtk::Widget& w) {
    auto* l = Gtk::make_managed<Gtk::Label>(tr(clave));
    l->set_xalign(0);
    l->set_wrap(true);
    l->set_max_width_chars(40);
    etiquetado_por(w, *l);
    rejilla->attach(*l, 0, fila_rejilla);
    rejilla->attach(w, 1, fila_rejilla);
    ++fila_rejilla;
  };
  // The config holds the stream address with its key inside it. The two fields show the parts
  // apart, and `aplicar_url` joins them again with `monitor::con_clave`.
  entrada_url.set_text(monitor::sin_clave(c.stream_url));
  entrada_url.set_width_chars(36);
  entrada_url.set_input_purpose(Gtk::InputPurpose::URL);
  poner("pref.stream_url", entrada_url);
  entrada_clave.set_text(monitor::clave_de(c.stream_url));
  entrada_clave.set_show_peek_icon(true);
  poner("pref.stream_clave", entrada_clave);
  const auto numero = [&](Gtk::SpinButton& sb, const char* clave, double valor, double min, double max) {
    sb.set_adjustment(Gtk::Adjustment::create(valor, min, max, 1, 10, 0));
    sb.set_digits(0);
    sb.set_numeric(true);
    sb.set_halign(Gtk::Align::START);
    poner(clave, sb);
  };
  // These limits keep each value inside the `int16_t` or `uint16_t` it is cast to in `cambiado`.
  numero(spin_silencio_db, "pref.silencio_db", c.silencio_db, -90, -10);
  numero(spin_silencio_segundos, "pref.silencio_segundos", c.silencio_segundos, 2, 600);
  numero(spin_volumen, "pref.escucha_volumen", c.escucha_volumen, 0, 100);
  numero(spin_objetivo, "pref.objetivo_lufs", c.objetivo_lufs, -40, 0);
  caja->append(*rejilla);

  // Control surfaces.
  auto* titulo_osc = Gtk::make_managed<Gtk::Label>(tr("pref.osc"));
  titulo_osc->set_xalign(0);
  titulo_osc->add_css_class("heading");
  titulo_osc->set_margin_top(8);
  caja->append(*titulo_osc);
  rejilla = Gtk::make_managed<Gtk::Grid>();
  rejilla->set_row_spacing(6);
  rejilla->set_column_spacing(8);
  fila_rejilla = 0;
  // A range of 0 to 65535 keeps the port within the `uint16_t` that `aplicar_osc` casts it to.
  spin_osc_puerto.set_adjustment(Gtk::Adjustment::create(c.osc_puerto, 0, 65535, 1, 100, 0));
  spin_osc_puerto.set_digits(0);
  spin_osc_puerto.set_numeric(true);
  spin_osc_puerto.set_halign(Gtk::Align::START);
  poner("pref.osc_puerto", spin_osc_puerto);
  entrada_osc_direccion.set_text(c.osc_direccion);
  poner("pref.osc_direccion", entrada_osc_direccion);
  entrada_osc_permitidos.set_text(unir_lista(c.osc_permitidos));
  poner("pref.osc_permitidos", entrada_osc_permitidos);
  entrada_osc_destinos.set_text(unir_lista(c.osc_destinos));
  poner("pref.osc_destinos", entrada_osc_destinos);
  caja->append(*rejilla);
  lbl_osc_error.set_xalign(0);
  lbl_osc_error.set_wrap(true);
  lbl_osc_error.set_max_width_chars(60);
  lbl_osc_error.add_css_class("error");
  lbl_osc_error.set_visible(false);
  caja->append(lbl_osc_error);

  btn_cerrar.set_label(tr("pref.cerrar"));
  btn_cerrar.set_halign(Gtk::Align::END);
  btn_cerrar.set_margin_top(6);
  caja->append(btn_cerrar);
  set_child(*caja);

  // Checks and number fields save on every change. The address, key and surface fields apply only
  // on Enter, when they lose focus, or when the dialog closes.
  for (Gtk::CheckButton* chk : {&chk_auto, &chk_avisos, &chk_atajos})
    chk->signal_toggled().connect(sigc::mem_fun(*this, &DialogoPreferencias::cambiado));
  for (Gtk::SpinButton* sb : {&spin_aviso, &spin_silencio_db, &spin_silencio_segundos, &spin_volumen, &spin_objetivo})
    sb->signal_value_changed().connect(sigc::mem_fun(*this, &DialogoPreferencias::cambiado));
  // The stream's address is taken whole: not a new connection at every key typed.
  entrada_url.signal_activate().connect(sigc::mem_fun(*this, &DialogoPreferencias::aplicar_url));
  // gtkmm 4.8 has no wrapper for the password entry's own activate signal.
  g_signal_connect(entrada_clave.gobj(), "activate",
                   G_CALLBACK(+[](GtkPasswordEntry*, gpointer yo) { static_cast<DialogoPreferencias*>(yo)->aplicar_url(); }),
                   this);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&entrada_url, &entrada_clave}) {
    auto foco = Gtk::EventControllerFocus::create();
    foco->signal_leave().connect(sigc::mem_fun(*this, &DialogoPreferencias::aplicar_url));
    w->add_controller(foco);
  }
  // The same for the surfaces' fields: a port or a list half typed opens nothing.
  for (Gtk::Entry* e : {&entrada_osc_direccion, &entrada_osc_permitidos, &entrada_osc_destinos})
    e->signal_activate().connect([this] { aplicar_osc(); });
  spin_osc_puerto.signal_value_changed().connect([this] { aplicar_osc(); });
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&spin_osc_puerto, &entrada_osc_direccion,
                                                            &entrada_osc_permitidos, &entrada_osc_destinos}) {
    auto foco = Gtk::EventControllerFocus::create();
    foco->signal_leave().connect([this] { aplicar_osc(); });
    w->add_controller(foco);
  }
  // Connected to run before the default handler, this applies any field still being edited.
  // Returning false lets the close go on even when `aplicar_osc` refused the values, which then
  // stay unsaved.
  signal_close_request().connect(
      [this] {
        aplicar_url();
        aplicar_osc();
        return false;
      },
      false);
  btn_cerrar.signal_clicked().connect([this] { close(); });

  // Escape goes through `close()`, and with it through the close-request handler above, so pending
  // edits are applied the same way as with the button.
  auto teclas = Gtk::ShortcutController::create();
  teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape"),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                               close();
                                               return true;
                                             })));
  add_controller(teclas);
}

// Copies every check and number field into the config at once, hands the whole config to
// `guardar_`, then calls `aplicar_` if one was given. One toggled box therefore saves all of these
// fields.
void DialogoPreferencias::cambiado() {
  estado::ConfigCliente& c = config_;
  c.auto_conectar = chk_auto.get_active();
  c.aviso_fin_segundos = static_cast<std::uint16_t>(spin_aviso.get_value_as_int());
  c.avisos_escritorio = chk_avisos.get_active();
  c.atajos_botonera = chk_atajos.get_active();
  c.silencio_db = static_cast<std::int16_t>(spin_silencio_db.get_value_as_int());
  c.silencio_segundos = static_cast<std::uint16_t>(spin_silencio_segundos.get_value_as_int());
  c.escucha_volumen = static_cast<std::uint16_t>(spin_volumen.get_value_as_int());
  c.objetivo_lufs = static_cast<std::int16_t>(spin_objetivo.get_value_as_int());
  guardar_(c);
  if (aplicar_) aplicar_();
}

void DialogoPreferencias::aplicar_url() {
  const std::string url = monitor::con_clave(std::string(entrada_url.get_text()), std::string(entrada_clave.get_text()));
  // When the joined address equals the stored one, nothing is saved, so a focus leave with no edit
  // does not start a new connection.
  if (url == config_.stream_url) return;
  config_.stream_url = url;
  cambiado();
}

bool DialogoPreferencias::aplicar_osc() {
  // `update()` commits digits typed in the port field that have not yet been accepted, so the
  // value read is the one on screen.
  spin_osc_puerto.update();
  const auto puerto = static_cast<std::uint16_t>(spin_osc_puerto.get_value_as_int());
  const std::string direccion = entrada_osc_direccion.get_text();
  const auto permitidos = partir_lista(entrada_osc_permitidos.get_text());
  const auto destinos = partir_lista(entrada_osc_destinos.get_text());
  std::optional<std::string> malo;
  // The address must parse with `red::leer` and contain no '/'. After it, each allowed entry and
  // then each destination is checked. Only the first bad entry is reported, and an empty one is
  // shown as «».
  if (const auto r = red::leer(direccion); !r || direccion.find('/') != std::string::npos) malo = direccion;
  for (const auto& t : permitidos)
    if (!malo && !red::leer(t)) malo = t;
  for (const auto& t : destinos)
    if (!malo && !red::destino_valido(t)) malo = t;
  lbl_osc_error.set_visible(malo.has_value());
  if (malo) {
    lbl_osc_error.set_text(i18n::con(tr("pref.osc_invalido"), {malo->empty() ? "«»" : "«" + *malo + "»"}));
    return false;
  }
  estado::ConfigCliente& c = config_;
  // Identical values return true without saving, so leaving a field unchanged does not trigger
  // `cambiado`.
  if (puerto == c.osc_puerto && direccion == c.osc_direccion && permitidos == c.osc_permitidos && destinos == c.osc_destinos)
    return true;
  c.osc_puerto = puerto;
  c.osc_direccion = direccion;
  c.osc_permitidos = permitidos;
  c.osc_destinos = destinos;
  cambiado();
  return true;
}

DialogoPreferencias* abrir_preferencias(Gtk::Window* padre, estado::ConfigCliente& config, std::function<void()> aplicar,
                                        GuardarAjustes guardar) {
  // The dialog is created as a managed widget and shown at once. The pointer returned is to that
  // managed dialog.
  auto* d = Gtk::make_managed<DialogoPreferencias>(padre, config, std::move(aplicar), std::move(guardar));
  d->present();
  return d;
}

}  // namespace vx::ui
