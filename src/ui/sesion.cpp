// A station's session: the link, the pump and what the player last said.
#include "ui/sesion.hpp"

#include <cstdio>
#include <cstdlib>

namespace vx::ui {
namespace {

using conexion::EstadoCon;
using protocol::MsgServidor;

}  // namespace

void Despertador::despertar() {
  if (pendiente_.exchange(true)) return;
  auto* yo = new std::shared_ptr<Despertador>(shared_from_this());
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, &Despertador::al_correr, yo,
                  [](void* d) { delete static_cast<std::shared_ptr<Despertador>*>(d); });
}

int Despertador::al_correr(void* datos) {
  Despertador& d = **static_cast<std::shared_ptr<Despertador>*>(datos);
  d.pendiente_ = false;  // before running, so an item that lands meanwhile asks again
  if (d.accion_) d.accion_();
  return G_SOURCE_REMOVE;
}

Sesion::Sesion(estado::ConfigCliente config) : log_(registro::obtener(registro::kVentana)) {
  estado_.config = std::move(config);
  auto [tm, rm] = canal::crear<MsgServidor>(conexion::kCapacidadCanal);
  auto [te, re] = canal::crear<EstadoCon>(conexion::kCapacidadCanal);
  tx_mensajes_ = tm;
  mensajes_ = std::move(rm);
  tx_estados_ = te;
  estados_ = std::move(re);
}

Sesion::~Sesion() {
  temporizador_.disconnect();
  if (despertador_) despertador_->apagar();
  ranura_->vaciar();
}

void Sesion::registrar() {
  if (!g_main_context_acquire(g_main_context_default())) {
    std::fprintf(stderr,
                 "vx-client: otro hilo tiene el contexto principal de GLib; no se puede registrar la bomba de eventos\n");
    std::exit(EXIT_FAILURE);
  }
  g_main_context_release(g_main_context_default());
  despertador_ = std::make_shared<Despertador>([w = weak_from_this()] {
    if (auto s = w.lock()) s->ejecutar();
  });
  mensajes_.al_llegar([d = despertador_] { d->despertar(); });
  estados_.al_llegar([d = despertador_] { d->despertar(); });
  temporizador_ = Glib::signal_timeout().connect(
      [w = weak_from_this()] {
        if (auto s = w.lock()) s->ejecutar();
        return true;
      },
      100);
}

void Sesion::ejecutar() {
  if (en_curso_) return;
  en_curso_ = true;
  // Only what waits now: a link that keeps delivering must not keep the GUI from drawing.
  for (std::size_t n = mensajes_.tamano(); n > 0; --n) {
    auto m = mensajes_.intentar_recibir();
    if (!m) break;
    manejar_mensaje(std::move(*m));
  }
  for (std::size_t n = estados_.tamano(); n > 0; --n) {
    auto e = estados_.intentar_recibir();
    if (!e) break;
    manejar_estado(*e);
  }
  en_curso_ = false;
  // Whatever arrived meanwhile did not wake anyone (the channel was not empty): run again soon.
  if (despertador_ && (mensajes_.tamano() > 0 || estados_.tamano() > 0)) despertador_->despertar();
}

void Sesion::manejar_mensaje(MsgServidor m) {
  log_->trace("mensaje del player: {}", m.nombre());
  // What the session keeps of each message. Every type is named: a new one does not compile
  // until it is decided here.
  std::visit(Rutas{
                 // Lists move into the session: the view reads them from there.
                 [&](MsgServidor::PlaylistObtenida& p) {
                   estado_.playlist = std::move(p.tracks);
                   ++version_playlist_;
                 },
                 [&](MsgServidor::PlaylistCambiada& p) {
                   estado_.playlist = std::move(p.tracks);
                   ++version_playlist_;
                 },
                 [&](MsgServidor::EstadoObtenido& e) {
                   estado_.estado_remoto = e.estado;
                   con_estado_ = true;
                   estado_en_ = std::chrono::steady_clock::now();
                 },
                 [&](MsgServidor::EstadoCambiado& e) {
                   estado_.estado_remoto = e.estado;
                   con_estado_ = true;
                   estado_en_ = std::chrono::steady_clock::now();
                 },
                 [&](MsgServidor::BotoneraObtenida& b) { botones_ = std::move(b.botones); },
                 [&](MsgServidor::ColaObtenida& c) { colas_[c.tipo_cola] = std::move(c.items); },
                 // Answers shown once and not kept: an error's dialog, search results, reports,
                 // the editors' slots, the index rebuild.
                 [](const MsgServidor::Error&) {},
                 [](const MsgServidor::ResultadosBusqueda&) {},
                 [](const MsgServidor::IndiceActualizado&) {},
                 [](const MsgServidor::ReportesObtenidos&) {},
                 [](const MsgServidor::ParrillaObtenida&) {},
                 [](const MsgServidor::PautajeObtenido&) {},
                 // Nothing to keep or show: acknowledgements, and answers nobody asks for here.
                 [](const MsgServidor::AuthOk&) {},
                 [](const MsgServidor::Pong&) {},
                 [](const MsgServidor::DirectorioListado&) {},
                 [](const MsgServidor::PautajeGuardado&) {},
                 [](const MsgServidor::ParrillaGuardada&) {},
                 [](const MsgServidor::BotoneraGuardada&) {},
                 [](const MsgServidor::InfoAudioObtenida&) {},
                 [](const MsgServidor::Ok&) {},
             },
             m.v);
  if (vista_) vista_->mensaje(m);
  if (observador) observador(m);
}

void Sesion::manejar_estado(const EstadoCon& e) {
  const bool c = e.como<EstadoCon::Conectado>() != nullptr;
  if (c && ranura_->ocupada()) {
    // What every page shows from the start.
    ranura_->enviar(protocol::MsgCliente::ObtenerEstado{});
    ranura_->enviar(protocol::MsgCliente::ObtenerPlaylist{});
    ranura_->enviar(protocol::MsgCliente::ObtenerBotonera{});
    for (const char* tipo : {"comerciales", "eventos", "eventos_espera"})
      ranura_->enviar(protocol::MsgCliente::ObtenerCola{tipo});
  }
  // A link that ended by itself (a failure inside it) is over: Connect starts a new one.
  if (const auto* d = e.como<EstadoCon::Desconectado>(); d && !d->motivo.empty() && ranura_->ocupada()) {
    log_->error("el enlace terminó: {}", d->motivo);
    ranura_->vaciar();
  }
  estado_.conectado = c;
  ultimo_enlace_ = e;
  if (vista_) vista_->enlace(e, ranura_->ocupada());
}

void Sesion::conectar(const Destino& d) {
  estado::ConfigCliente& c = estado_.config;
  if (const auto* lan = std::get_if<DestinoLan>(&d)) {
    c.modo_relay = false;
    c.servidor = lan->servidor;
    c.puerto = lan->puerto;
    c.token = lan->token;
  } else {
    const auto& internet = std::get<DestinoInternet>(d);
    c.modo_relay = true;
    c.relay_id = internet.relay_id;
    c.token = internet.token;
  }
  if (al_cambiar_config) al_cambiar_config(c);
  if (c.modo_relay) ranura_->poner(conexion::Conexion::conectar_relay(c.relay_id, c.token, tx_mensajes_, tx_estados_));
  else ranura_->poner(conexion::Conexion::conectar(c.servidor, c.puerto, c.token, tx_mensajes_, tx_estados_));
}

void Sesion::desconectar() {
  ranura_->vaciar();
  estado_.conectado = false;
  tx_estados_.intentar_enviar(EstadoCon::Desconectado{});
}

}  // namespace vx::ui
