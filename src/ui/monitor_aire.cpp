// The monitor area and the glue between the stream monitor, the player's status and the rules.
#include "ui/monitor_aire.hpp"

#include <algorithm>
#include <cmath>

#include "i18n.hpp"
#include "registro.hpp"
#include "ui/accesible.hpp"
#include "ui/avisos_aire.hpp"

namespace vx::ui {
namespace {

using i18n::tr;
using monitor::Fase;
using monitor::Reloj;

// How long a held peak, per meter and for the true peak, blocks a lower value from replacing it.
constexpr auto kRetencion = std::chrono::seconds(1);

// Shared setup of both meters. Bar values are dBFS shifted up by 60, so -60 dBFS draws 0 and 0
// dBFS draws 60. The accessible range is set back to -60..0, starting at the floor.
void preparar_medidor(Gtk::LevelBar& m, const char* clave_nombre) {
  m.set_mode(Gtk::LevelBar::Mode::CONTINUOUS);
  // A level bar refuses a negative minimum: drawn on 0..60, spoken on -60..0 dBFS.
  m.set_min_value(0);
  m.set_max_value(-PanelMonitor::kPisoDb);
  // The default low/high/full offsets are dropped so only the named offsets below colour the fill.
  for (const char* o : {GTK_LEVEL_BAR_OFFSET_LOW, GTK_LEVEL_BAR_OFFSET_HIGH, GTK_LEVEL_BAR_OFFSET_FULL})
    m.remove_offset_value(o);
  // A block takes the class of the lowest offset at or above its value: the last 6 dB before full
  // scale stand out.
  m.add_offset_value("normal", -PanelMonitor::kPisoDb - 6);
  // -kPisoDb - 6 = 54, so "normal" covers drawn 0..54 (-60..-6 dBFS) and "alto" 54..60 (-6..0
  // dBFS).
  m.add_offset_value("alto", -PanelMonitor::kPisoDb);
  m.set_value(0);
  m.set_size_request(160, 10);
  m.set_valign(Gtk::Align::CENTER);
  nombrar(m, tr(clave_nombre));
  gtk_accessible_update_property(GTK_ACCESSIBLE(m.gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, PanelMonitor::kPisoDb,
                                 GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 0.0, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW,
                                 PanelMonitor::kPisoDb, -1);
}

}  // namespace

// Builds the level row, title and loudness row, then routes the stream monitor's callbacks into
// this panel. They capture `this`, as does the 250 ms timeout, which the destructor disconnects.
PanelMonitor::PanelMonitor() {
  auto* fila = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  fila->set_halign(Gtk::Align::CENTER);
  btn_escuchar.set_label(tr("monitor.escuchar"));
  nombrar(btn_escuchar, tr("monitor.escuchar_nombre"));
  btn_escuchar.set_tooltip_text(tr("monitor.escuchar_ayuda"));
  // Stays insensitive until the stream reports a phase other than apagado.
  btn_escuchar.set_sensitive(false);
  fila->append(btn_escuchar);
  auto* medidores = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  medidores->set_valign(Gtk::Align::CENTER);
  preparar_medidor(nivel_izq, "monitor.nivel_izq");
  preparar_medidor(nivel_der, "monitor.nivel_der");
  medidores->append(nivel_izq);
  medidores->append(nivel_der);
  fila->append(*medidores);
  lbl_estado.set_xalign(0);
  lbl_estado.add_css_class("monitor-estado");
  describir(lbl_estado, tr("monitor.estado"));
  lbl_estado.set_ellipsize(Pango::EllipsizeMode::END);
  lbl_estado.set_max_width_chars(60);
  fila->append(lbl_estado);
  contenedor.append(*fila);
  lbl_titulo.add_css_class("dim-label");
  lbl_titulo.set_halign(Gtk::Align::CENTER);
  lbl_titulo.set_ellipsize(Pango::EllipsizeMode::END);
  lbl_titulo.set_visible(false);
  contenedor.append(lbl_titulo);
  construir_sonoridad();
  contenedor.set_margin_bottom(4);

  btn_escuchar.signal_toggled().connect(sigc::mem_fun(*this, &PanelMonitor::al_pulsar_escuchar));
  flujo_.al_estado = [this](const monitor::EstadoStream& e) { al_estado_stream(e); };
  flujo_.al_nivel = [this](const monitor::MonitorStream::Nivel& n) { al_nivel(n); };
  flujo_.al_sonoridad = [this](const monitor::Medida& m) { al_sonoridad(m); };
  flujo_.al_registro = [](const std::string& l) { registro::obtener(registro::kMonitor)->info("{}", l); };
  reloj_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &PanelMonitor::tick), 250);
  mostrar_estado();
}

// The timeout holds `this`, so it is cut before the members are destroyed and tick can never run
// on a dead panel.
PanelMonitor::~PanelMonitor() { reloj_.disconnect(); }

void PanelMonitor::construir_sonoridad() {
  fila_sonoridad.set_halign(Gtk::Align::CENTER);
  // The bar refuses a negative minimum, as the level meters: drawn on 0..40, spoken in LUFS.
  sonoridad.set_mode(Gtk::LevelBar::Mode::CONTINUOUS);
  sonoridad.set_min_value(0);
  // Drawn value is LUFS minus the -40 floor: -23 LUFS draws 17, 0 LUFS draws 40.
  sonoridad.set_max_value(-kPisoLufs);
  for (const char* o : {GTK_LEVEL_BAR_OFFSET_LOW, GTK_LEVEL_BAR_OFFSET_HIGH, GTK_LEVEL_BAR_OFFSET_FULL})
    sonoridad.remove_offset_value(o);
  // A single offset spanning the whole range gives the fill one class whatever its value.
  sonoridad.add_offset_value("normal", -kPisoLufs);
  sonoridad.set_size_request(160, 10);
  sonoridad.set_valign(Gtk::Align::CENTER);
  nombrar(sonoridad, tr("monitor.sonoridad"));
  // The target: a thin line over the bar, where its value falls.
  marca_objetivo.add_css_class("marca-objetivo");
  marca_objetivo.set_size_request(2, -1);
  marca_objetivo.set_can_target(false);
  gtk_accessible_update_state(GTK_ACCESSIBLE(marca_objetivo.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  capa_sonoridad.set_child(sonoridad);
  capa_sonoridad.add_overlay(marca_objetivo);
  // Runs before the default handler and returns true only for the marker, whose x is (target -
  // floor) / -floor * bar width. For a -16 target on a 160 px bar: 24 / 40 * 160 = 96, so the 2 px
  // line spans 95..97.
  capa_sonoridad.signal_get_child_position().connect(
      [this](Gtk::Widget* w, Gdk::Rectangle& a) {
        if (w != &marca_objetivo) return false;
        const int ancho = sonoridad.get_width();
        const double x = (objetivo_ - kPisoLufs) / -kPisoLufs * ancho;
        a = Gdk::Rectangle(static_cast<int>(std::lround(x)) - 1, 0, 2, capa_sonoridad.get_height());
        return true;
      },
      false);
  capa_sonoridad.set_valign(Gtk::Align::CENTER);
  fila_sonoridad.append(capa_sonoridad);
  for (auto [l, desc] :
       {std::pair{&lbl_corto, "monitor.sonoridad"}, std::pair{&lbl_momentanea, "monitor.momentanea_nombre"},
        std::pair{&lbl_integrada, "monitor.integrada_nombre"}, std::pair{&lbl_rango, "monitor.rango_nombre"},
        std::pair{&lbl_pico_real, "monitor.pico_real_nombre"}}) {
    l->add_css_class("numeric");
    describir(*l, tr(desc));
    fila_sonoridad.append(*l);
  }
  correlacion.set_mode(Gtk::LevelBar::Mode::CONTINUOUS);
  correlacion.set_min_value(0);
  correlacion.set_max_value(2);
  for (const char* o : {GTK_LEVEL_BAR_OFFSET_LOW, GTK_LEVEL_BAR_OFFSET_HIGH, GTK_LEVEL_BAR_OFFSET_FULL})
    correlacion.remove_offset_value(o);
  // Drawn on 0..2: under 0.7 (-0.3) the fill turns red.
  correlacion.add_offset_value("fuera-de-fase", 1 + kCorrelacionRoja);
  correlacion.add_offset_value("normal", 2);
  correlacion.set_size_request(60, 10);
  correlacion.set_valign(Gtk::Align::CENTER);
  nombrar(correlacion, tr("monitor.correlacion"));
  fila_sonoridad.append(correlacion);
  lbl_correlacion.add_css_class("numeric");
  describir(lbl_correlacion, tr("monitor.correlacion"));
  fila_sonoridad.append(lbl_correlacion);
  btn_reiniciar.set_label(tr("monitor.reiniciar"));
  btn_reiniciar.set_tooltip_text(tr("monitor.reiniciar_ayuda"));
  nombrar(btn_reiniciar, tr("monitor.reiniciar_ayuda"));
  btn_reiniciar.add_css_class("flat");
  btn_reiniciar.signal_clicked().connect([this] {
    flujo_.reiniciar_sonoridad();
    registro::obtener(registro::kMonitor)->info("monitor: sonoridad integrada reiniciada");
  });
  fila_sonoridad.append(btn_reiniciar);
  btn_historial.set_label(tr("historial.titulo"));
  btn_historial.add_css_class("flat");
  btn_historial.signal_clicked().connect([this] {
    if (al_pedir_historial) al_pedir_historial();
  });
  fila_sonoridad.append(btn_historial);
  // Hidden here; mostrar_sonoridad shows it whenever a URL is set.
  fila_sonoridad.set_visible(false);
  contenedor.append(fila_sonoridad);
  mostrar_sonoridad();
}

// The correlation reaches the phase rule first and the figures are stored. While a URL is set, the
// highest per-channel true peak goes into the current minute of history. The peak hold is updated
// before the display, the listener and the alarm check.
void PanelMonitor::al_sonoridad(const monitor::Medida& m) {
  const auto ahora = Reloj::now();
  alarmas_.correlacion(m.correlacion, ahora);
  medida_ = m;
  double pico = monitor::Medida::kNada;
  // Starting from kNada, an empty list of channel peaks leaves kNada.
  for (double p : m.pico_real) pico = std::max(pico, p);
  if (!url_.empty()) minuto_.figura(m.corto, m.momentanea, pico, m.correlacion);
  // An equal or higher peak replaces the hold at once, a lower one only after it expires. A -0.5
  // hold at t keeps out -3 at t+0.4 s; -3 at t+1.1 s replaces it.
  if (pico >= pico_real_ || ahora >= pico_real_hasta_) {
    pico_real_ = pico;
    pico_real_hasta_ = ahora + kRetencion;
  }
  mostrar_sonoridad();
  if (al_medida) al_medida(m);
  evaluar_alarmas();
}

void PanelMonitor::mostrar_sonoridad() {
  // Figures appear only while a measurement exists and the stream is arriba; otherwise a default
  // Medida is shown. Any non-finite figure reads as "no measurement".
  const bool hay = medida_.has_value() && estado_.fase == Fase::arriba;
  fila_sonoridad.set_visible(!url_.empty());
  const auto lufs = [](double v) { return std::isfinite(v) ? i18n::numero(v, 1) : std::string(tr("monitor.sin_medida")); };
  const monitor::Medida m = hay ? *medida_ : monitor::Medida{};
  // Clamped to -40..0, with a non-finite value sent to the floor so the bar empties.
  const double corto = std::isfinite(m.corto) ? std::clamp(m.corto, kPisoLufs, 0.0) : kPisoLufs;
  const std::string texto_corto = i18n::con(tr("monitor.lufs"), lufs(m.corto));
  // The bar and its accessible properties are touched only when the drawn value changes, so
  // repeated equal figures raise no accessibility updates.
  if (sonoridad.get_value() != corto - kPisoLufs) {
    sonoridad.set_value(corto - kPisoLufs);
    gtk_accessible_update_property(GTK_ACCESSIBLE(sonoridad.gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, kPisoLufs,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 0.0, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, corto,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, texto_corto.c_str(), -1);
  }
  // Labels are set only on a change of text, for the same reason.
  const auto poner = [](Gtk::Label& l, const std::string& t) {
    if (l.get_text().raw() != t) l.set_text(t);
  };
  poner(lbl_corto, texto_corto);
  poner(lbl_momentanea, i18n::con(tr("monitor.momentanea"), lufs(m.momentanea)));
  poner(lbl_integrada, i18n::con(tr("monitor.integrada"), lufs(m.integrada)));
  poner(lbl_rango, i18n::con(tr("monitor.rango"), i18n::numero(m.rango, 1)));
  const double pico = hay ? pico_real_ : monitor::Medida::kNada;
  poner(lbl_pico_real, i18n::con(tr("monitor.pico_real"),
                                 std::isfinite(pico) ? i18n::numero(pico, 1) : std::string(tr("monitor.sin_medida"))));
  // The red class is added or removed only when the over -1 dBTP state flips.
  const bool rojo = std::isfinite(pico) && pico > kPicoRealRojo;
  if (lbl_pico_real.has_css_class("estado-error") != rojo) {
    if (rojo) lbl_pico_real.add_css_class("estado-error");
    else lbl_pico_real.remove_css_class("estado-error");
  }
  const std::string texto_c = m.correlacion ? i18n::numero(*m.correlacion, 2, true) : std::string(tr("monitor.sin_medida"));
  const double c = m.correlacion.value_or(0);
  // No figure: the meter rests in the middle, greyed, rather than reading as a value.
  if (correlacion.get_sensitive() != m.correlacion.has_value()) correlacion.set_sensitive(m.correlacion.has_value());
  // The accessible value is reported on -1..+1, not the drawn 0..2. A change of either the bar or
  // the text refreshes both.
  if (correlacion.get_value() != c + 1 || lbl_correlacion.get_text().raw() != texto_c) {
    correlacion.set_value(c + 1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(correlacion.gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, -1.0,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 1.0, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, c,
                                   GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, texto_c.c_str(), -1);
  }
  poner(lbl_correlacion, texto_c);
}

// Pushes the thresholds to the rules and the volume to the stream. A changed target re-runs the
// overlay placement through queue_allocate, moving the marker. The URL is handled below, and the
// alarms are re-evaluated last.
void PanelMonitor::configurar(const estado::ConfigCliente& c) {
  alarmas_.ajustar(monitor::Umbrales{static_cast<double>(c.silencio_db), std::chrono::seconds(c.silencio_segundos)});
  silencio_db_ = c.silencio_db;
  if (objetivo_ != c.objetivo_lufs) {
    objetivo_ = c.objetivo_lufs;
    capa_sonoridad.queue_allocate();
  }
  flujo_.volumen(c.escucha_volumen);
  // The URL is re-sent on a change, and also when it is empty while the stream is in any phase but
  // apagado. Each re-send clears the rules' state first.
  if (c.stream_url != url_ || (c.stream_url.empty() && estado_.fase != Fase::apagado)) {
    url_ = c.stream_url;
    alarmas_.reiniciar();
    flujo_.fijar_url(url_);
  }
  evaluar_alarmas();
}

void PanelMonitor::estado_player(const protocol::EstadoRemoto& e) {
  // The player's status is turned into the rules' air state, timestamped now.
  alarmas_.player(monitor::aire_de(e), Reloj::now());
  evaluar_alarmas();
}

void PanelMonitor::enlace(bool conectado) {
  if (conectado) return;  // the next status says what the player does
  // While the link is down the rules see the player's air state as unknown.
  alarmas_.player(monitor::Aire::desconocido, Reloj::now());
  evaluar_alarmas();
}

// Records the phase and feeds it to the rules. Outside arriba both meters drop to the floor and
// the loudness figures are discarded, so old values never linger.
void PanelMonitor::al_estado_stream(const monitor::EstadoStream& e) {
  estado_ = e;
  alarmas_.stream(e.fase, Reloj::now());
  btn_escuchar.set_sensitive(e.fase != Fase::apagado);
  if (e.fase != Fase::arriba) {
    for (std::size_t i = 0; i < 2; ++i) mostrar_medidor(i, kPisoDb);
    medida_.reset();
  }
  mostrar_sonoridad();
  // The output failed under us (its server went away): the toggle says so.
  if (btn_escuchar.get_active() && !flujo_.escuchando()) sin_salida();
  mostrar_estado();
  evaluar_alarmas();
}

void PanelMonitor::al_nivel(const monitor::MonitorStream::Nivel& n) {
  // An empty RMS list is ignored. Otherwise the loudest channel feeds the silence rule and all
  // channels the per-channel rule.
  if (n.rms.empty()) return;
  alarmas_.nivel(*std::max_element(n.rms.begin(), n.rms.end()), Reloj::now());
  alarmas_.canales(n.rms, Reloj::now());
  // A level comes every 100 ms of audio.
  if (!url_.empty()) minuto_.tiempo(0.1, *std::max_element(n.rms.begin(), n.rms.end()) < silencio_db_, false);
  // One peak means a mono stream: the right meter hides and the left takes the single-meter name,
  // only when visibility disagrees with that.
  const bool mono = n.pico.size() == 1;
  if (nivel_der.get_visible() == mono) {
    nivel_der.set_visible(!mono);
    nombrar(nivel_izq, tr(mono ? "monitor.nivel" : "monitor.nivel_izq"));
  }
  const auto ahora = Reloj::now();
  // At most two meters; further channels are ignored. Each peak is clamped to -60..0 and then held
  // for kRetencion as the true peak is.
  for (std::size_t i = 0; i < std::min<std::size_t>(2, n.pico.size()); ++i) {
    const double db = std::clamp(n.pico[i], kPisoDb, 0.0);
    if (db >= retenido_[i] || ahora >= retenido_hasta_[i]) {
      retenido_[i] = db;
      retenido_hasta_[i] = ahora + kRetencion;
    }
    mostrar_medidor(i, retenido_[i]);
  }
  evaluar_alarmas();
}

// Skips only when both the rounded figure and the drawn value are unchanged. Going from -12.4 to
// -12.2 still moves the bar, and the accessible text stays "-12 dBFS".
void PanelMonitor::mostrar_medidor(std::size_t i, double db) {
  Gtk::LevelBar& m = i == 0 ? nivel_izq : nivel_der;
  const double redondeado = std::round(db);
  if (redondeado == mostrado_[i] && m.get_value() == db - kPisoDb) return;
  mostrado_[i] = redondeado;
  m.set_value(db - kPisoDb);
  // After the bar's own update, which speaks its 0..60: the screen reader gets dBFS.
  const std::string texto = std::to_string(static_cast<int>(redondeado)) + " dBFS";
  gtk_accessible_update_property(GTK_ACCESSIBLE(m.gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN, kPisoDb,
                                 GTK_ACCESSIBLE_PROPERTY_VALUE_MAX, 0.0, GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, redondeado,
                                 GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, texto.c_str(), -1);
}

void PanelMonitor::al_pulsar_escuchar() {
  // Set while sin_salida turns the toggle off, so that programmatic change does not come back here
  // and call escuchar(false).
  if (cambiando_boton_) return;
  const bool si = btn_escuchar.get_active();
  // A false return means nothing could be played, so the toggle is turned back off with an
  // explaining tooltip.
  if (flujo_.escuchar(si)) {
    sin_salida_ = false;
    btn_escuchar.set_tooltip_text(tr("monitor.escuchar_ayuda"));
  } else {
    sin_salida();
  }
  mostrar_estado();
}

void PanelMonitor::sin_salida() {
  sin_salida_ = true;
  cambiando_boton_ = true;
  btn_escuchar.set_active(false);
  cambiando_boton_ = false;
  btn_escuchar.set_tooltip_text(tr("monitor.sin_salida"));
}

bool PanelMonitor::tick() {
  const auto ahora = Reloj::now();
  // Seconds since the previous tick. While the stream is caido or conectando that time, capped at
  // 1 s so a stalled main loop adds no more than a second, goes into the minute.
  const double paso = std::chrono::duration<double>(ahora - ultimo_tick_).count();
  ultimo_tick_ = ahora;
  if (!url_.empty() && (estado_.fase == Fase::caido || estado_.fase == Fase::conectando))
    minuto_.tiempo(std::min(paso, 1.0), false, true);
  pasar_minuto();
  alarmas_.tick(ahora);
  evaluar_alarmas();
  if (estado_.fase == Fase::caido && estado_.reintento) mostrar_estado();  // the countdown
  return true;
}

// The key is (local date, minute of day): 14:05 gives 845. On a new key, a minute that gathered
// anything is closed with 845 / 60 = 14 and 845 % 60 = 5. It is handed to al_minuto when a URL is
// set, and the accumulator always restarts.
void PanelMonitor::pasar_minuto() {
  const Glib::DateTime t = ahora_local();
  std::pair<std::string, int> ahora{t.format("%Y-%m-%d"), t.get_hour() * 60 + t.get_minute()};
  if (minuto_actual_ == ahora) return;
  if (minuto_actual_ && !minuto_.vacio()) {
    const auto [fecha, del_dia] = *minuto_actual_;
    const historial::Minuto m = minuto_.cerrar(del_dia / 60, del_dia % 60);
    if (al_minuto && !url_.empty()) al_minuto(fecha, m);
  }
  minuto_ = {};  // a minute begun with the monitor off, or before the clock was read, is not one
  minuto_actual_ = std::move(ahora);
}

// Acts only when the set of running alarms changed. With a URL set, each rule that started adds
// "+name" to the minute and each that ended "-name". The state line and the window are then
// updated.
void PanelMonitor::evaluar_alarmas() {
  const monitor::Vigentes v = alarmas_.vigentes();
  if (v == vigentes_) return;
  if (!url_.empty()) {
    using V = std::optional<Reloj::time_point> monitor::Vigentes::*;
    for (const auto& [campo, tipo] : {std::pair<V, const char*>{&monitor::Vigentes::silencio, "silencio"},
                                      {&monitor::Vigentes::caido, "caido"},
                                      {&monitor::Vigentes::canal_izq, "canal_izq"},
                                      {&monitor::Vigentes::canal_der, "canal_der"},
                                      {&monitor::Vigentes::fase, "fase"}})
      if ((v.*campo).has_value() != (vigentes_.*campo).has_value())
        minuto_.alarma(std::string((v.*campo) ? "+" : "-") + tipo);
  }
  vigentes_ = v;
  mostrar_estado();
  if (al_alarmas) al_alarmas(v);
}

void PanelMonitor::mostrar_estado() {
  const monitor::EstadoStream& e = estado_;
  std::string t;
  // The base text comes from the phase. A running silence alarm replaces it entirely, and a
  // missing output is appended after.
  switch (e.fase) {
    case Fase::apagado: t = tr("monitor.apagado"); break;
    case Fase::conectando: t = tr("monitor.conectando"); break;
    case Fase::arriba: {
      t = tr("monitor.en_el_aire");
      std::string detalle = e.codec;
      if (e.kbps) detalle += (detalle.empty() ? "" : " ") + std::to_string(e.kbps) + " kbit/s";
      if (!detalle.empty()) t += " · " + detalle;
      break;
    }
    case Fase::caido: {
      t = i18n::con(tr("monitor.caido"), monitor::texto_causa(e.causa, e.detalle));
      if (e.reintento) {
        // Seconds left until the retry, rounded up and never below 0: 2.3 s shows 3.
        const auto falta = std::chrono::ceil<std::chrono::seconds>(*e.reintento - Reloj::now()).count();
        t += " · " + i18n::con(tr("monitor.reintento"), std::to_string(std::max<long>(0, falta)));
      }
      break;
    }
  }
  if (vigentes_.silencio) t = i18n::con(tr("monitor.silencio_desde"), hora_local(*vigentes_.silencio));
  if (sin_salida_) t += " · " + std::string(tr("monitor.sin_salida"));
  // Set only when the text differs, which tick relies on since it calls this four times a second
  // while a retry is pending.
  if (lbl_estado.get_text().raw() != t) lbl_estado.set_text(t);
  const bool con_titulo = e.fase == Fase::arriba && !e.titulo.empty();
  if (con_titulo) lbl_titulo.set_text(i18n::con(tr("monitor.en_el_stream"), e.titulo));
  // The title line shows only while the stream is up and reports a non-empty title.
  lbl_titulo.set_visible(con_titulo);
}

}  // namespace vx::ui
