// A station's place in the window.
#include "ui/puesto.hpp"

#include "formato.hpp"
#include "registro.hpp"
#include "ui/historial_aire.hpp"
#include "ui/panel_conexion.hpp"

namespace vx::ui {

using conexion::EstadoCon;
using protocol::MsgServidor;

Puesto::Puesto(std::string nombre_, estado::ConfigCliente config, Gtk::Window* ventana)
    : nombre(std::move(nombre_)),
      sesion(std::make_shared<Sesion>(std::move(config))),
      aviso(std::make_shared<AvisoEnlace>(ventana)),
      avisos_aire(std::make_shared<AvisosAire>(ventana)),
      monitor(std::make_shared<PanelMonitor>()),
      ventana_(ventana) {
  // The alarms callback holds its own share of `avisos_aire`. The other two capture `this`, which
  // is why the destructor clears them.
  monitor->al_alarmas = [a = avisos_aire](const monitor::Vigentes& v) { a->actualizar(v); };
  monitor->al_minuto = [this](const std::string& fecha, const historial::Minuto& m) { guardar_minuto(fecha, m); };
  monitor->al_pedir_historial = [this] { abrir_historial(); };
  // The days past their time go at start, and then with the first minute of each day.
  podado_ = Glib::DateTime::create_now_local().format("%Y-%m-%d");
  historial::podar(carpeta_historial(), podado_, sesion->estado().config.aire_dias);
  configurar(sesion->estado().config);
  // Registers this station as the session's view; undone first thing in the destructor.
  sesion->mostrar_en(this);
}

Puesto::~Puesto() {
  // Detaches from the session, then clears the callbacks that capture `this`, since the shared
  // monitor may outlive this station.
  sesion->mostrar_en(nullptr);
  monitor->al_alarmas = nullptr;
  monitor->al_minuto = nullptr;
  monitor->al_pedir_historial = nullptr;
}

std::filesystem::path Puesto::carpeta_historial() const { return historial::carpeta(estado::carpeta_datos(), nombre); }

void Puesto::guardar_minuto(const std::string& fecha, const historial::Minuto& m) {
  const auto carpeta = carpeta_historial();
  // The first minute of a new date prunes old days and logs each file removed.
  if (fecha != podado_) {
    podado_ = fecha;
    for (const auto& r : historial::podar(carpeta, fecha, sesion->estado().config.aire_dias))
      registro::obtener(registro::kMonitor)->info("historial: {} quitado", r.string());
  }
  const auto fallo = historial::anexar(historial::archivo_dia(carpeta, fecha), m);
  // A folder that cannot be written is said once, not every minute.
  if (fallo && *fallo != ultimo_fallo_) registro::obtener(registro::kMonitor)->warn("historial: {}", *fallo);
  ultimo_fallo_ = fallo.value_or("");
}

void Puesto::abrir_historial() {
  ui::abrir_historial(ventana_, nombre, carpeta_historial(), sesion->estado().config.objetivo_lufs);
}

void Puesto::configurar(const estado::ConfigCliente& c) {
  aviso->set_notificaciones(c.avisos_escritorio);
  avisos_aire->set_notificaciones(c.avisos_escritorio);
  monitor->configurar(c);
}

void Puesto::nombrar_alarmas(bool con_nombre) {
  // An empty name leaves the alarm texts without a station prefix.
  aviso->set_estacion(con_nombre ? nombre : "");
  avisos_aire->set_estacion(con_nombre ? nombre : "");
}

void Puesto::mensaje(const MsgServidor& m) {
  // The monitor gets the player's status even while the station is hidden; the shown view, if any,
  // gets every message after that.
  if (const auto* e = std::get_if<MsgServidor::EstadoCambiado>(&m.v)) monitor->estado_player(e->estado);
  else if (const auto* o = std::get_if<MsgServidor::EstadoObtenido>(&m.v)) monitor->estado_player(o->estado);
  if (mostrada_) mostrada_->mensaje(m);
}

void Puesto::enlace(const EstadoCon& e, bool con_enlace) {
  aviso->actualizar(e, con_enlace);
  // The monitor is told only whether the link is in the `Conectado` state.
  monitor->enlace(e.como<EstadoCon::Conectado>() != nullptr);
  if (mostrada_) mostrada_->enlace(e, con_enlace);
}

namespace {

std::string titulo_de(const protocol::TrackRemoto& t) {
  // Falls back from the title, to the file name of the path, to the raw path.
  if (!t.titulo.empty()) return t.titulo;
  return formato::nombre_archivo(t.ruta).value_or(t.ruta);
}

}  // namespace

FilaEstacion Puesto::fila() const {
  const estado::EstadoCliente& s = sesion->estado();
  FilaEstacion f;
  f.estacion = nombre;
  f.enlace = texto_enlace(sesion->ultimo_enlace(), s.config.modo_relay);
  // A shown link banner marks the link column.
  if (aviso->mostrado()) f.enlace = "⚠ " + f.enlace;
  // What the player does is known only while the link is up.
  if (s.conectado) {
    const protocol::EstadoRemoto& e = s.estado_remoto;
    f.aire = !e.titulo_actual.empty() ? e.titulo_actual : formato::nombre_archivo(e.track_actual).value_or("");
    // With no remaining time, `queda` stays empty and `aviso_fin` false. With a 10 s warning and 8
    // s left while playing unpaused, `aviso_fin` is true.
    if (const auto r = formato::restante(e.posicion_secs, e.duracion_secs)) {
      f.queda = formato::tiempo_restante(*r);
      const unsigned aviso_fin = s.config.aviso_fin_segundos;
      f.aviso_fin = aviso_fin > 0 && e.reproduciendo && !e.pausado && *r <= aviso_fin;
    }
    // The next title exists only if the list goes past the current index: at index 4 of 5 entries,
    // `siguiente` stays empty.
    if (e.indice_actual + 1 < s.playlist.size()) f.siguiente = titulo_de(s.playlist[e.indice_actual + 1]);
  }
  if (monitor->encendido()) {
    // The monitor column copies the monitor's status label, and only while it is on.
    f.monitor = monitor->lbl_estado.get_text();
    if (avisos_aire->alguna_mostrada()) f.monitor = "⚠ " + f.monitor;
  }
  return f;
}

}  // namespace vx::ui
