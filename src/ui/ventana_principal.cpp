// The main window's assembly, and the stations it holds.
#include "ui/ventana_principal.hpp"

#include "i18n.hpp"
#include "registro.hpp"
#include "ui/accesible.hpp"
#include "ui/atajos.hpp"
#include "ui/iconos.hpp"
#include "ui/idioma.hpp"
#include "ui/preferencias.hpp"

namespace vx::ui::ventana_principal {

using estado::Estacion;
using i18n::tr;

namespace {
// How far past the latest status a surface's countdown runs on its own (the next status is due
// after one second).
constexpr double kAdelantoMaximo = 1.25;
}  // namespace

// Builds one Puesto per configured station, then the bar, the search column and the notebook of
// panel pages, routes buttons and keys through Acciones, and finally hands the panels to
// RutasPaneles bound to the shown station before showing it.
VentanaPrincipal::VentanaPrincipal(const Glib::RefPtr<Gtk::Application>& app, estado::ConfigCliente config,
                                   std::optional<estado::ConfigCliente::Rechazo> rechazo)
    : Gtk::ApplicationWindow(app),
      config_(std::move(config)),
      guarda_(estado::ConfigCliente::ruta_archivo(), std::move(rechazo)) {
  set_title(tr("win.title"));
  set_default_size(1400, 750);
  instalar_estilos(*this);

  const auto lista = config_.lista_estaciones();
  for (const Estacion& e : lista) puestos_.push_back(nuevo_puesto(e));
  mostrado_ = config_.indice_mostrada();

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  Paneles p;
  // puestos_ is indexed with the configured shown index here, so the station list cannot be empty
  // and that index must lie within it.
  p.conexion = PanelConexion::nuevo(puestos_[mostrado_]->sesion->estado());
  // The chooser at the left of the bar.
  nombres_ = Gtk::StringList::create({});
  selector.set_model(nombres_);
  nombrar(selector, tr("est.selector"));
  selector.set_tooltip_text(tr("est.selector_ayuda"));
  if (auto* boton = descendiente<Gtk::ToggleButton>(selector)) nombrar(*boton, tr("est.selector"));
  selector.property_selected().signal_changed().connect([this] {
    // cambiando_selector_ is raised while nombres_cambiados rewrites the chooser, so a selection
    // made by the code does not switch station again; an invalid position (nothing selected) is
    // ignored too.
    if (!cambiando_selector_ && selector.get_selected() != GTK_INVALID_LIST_POSITION)
      mostrar_estacion(selector.get_selected());
  });
  btn_estaciones.set_label(tr("est.boton"));
  btn_estaciones.add_css_class("flat");
  btn_estaciones.signal_clicked().connect([this] { abrir_estaciones(); });
  // The chooser, the stations button and a separator are placed in front of the bar's own widgets.
  p.conexion->poner_delante({&selector, &btn_estaciones, Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL)});
  caja->append(p.conexion->raiz());
  caja->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  // Every station's alarms, stacked.
  caja->append(banners_);

  // Every panel gets the same salida_, which mostrar_estacion later points at the shown station's
  // slot, so the panels address whichever station is shown.
  p.player = PanelPlayer::nuevo(salida_);
  p.pautaje = PanelPautaje::nuevo(salida_);
  p.parrilla = PanelParrilla::nuevo(salida_);
  p.buscador = PanelBuscador::nuevo(salida_);
  p.botonera = PanelBotonera::nuevo(salida_);
  p.visor = PanelVisor::nuevo(salida_);
  p.comercial = PanelComercial::nuevo(salida_);
  // The editors' dialogs open over this window.
  p.pautaje->set_ventana(this);
  p.parrilla->set_ventana(this);

  auto* columna = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  columna->set_vexpand(true);
  auto* titulo_busqueda = Gtk::make_managed<Gtk::Label>(tr("tab.search"));
  titulo_busqueda->set_margin_bottom(4);
  columna->append(*titulo_busqueda);
  columna->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  columna->append(p.buscador->raiz());

  cuaderno.set_vexpand(true);
  cuaderno.set_hexpand(true);
  // The board is the first page; a page with an empty title gets no tab.
  cuaderno.append_page(tablero.contenedor, tr("est.tab"));
  for (Pagina* pagina : p.paginas())
    if (const auto titulo = pagina->titulo(); !titulo.empty()) cuaderno.append_page(pagina->raiz(), titulo);
  // Activating a row on the board shows that station.
  tablero.al_elegir = [this](std::size_t i) { mostrar_estacion(i); };

  auto* paned = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
  paned->set_vexpand(true);
  paned->set_position(320);
  paned->set_shrink_start_child(false);
  paned->set_start_child(*columna);
  paned->set_end_child(cuaderno);
  caja->append(*paned);
  set_child(*caja);
  // The work starts where it always did: on the player (once in the window: the notebook looks
  // for the focus when its page changes).
  cuaderno.set_current_page(1);

  // Not connected until a link says so.
  aplicar_sensibilidad(p, false);
  p.conexion->al_elegir_idioma = [this, bar = p.conexion.get()] {
    // A language change is saved through guarda_, the same store the preferences use.
    al_cambiar_idioma(*bar, config_, *this, [this](const estado::ConfigCliente& c) { return guarda_.guardar(c); });
  };
  guarda_.avisar = [bar = p.conexion.get()](const std::string& texto) { bar->mostrar_mensaje(texto); };
  p.player->avisar = [bar = p.conexion.get()](const std::string& texto) { bar->mostrar_mensaje(texto); };
  // These go through sesion() when pressed, so they act on the station shown at that moment, not
  // the one shown at construction.
  p.conexion->con_enlace = [this] { return sesion().con_enlace(); };
  p.conexion->al_conectar = [this](const Destino& d) { sesion().conectar(d); };
  p.conexion->al_desconectar = [this] { sesion().desconectar(); };
  acciones_ = std::make_unique<Acciones>(
      app,
      Acciones::Ordenes{[this](const char* cmd) { salida_->enviar(protocol::MsgCliente::ComandoPlayer{cmd}); },
                        [this] { salida_->enviar(protocol::MsgCliente::StopGeneral{}); },
                        [this](std::size_t i, Origen o) {
                          // The action fails when the button panel refuses the index; the log
                          // shows the index plus one.
                          if (!paneles().botonera->disparar(i)) return false;
                          registro::obtener(registro::kVentana)->info("botón {} disparado ({})", i + 1, nombre_origen(o));
                          return true;
                        },
                        [this](int v) { paneles().player->poner_volumen(v); },
                        [this](const std::string& nombre) {
                          // The station action looks the name up among the Puestos and reports
                          // false when no station has it.
                          for (std::size_t i = 0; i < puestos_.size(); ++i)
                            if (puestos_[i]->nombre == nombre) {
                              mostrar_estacion(i);
                              return true;
                            }
                          return false;
                        },
                        [this](int paso) { otra_estacion(paso); },
                        [this] {
                          // Connect only when unlinked and disconnect only when linked, so neither
                          // order toggles.
                          if (!sesion().con_enlace()) paneles().conexion->al_pulsar_conectar();
                        },
                        [this] {
                          if (sesion().con_enlace()) sesion().desconectar();
                        },
                        [this] { abrir_preferencias(); },
                        [this] {
                          if (!hay_dialogo_sobre(*this)) mostrar_atajos(*this);
                        },
                        [this] { puestos_[mostrado_]->abrir_historial(); }});
  const LigarBoton ligar = [this](Gtk::Button& b, const std::string& accion) { acciones_->ligar(b, accion); };
  p.conexion->ligar(ligar);
  for (Pagina* pagina : p.paginas()) pagina->ligar(ligar);
  instalar_atajos(
      *this, &cuaderno, p, [this] { return config_.atajos_botonera; },
      [this] { acciones_->activar("preferences", Origen::Tecla); },
      [this](int paso) { acciones_->activar(paso > 0 ? "next-station" : "previous-station", Origen::Tecla); },
      [this](std::size_t i) {
        // Keyboard shortcuts pass a zero-based index while the action takes it one-based: index 0
        // fires "fire-button" with 1.
        acciones_->activar("fire-button", Glib::Variant<int>::create(static_cast<int>(i) + 1), Origen::Tecla);
      });

  // p is moved into RutasPaneles here, bound to the shown station's session; nothing below uses p.
  rutas_ = std::make_unique<RutasPaneles>(std::move(p), *puestos_[mostrado_]->sesion, this);
  rutas_->al_cambiar = [this] { actualizar_acciones(); };
  // Opened after rutas_ exists, since a failure to open reports on the bar through rutas_.
  abrir_osc();
  guarda_.anunciar_inicio();
  nombres_cambiados();
  // mostrado_ already holds this index, so the call proceeds only when that station is not yet
  // shown in the panels.
  mostrar_estacion(mostrado_);
  // Every 250 ms the board is rebuilt from each station's row; Tablero redraws only from the first
  // row that changed.
  reloj_tablero_ = Glib::signal_timeout().connect(
      [this] {
        refrescar_tablero();
        return true;
      },
      250);

  // The same as pressing the button, reachable as app.conectar (also over the session bus).
  auto accion = Gio::SimpleAction::create("conectar");
  accion->signal_activate().connect([this](const Glib::VariantBase&) { paneles().conexion->al_pulsar_conectar(); });
  app->add_action(accion);
  poner_icono(*this);
}

// Teardown stops the timers and any pending list fill first, so none fires on a half-destroyed
// window.
VentanaPrincipal::~VentanaPrincipal() {
  if (auto app = get_application()) app->remove_action("conectar");
  reloj_tablero_.disconnect();
  reloj_osc_.disconnect();
  listas_.disconnect();
  // Each station is detached from the panels before the sessions are released.
  for (auto& p : puestos_) p->mostrar_en(nullptr);
  soltar_enlaces();
  // The widget tree goes first, while the panels its handlers point to are still here.
  unset_child();
}

// Each station's session gets a config of its own; its changes come back through al_cambiar_config
// keyed by the Puesto's address, since its index changes when stations are moved.
std::unique_ptr<Puesto> VentanaPrincipal::nuevo_puesto(const Estacion& e) {
  auto p = std::make_unique<Puesto>(e.nombre, config_de(e), this);
  p->sesion->al_cambiar_config = [this, yo = p.get()](const estado::ConfigCliente& c) { al_cambiar_config(*yo, c); };
  p->sesion->registrar();
  // Its banners join the shared stack; quitar_banners takes the same widgets out again.
  for (Gtk::Widget* b : p->banners()) banners_.append(*b);
  return p;
}

void VentanaPrincipal::quitar_banners(Puesto& p) {
  for (Gtk::Widget* b : p.banners()) banners_.remove(*b);
}

// A copy of the shared config with the list emptied, the station's name set and its keys put in.
estado::ConfigCliente VentanaPrincipal::config_de(const Estacion& e) const {
  estado::ConfigCliente c = config_;
  c.estaciones.clear();
  c.estacion = e.nombre;
  c.poner_claves(e);
  return c;
}

// Writes a list into config_ with mostrado_ as the shown station and saves it; at() throws if
// mostrado_ is outside the list.
void VentanaPrincipal::poner_lista(const std::vector<Estacion>& lista) {
  const Estacion& m = lista.at(mostrado_);
  // One station as it always was (no list, named after its server) stays in that form.
  if (config_.estaciones.empty() && lista.size() == 1 && m.nombre == config_.mostrada().nombre) {
    config_.poner_claves(m);
  } else {
    config_.estaciones = lista;
    config_.estacion = m.nombre;
    config_.poner_claves(m);
  }
  guardar_config();
}

// Finds the index p has now and takes the station's settings from c under the name the list
// already gives it, so a session's config never renames its station.
void VentanaPrincipal::al_cambiar_config(const Puesto& p, const estado::ConfigCliente& c) {
  auto lista = config_.lista_estaciones();
  for (std::size_t i = 0; i < puestos_.size() && i < lista.size(); ++i)
    if (puestos_[i].get() == &p) {
      Estacion e = c.mostrada();
      e.nombre = lista[i].nombre;
      lista[i] = e;
    }
  poner_lista(lista);
  nombres_cambiados();
}

// Copies the names from config_ into each Puesto and the chooser, reselects the shown station,
// retitles the window and refreshes the board and actions.
void VentanaPrincipal::nombres_cambiados() {
  const auto lista = config_.lista_estaciones();
  const bool varias = puestos_.size() >= 2;
  std::vector<Glib::ustring> nombres;
  for (std::size_t i = 0; i < puestos_.size() && i < lista.size(); ++i) {
    puestos_[i]->nombre = lista[i].nombre;
    puestos_[i]->nombrar_alarmas(varias);
    nombres.emplace_back(lista[i].nombre);
  }
  // Only the rows whose name changed are replaced: a switch runs inside the chooser's own
  // selection handler, and a replaced row takes the chooser's keyboard focus with it.
  cambiando_selector_ = true;
  const guint n = nombres_->get_n_items();
  if (n != nombres.size()) {
    // A different count replaces every row in one splice; an equal count replaces only rows whose
    // text differs.
    nombres_->splice(0, n, nombres);
  } else {
    for (guint i = 0; i < n; ++i)
      if (nombres_->get_string(i) != nombres[i]) nombres_->splice(i, 1, {nombres[i]});
  }
  // Reselected while the flag is still raised, so the chooser's handler does not call
  // mostrar_estacion.
  if (selector.get_selected() != static_cast<guint>(mostrado_)) selector.set_selected(static_cast<guint>(mostrado_));
  cambiando_selector_ = false;
  // With several stations the title leads with the shown one's name, e.g. "Name — " followed by
  // the translated title.
  set_title(varias ? puestos_[mostrado_]->nombre + " — " + std::string(tr("win.title")) : std::string(tr("win.title")));
  refrescar_tablero();
  actualizar_acciones();
}

// Returns a message for the OSC sender when the order cannot be carried out, nothing when it was;
// a station index beyond the list is rejected first.
std::optional<std::string> VentanaPrincipal::ejecutar_osc(const osc::Orden& o) {
  using T = osc::Orden::Tipo;
  using protocol::MsgCliente;
  if (o.estacion && *o.estacion >= puestos_.size()) return tr("osc.sin_estacion");
  // The transport orders map to the player's command words; every other type leaves nullptr.
  const char* transporte = o.tipo == T::Play        ? "play"
                           : o.tipo == T::Pause     ? "pause"
                           : o.tipo == T::Stop      ? "stop"
                           : o.tipo == T::StopAfter ? "stop_after"
                           : o.tipo == T::Next      ? "siguiente"
                                                    : nullptr;
  // Another station than the one shown: its own session, the window left as it is.
  if (o.estacion && *o.estacion != mostrado_) {
    Puesto& p = *puestos_[*o.estacion];
    Sesion& s = *p.sesion;
    registro::obtener(registro::kVentana)->info("orden OSC para {}", p.nombre);
    // Connects only with a saved destination and no link; otherwise nothing happens and no error
    // is returned.
    if (o.tipo == T::Conectar) {
      if (const auto d = destino_guardado(s.estado().config); d && !s.con_enlace()) s.conectar(*d);
      return std::nullopt;
    }
    if (o.tipo == T::Desconectar) {
      if (s.con_enlace()) s.desconectar();
      return std::nullopt;
    }
    // Every other order for a non-shown station needs its last link state to be Connected.
    if (!s.ultimo_enlace().como<conexion::EstadoCon::Conectado>()) return tr("osc.sin_enlace");
    if (transporte) s.enviar(MsgCliente::ComandoPlayer{transporte});
    else if (o.tipo == T::StopAll) s.enviar(MsgCliente::StopGeneral{});
    else if (o.tipo == T::Volumen) s.enviar(MsgCliente::SetVolumen{static_cast<std::uint8_t>(o.numero)});
    else if (o.tipo == T::Boton) {
      const auto& b = s.botones();
      // Button numbers are one-based: with 4 buttons, 0 and 5 are rejected and 1 plays b[0].
      if (o.numero < 1 || static_cast<std::size_t>(o.numero) > b.size()) return tr("osc.sin_boton");
      s.enviar(MsgCliente::ReproducirAhora{b[static_cast<std::size_t>(o.numero) - 1].ruta});
    }
    return std::nullopt;
  }
  // The shown station: the same actions as the window's buttons and keys.
  std::string accion;
  Glib::VariantBase parametro;
  switch (o.tipo) {
    case T::StopAll: accion = "stop-all"; break;
    case T::Boton:
      accion = "fire-button";
      parametro = Glib::Variant<int>::create(o.numero);
      // A number above the button panel's count is rejected before the action runs.
      if (static_cast<std::size_t>(o.numero) > paneles().botonera->cantidad()) return tr("osc.sin_boton");
      break;
    case T::Volumen:
      accion = "volume";
      parametro = Glib::Variant<int>::create(o.numero);
      break;
    case T::Estacion:
      for (std::size_t i = 0; i < puestos_.size(); ++i)
        if (puestos_[i]->nombre == o.texto) {
          acciones_->activar("station", Glib::Variant<Glib::ustring>::create(o.texto), Origen::Osc);
          // Matched by exact name; the first station with that name is shown.
          mostrar_estacion(i);  // also with one station, where the action is off
          return std::nullopt;
        }
      return tr("osc.sin_estacion");
    case T::Conectar:
      // Never a toggle: a station already linked keeps its link.
      if (!sesion().con_enlace()) acciones_->activar("connect", Origen::Osc);
      return std::nullopt;
    case T::Desconectar:
      if (sesion().con_enlace()) acciones_->activar("disconnect", Origen::Osc);
      return std::nullopt;
    // Stop-after and next get their action names; the other transport types use the command word
    // itself, e.g. Play becomes "play".
    default: accion = o.tipo == T::StopAfter ? "stop-after" : o.tipo == T::Next ? "next" : transporte; break;
  }
  // A disabled action is reported as a missing link.
  if (!acciones_->habilitada(accion)) return tr("osc.sin_enlace");
  acciones_->activar(accion, parametro, Origen::Osc);
  return std::nullopt;
}

// Reopens the OSC port only when the port, address, allowed senders or destinations differ from
// those it was last opened with.
void VentanaPrincipal::abrir_osc() {
  const auto ajustes = std::tie(config_.osc_puerto, config_.osc_direccion, config_.osc_permitidos, config_.osc_destinos);
  if (osc_abierta_ && *osc_abierta_ == ajustes) return;
  osc_abierta_ = ajustes;
  reloj_osc_.disconnect();
  osc_.reset();  // the port is free again before it is asked for anew
  // Port 0 leaves OSC off, with the earlier port already closed and its timer stopped.
  if (config_.osc_puerto == 0) return;
  std::string fallo;
  osc_ = PuertaOsc::abrir(
      config_, [this](const osc::Orden& o) { return ejecutar_osc(o); }, &fallo);
  if (!osc_) {
    const std::string texto = i18n::con(tr("osc.no_abre"), {std::to_string(config_.osc_puerto), fallo});
    registro::obtener(registro::kVentana)->error("{}", texto);
    // The failure is logged at once and shown on the bar from an idle callback.
    Glib::signal_idle().connect_once([bar = rutas_->paneles().conexion, texto] { bar->mostrar_mensaje(texto); });
    return;
  }
  // While the port is open, state is published every 250 ms.
  reloj_osc_ = Glib::signal_timeout().connect(
      [this] {
        publicar_osc();
        return true;
      },
      250);
}

// For each station publishes its state under /vx/station/N, N counting from 1, and for the shown
// one also under /vx, then sends the batch.
void VentanaPrincipal::publicar_osc() {
  if (!osc_) return;
  for (std::size_t i = 0; i < puestos_.size(); ++i) {
    const Puesto& p = *puestos_[i];
    const Sesion& s = *p.sesion;
    const auto& e = s.estado().estado_remoto;
    std::vector<std::string> prefijos = {"/vx/station/" + std::to_string(i + 1)};
    if (i == mostrado_) prefijos.push_back("/vx");
    const auto& enlace = s.ultimo_enlace();
    // A shown link alarm reads as "lost" whatever the last link state says.
    const std::string estado_enlace = p.aviso->mostrado()                                ? "lost"
                                      : enlace.como<conexion::EstadoCon::Conectado>()    ? "connected"
                                      : enlace.como<conexion::EstadoCon::Desconectado>() ? "off"
                                                                                         : "connecting";
    // Playing means a status is held, the player reports playback and it is not paused.
    const bool sonando = s.con_estado() && e.reproduciendo && !e.pausado;
    // The player tells the position once a second; a surface's countdown moves four times a
    // second, from the latest status on, but never further than the next status is due.
    double posicion = e.posicion_secs;
    if (sonando) {
      const std::chrono::duration<double> desde = std::chrono::steady_clock::now() - s.estado_en();
      // E.g. 30 s reported and 0.6 s since the status gives 30.6; 2 s since gives 31.25, never
      // more; and never past a known duration.
      posicion += std::clamp(desde.count(), 0.0, kAdelantoMaximo);
      if (e.duracion_secs > 0) posicion = std::min(posicion, e.duracion_secs);
    }
    // Remaining time is clamped at zero.
    const double restante = std::max(0.0, e.duracion_secs - posicion);
    const unsigned aviso = s.estado().config.aviso_fin_segundos;
    const auto& lista = s.estado().playlist;
    std::string siguiente;
    // The next entry's title, or its path when the title is empty; empty when the current track is
    // the last.
    if (e.indice_actual + 1 < lista.size()) {
      const auto& t = lista[e.indice_actual + 1];
      siguiente = t.titulo.empty() ? t.ruta : t.titulo;
    }
    for (const auto& x : prefijos) {
      osc_->publicar(x + "/link", estado_enlace);
      osc_->publicar(x + "/onair/title", e.titulo_actual.empty() ? e.track_actual : e.titulo_actual);
      osc_->publicar(x + "/onair/state", std::string(sonando ? "playing" : e.pausado ? "paused" : "stopped"));
      osc_->publicar(x + "/onair/elapsed", static_cast<float>(posicion));
      osc_->publicar(x + "/onair/remaining", static_cast<float>(restante));
      // 1 only while playing with a warning set and a known duration: warning 10, remaining 9.5
      // gives 1.
      osc_->publicar(x + "/onair/warning", std::int32_t{sonando && aviso > 0 && e.duracion_secs > 0 && restante <= aviso});
      osc_->publicar(x + "/next", siguiente);
      const auto& botones = s.botones();
      for (std::size_t b = 0; b < botones.size(); ++b)
        osc_->publicar(x + "/button/" + std::to_string(b + 1) + "/label", botones[b].etiqueta);
      osc_->publicar(x + "/alarm/link", std::int32_t{p.aviso->mostrado()});
      osc_->publicar(x + "/alarm/silence", std::int32_t{p.avisos_aire->silencio.mostrado()});
      osc_->publicar(x + "/alarm/stream", std::int32_t{p.avisos_aire->caido.mostrado()});
      osc_->publicar(x + "/alarm/left_channel", std::int32_t{p.avisos_aire->canal_izq.mostrado()});
      osc_->publicar(x + "/alarm/right_channel", std::int32_t{p.avisos_aire->canal_der.mostrado()});
      osc_->publicar(x + "/alarm/phase", std::int32_t{p.avisos_aire->fase.mostrado()});
    }
  }
  osc_->enviar_retorno();
}

void VentanaPrincipal::actualizar_acciones() {
  // Does nothing until Acciones exists and there is a station; then passes the shown station's
  // connection, link, button count and station count.
  if (!acciones_ || puestos_.empty()) return;
  const Sesion& s = sesion();
  acciones_->actualizar({s.ultimo_enlace().como<conexion::EstadoCon::Conectado>() != nullptr, s.con_enlace(),
                         paneles().botonera->cantidad(), puestos_.size()});
}

// One row per station, in the order of puestos_.
void VentanaPrincipal::refrescar_tablero() {
  std::vector<FilaEstacion> filas;
  filas.reserve(puestos_.size());
  for (const auto& p : puestos_) filas.push_back(p->fila());
  tablero.actualizar(std::move(filas));
}

void VentanaPrincipal::mostrar_estacion(std::size_t i) {
  // An index outside the list, or the station already shown, leaves everything as it is.
  if (i >= puestos_.size() || (i == mostrado_ && puestos_[i]->mostrado())) return;
  const Paneles& p = paneles();
  const auto paginas = p.paginas();
  // The station leaving keeps what its pages held.
  if (mostrado_ < puestos_.size() && puestos_[mostrado_]->mostrado()) {
    Puesto& antes = *puestos_[mostrado_];
    antes.mostrar_en(nullptr);
    antes.recuerdos.clear();
    // Memories are stored in page order; volver below reads them back by the same index, and a
    // page without one gets an empty value.
    for (const Pagina* pagina : paginas) antes.recuerdos.push_back(pagina->recordar());
  }
  const auto lista = config_.lista_estaciones();
  // The config is written and saved only when the shown index actually changes.
  if (i != mostrado_) {
    config_.mostrar(lista.at(i));
    mostrado_ = i;
    guardar_config();
  }
  Puesto& ahora = *puestos_[i];
  salida_->apuntar(ahora.sesion->ranura());
  rutas_->mostrar(*ahora.sesion);
  ahora.mostrar_en(rutas_.get());
  p.player->poner_monitor(ahora.monitor->raiz());
  aplicar_preferencias(p, ahora.sesion->estado().config);
  // First what a glance needs: the name, the link, what is on air. The other station's rows are
  // not shown meanwhile.
  const bool a_la_vista = get_mapped();
  // Hiding the list takes the focus from it: it comes back with the new rows.
  const bool foco_en_lista = p.player->foco_en_lista();
  if (a_la_vista) p.player->ocultar_lista();
  nombres_cambiados();
  rutas_->repintar_estado();
  for (std::size_t k = 0; k < paginas.size(); ++k)
    paginas[k]->volver(k < ahora.recuerdos.size() ? ahora.recuerdos[k] : std::any{});
  // Then the lists, once that frame is drawn: a long list takes longer than a frame to swap.
  listas_.disconnect();
  // Each switch gets a fresh flag and clears the old one, so a fill queued for an earlier switch
  // finds its flag false and does nothing.
  if (listas_pendientes_) *listas_pendientes_ = false;  // an idle queued for an earlier switch
  auto pendiente = listas_pendientes_ = std::make_shared<bool>(true);
  const auto llenar = [this, pendiente, foco_en_lista] {
    if (!*pendiente) return;
    *pendiente = false;
    listas_.disconnect();
    rutas_->repintar_listas();
    paneles().player->mostrar_lista(foco_en_lista);
  };
  // Not mapped, or no frame clock: the lists are filled at the next idle instead.
  if (auto reloj = get_frame_clock(); reloj && a_la_vista) {
    // Handlers of the paint phase run before the frame is drawn; an idle queued there runs after.
    listas_ = reloj->signal_paint().connect([llenar] { Glib::signal_idle().connect_once(llenar); });
    reloj->request_phase(Gdk::FrameClock::Phase::PAINT);
  } else {
    listas_ = Glib::signal_idle().connect([llenar] {
      llenar();
      return false;
    });
  }
}

// Wraps both ways: with 3 stations at 0 and step -1, ((0 - 1) % 3 + 3) % 3 is 2; fewer than 2
// stations does nothing.
void VentanaPrincipal::otra_estacion(int paso) {
  const auto n = static_cast<long>(puestos_.size());
  if (n < 2) return;
  mostrar_estacion(static_cast<std::size_t>(((static_cast<long>(mostrado_) + paso) % n + n) % n));
}

// The callbacks the stations dialog uses; each edit saves the list through poner_lista and then
// refreshes names with nombres_cambiados.
CambiosEstaciones VentanaPrincipal::cambios() {
  CambiosEstaciones c;
  c.nombres = [this] {
    std::vector<std::string> v;
    for (const auto& p : puestos_) v.push_back(p->nombre);
    return v;
  };
  c.mostrada = [this] { return mostrado_; };
  // The new station copies another's settings when copia_de is valid, else default ones, and its
  // Puesto is appended so list and puestos_ indexes keep matching.
  c.agregar = [this](const std::string& nombre, std::optional<std::size_t> copia_de) {
    auto lista = config_.lista_estaciones();
    Estacion e = copia_de && *copia_de < lista.size() ? lista[*copia_de] : Estacion{};
    e.nombre = nombre;
    lista.push_back(e);
    poner_lista(lista);
    puestos_.push_back(nuevo_puesto(e));
    nombres_cambiados();
  };
  c.renombrar = [this](std::size_t i, const std::string& nombre) {
    auto lista = config_.lista_estaciones();
    if (i >= lista.size()) return;
    lista[i].nombre = nombre;
    poner_lista(lista);
    nombres_cambiados();
  };
  c.mover = [this](std::size_t i, bool arriba) {
    auto lista = config_.lista_estaciones();
    if (i >= lista.size() || (arriba ? i == 0 : i + 1 >= lista.size())) return;
    const std::size_t j = arriba ? i - 1 : i + 1;
    std::swap(lista[i], lista[j]);
    // List entries and Puestos are swapped together, and mostrado_ follows the shown station to
    // its new index.
    std::swap(puestos_[i], puestos_[j]);
    if (mostrado_ == i) mostrado_ = j;
    else if (mostrado_ == j) mostrado_ = i;
    poner_lista(lista);
    nombres_cambiados();
  };
  c.quitar = [this](std::size_t i) {
    // The last station cannot be removed.
    if (i >= puestos_.size() || puestos_.size() < 2) return;
    // Removing the shown station shows a neighbour first: removing 0 shows 1, which becomes 0 once
    // mostrado_ is decremented below.
    if (i == mostrado_) mostrar_estacion(i == 0 ? 1 : i - 1);
    auto lista = config_.lista_estaciones();
    lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(i));
    Puesto& p = *puestos_[i];
    quitar_banners(p);
    // The session is released before its Puesto is destroyed.
    p.sesion->soltar();
    puestos_.erase(puestos_.begin() + static_cast<std::ptrdiff_t>(i));
    if (mostrado_ > i) --mostrado_;
    poner_lista(lista);
    nombres_cambiados();
  };
  return c;
}

DialogoEstaciones* VentanaPrincipal::abrir_estaciones() {
  if (hay_dialogo_sobre(*this)) return nullptr;
  return ui::abrir_estaciones(*this, cambios());
}

// Stations with auto_conectar connect: the shown one as if its button were pressed, the others to
// their saved destination; one without a saved destination is skipped.
void VentanaPrincipal::conectar_al_iniciar() {
  for (std::size_t i = 0; i < puestos_.size(); ++i) {
    Sesion& s = *puestos_[i]->sesion;
    if (!s.estado().config.auto_conectar) continue;
    if (i == mostrado_) {
      paneles().conexion->al_pulsar_conectar();
    } else if (const auto d = destino_guardado(s.estado().config)) {
      s.conectar(*d);
    }
  }
}

void VentanaPrincipal::soltar_enlaces() {
  for (auto& p : puestos_) p->sesion->soltar();
}

// After saving, each station's config is rebuilt from the shared one and applied, the shown
// station's settings reach the panels, and OSC reopens only if its settings changed.
void VentanaPrincipal::abrir_preferencias() {
  if (hay_dialogo_sobre(*this)) return;
  ui::abrir_preferencias(
      this, config_,
      [this] {
        // The shared preferences reach every station; the shown station's own ones, that station.
        const auto lista = config_.lista_estaciones();
        for (std::size_t i = 0; i < puestos_.size() && i < lista.size(); ++i) {
          puestos_[i]->sesion->estado().config = config_de(lista[i]);
          puestos_[i]->configurar(puestos_[i]->sesion->estado().config);
        }
        aplicar_preferencias(paneles(), sesion().estado().config);
        abrir_osc();
      },
      [this](const estado::ConfigCliente& c) { return guarda_.guardar(c); });
}

// The config is read before the window exists; the window is presented before stations connect by
// themselves.
std::unique_ptr<VentanaPrincipal> construir(const Glib::RefPtr<Gtk::Application>& app) {
  auto lectura = estado::ConfigCliente::leer_de(estado::ConfigCliente::ruta_archivo());
  auto ventana = std::make_unique<VentanaPrincipal>(app, std::move(lectura.config), std::move(lectura.rechazo));
  instalar_iconos(estado::home_sin_respaldo());
  ventana->present();
  // A desk that starts the program at login may ask it to connect by itself.
  ventana->conectar_al_iniciar();
  return ventana;
}

}  // namespace vx::ui::ventana_principal
