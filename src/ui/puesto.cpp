// A station's place in the window.
#include "ui/puesto.hpp"

#include "formato.hpp"
#include "ui/panel_conexion.hpp"

namespace vx::ui {

using conexion::EstadoCon;
using protocol::MsgServidor;

Puesto::Puesto(std::string nombre_, estado::ConfigCliente config, Gtk::Window* ventana)
    : nombre(std::move(nombre_)),
      sesion(std::make_shared<Sesion>(std::move(config))),
      aviso(std::make_shared<AvisoEnlace>(ventana)),
      avisos_aire(std::make_shared<AvisosAire>(ventana)),
      monitor(std::make_shared<PanelMonitor>()) {
  monitor->al_alarmas = [a = avisos_aire](const monitor::Vigentes& v) { a->actualizar(v); };
  configurar(sesion->estado().config);
  sesion->mostrar_en(this);
}

Puesto::~Puesto() {
  sesion->mostrar_en(nullptr);
  monitor->al_alarmas = nullptr;
}

void Puesto::configurar(const estado::ConfigCliente& c) {
  aviso->set_notificaciones(c.avisos_escritorio);
  avisos_aire->set_notificaciones(c.avisos_escritorio);
  monitor->configurar(c);
}

void Puesto::nombrar_alarmas(bool con_nombre) {
  aviso->set_estacion(con_nombre ? nombre : "");
  avisos_aire->set_estacion(con_nombre ? nombre : "");
}

void Puesto::mensaje(const MsgServidor& m) {
  if (const auto* e = std::get_if<MsgServidor::EstadoCambiado>(&m.v)) monitor->estado_player(e->estado);
  else if (const auto* o = std::get_if<MsgServidor::EstadoObtenido>(&m.v)) monitor->estado_player(o->estado);
  if (mostrada_) mostrada_->mensaje(m);
}

void Puesto::enlace(const EstadoCon& e, bool con_enlace) {
  aviso->actualizar(e, con_enlace);
  monitor->enlace(e.como<EstadoCon::Conectado>() != nullptr);
  if (mostrada_) mostrada_->enlace(e, con_enlace);
}

namespace {

std::string titulo_de(const protocol::TrackRemoto& t) {
  if (!t.titulo.empty()) return t.titulo;
  return formato::nombre_archivo(t.ruta).value_or(t.ruta);
}

}  // namespace

FilaEstacion Puesto::fila() const {
  const estado::EstadoCliente& s = sesion->estado();
  FilaEstacion f;
  f.estacion = nombre;
  f.enlace = texto_enlace(sesion->ultimo_enlace(), s.config.modo_relay);
  if (aviso->mostrado()) f.enlace = "⚠ " + f.enlace;
  // What the player does is known only while the link is up.
  if (s.conectado) {
    const protocol::EstadoRemoto& e = s.estado_remoto;
    f.aire = !e.titulo_actual.empty() ? e.titulo_actual : formato::nombre_archivo(e.track_actual).value_or("");
    if (const auto r = formato::restante(e.posicion_secs, e.duracion_secs)) {
      f.queda = formato::tiempo_restante(*r);
      const unsigned aviso_fin = s.config.aviso_fin_segundos;
      f.aviso_fin = aviso_fin > 0 && e.reproduciendo && !e.pausado && *r <= aviso_fin;
    }
    if (e.indice_actual + 1 < s.playlist.size()) f.siguiente = titulo_de(s.playlist[e.indice_actual + 1]);
  }
  if (monitor->encendido()) {
    f.monitor = monitor->lbl_estado.get_text();
    if (avisos_aire->alguna_mostrada()) f.monitor = "⚠ " + f.monitor;
  }
  return f;
}

}  // namespace vx::ui
