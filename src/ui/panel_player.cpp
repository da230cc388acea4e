// Player page: status line, transport, volume, and the recycled playlist rows.
#include "ui/panel_player.hpp"

#include <cmath>
#include <algorithm>
#include <chrono>

#include "formato.hpp"
#include "i18n.hpp"
#include "ui/accesible.hpp"
#include "ui/comun.hpp"
#include "ui/guardado.hpp"

namespace vx::ui {
namespace {

using protocol::MsgCliente;

// The title a playlist row shows: the title, else the file stem, else the whole path.
std::string titulo_fila(const protocol::TrackRemoto& t) {
  if (!t.titulo.empty()) return t.titulo;
  return formato::nombre_archivo(t.ruta).value_or(t.ruta);
}

// The time of one step of a climb at `n` rows: the player answers each with the whole list.
// Measured against the demo player on loopback (bench_subida: about 10 ms a step at 10,000 rows).
double segundos_por_paso(std::size_t n) { return 0.0005 + static_cast<double>(n) * 0.95e-6; }

void boton_fila(Gtk::Button& b, const char* simbolo, const char* ayuda) {
  b.set_label(simbolo);
  b.add_css_class("suggested-action");
  b.add_css_class("pl-row-btn");
  con_ayuda(b, ayuda);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rows

FilaPlaylist::FilaPlaylist(PanelPlayer& panel, GtkListItem* item)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4), panel_(panel), item_(item) {
  set_margin_start(4);
  set_margin_end(4);
  set_margin_top(2);
  set_margin_bottom(2);
  // The row itself takes the focus, so its keys (Ctrl+Enter, Alt+Up, Alt+Down, Delete) can reach
  // it before its buttons.
  set_focusable(true);
  foco_al_pulsar(*this);
  marcador.set_width_chars(2);
  poner_marcador(marcador, false);
  numero.set_width_chars(3);
  numero.set_xalign(1);
  numero.add_css_class("dim-label");
  titulo.set_hexpand(true);
  titulo.set_xalign(0);
  titulo.set_ellipsize(Pango::EllipsizeMode::END);
  duracion.set_width_chars(10);
  duracion.set_xalign(1);
  duracion.add_css_class("dim-label");
  boton_fila(btn_play, "▶", i18n::tr("player.reproducir_ahora"));
  boton_fila(btn_subir, "↑", i18n::tr("atajos.subir"));
  boton_fila(btn_bajar, "↓", i18n::tr("atajos.bajar"));
  boton_fila(btn_eliminar, "✗", i18n::tr("atajos.eliminar"));
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&marcador, &numero, &titulo, &duracion, &btn_play, &btn_subir,
                                                            &btn_bajar, &btn_eliminar})
    append(*w);

  // The choice is made when the row is pressed or gets the focus; the action may come later.
  auto pulsar = Gtk::GestureClick::create();
  pulsar->set_button(0);
  pulsar->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  pulsar->signal_pressed().connect([this](int, double, double) {
    if (posicion() >= 0) panel_.elegir(static_cast<std::size_t>(posicion()));
  });
  add_controller(pulsar);
  auto foco = Gtk::EventControllerFocus::create();
  foco->signal_enter().connect([this] {
    if (posicion() >= 0) panel_.elegir(static_cast<std::size_t>(posicion()));
  });
  add_controller(foco);

  btn_play.signal_clicked().connect([this] { panel_.reproducir(posicion()); });
  btn_subir.signal_clicked().connect([this] { panel_.mover(posicion(), true, &FilaPlaylist::btn_subir); });
  btn_bajar.signal_clicked().connect([this] { panel_.mover(posicion(), false, &FilaPlaylist::btn_bajar); });
  btn_eliminar.signal_clicked().connect([this] { panel_.eliminar(posicion()); });
}

void FilaPlaylist::soltar_item() { item_ = nullptr; }

std::int64_t FilaPlaylist::posicion() const {
  if (!item_ || !gtk_list_item_get_item(item_)) return -1;
  return gtk_list_item_get_position(item_);
}

const protocol::TrackRemoto* FilaPlaylist::track() const {
  const std::int64_t p = posicion();
  if (p < 0 || static_cast<std::size_t>(p) >= panel_.pistas_.size()) return nullptr;
  return &panel_.pistas_[static_cast<std::size_t>(p)];
}

void FilaPlaylist::ligar() {
  const std::int64_t p = posicion();
  const protocol::TrackRemoto* t = track();
  numero.set_text(p < 0 ? "" : std::to_string(p + 1));
  titulo.set_text(t ? titulo_fila(*t) : "");
  duracion.set_text(t ? t->duracion : "");
  actualizar_marcador();
  // Spoken as its number, title and duration, whether the row or the list's item is read.
  if (t) {
    const std::string nombre = std::to_string(p + 1) + ". " + titulo_fila(*t) + ", " + t->duracion;
    nombrar(*this, nombre);
    if (Gtk::Widget* item = get_parent()) nombrar(*item, nombre);
  }
}

void FilaPlaylist::desligar() {
  titulo.set_text("");
  duracion.set_text("");
}

void FilaPlaylist::actualizar_marcador() {
  const std::int64_t p = posicion();
  const bool en_aire = p >= 0 && static_cast<std::uint64_t>(p) == panel_.indice_actual_;
  if ((marcador.get_text() == "▶") != en_aire) poner_marcador(marcador, en_aire);
}

// ---------------------------------------------------------------------------------------------
// The panel

PanelPlayer::PanelPlayer() = default;

PanelPlayer::~PanelPlayer() {
  *vivo_ = false;
  // The list outlives the set of bound rows (members go in reverse order): unbind its rows now,
  // while the handlers still have something to update.
  lista.set_model({});
}

std::shared_ptr<PanelPlayer> PanelPlayer::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelPlayer> p(new PanelPlayer);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

void PanelPlayer::construir() {
  // Status line.
  auto* linea = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  linea->set_margin_start(8);
  linea->set_margin_end(8);
  linea->set_margin_top(6);
  linea->set_margin_bottom(4);
  lbl_track.set_text(i18n::tr("player.sin_reproduccion"));
  lbl_track.add_css_class("player-track-label");
  lbl_track.set_hexpand(true);
  lbl_track.set_xalign(0);
  lbl_track.set_ellipsize(Pango::EllipsizeMode::END);
  lbl_tiempo.set_text("0:00 / 0:00");
  lbl_tiempo.add_css_class("dim-label");
  describir(lbl_track, i18n::tr("monitor.en_el_aire"));
  describir(lbl_tiempo, i18n::tr("player.tiempo"));
  lbl_restante.add_css_class("player-restante");
  lbl_restante.set_width_chars(6);
  lbl_restante.set_xalign(1);
  describir(lbl_restante, i18n::tr("player.restante"));
  linea->append(lbl_track);
  linea->append(lbl_tiempo);
  linea->append(lbl_restante);
  contenedor.append(*linea);

  lbl_siguiente.add_css_class("dim-label");
  lbl_siguiente.set_xalign(0);
  lbl_siguiente.set_ellipsize(Pango::EllipsizeMode::END);
  lbl_siguiente.set_margin_start(8);
  lbl_siguiente.set_margin_end(8);
  contenedor.append(lbl_siguiente);

  progreso.set_orientation(Gtk::Orientation::HORIZONTAL);
  progreso.set_adjustment(Gtk::Adjustment::create(0, 0, 1, 0.01, 0.1, 0));
  progreso.set_sensitive(false);
  progreso.set_margin_start(8);
  progreso.set_margin_end(8);
  progreso.set_draw_value(false);
  nombrar(progreso, i18n::tr("player.posicion"));
  contenedor.append(progreso);

  lbl_remoto.add_css_class("remoto-label");
  lbl_remoto.set_halign(Gtk::Align::CENTER);
  lbl_remoto.set_margin_top(2);
  lbl_remoto.set_margin_bottom(2);
  contenedor.append(lbl_remoto);

  // Transport and volume.
  auto* transporte = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  transporte->set_margin_start(8);
  transporte->set_margin_end(8);
  transporte->set_margin_top(4);
  transporte->set_margin_bottom(6);
  transporte->set_halign(Gtk::Align::CENTER);
  const struct {
    Gtk::Button* b;
    const char* texto;
    const char* cmd;
  } botones[] = {{&btn_play, i18n::tr("player.play"), "play"},
                 {&btn_pausa, i18n::tr("player.pausa"), "pause"},
                 {&btn_stop, i18n::tr("player.stop"), "stop"},
                 {&btn_stop_after, i18n::tr("player.stop_after"), "stop_after"},
                 {&btn_skip, i18n::tr("player.skip"), "siguiente"}};
  btn_play.add_css_class("suggested-action");
  for (const auto& b : botones) {
    b.b->set_label(b.texto);
    b.b->add_css_class("player-btn");
    // A button bound to the application's action sends through it instead.
    b.b->signal_clicked().connect([this, boton = b.b, cmd = b.cmd] {
      if (boton->get_action_name().empty()) comando(cmd);
    });
    transporte->append(*b.b);
  }
  auto* etiqueta_vol = Gtk::make_managed<Gtk::Label>(i18n::tr("player.vol"));
  etiqueta_vol->set_margin_start(16);
  transporte->append(*etiqueta_vol);
  vol.set_orientation(Gtk::Orientation::HORIZONTAL);
  vol.set_adjustment(Gtk::Adjustment::create(85, 0, 100, 1, 5, 0));
  vol.set_size_request(120, -1);
  vol.set_draw_value(false);
  nombrar(vol, i18n::tr("player.volumen"));
  transporte->append(vol);
  lbl_vol.set_text("85");
  lbl_vol.set_width_chars(3);
  describir(lbl_vol, i18n::tr("player.volumen_player"));
  transporte->append(lbl_vol);
  contenedor.append(*transporte);
  contenedor.append(ranura_monitor_);
  conexion_vol_ = vol.signal_value_changed().connect(sigc::mem_fun(*this, &PanelPlayer::al_mover_volumen));

  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

  // The playlist: a recycling list, so its cost follows the rows shown, not the playlist's length.
  modelo_ = Gtk::StringList::create({});
  fabrica_ = Gtk::SignalListItemFactory::create();
  fabrica_->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& li) {
    li->set_selectable(false);
    li->set_activatable(false);
    li->set_child(*Gtk::make_managed<FilaPlaylist>(*this, li->gobj()));
  });
  fabrica_->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& li) {
    if (auto* f = dynamic_cast<FilaPlaylist*>(li->get_child())) {
      ligadas_.insert(f);
      f->ligar();
    }
  });
  fabrica_->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& li) {
    if (auto* f = dynamic_cast<FilaPlaylist*>(li->get_child())) {
      ligadas_.erase(f);
      f->desligar();
    }
  });
  fabrica_->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& li) {
    if (auto* f = dynamic_cast<FilaPlaylist*>(li->get_child())) {
      ligadas_.erase(f);
      f->soltar_item();
    }
  });
  lista.set_model(Gtk::NoSelection::create(modelo_));
  lista.set_factory(fabrica_);
  lista.set_hexpand(true);
  lista.add_css_class("playlist-box");
  nombrar(lista, i18n::tr("atajos.playlist"));
  desplazable.set_vexpand(true);
  desplazable.set_child(lista);
  destino = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::COPY);
  destino->signal_drop().connect(sigc::mem_fun(*this, &PanelPlayer::soltar), false);
  // The row a drag is over is the row chosen, as it shows now.
  destino->signal_motion().connect(
      [this](double x, double y) {
        if (const FilaPlaylist* f = fila_bajo(x, y)) elegir(static_cast<std::size_t>(f->posicion()));
        return Gdk::DragAction::COPY;
      },
      false);
  desplazable.add_controller(destino);
  contenedor.append(desplazable);
  instalar_teclas();
}

// The focused row's buttons from the keyboard: Ctrl+Enter plays it, Alt+Up and Alt+Down move
// it, Delete removes it.
void PanelPlayer::instalar_teclas() {
  auto teclas = Gtk::ShortcutController::create();
  const auto en_la_fila = [this](const char* disparo, std::function<void(FilaPlaylist&)> accion) {
    return Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(disparo),
                                 Gtk::CallbackAction::create([this, accion](Gtk::Widget&, const Glib::VariantBase&) {
                                   FilaPlaylist* f = fila_con_foco();
                                   if (!f || f->posicion() < 0 || !lista.is_sensitive()) return false;
                                   accion(*f);
                                   return true;
                                 }));
  };
  teclas->add_shortcut(
      en_la_fila("<Control>Return|<Control>KP_Enter", [this](FilaPlaylist& f) { reproducir(f.posicion()); }));
  teclas->add_shortcut(en_la_fila("<Alt>Up", [this](FilaPlaylist& f) { mover(f.posicion(), true); }));
  teclas->add_shortcut(en_la_fila("<Alt>Down", [this](FilaPlaylist& f) { mover(f.posicion(), false); }));
  teclas->add_shortcut(en_la_fila("Delete|KP_Delete", [this](FilaPlaylist& f) { eliminar(f.posicion()); }));
  lista.add_controller(teclas);
}

FilaPlaylist* PanelPlayer::fila_con_foco() const {
  const auto* raiz = lista.get_root();
  const Gtk::Widget* foco = raiz ? raiz->get_focus() : nullptr;
  for (const Gtk::Widget* w = foco; w && w != &lista; w = w->get_parent()) {
    for (FilaPlaylist* f : ligadas_)
      if (f == w || f->get_parent() == w) return f;  // the row, or the list's widget around it
  }
  return nullptr;
}

void PanelPlayer::set_activo(bool activo) {
  // A button bound to an action takes its sensitivity from the action alone.
  for (Gtk::Button* b : {&btn_play, &btn_pausa, &btn_stop, &btn_stop_after, &btn_skip})
    if (b->get_action_name().empty()) b->set_sensitive(activo);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&vol, &lista}) w->set_sensitive(activo);
  if (!activo) lbl_remoto.set_text("");
  if (!activo) detener_subida(i18n::tr("soltar.por_enlace"));
  activo_ = activo;
  aplicar_aviso();
}

void PanelPlayer::set_aviso_fin(unsigned segundos) {
  aviso_fin_ = segundos;
  aplicar_aviso();
}

// The warning shows while a track plays with no more than the configured seconds left, and the
// link is up; a change of state touches the widgets, a status that keeps it does not.
void PanelPlayer::aplicar_aviso() {
  const bool aviso = activo_ && aviso_fin_ > 0 && sonando_ && restante_ && *restante_ <= aviso_fin_;
  if (aviso == aviso_puesto_) return;
  aviso_puesto_ = aviso;
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&lbl_restante, &progreso}) {
    if (aviso) w->add_css_class("aviso-fin");
    else w->remove_css_class("aviso-fin");
  }
  describir(lbl_restante, i18n::tr(aviso ? "player.fin_pista" : "player.restante"));
}

void PanelPlayer::mostrar_siguiente(std::uint64_t indice_actual) {
  const bool hay = !pistas_.empty() && indice_actual < pistas_.size() - 1;
  const std::string texto = hay ? i18n::con(i18n::tr("player.siguiente"), titulo_fila(pistas_[indice_actual + 1])) : "";
  if (lbl_siguiente.get_text().raw() != texto) lbl_siguiente.set_text(texto);
}

void PanelPlayer::comando(const char* cmd) { salida_->enviar(MsgCliente::ComandoPlayer{cmd}); }

void PanelPlayer::al_mover_volumen() {
  const double v = std::clamp(vol.get_value(), 0.0, 255.0);
  const auto upvol = static_cast<std::uint8_t>(v);
  lbl_vol.set_text(std::to_string(upvol));
  salida_->enviar(MsgCliente::SetVolumen{upvol});
}

void PanelPlayer::actualizar_estado_player(const protocol::EstadoRemoto& e) {
  if (!e.titulo_actual.empty()) lbl_track.set_text(e.titulo_actual);
  else lbl_track.set_text(formato::nombre_archivo(e.track_actual).value_or("—"));
  lbl_tiempo.set_text(formato::tiempo(e.posicion_secs) + " / " + formato::tiempo(e.duracion_secs));
  if (e.duracion_secs > 0) progreso.set_value(e.posicion_secs / e.duracion_secs);
  restante_ = formato::restante(e.posicion_secs, e.duracion_secs);
  lbl_restante.set_text(restante_ ? formato::tiempo_restante(*restante_) : "");
  sonando_ = e.reproduciendo && !e.pausado;
  aplicar_aviso();
  mostrar_siguiente(e.indice_actual);
  // The player told us its volume: showing it is not the operator asking for it.
  conexion_vol_.block();
  vol.set_value(e.upvol);
  conexion_vol_.unblock();
  lbl_vol.set_text(std::to_string(e.upvol));
}

void PanelPlayer::sin_estado() {
  lbl_track.set_text(i18n::tr("player.sin_reproduccion"));
  lbl_tiempo.set_text("0:00 / 0:00");
  progreso.set_value(0);
  restante_.reset();
  lbl_restante.set_text("");
  sonando_ = false;
  aplicar_aviso();
  mostrar_siguiente(0);
}

void PanelPlayer::actualizar_indice(std::uint64_t indice_actual) {
  if (indice_actual != indice_actual_) {
    indice_actual_ = indice_actual;
    for (FilaPlaylist* f : ligadas_) f->actualizar_marcador();
  }
  mostrar_siguiente(indice_actual);
}

void PanelPlayer::actualizar_playlist(const std::vector<protocol::TrackRemoto>& tracks, std::uint64_t indice_actual) {
  const bool marcador_movido = indice_actual != indice_actual_;
  indice_actual_ = indice_actual;  // rows bound from here on mark from the new index

  // What lies between the common prefix and the common suffix changed.
  const std::size_t viejo = pistas_.size(), nuevo = tracks.size();
  std::size_t prefijo = 0;
  while (prefijo < viejo && prefijo < nuevo && pistas_[prefijo] == tracks[prefijo]) ++prefijo;
  std::size_t sufijo = 0;
  while (sufijo < viejo - prefijo && sufijo < nuevo - prefijo && pistas_[viejo - 1 - sufijo] == tracks[nuevo - 1 - sufijo])
    ++sufijo;

  const bool cambiada = prefijo != viejo || prefijo != nuevo;
  if (cambiada) {
    ++version_;
    pistas_.erase(pistas_.begin() + static_cast<std::ptrdiff_t>(prefijo),
                  pistas_.begin() + static_cast<std::ptrdiff_t>(viejo - sufijo));
    pistas_.insert(pistas_.begin() + static_cast<std::ptrdiff_t>(prefijo),
                   tracks.begin() + static_cast<std::ptrdiff_t>(prefijo),
                   tracks.begin() + static_cast<std::ptrdiff_t>(nuevo - sufijo));
    // Positions that stay keep their items and so their row widgets; only the count changes.
    if (nuevo > viejo) {
      const std::vector<const char*> vacios(nuevo - viejo, "");
      std::vector<const char*> agregados(vacios);
      agregados.push_back(nullptr);
      gtk_string_list_splice(modelo_->gobj(), static_cast<guint>(viejo), 0, agregados.data());
    } else if (nuevo < viejo) {
      gtk_string_list_splice(modelo_->gobj(), static_cast<guint>(nuevo), static_cast<guint>(viejo - nuevo), nullptr);
    }
    // Rows from the prefix on show other tracks now, unless the length stayed and they lie in
    // the common suffix.
    const std::size_t hasta = nuevo == viejo ? nuevo - sufijo : nuevo;
    for (FilaPlaylist* f : ligadas_) {
      const std::int64_t p = f->posicion();
      if (p >= static_cast<std::int64_t>(prefijo) && p < static_cast<std::int64_t>(hasta)) f->ligar();
    }
  }
  if (marcador_movido)
    for (FilaPlaylist* f : ligadas_) f->actualizar_marcador();
  if (cambiada) seguir_subida();
  // The list that answers our own action: the focused row, as it now shows, is the one chosen.
  if (reelegir_ && (prefijo != viejo || prefijo != nuevo)) {
    eleccion_.reset();
    if (const FilaPlaylist* f = fila_con_foco(); f && f->posicion() >= 0) elegir(static_cast<std::size_t>(f->posicion()));
    reelegir_ = false;
  }
  mostrar_siguiente(indice_actual);
  // The first changed list after a move shows it done; statuses in between hand over the same list.
  // A move the player did not make leaves the focus alone for good after a moment.
  if (foco_en_ && std::chrono::steady_clock::now() > foco_hasta_) foco_en_.reset();
  if (foco_en_ && (prefijo != viejo || prefijo != nuevo)) {
    if (FilaPlaylist* f = fila_en_posicion(*foco_en_)) {
      if (foco_boton_) (f->*foco_boton_).grab_focus();
      else f->grab_focus();
    }
    foco_en_.reset();
  }
}

bool PanelPlayer::foco_en_lista() const {
  const auto* raiz = lista.get_root();
  const Gtk::Widget* foco = raiz ? const_cast<Gtk::Root*>(raiz)->get_focus() : nullptr;
  return foco && (foco == &lista || foco->is_ancestor(const_cast<Gtk::ListView&>(lista)));
}

std::size_t PanelPlayer::contar_filas() const { return modelo_->get_n_items(); }

FilaPlaylist* PanelPlayer::fila_en_posicion(std::size_t posicion) const {
  for (FilaPlaylist* f : ligadas_)
    if (f->posicion() == static_cast<std::int64_t>(posicion)) return f;
  return nullptr;
}

// The row under a point of the scrolled window, found in the list's own coordinates so that
// whatever is scrolled out of sight does not count.
FilaPlaylist* PanelPlayer::fila_bajo(double x, double y) {
  double lx = 0, ly = 0;
  if (!desplazable.translate_coordinates(lista, x, y, lx, ly)) return nullptr;
  Gtk::Widget* w = lista.pick(lx, ly, Gtk::PickFlags::INSENSITIVE | Gtk::PickFlags::NON_TARGETABLE);
  for (; w && w != &lista; w = w->get_parent())
    if (auto* f = dynamic_cast<FilaPlaylist*>(w)) return f->posicion() >= 0 ? f : nullptr;
  return nullptr;
}

void PanelPlayer::elegir(std::size_t posicion) {
  reelegir_ = false;  // the operator's own choice comes first
  if (posicion >= pistas_.size()) return eleccion_.reset();
  eleccion_ = Eleccion{posicion, pistas_[posicion].ruta, version_};
}

std::optional<std::size_t> PanelPlayer::resolver(std::int64_t posicion) {
  if (posicion < 0) return std::nullopt;
  const auto p = static_cast<std::size_t>(posicion);
  // No choice recorded for this row, or the list is the one it was made on: the row as shown.
  if (!eleccion_ || eleccion_->posicion != p || eleccion_->version == version_) return p;
  const Eleccion e = *eleccion_;
  std::optional<std::size_t> hallada;
  if (p < pistas_.size() && pistas_[p].ruta == e.ruta) {
    hallada = p;
  } else {
    const std::size_t desde = p > kCerca ? p - kCerca : 0;
    const std::size_t hasta = std::min(pistas_.size(), p + kCerca + 1);
    for (std::size_t i = desde; i < hasta; ++i) {
      if (pistas_[i].ruta != e.ruta) continue;
      if (hallada) {  // twice nearby: no way to tell which
        hallada.reset();
        break;
      }
      hallada = i;
    }
  }
  if (!hallada) {
    eleccion_.reset();
    if (avisar) avisar(i18n::tr("playlist.cambio"));
    return std::nullopt;
  }
  eleccion_ = Eleccion{*hallada, e.ruta, version_};
  return hallada;
}

void PanelPlayer::accion_enviada() {
  eleccion_.reset();
  reelegir_ = true;
}

bool PanelPlayer::soltar(const Glib::ValueBase& valor, double x, double y) {
  const char* t = texto_soltado(valor);
  if (!t || !salida_->con_enlace()) return true;
  const std::string ruta = t;
  std::optional<std::size_t> k;
  if (const FilaPlaylist* fila = fila_bajo(x, y)) {
    k = resolver(fila->posicion());
    if (!k) return true;  // the row the drag was aimed at is gone: nothing is added
  }
  if (k && subida_) {
    // One climb at a time: a second would read the first one's steps as another desk's.
    if (avisar) avisar(i18n::tr("soltar.en_curso"));
    k.reset();
  }
  const std::size_t pasos = k ? pistas_.size() - *k : 0;
  if (pasos <= kPasosSinPreguntar) {
    agregar(ruta, k);
    return true;
  }
  // Each step costs the player a whole list: a long climb is the operator's decision.
  const double segundos = static_cast<double>(pasos) * segundos_por_paso(pistas_.size());
  auto* cuerpo = Gtk::make_managed<Gtk::Label>(i18n::con(
      i18n::tr("soltar.confirmar"), {std::to_string(*k + 1), std::to_string(pasos), std::to_string(std::lround(segundos))}));
  cuerpo->set_wrap(true);
  cuerpo->set_max_width_chars(60);
  auto* d = Gtk::make_managed<DialogoEleccion>(dynamic_cast<Gtk::Window*>(contenedor.get_root()), i18n::tr("soltar.titulo"),
                                               *cuerpo, i18n::tr("soltar.mover"), i18n::tr("soltar.al_final"),
                                               [this, vivo = vivo_, ruta, k](vx::ui::Eleccion e) {
                                                 if (!*vivo || e == vx::ui::Eleccion::Cancelar || !salida_->con_enlace())
                                                   return;
                                                 agregar(ruta, e == vx::ui::Eleccion::Mios ? k : std::nullopt);
                                               });
  d->present();
  d->btn_cancelar.grab_focus();  // Enter alone starts nothing long
  return true;
}

void PanelPlayer::agregar(const std::string& ruta, std::optional<std::size_t> fila) {
  salida_->enviar(MsgCliente::AgregarAlPlaylist{ruta, ""});
  salida_->enviar(MsgCliente::InfoAudio{ruta});
  // The track lands at the end; the climb starts when the player's list shows it there.
  if (fila && *fila < pistas_.size()) subida_.emplace(ruta, pistas_, *fila);
  accion_enviada();
}

void PanelPlayer::seguir_subida() {
  if (!subida_) return;
  const Subida::Paso p = subida_->lista(pistas_);
  for (std::uint64_t i : p.pasos) salida_->enviar(MsgCliente::MoverEnPlaylist{i, true});
  if (!p.fin) return;
  if (*p.fin == Subida::Fin::OtroCambio) return detener_subida(i18n::tr("soltar.por_otro"));
  subida_.reset();
}

void PanelPlayer::detener_subida(const std::string& motivo) {
  if (!subida_) return;
  const std::size_t fila = subida_->posicion() + 1;
  subida_.reset();
  if (avisar) avisar(i18n::con(i18n::tr("soltar.detenido"), {std::to_string(fila), motivo}));
}

void PanelPlayer::reproducir(std::int64_t posicion) {
  if (posicion < 0) return;
  const auto p = static_cast<std::size_t>(posicion);
  // Played by its path: the track chosen, wherever a newer list has put it.
  if (eleccion_ && eleccion_->posicion == p && eleccion_->version != version_)
    return salida_->enviar(MsgCliente::ReproducirAhora{eleccion_->ruta});
  if (p < pistas_.size()) salida_->enviar(MsgCliente::ReproducirAhora{pistas_[p].ruta});
}

void PanelPlayer::mover(std::int64_t posicion, bool arriba, Gtk::Button FilaPlaylist::*foco) {
  const auto p = resolver(posicion);
  if (!p) return;
  salida_->enviar(MsgCliente::MoverEnPlaylist{*p, arriba});
  salida_->enviar(MsgCliente::ObtenerPlaylist{});
  accion_enviada();
  // The focus follows the track when the player's new list arrives.
  if (arriba ? *p > 0 : *p + 1 < pistas_.size()) {
    foco_en_ = arriba ? *p - 1 : *p + 1;
    foco_boton_ = foco;
    foco_hasta_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  }
}

void PanelPlayer::eliminar(std::int64_t posicion) {
  const auto p = resolver(posicion);
  if (!p) return;
  salida_->enviar(MsgCliente::EliminarDePlaylist{*p});
  salida_->enviar(MsgCliente::ObtenerPlaylist{});
  accion_enviada();
}

}  // namespace vx::ui
