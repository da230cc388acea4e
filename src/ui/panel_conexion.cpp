// Connection bar: its widgets, the input rules, the connect handler and the four link states.
#include "ui/panel_conexion.hpp"

#include <glib.h>

#include "i18n.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {
namespace {

using conexion::EstadoCon;
using i18n::tr;

// Key of the token entry's usual placeholder; mostrar_error_token swaps in another text, and its
// change handler puts this one back once something is typed.
constexpr const char* kPlaceholderToken = "conn.token_vacio";

// Made managed, so the box it is appended to owns it; the "dim-label" class greys it.
Gtk::Label* etiqueta_tenue(const char* texto) {
  auto* l = Gtk::make_managed<Gtk::Label>(texto);
  l->add_css_class("dim-label");
  return l;
}

// Empty once Unicode white space is removed from both ends.
bool solo_espacios(const Glib::ustring& t) {
  // Walks code points, not bytes, so non-ASCII white space counts too; an empty string gives true,
  // so an empty token is refused like one of blanks. Example: "  \t" gives true, " a " gives
  // false.
  for (gunichar c : t)
    if (!g_unichar_isspace(c)) return false;
  return true;
}

}  // namespace

std::shared_ptr<PanelConexion> PanelConexion::nuevo(const estado::EstadoCliente& estado) {
  // Built with new because the constructor is private; construir runs only after the object sits
  // at its final address, since its handlers capture this.
  std::shared_ptr<PanelConexion> p(new PanelConexion);
  p->construir(estado.config);
  return p;
}

void PanelConexion::construir(const estado::ConfigCliente& config) {
  contenedor.add_css_class("panel-conexion");
  contenedor.set_margin_start(8);
  contenedor.set_margin_end(8);
  contenedor.set_margin_top(4);
  contenedor.set_margin_bottom(4);

  chk_internet.set_label(tr("conn.internet_corto"));
  const auto destino = conexion::destino_relay();
  // The tooltip names the host destino_relay gives; when it holds anything but a DestinoRelay,
  // kHostRelay is shown instead.
  const auto* d = std::get_if<conexion::DestinoRelay>(&destino);
  chk_internet.set_tooltip_text(i18n::con(tr("conn.internet_ayuda"), d ? d->host : std::string(conexion::kHostRelay)));
  contenedor.append(chk_internet);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));

  auto* lbl_servidor = etiqueta_tenue(tr("conn.server"));
  caja_lan.append(*lbl_servidor);
  etiquetado_por(entry_servidor, *lbl_servidor);
  entry_servidor.set_width_chars(18);
  entry_servidor.set_max_width_chars(18);
  entry_servidor.set_placeholder_text("192.168.1.100");
  caja_lan.append(entry_servidor);
  caja_lan.append(*Gtk::make_managed<Gtk::Label>(":"));
  entry_puerto.set_width_chars(6);
  entry_puerto.set_max_width_chars(6);
  nombrar(entry_puerto, tr("conn.port"));
  caja_lan.append(entry_puerto);
  contenedor.append(caja_lan);

  auto* lbl_id = etiqueta_tenue(tr("conn.id"));
  caja_relay.append(*lbl_id);
  etiquetado_por(entry_relay_id, *lbl_id);
  entry_relay_id.set_width_chars(10);
  entry_relay_id.set_max_width_chars(10);
  // At most eight characters can be typed; whether they form a valid id is checked only on
  // connect, by relay::id_valido.
  entry_relay_id.set_max_length(8);
  entry_relay_id.set_placeholder_text("12345678");
  entry_relay_id.set_tooltip_text(tr("conn.id_ayuda"));
  caja_relay.append(entry_relay_id);
  contenedor.append(caja_relay);

  auto* lbl_token = etiqueta_tenue(tr("conn.token"));
  lbl_token->set_margin_start(4);
  contenedor.append(*lbl_token);
  entry_token.set_width_chars(12);
  entry_token.set_max_width_chars(12);
  entry_token.property_placeholder_text() = tr(kPlaceholderToken);
  etiquetado_por(entry_token, *lbl_token);
  contenedor.append(entry_token);

  btn_conectar.set_label(tr("btn.connect"));
  btn_conectar.add_css_class("suggested-action");
  btn_conectar.set_margin_start(8);
  contenedor.append(btn_conectar);

  spinner.set_margin_start(4);
  spinner.set_spinning(false);
  nombrar(spinner, tr("conn.actividad"));
  contenedor.append(spinner);

  lbl_mensaje.add_css_class("mensaje-barra");
  lbl_mensaje.set_ellipsize(Pango::EllipsizeMode::END);
  lbl_mensaje.set_max_width_chars(60);
  lbl_mensaje.set_margin_start(8);
  // Hidden until mostrar_mensaje gets non-empty text.
  lbl_mensaje.set_visible(false);
  contenedor.append(lbl_mensaje);

  lbl_estado.set_text(tr("conn.status_off"));
  lbl_estado.add_css_class("estado-desconectado");
  // Expanding and aligned to the end, it pushes itself and every widget after it to the bar's
  // right edge.
  lbl_estado.set_hexpand(true);
  lbl_estado.set_halign(Gtk::Align::END);
  lbl_estado.set_margin_end(8);
  contenedor.append(lbl_estado);

  auto* lbl_idioma = etiqueta_tenue(tr("lang.label"));
  contenedor.append(*lbl_idioma);
  etiquetado_por(combo_idioma, *lbl_idioma);
  combo_idioma.append("auto", tr("lang.auto"));
  combo_idioma.append("es", tr("lang.es"));
  combo_idioma.append("en", tr("lang.en"));
  combo_idioma.append("pt", tr("lang.pt"));
  // A saved locale other than the three offered, or none, selects "auto": "fr" shows "auto".
  const std::string& l = config.locale.value_or("auto");
  combo_idioma.set_active_id(l == "es" || l == "en" || l == "pt" ? l : "auto");
  contenedor.append(combo_idioma);
  // Connected after set_active_id, so setting the saved language while building does not call
  // al_elegir_idioma.
  combo_idioma.signal_changed().connect([this] {
    if (al_elegir_idioma) al_elegir_idioma();
  });

  btn_preferencias.set_icon_name("emblem-system-symbolic");
  btn_preferencias.add_css_class("flat");
  con_ayuda(btn_preferencias, tr("pref.titulo"));
  contenedor.append(btn_preferencias);

  btn_conectar.signal_clicked().connect(sigc::mem_fun(*this, &PanelConexion::al_pulsar_conectar));
  // Keeps the visible box in step with the check; cargar also sets both boxes itself, so their
  // visibility is right even when set_active leaves the check as it was and no toggle is emitted.
  chk_internet.signal_toggled().connect([this] {
    caja_lan.set_visible(!chk_internet.get_active());
    caja_relay.set_visible(chk_internet.get_active());
  });
  cargar(config);
}

void PanelConexion::cargar(const estado::ConfigCliente& config) {
  // Overwrites every field with the station's settings; the port is written as plain decimal.
  chk_internet.set_active(config.modo_relay);
  entry_servidor.set_text(config.servidor);
  entry_puerto.set_text(std::to_string(config.puerto));
  entry_relay_id.set_text(config.relay_id);
  entry_token.set_text(config.token);
  caja_lan.set_visible(!config.modo_relay);
  caja_relay.set_visible(config.modo_relay);
}

std::string texto_enlace(const EstadoCon& e, bool internet) {
  // Checked in this order; a state matching none of the four gives the plain disconnected text.
  if (e.como<EstadoCon::Conectando>()) return tr("conn.connecting");
  if (const auto* c = e.como<EstadoCon::Conectado>())
    return std::string(tr("conn.status_on")) + "  v" + c->version + (internet ? " 🌐" : "");
  if (const auto* x = e.como<EstadoCon::Error>()) return "✗ " + x->texto;
  // A disconnect with an empty motivo falls through to the bare disconnected text.
  if (const auto* d = e.como<EstadoCon::Desconectado>(); d && !d->motivo.empty())
    return std::string(tr("conn.status_off")) + " — " + d->motivo;
  return tr("conn.status_off");
}

std::string PanelConexion::obtener_servidor() const { return entry_servidor.get_text(); }
std::string PanelConexion::obtener_token() const { return entry_token.get_text(); }
std::string PanelConexion::obtener_relay_id() const { return entry_relay_id.get_text(); }

std::uint16_t PanelConexion::obtener_puerto() const {
  std::string t = entry_puerto.get_text();
  // Only one leading '+' is dropped. Examples: "+8080" gives 8080, "" or "+" gives 7777, "80a"
  // gives 7777, "70000" gives 7777 as soon as v exceeds 65535, which also keeps v from growing
  // without bound.
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  if (t.empty()) return 7777;
  unsigned long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 7777;
    v = v * 10 + static_cast<unsigned long>(c - '0');
    if (v > 65535) return 7777;
  }
  return static_cast<std::uint16_t>(v);
}

void PanelConexion::mostrar_error_token() {
  entry_token.add_css_class("error");
  entry_token.property_placeholder_text() = tr("conn.token_obligatorio");
  entry_token.grab_focus();
  // One handler does what one per call would: the visible result is the same.
  if (vigila_token_) return;
  // Set before connecting, so later calls return early and only one handler is ever attached; it
  // stays for the panel's life.
  vigila_token_ = true;
  entry_token.signal_changed().connect([this] {
    // Clearing the field keeps the mark; it goes only once some text is typed.
    if (entry_token.get_text().empty()) return;
    entry_token.remove_css_class("error");
    entry_token.property_placeholder_text() = tr(kPlaceholderToken);
  });
}

void PanelConexion::mostrar_error_id() {
  entry_relay_id.add_css_class("error");
  entry_relay_id.grab_focus();
  if (vigila_id_) return;
  vigila_id_ = true;
  // Any change, deleting included, clears the mark.
  entry_relay_id.signal_changed().connect([this] { entry_relay_id.remove_css_class("error"); });
}

// Used by every state except Desconectado: the button stays clickable as cancel or disconnect and
// loses the suggested look.
void PanelConexion::estilo_accion(const char* clave_etiqueta) {
  btn_conectar.set_label(tr(clave_etiqueta));
  btn_conectar.set_sensitive(true);
  btn_conectar.remove_css_class("suggested-action");
  btn_conectar.add_css_class("destructive-action");
}

void PanelConexion::sensibilidad_modo(bool sensible) {
  chk_internet.set_sensitive(sensible);
  // Only the box of the chosen mode can become sensitive; with sensible false all mode fields are
  // disabled. The connect button is not touched here.
  caja_lan.set_sensitive(sensible && !chk_internet.get_active());
  caja_relay.set_sensitive(sensible && chk_internet.get_active());
  entry_token.set_sensitive(sensible);
}

void PanelConexion::mostrar_mensaje(const std::string& texto) {
  lbl_mensaje.set_text(texto);
  lbl_mensaje.set_tooltip_text(texto);  // the whole text when the bar cuts it
  // Empty text hides the label, so the bar shows no blank message area.
  lbl_mensaje.set_visible(!texto.empty());
}

void PanelConexion::actualizar_estado(const EstadoCon& e) {
  // Each branch sets the spinner, the status text and class, and the button. Conectando removes
  // all three status classes; Conectado does not call sensibilidad_modo, so the fields stay as the
  // previous state left them; Error keeps the spinner turning and the fields disabled.
  if (e.como<EstadoCon::Desconectado>()) {
    spinner.set_spinning(false);
    nombrar(spinner, tr("conn.actividad"));
    lbl_estado.set_text(texto_enlace(e, false));
    lbl_estado.remove_css_class("estado-conectado");
    lbl_estado.remove_css_class("estado-error");
    lbl_estado.add_css_class("estado-desconectado");
    btn_conectar.set_label(tr("btn.connect"));
    btn_conectar.set_sensitive(true);
    btn_conectar.remove_css_class("destructive-action");
    btn_conectar.add_css_class("suggested-action");
    sensibilidad_modo(true);
  } else if (e.como<EstadoCon::Conectando>()) {
    spinner.set_spinning(true);
    lbl_estado.set_text(texto_enlace(e, false));
    lbl_estado.remove_css_class("estado-conectado");
    lbl_estado.remove_css_class("estado-error");
    lbl_estado.remove_css_class("estado-desconectado");
    estilo_accion("btn.cancel");
    sensibilidad_modo(false);
  } else if (e.como<EstadoCon::Conectado>()) {
    spinner.set_spinning(false);
    nombrar(spinner, tr("conn.actividad"));
    // The 🌐 mark follows the check, so it shows only when the bar is in relay mode.
    lbl_estado.set_text(texto_enlace(e, chk_internet.get_active()));
    lbl_estado.remove_css_class("estado-desconectado");
    lbl_estado.remove_css_class("estado-error");
    lbl_estado.add_css_class("estado-conectado");
    estilo_accion("btn.disconnect");
  } else if (e.como<EstadoCon::Error>()) {
    spinner.set_spinning(true);
    lbl_estado.set_text(texto_enlace(e, false));
    lbl_estado.remove_css_class("estado-conectado");
    lbl_estado.remove_css_class("estado-desconectado");
    lbl_estado.add_css_class("estado-error");
    estilo_accion("btn.cancel");
    sensibilidad_modo(false);
  }
}

std::optional<Destino> destino_guardado(const estado::ConfigCliente& c) {
  // Mirrors al_pulsar_conectar: LAN settings are never refused, the token passed as stored even
  // when empty; relay settings need a non-blank token and a valid id.
  if (!c.modo_relay) return DestinoLan{c.servidor, c.puerto, c.token};
  if (solo_espacios(c.token) || !relay::id_valido(c.relay_id)) return std::nullopt;
  return DestinoInternet{c.relay_id, c.token};
}

void PanelConexion::al_pulsar_conectar() {
  // What a click does follows the link held, not the label shown.
  if (con_enlace && con_enlace()) {
    if (al_desconectar) al_desconectar();
    return;
  }
  const std::string token = obtener_token();
  if (chk_internet.get_active()) {
    const std::string relay_id = obtener_relay_id();
    // Token checked before the id: with both wrong only the token is marked. The token is sent as
    // typed, not trimmed.
    if (solo_espacios(token)) {
      mostrar_error_token();
      return;
    }
    if (!relay::id_valido(relay_id)) {
      mostrar_error_id();
      return;
    }
    if (al_conectar) al_conectar(DestinoInternet{relay_id, token});
    return;
  }
  // LAN mode checks nothing: the server text goes as typed and the port falls back to 7777 when
  // unreadable.
  if (al_conectar) al_conectar(DestinoLan{obtener_servidor(), obtener_puerto(), token});
}

}  // namespace vx::ui
