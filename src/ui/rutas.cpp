// The routes from a session to the panels.
#include "ui/rutas.hpp"

#include "i18n.hpp"
#include "registro.hpp"

namespace vx::ui {
namespace {

using conexion::EstadoCon;
using protocol::MsgServidor;

std::string texto_remoto(const estado::ConfigCliente& c) {
  // Relay mode shows a fixed text. Otherwise server and port are joined, as "host" and 8000 give
  // "host:8000".
  if (c.modo_relay) return i18n::tr("player.remoto_internet");
  return i18n::con(i18n::tr("player.remoto_desde"), c.servidor + ":" + std::to_string(c.puerto));
}

// A dialog deletes itself once answered; not from inside its own signal.
void borrar_al_responder(Gtk::MessageDialog* d) {
  d->signal_response().connect([d](int) {
    d->hide();
    // Deletion waits for an idle turn, so the dialog is not destroyed while its own response
    // signal is still running.
    Glib::signal_idle().connect_once([d] { delete d; });
  });
}

}  // namespace

void aplicar_preferencias(const Paneles& p, const estado::ConfigCliente& c) {
  // Each panel is optional; absent ones are skipped.
  if (p.player) p.player->set_aviso_fin(c.aviso_fin_segundos);
  if (p.botonera) p.botonera->set_atajos(c.atajos_botonera);
  if (p.aviso) p.aviso->set_notificaciones(c.avisos_escritorio);
  if (p.avisos_aire) p.avisos_aire->set_notificaciones(c.avisos_escritorio);
  if (p.monitor) p.monitor->configurar(c);
}

std::vector<Pagina*> Paneles::paginas() const {
  std::vector<Pagina*> r;
  // A fixed page order, with absent pages left out, so a position counts only the pages that
  // exist.
  for (Pagina* p : std::initializer_list<Pagina*>{player.get(), pautaje.get(), parrilla.get(), botonera.get(),
                                                  comercial.get(), visor.get(), buscador.get()})
    if (p) r.push_back(p);
  return r;
}

void aplicar_sensibilidad(const Paneles& p, bool c) {
  // Every page is enabled or disabled together from the link state.
  for (Pagina* pagina : p.paginas()) pagina->set_activo(c);
}

RutasPaneles::RutasPaneles(Paneles paneles, const Sesion& sesion, Gtk::Window* ventana)
    : paneles_(std::move(paneles)), sesion_(&sesion), ventana_(ventana), log_(registro::obtener(registro::kVentana)) {}

void RutasPaneles::mensaje(const MsgServidor& m) {
  const Paneles& p = paneles_;
  // Every type is named: a new one does not compile until it is decided here. Lists are read
  // from the session, which has taken them in.
  std::visit(
      Rutas{
          [&](const MsgServidor::Error& e) {
            log_->warn("Error del servidor: {}", e.mensaje);
            // A save waiting for its answer takes it: shown beside its Save, the edits kept.
            if (p.botonera && p.botonera->guardado.error(e.mensaje)) return;
            if (p.parrilla && p.parrilla->guardado.error(e.mensaje)) return;
            if (p.pautaje && p.pautaje->guardado.error(e.mensaje)) return;
            dialogo_error(e.mensaje);
          },
          [&](const MsgServidor::PlaylistObtenida&) { playlist_al_panel(sesion_->estado().estado_remoto.indice_actual); },
          [&](const MsgServidor::PlaylistCambiada&) { playlist_al_panel(sesion_->estado().estado_remoto.indice_actual); },
          [&](const MsgServidor::EstadoObtenido& e) { estado_player(e.estado); },
          [&](const MsgServidor::EstadoCambiado& e) { estado_player(e.estado); },
          [&](const MsgServidor::BotoneraObtenida&) {
            if (p.botonera) p.botonera->recibir_botones(sesion_->botones());
            // `al_cambiar` is optional and runs after the buttons change.
            if (al_cambiar) al_cambiar();
          },
          [&](const MsgServidor::ColaObtenida& c) {
            const auto i = sesion_->colas().find(c.tipo_cola);
            // A queue the session does not hold leaves the commercial panel untouched.
            if (p.comercial && i != sesion_->colas().end()) p.comercial->actualizar_cola(c.tipo_cola, i->second);
          },
          [&](const MsgServidor::ResultadosBusqueda& r) {
            if (p.buscador) p.buscador->cargar_resultados(r.resultados);
          },
          [&](const MsgServidor::IndiceActualizado& i) {
            if (p.buscador) p.buscador->indice_actualizado(i.ok, i.mensaje);
          },
          [&](const MsgServidor::ReportesObtenidos& r) {
            if (p.visor) p.visor->mostrar_reporte(r.lineas);
          },
          [&](const MsgServidor::ParrillaObtenida& g) {
            if (p.parrilla) p.parrilla->cargar_items(g.dia, g.hora, g.items);
          },
          [&](const MsgServidor::PautajeObtenido& g) {
            if (p.pautaje) p.pautaje->cargar_entradas(g.tipo_p, g.hora, g.minuto, g.entradas);
          },
          // Nothing shows these.
          [](const MsgServidor::AuthOk&) {},
          [](const MsgServidor::Pong&) {},
          [](const MsgServidor::DirectorioListado&) {},
          [&](const MsgServidor::PautajeGuardado&) {
            if (p.pautaje) p.pautaje->guardado.guardado();
          },
          [&](const MsgServidor::ParrillaGuardada&) {
            if (p.parrilla) p.parrilla->guardado.guardado();
          },
          [&](const MsgServidor::BotoneraGuardada&) {
            if (p.botonera) p.botonera->guardado.guardado();
          },
          [](const MsgServidor::InfoAudioObtenida&) {},
          [](const MsgServidor::Ok&) {},
      },
      m.v);
}

void RutasPaneles::estado_player(const protocol::EstadoRemoto& e) {
  // The monitor gets each status even when there is no player panel.
  if (paneles_.monitor) paneles_.monitor->estado_player(e);
  if (!paneles_.player) return;
  // `lista_de_` and `version_lista_` record which session and version the panel last received.
  // Switching sessions or a new version sends the whole list again, unless the session's list is
  // empty.
  paneles_.player->actualizar_estado_player(e);
  // The playlist as the session holds it: the panel keeps its own copy of what it shows. The same
  // list as last time only moves the marker (a status comes with every step of a climb).
  if (lista_de_ == sesion_ && version_lista_ == sesion_->version_playlist())
    paneles_.player->actualizar_indice(e.indice_actual);
  else if (!sesion_->estado().playlist.empty()) playlist_al_panel(e.indice_actual);
}

void RutasPaneles::playlist_al_panel(std::uint64_t indice_actual) {
  if (!paneles_.player) return;
  // Records what was sent, so later statuses with the same list only move the marker.
  paneles_.player->actualizar_playlist(sesion_->estado().playlist, indice_actual);
  lista_de_ = sesion_;
  version_lista_ = sesion_->version_playlist();
}

// Paints every panel from what the session already holds, without any message arriving.
void RutasPaneles::repintar_estado() {
  const Paneles& p = paneles_;
  const Sesion& s = *sesion_;
  if (p.conexion) p.conexion->cargar(s.estado().config);
  // The link as it stands, painted (not a new state: nothing is logged or alarmed).
  const EstadoCon& e = s.ultimo_enlace();
  const bool c = e.como<EstadoCon::Conectado>() != nullptr;
  if (p.conexion) p.conexion->actualizar_estado(e);
  aplicar_sensibilidad(p, c);
  if (c && p.player) p.player->mostrar_remoto(texto_remoto(s.estado().config));
  if (p.player) {
    // Without a known player status, the player panel is cleared instead of showing stale values.
    if (s.con_estado()) p.player->actualizar_estado_player(s.estado().estado_remoto);
    else p.player->sin_estado();
  }
  if (p.botonera) p.botonera->cargar_botones(s.botones());
  if (al_cambiar) al_cambiar();
}

void RutasPaneles::repintar_listas() {
  const Paneles& p = paneles_;
  const Sesion& s = *sesion_;
  // The playlist is always sent here, which also refreshes the tracked session and version.
  playlist_al_panel(s.estado().estado_remoto.indice_actual);
  if (p.comercial)
    for (const char* tipo : PanelComercial::kTipos) {
      // A queue the player has not sent is not shown as empty: the section stays as built.
      if (const auto i = s.colas().find(tipo); i != s.colas().end()) p.comercial->actualizar_cola(tipo, i->second);
      else p.comercial->sin_cola(tipo);
    }
}

void RutasPaneles::dialogo_error(const std::string& mensaje) {
  // Without a window the error stays only in the log written by `mensaje`.
  if (!ventana_) return;
  auto* d = new Gtk::MessageDialog(*ventana_, i18n::con(i18n::tr("error.audio_rechazado"), mensaje), false,
                                   Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true);
  // The dialog goes with the main window if that closes first; otherwise it deletes itself once
  // answered.
  d->set_destroy_with_parent(true);
  borrar_al_responder(d);
  d->show();
}

void RutasPaneles::enlace(const EstadoCon& ev, bool con_enlace) {
  const Paneles& p = paneles_;
  const bool c = ev.como<EstadoCon::Conectado>() != nullptr;
  // The remote text is refreshed only on reaching `Conectado`; other states leave it as it was.
  if (c && p.player) p.player->mostrar_remoto(texto_remoto(sesion_->estado().config));
  if (p.aviso) p.aviso->actualizar(ev, con_enlace);
  if (p.monitor) p.monitor->enlace(c);
  if (p.conexion) {
    p.conexion->actualizar_estado(ev);
    // The label is read after the update, so the log shows the text now on screen.
    log_->debug("barra de conexión: {}", std::string(p.conexion->lbl_estado.get_text()));
  }
  aplicar_sensibilidad(p, c);
  if (al_cambiar) al_cambiar();
}

}  // namespace vx::ui
