// The air's history window.
#include "ui/historial_aire.hpp"

#include <algorithm>
#include <cmath>

#include "archivo.hpp"
#include "i18n.hpp"
#include "registro.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {
namespace {

using i18n::con;
using i18n::tr;
using historial::Minuto;

// The bottom of the loudness scale. y_de maps 0 LUFS to the top of the plot and this value to its
// bottom, clamping anything outside. For example, −20 LUFS is 20/40 = 0.5, so it lands halfway
// down.
constexpr double kPiso = -40;  // LUFS at the graph's bottom
// Pixel margins around the plot: the left one holds the LUFS labels and the bottom one the hour
// labels. minuto_en and dibujar both subtract them, so they must agree.
constexpr int kIzq = 44, kDer = 8, kArriba = 8, kAbajo = 20;

// Hours are taken mod 24, so minute 1440 (the end of a whole-day range) prints as 00:00. For
// example, 815 gives "13:35".
std::string hhmm(int minuto_del_dia) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d:%02d", (minuto_del_dia / 60) % 24, minuto_del_dia % 60);
  return b;
}

// A NaN or infinite reading, for a minute with no measurement, shows the "no measurement" text
// instead of a number.
std::string cifra(double v, int decimales = 1, bool signo = false) {
  return std::isfinite(v) ? i18n::numero(v, decimales, signo) : std::string(tr("monitor.sin_medida"));
}

// An unknown type gives an empty title. eventos uses this to drop the entry.
const char* titulo_alarma(const std::string& tipo) {
  if (tipo == "silencio") return tr("alarma.silencio_titulo");
  if (tipo == "caido") return tr("alarma.caido_titulo");
  if (tipo == "canal_izq") return tr("alarma.canal_izq_titulo");
  if (tipo == "canal_der") return tr("alarma.canal_der_titulo");
  if (tipo == "fase") return tr("alarma.fase_titulo");
  return "";
}

// Silence and a stream that is down in red; a channel or the phase in orange.
bool grave(const std::string& tipo) { return tipo == "silencio" || tipo == "caido"; }

// Each alarm entry is one sign character followed by the type. '+' reads as "starts" and anything
// else as "ends". For example, "+silencio" becomes the "starts" text with the silence title.
// Entries are joined with "; ", and types with no title are skipped.
std::string eventos(const Minuto& m) {
  std::string r;
  for (const std::string& e : m.alarmas) {
    const char* t = titulo_alarma(e.substr(1));
    if (!*t) continue;
    r += (r.empty() ? "" : "; ") + con(tr(e[0] == '+' ? "historial.empieza" : "historial.termina"), t);
  }
  return r;
}

}  // namespace

// Each table cell is computed on demand from dia_ by row and column, so the table always reflects
// the day currently loaded.
VentanaHistorial::VentanaHistorial(Gtk::Window* padre, const std::string& estacion, std::filesystem::path carpeta,
                                   int objetivo)
    : tabla(
          {{tr("historial.col_hora")},
           {tr("historial.col_corto")},
           {tr("historial.col_min")},
           {tr("historial.col_max")},
           {tr("historial.col_m")},
           {tr("historial.col_pico")},
           {tr("historial.col_fase")},
           {tr("historial.col_silencio")},
           {tr("historial.col_caido")},
           {tr("historial.col_alarmas"), true}},
          [this](std::size_t fila, std::size_t col) -> std::string {
            // A row past the loaded day's minutes, which can be asked for while the day is being
            // replaced, gives an empty cell.
            if (fila >= dia_.minutos.size()) return {};
            const Minuto& m = dia_.minutos[fila];
            switch (col) {
              case 0: return hhmm(m.del_dia());
              case 1: return cifra(m.corto_media);
              case 2: return cifra(m.corto_min);
              case 3: return cifra(m.corto_max);
              case 4: return cifra(m.momentanea_max);
              case 5: return cifra(m.pico_real_max);
              // The phase correlation uses two decimals and an explicit sign, e.g. +0.85 or −0.30.
              case 6: return cifra(m.correlacion_min, 2, true);
              // Silence and down time are seconds that are always recorded, so they are printed as
              // plain numbers with no "no measurement" case.
              case 7: return i18n::numero(m.silencio_s, 1);
              case 8: return i18n::numero(m.caido_s, 1);
              default: return eventos(m);
            }
          },
          Gtk::SelectionMode::SINGLE),
      carpeta_(std::move(carpeta)),
      estacion_(estacion),
      objetivo_(objetivo) {
  set_title(con(tr("historial.titulo_estacion"), estacion));
  set_default_size(1000, 520);
  if (padre) set_transient_for(*padre);
  // Closing must go through close-request rather than only hiding the window, because
  // abrir_historial deletes the window there.
  set_hide_on_close(false);

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  caja->set_margin(10);
  auto* barra = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* lbl_dia = Gtk::make_managed<Gtk::Label>(tr("historial.dia"));
  barra->append(*lbl_dia);
  // The model starts empty; recargar fills it at the end of the constructor.
  modelo_dias_ = Gtk::StringList::create({});
  selector_dia.set_model(modelo_dias_);
  etiquetado_por(selector_dia, *lbl_dia);
  // The chooser's own button is what a screen reader lands on: it says what it chooses.
  if (auto* boton = descendiente<Gtk::ToggleButton>(selector_dia)) nombrar(*boton, tr("historial.dia"));
  barra->append(selector_dia);
  btn_tabla.set_label(tr("historial.ver_tabla"));
  barra->append(btn_tabla);
  btn_guardar.set_label(tr("historial.guardar"));
  // Expanding while aligned to the end pushes Save to the right edge of the bar.
  btn_guardar.set_hexpand(true);
  btn_guardar.set_halign(Gtk::Align::END);
  barra->append(btn_guardar);
  caja->append(*barra);

  grafico.set_vexpand(true);
  grafico.set_hexpand(true);
  grafico.set_content_height(320);
  // The graph is focusable so a screen reader can land on it and abrir_historial can give it
  // focus.
  grafico.set_focusable(true);
  nombrar(grafico, tr("historial.grafico"));
  // The theme's text colour is read on every draw, so the scale follows a theme change. dibujar is
  // const and only reads tinta_.
  grafico.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    tinta_ = grafico.get_style_context()->get_color();
    dibujar(cr, w, h);
  });
  caja->append(grafico);
  lbl_minuto.set_xalign(0);
  lbl_minuto.add_css_class("numeric");
  caja->append(lbl_minuto);
  lbl_resumen.set_xalign(0);
  lbl_resumen.set_wrap(true);
  caja->append(lbl_resumen);
  tabla.nombrar(tr("historial.tabla"));
  desplazable_tabla.set_child(tabla.vista);
  desplazable_tabla.set_vexpand(true);
  // The table starts hidden and trades places with the graph when btn_tabla is toggled.
  desplazable_tabla.set_visible(false);
  caja->append(desplazable_tabla);
  set_child(*caja);

  // Selecting a day programmatically (the splice in recargar, set_selected in mostrar_dia) emits
  // this signal too. cambiando_ keeps that from re-entering mostrar_dia. The size check drops the
  // "nothing selected" position.
  selector_dia.property_selected().signal_changed().connect([this] {
    const auto i = selector_dia.get_selected();
    if (!cambiando_ && i < dias_.size()) mostrar_dia(dias_[i]);
  });
  // The line under the graph describes the pointer over the graph, so it hides together with the
  // graph.
  btn_tabla.signal_toggled().connect([this] {
    const bool t = btn_tabla.get_active();
    desplazable_tabla.set_visible(t);
    grafico.set_visible(!t);
    lbl_minuto.set_visible(!t);
  });
  btn_guardar.signal_clicked().connect([this] { abrir_guardar(); });

  auto movimiento = Gtk::EventControllerMotion::create();
  // texto_en also records the pointer's x in ultimo_x_, which zooming reads later.
  movimiento->signal_motion().connect([this](double x, double) { lbl_minuto.set_text(texto_en(x)); });
  // ultimo_x_ = −1 means the pointer is off the graph, so hora_senalada falls back to midday.
  movimiento->signal_leave().connect([this] {
    ultimo_x_ = -1;
    lbl_minuto.set_text("");
  });
  grafico.add_controller(movimiento);
  auto rueda = Gtk::EventControllerScroll::create();
  rueda->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
  rueda->signal_scroll().connect(
      [this](double, double dy) {
        // Scrolling up zooms into one hour, but only from the whole-day view. Scrolling down
        // always returns to the whole day. Returning true consumes the event, and the false
        // argument connects the handler ahead of the default one.
        if (dy < 0 && !hora_) ampliar(hora_senalada());
        else if (dy > 0) ampliar(std::nullopt);
        return true;
      },
      false);
  grafico.add_controller(rueda);

  auto teclas = Gtk::ShortcutController::create();
  teclas->set_scope(Gtk::ShortcutScope::LOCAL);
  // Wraps a callback as a shortcut action that always reports the key as handled.
  const auto atajo = [&](const char* t, std::function<void()> f) {
    teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(t),
                                               Gtk::CallbackAction::create([f](Gtk::Widget&, const Glib::VariantBase&) {
                                                 f();
                                                 return true;
                                               })));
  };
  // "=" is included alongside plus and keypad plus. Like the wheel, these keys zoom in only when
  // no hour is already zoomed.
  for (const char* t : {"plus", "KP_Add", "equal"})
    atajo(t, [this] {
      if (!hora_) ampliar(hora_senalada());
    });
  for (const char* t : {"minus", "KP_Subtract"}) atajo(t, [this] { ampliar(std::nullopt); });
  // close() goes through close-request, which is where abrir_historial frees the window.
  atajo("Escape", [this] { close(); });
  add_controller(teclas);

  // Runs last, once every widget and handler exists, so the first day is shown through the same
  // path as a later reload.
  recargar();
}

VentanaHistorial::~VentanaHistorial() = default;

void VentanaHistorial::recargar() {
  dias_ = historial::dias(carpeta_);
  std::vector<Glib::ustring> nombres(dias_.begin(), dias_.end());
  cambiando_ = true;
  // The whole list is replaced in one splice while the guard is up, so no intermediate selection
  // change reaches mostrar_dia.
  modelo_dias_->splice(0, modelo_dias_->get_n_items(), nombres);
  cambiando_ = false;
  // Empty, the chooser would show GTK's own "(None)": it is not shown at all.
  selector_dia.set_visible(!dias_.empty());
  // The previous sibling is lbl_dia, appended just before the chooser, so the label hides and
  // shows with it.
  if (auto* l = selector_dia.get_prev_sibling()) l->set_visible(!dias_.empty());
  btn_guardar.set_sensitive(!dias_.empty());
  // Keeps the day shown if it is still in the folder. Otherwise it falls to the first day listed,
  // or to empty when there are none, which mostrar_dia turns into an empty day.
  const std::string fecha = std::find(dias_.begin(), dias_.end(), fecha_) != dias_.end() ? fecha_
                            : dias_.empty()                                              ? std::string()
                                                                                         : dias_.front();
  mostrar_dia(fecha);
}

void VentanaHistorial::mostrar_dia(const std::string& fecha) {
  fecha_ = fecha;
  // An empty date yields an empty Dia rather than an attempt to read a file.
  dia_ = fecha.empty() ? historial::Dia{} : historial::leer_dia(historial::archivo_dia(carpeta_, fecha));
  tramos_ = historial::tramos(dia_.minutos);
  // All 1440 slots are reset to null first, so minutes absent from the file stay null and are
  // drawn as gaps. The pointers point into dia_.minutos, so they must be rebuilt every time dia_
  // is replaced, as here.
  por_minuto_.assign(24 * 60, nullptr);
  for (const Minuto& m : dia_.minutos) por_minuto_[static_cast<std::size_t>(m.del_dia())] = &m;
  // The chooser is synced only when the date is in the list, under the same guard as recargar.
  if (const auto i = std::find(dias_.begin(), dias_.end(), fecha); i != dias_.end()) {
    cambiando_ = true;
    selector_dia.set_selected(static_cast<guint>(i - dias_.begin()));
    cambiando_ = false;
  }
  // Deselecting before the row count changes keeps the selection from pointing at a row of the
  // previous day.
  tabla.deseleccionar();
  tabla.mostrar(dia_.minutos.size());
  // The same text serves the screen reader's description of the graph and the visible summary.
  const std::string d = descripcion();
  describir(grafico, d);
  lbl_resumen.set_text(d);
  grafico.queue_draw();
}

void VentanaHistorial::ampliar(std::optional<int> hora) {
  // Out-of-range hours are pulled in, e.g. 25 becomes 23. nullopt means the whole day.
  if (hora) hora = std::clamp(*hora, 0, 23);
  hora_ = hora;
  grafico.queue_draw();
}

int VentanaHistorial::hora_senalada() const {
  // The hour under the pointer, else the middle of the day.
  return (ultimo_x_ >= 0 ? minuto_en(ultimo_x_, grafico.get_width()) : 12 * 60) / 60;
}

// The range is half-open; for example, hour 14 gives [840, 900).
std::pair<int, int> VentanaHistorial::rango() const {
  if (hora_) return {*hora_ * 60, *hora_ * 60 + 60};
  return {0, 24 * 60};
}

// The usable width is at least 1 px, which avoids dividing by zero on a tiny widget. For example,
// with width 1000 the usable width is 948. At x = 518 that gives (474/948)·1440 = minute 720. The
// clamp maps the margins to the first or last minute of the range.
int VentanaHistorial::minuto_en(double x, int ancho) const {
  const auto [desde, hasta] = rango();
  const double util = std::max(1, ancho - kIzq - kDer);
  const int m = desde + static_cast<int>(std::floor((x - kIzq) / util * (hasta - desde)));
  return std::clamp(m, desde, hasta - 1);
}

std::string VentanaHistorial::texto_en(double x) const {
  ultimo_x_ = x;
  const int minuto = minuto_en(x, grafico.get_width());
  // por_minuto_ is empty only before the first mostrar_dia. After that the index is in range,
  // because minuto_en clamps to [desde, hasta) ⊂ [0, 1440).
  const Minuto* m = por_minuto_.empty() ? nullptr : por_minuto_[static_cast<std::size_t>(minuto)];
  if (!m) return con(tr("historial.sin_datos_minuto"), hhmm(minuto));
  std::vector<std::string> partes = {
      hhmm(minuto),
      con(tr("historial.corto"), cifra(m->corto_media)),
      con(tr("historial.entre"), cifra(m->corto_min)) + " " + con(tr("historial.y"), cifra(m->corto_max)),
      con(tr("historial.m_max"), cifra(m->momentanea_max)),
      con(tr("monitor.pico_real"), cifra(m->pico_real_max)),
      con(tr("historial.fase_min"), cifra(m->correlacion_min, 2, true)),
      con(tr("historial.silencio_s"), i18n::numero(m->silencio_s, 1)),
      con(tr("historial.caido_s"), i18n::numero(m->caido_s, 1)),
  };
  if (const std::string e = eventos(*m); !e.empty()) partes.push_back(e);
  std::string r;
  // The parts are joined with " · "; alarm events come last and only when present.
  for (const auto& p : partes) r += (r.empty() ? "" : " · ") + p;
  return r;
}

std::string VentanaHistorial::descripcion() const {
  if (fecha_.empty()) return tr("historial.sin_dias");
  std::string r;
  if (const auto i = historial::integrada(dia_.minutos)) r = con(tr("historial.integrada"), i18n::numero(*i, 1));
  else r = tr("historial.sin_integrada");
  // With no alarm spans, the description is the integrated loudness (or its absence) followed by
  // the "no alarms" text.
  if (tramos_.empty()) return r + " " + tr("historial.sin_alarmas");
  std::string lista;
  // Spans are half-open [desde, hasta), so the end shown is hasta − 1. For example, a span 600–615
  // reads as 10:00 to 10:14.
  for (const auto& t : tramos_)
    lista += (lista.empty() ? "" : "; ") + std::string(titulo_alarma(t.tipo)) + " " +
             con(tr("historial.desde"), hhmm(t.desde)) + " " +
             con(tr("historial.hasta"), hhmm(t.hasta - 1));  // the last minute it was up in
  return r + " " + con(tr("historial.alarmas"), lista);
}

void VentanaHistorial::dibujar(const Cairo::RefPtr<Cairo::Context>& cr, int ancho, int alto) const {
  const auto [desde, hasta] = rango();
  // Both plot dimensions are at least 1 px. por_minuto is then about 0.66 px for a whole day in
  // 948 px, or about 15.8 px for one zoomed hour.
  const double w = std::max(1, ancho - kIzq - kDer), h = std::max(1, alto - kArriba - kAbajo);
  const double por_minuto = w / (hasta - desde);
  const auto x_de = [&](double minuto) { return kIzq + (minuto - desde) * por_minuto; };
  const auto y_de = [&](double lufs) { return kArriba + std::clamp(-lufs / -kPiso, 0.0, 1.0) * h; };
  const Gdk::RGBA tinta = tinta_;

  // The alarms behind everything: red for silence and a stream down, orange for the rest.
  for (const auto& t : tramos_) {
    // Spans entirely outside the range shown are skipped; the rest are clipped to its edges.
    if (t.hasta <= desde || t.desde >= hasta) continue;
    if (grave(t.tipo)) cr->set_source_rgba(0.9, 0.15, 0.15, 0.22);
    else cr->set_source_rgba(1.0, 0.55, 0.0, 0.22);
    cr->rectangle(x_de(std::max(t.desde, desde)), kArriba,
                  (std::min(t.hasta, hasta) - std::max(t.desde, desde)) * por_minuto, h);
    cr->fill();
  }
  // Minutes with silence or the stream down, even without an alarm.
  cr->set_source_rgba(0.9, 0.15, 0.15, 0.35);
  for (int m = desde; m < hasta; ++m)
    if (const Minuto* x = por_minuto_.empty() ? nullptr : por_minuto_[static_cast<std::size_t>(m)];
        x && (x->silencio_s > 0 || x->caido_s > 0)) {
      cr->rectangle(x_de(m), kArriba + h - 4, std::max(1.0, por_minuto), 4);
    }
  cr->fill();

  // The scale.
  cr->set_line_width(1);
  cr->select_font_face("sans", Cairo::ToyFontFace::Slant::NORMAL, Cairo::ToyFontFace::Weight::NORMAL);
  cr->set_font_size(10);
  // A grid line every 10 LUFS from 0 down to kPiso, five in all. Rounding plus 0.5 puts each 1 px
  // line on a pixel centre so it stays sharp.
  for (int l = 0; l >= kPiso; l -= 10) {
    cr->set_source_rgba(tinta.get_red(), tinta.get_green(), tinta.get_blue(), 0.15);
    cr->move_to(kIzq, std::round(y_de(l)) + 0.5);
    cr->line_to(kIzq + w, std::round(y_de(l)) + 0.5);
    cr->stroke();
    cr->set_source_rgba(tinta.get_red(), tinta.get_green(), tinta.get_blue(), 0.8);
    cr->move_to(4, y_de(l) + 4);
    cr->show_text(i18n::numero(l, 0));
  }
  // Labels fall every 3 hours for a whole day (9 labels, 00:00 to 00:00) or every 10 minutes for
  // an hour (7 labels).
  const int paso = hora_ ? 10 : 180;
  for (int m = desde; m <= hasta; m += paso) {
    cr->set_source_rgba(tinta.get_red(), tinta.get_green(), tinta.get_blue(), 0.8);
    // The label at the range's end is shifted 28 px left so it fits inside the widget.
    cr->move_to(x_de(m) - (m == hasta ? 28 : 0), alto - 6);
    cr->show_text(hhmm(m == 24 * 60 ? 0 : m));
  }

  // Each minute's lowest to highest, then the mean as a line.
  cr->set_source_rgba(0.25, 0.55, 1.0, 0.35);
  // y grows downward, so the maximum is the band's top. The height is at least 1 px, so a steady
  // minute still shows as a line.
  for (int m = desde; m < hasta; ++m) {
    const Minuto* x = por_minuto_.empty() ? nullptr : por_minuto_[static_cast<std::size_t>(m)];
    if (!x || !std::isfinite(x->corto_min) || !std::isfinite(x->corto_max)) continue;
    const double y1 = y_de(x->corto_max), y2 = y_de(x->corto_min);
    cr->rectangle(x_de(m), y1, std::max(1.0, por_minuto), std::max(1.0, y2 - y1));
  }
  cr->fill();
  cr->set_source_rgb(0.1, 0.35, 0.85);
  cr->set_line_width(1.5);
  // A missing or non-finite minute ends the current subpath. The next point then starts with
  // move_to, so the mean line never bridges a gap. Points sit at each minute's centre.
  bool trazando = false;
  for (int m = desde; m < hasta; ++m) {
    const Minuto* x = por_minuto_.empty() ? nullptr : por_minuto_[static_cast<std::size_t>(m)];
    if (!x || !std::isfinite(x->corto_media)) {
      trazando = false;
      continue;
    }
    const double px = x_de(m + 0.5), py = y_de(x->corto_media);
    if (trazando) cr->line_to(px, py);
    else cr->move_to(px, py);
    trazando = true;
  }
  cr->stroke();

  // The target.
  cr->set_source_rgba(tinta.get_red(), tinta.get_green(), tinta.get_blue(), 0.7);
  cr->set_line_width(1);
  cr->set_dash(std::vector<double>{4, 3}, 0);
  cr->move_to(kIzq, std::round(y_de(objetivo_)) + 0.5);
  cr->line_to(kIzq + w, std::round(y_de(objetivo_)) + 0.5);
  cr->stroke();
  // The dash is cleared so later strokes on the same context are solid.
  cr->unset_dash();
}

std::optional<std::string> VentanaHistorial::guardar_en(const std::filesystem::path& ruta) {
  if (fecha_.empty()) return std::string(tr("historial.sin_dias"));
  std::string contenido;
  // The PNG uses the current zoom, because dibujar reads rango().
  if (ruta.extension() == ".png") {
    // The PNG is rendered off-screen at a fixed 1440×480 on a white background. The scale colour
    // is forced to black for the render and restored afterwards, so a dark theme's light text does
    // not vanish on white.
    auto s = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1440, 480);
    auto cr = Cairo::Context::create(s);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    const Gdk::RGBA antes = tinta_;
    tinta_ = Gdk::RGBA("black");
    dibujar(cr, 1440, 480);
    tinta_ = antes;
    s->flush();
    // Cairo hands the PNG over in chunks, which are appended to one buffer so the file can be
    // written atomically in a single call.
    s->write_to_png_stream([&contenido](const unsigned char* d, unsigned int n) {
      contenido.append(reinterpret_cast<const char*>(d), n);
      return CAIRO_STATUS_SUCCESS;
    });
  } else {
    // Any other extension gets the day's CSV text.
    contenido = historial::texto_dia(historial::archivo_dia(carpeta_, fecha_));
  }
  // On failure the reason is both shown in the summary label and returned to the caller.
  if (auto error = archivo::escribir_atomico(ruta, contenido, archivo::modo_de_documento(ruta))) {
    lbl_resumen.set_text(con(tr("historial.no_guardado"), *error));
    return error;
  }
  lbl_resumen.set_text(con(tr("historial.guardado"), ruta.string()));
  return std::nullopt;
}

void VentanaHistorial::abrir_guardar() {
  // Only one dialog can be open at a time, and none opens without a day.
  if (dialogo_guardar || fecha_.empty()) return;
  dialogo_guardar = Gtk::FileChooserNative::create(tr("historial.guardar_titulo"), *this, Gtk::FileChooser::Action::SAVE,
                                                   tr("btn.save"), tr("btn.cancel"));
  dialogo_guardar->set_modal(true);
  for (const auto& [nombre, patron] : {std::pair{"CSV", "*.csv"}, std::pair{"PNG", "*.png"}}) {
    auto f = Gtk::FileFilter::create();
    f->set_name(nombre);
    f->add_pattern(patron);
    dialogo_guardar->add_filter(f);
  }
  // The first save starts in the user's Documents folder, or in home when that is not set. After
  // that it starts in the last folder a save succeeded in.
  if (carpeta_guardar_.empty()) {
    const char* documentos = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    carpeta_guardar_ = documentos ? documentos : Glib::get_home_dir();
  }
  dialogo_guardar->set_current_folder(Gio::File::create_for_path(carpeta_guardar_.string()));
  dialogo_guardar->set_current_name(historial::nombre_seguro(estacion_) + "-" + fecha_ + ".csv");
  dialogo_guardar->signal_response().connect([this](int respuesta) {
    // Moving the reference out clears dialogo_guardar, so another dialog can open, while d keeps
    // this one alive until the handler ends.
    auto d = std::move(dialogo_guardar);
    d->hide();
    if (respuesta != Gtk::ResponseType::ACCEPT) return;
    // A file with no local path yields an empty string and is ignored.
    if (auto f = d->get_file(); f && !f->get_path().empty()) {
      std::filesystem::path ruta = f->get_path();
      // The PNG filter chosen and no extension typed: a PNG.
      if (ruta.extension().empty() && d->get_filter() && d->get_filter()->get_name() == "PNG") ruta += ".png";
      // guardar_en returns nullopt on success, and only then is the folder remembered.
      if (!guardar_en(ruta)) carpeta_guardar_ = ruta.parent_path();
    }
  });
  dialogo_guardar->show();
}

// The window lives on the heap. close-request lets the close go ahead by returning false, and the
// delete is deferred to idle so the window is not destroyed during its own signal emission.
VentanaHistorial* abrir_historial(Gtk::Window* padre, const std::string& estacion, std::filesystem::path carpeta,
                                  int objetivo) {
  auto* v = new VentanaHistorial(padre, estacion, std::move(carpeta), objetivo);
  v->signal_close_request().connect(
      [v] {
        Glib::signal_idle().connect_once([v] { delete v; });
        return false;
      },
      false);
  v->present();
  // The graph gets focus first, so a screen reader starts on its description.
  v->grafico.grab_focus();
  return v;
}

}  // namespace vx::ui
