// Main window assembly, the event pump, icon installation and the language dialog.
#include "ui/ventana_principal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "i18n.hpp"
#include "registro.hpp"
#include "ui/atajos.hpp"
#include "ui/preferencias.hpp"

extern char** environ;
extern "C" void vx_recursos_register_resource(void);

namespace vx::ui::ventana_principal {
namespace {

using conexion::EstadoCon;
using i18n::tr;
using protocol::MsgServidor;

// A dialog deletes itself once answered; not from inside its own signal.
void borrar_al_responder(Gtk::MessageDialog* d) {
  d->signal_response().connect([d](int) {
    d->hide();
    Glib::signal_idle().connect_once([d] { delete d; });
  });
}

// Path text for a command argument: invalid byte sequences replaced.
std::string texto_con_reemplazo(const std::string& bytes) {
  gchar* valido = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string t(valido);
  g_free(valido);
  return t;
}

// Runs a command with its output discarded and waits for it, but not forever: a start-up that
// hangs on a helper tool is worse than an icon cache left stale.
void ejecutar_y_esperar(const std::vector<std::string>& args, std::chrono::seconds limite) {
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) return;
  const auto fin = std::chrono::steady_clock::now() + limite;
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= fin) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The icons travel inside the binary; register the bundle before the first lookup.
void registrar_recursos() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { vx_recursos_register_resource(); });
}

bool escribir_recurso(const char* recurso, const std::filesystem::path& destino) {
  registrar_recursos();
  std::error_code ec;
  std::filesystem::create_directories(destino.parent_path(), ec);
  try {
    const auto datos = Gio::Resource::lookup_data_global(recurso);
    gsize n = 0;
    const auto* p = static_cast<const char*>(datos->get_data(n));
    std::ofstream f(destino, std::ios::binary | std::ios::trunc);
    f.write(p, static_cast<std::streamsize>(n));
    f.close();
    return f.good();
  } catch (const Glib::Error&) {
    return false;
  }
}

std::string texto_remoto(const estado::ConfigCliente& c) {
  if (c.modo_relay) return "Remoto desde Internet";
  return "Remoto desde: " + c.servidor + ":" + std::to_string(c.puerto);
}

template <class... F>
struct Rutas : F... {
  using F::operator()...;
};
template <class... F>
Rutas(F...) -> Rutas<F...>;

}  // namespace

const char* const kEstilos = R"css(
.panel-conexion { border-bottom: 1px solid alpha(@borders, 0.5); }
.estado-conectado { color: #4caf50; font-weight: bold; }
.estado-desconectado { color: #9e9e9e; }
.estado-error { color: #f44336; }
.player-track-label { font-size: 1.1em; font-weight: bold; }
.player-btn { min-width: 90px; }
.dim-label { opacity: 0.7; font-size: 0.9em; }
.botonera-btn { font-weight: bold; }
.remoto-label { opacity: 0.75; font-size: 0.85em; font-style: italic; }
.pl-row-btn { min-width: 26px; padding: 2px 5px; font-size: 0.85em; }
.playlist-box row { border-bottom: 1px solid alpha(@borders, 0.3); }
.comercios-list row { border-bottom: 1px solid alpha(@borders, 0.3); }
.com-stop-btn { min-width: 100px; }
.com-vaciar-btn { min-width: 110px; }
.player-restante { font-weight: bold; }
label.aviso-fin { background-color: @error_color; color: white; border-radius: 4px; padding: 0 4px; }
scale.aviso-fin trough highlight, scale.aviso-fin:disabled trough highlight { background-color: @error_color; }
.aviso-enlace { background-color: @error_color; color: white; padding: 6px 12px; font-weight: bold; }
levelbar block.normal { background-color: #4caf50; }
levelbar block.alto { background-color: #ff9800; }
.monitor-estado { font-size: 0.9em; }
.tecla-botonera { font-size: 0.7em; opacity: 0.75; margin: 2px 4px; }
)css";

// ---------------------------------------------------------------------------------------------
// Waking the GUI thread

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

// ---------------------------------------------------------------------------------------------
// The event pump

Bomba::Bomba(conexion::ReceptorMensajes mensajes, conexion::ReceptorEstados estados, Paneles paneles,
             std::shared_ptr<estado::EstadoCliente> estado, std::shared_ptr<conexion::RanuraConexion> ranura,
             Gtk::Window* ventana)
    : mensajes_(std::move(mensajes)),
      estados_(std::move(estados)),
      paneles_(std::move(paneles)),
      estado_(std::move(estado)),
      ranura_(std::move(ranura)),
      ventana_(ventana),
      log_(registro::obtener(registro::kVentana)) {}

Bomba::~Bomba() {
  temporizador_.disconnect();
  if (despertador_) despertador_->apagar();
}

void Bomba::registrar() {
  if (!g_main_context_acquire(g_main_context_default())) {
    std::fprintf(stderr, "vx-client: otro hilo tiene el contexto principal de GLib; no se puede registrar la bomba de eventos\n");
    std::exit(EXIT_FAILURE);
  }
  g_main_context_release(g_main_context_default());

  despertador_ = std::make_shared<Despertador>([w = weak_from_this()] {
    if (auto b = w.lock()) b->ejecutar();
  });
  mensajes_.al_llegar([d = despertador_] { d->despertar(); });
  estados_.al_llegar([d = despertador_] { d->despertar(); });
  temporizador_ = Glib::signal_timeout().connect(
      [w = weak_from_this()] {
        if (auto b = w.lock()) b->ejecutar();
        return true;
      },
      100);
}

void Bomba::ejecutar() {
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

void Bomba::manejar_mensaje(MsgServidor m) {
  log_->trace("mensaje del player: {}", m.nombre());
  std::visit(Rutas{
                 [&](MsgServidor::Error& e) {
                   log_->warn("Error del servidor: {}", e.mensaje);
                   dialogo_error(e.mensaje);
                 },
                 [&](MsgServidor::PlaylistObtenida& p) { procedimiento_playlist(std::move(p.tracks)); },
                 [&](MsgServidor::PlaylistCambiada& p) { procedimiento_playlist(std::move(p.tracks)); },
                 [&](MsgServidor::EstadoObtenido& e) { procedimiento_estado(std::move(e.estado)); },
                 [&](MsgServidor::EstadoCambiado& e) { procedimiento_estado(std::move(e.estado)); },
                 [&](MsgServidor::BotoneraObtenida& b) {
                   if (paneles_.botonera) paneles_.botonera->cargar_botones(b.botones);
                 },
                 [&](MsgServidor::ColaObtenida& c) {
                   if (paneles_.comercial) paneles_.comercial->actualizar_cola(c.tipo_cola, c.items);
                 },
                 [&](MsgServidor::ResultadosBusqueda& r) {
                   if (paneles_.buscador) paneles_.buscador->cargar_resultados(r.resultados);
                 },
                 [&](MsgServidor::IndiceActualizado& i) {
                   if (paneles_.buscador) paneles_.buscador->indice_actualizado(i.ok, i.mensaje);
                 },
                 [&](MsgServidor::ReportesObtenidos& r) {
                   if (paneles_.visor) paneles_.visor->mostrar_reporte(r.lineas);
                 },
                 [&](MsgServidor::ParrillaObtenida& g) {
                   if (paneles_.parrilla) paneles_.parrilla->cargar_items(g.dia, g.hora, g.items);
                 },
                 [&](MsgServidor::PautajeObtenido& g) {
                   if (paneles_.pautaje) paneles_.pautaje->cargar_entradas(g.tipo_p, g.hora, g.minuto, g.entradas);
                 },
                 // AuthOk, Pong, DirectorioListado, the save acknowledgements, InfoAudioObtenida, Ok.
                 [](auto&) {},
             },
             m.v);
  if (observador) observador(m);
}

void Bomba::procedimiento_playlist(std::vector<protocol::TrackRemoto> tracks) {
  if (paneles_.player) paneles_.player->actualizar_playlist(tracks, estado_->estado_remoto.indice_actual);
  estado_->playlist = std::move(tracks);
}

void Bomba::procedimiento_estado(protocol::EstadoRemoto e) {
  if (paneles_.monitor) paneles_.monitor->estado_player(e);
  if (paneles_.player) {
    paneles_.player->actualizar_estado_player(e);
    // The stored playlist is handed over as it is: the panel keeps its own copy of what it shows.
    if (!estado_->playlist.empty()) paneles_.player->actualizar_playlist(estado_->playlist, e.indice_actual);
  }
  estado_->estado_remoto = std::move(e);
}

void Bomba::dialogo_error(const std::string& mensaje) {
  if (!ventana_) return;
  auto* d = new Gtk::MessageDialog(*ventana_, "Audio rechazado por el servidor:\n" + mensaje, false,
                                   Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true);
  d->set_destroy_with_parent(true);
  borrar_al_responder(d);
  d->show();
}

void Bomba::manejar_estado(const EstadoCon& ev) {
  const bool c = ev.como<EstadoCon::Conectado>() != nullptr;
  if (c) {
    if (paneles_.player) paneles_.player->lbl_remoto.set_text(texto_remoto(estado_->config));
    if (ranura_ && ranura_->ocupada()) {
      ranura_->enviar(protocol::MsgCliente::ObtenerEstado{});
      ranura_->enviar(protocol::MsgCliente::ObtenerPlaylist{});
      ranura_->enviar(protocol::MsgCliente::ObtenerBotonera{});
    }
  }
  if (paneles_.aviso) paneles_.aviso->actualizar(ev, ranura_ && ranura_->ocupada());
  if (paneles_.monitor) paneles_.monitor->enlace(c);
  if (paneles_.conexion) {
    paneles_.conexion->actualizar_estado(ev);
    log_->debug("barra de conexión: {}", std::string(paneles_.conexion->lbl_estado.get_text()));
  }
  aplicar_sensibilidad(paneles_, c);
  estado_->conectado = c;
}

void aplicar_preferencias(const Paneles& p, const estado::ConfigCliente& c) {
  if (p.player) p.player->set_aviso_fin(c.aviso_fin_segundos);
  if (p.botonera) p.botonera->set_atajos(c.atajos_botonera);
  if (p.aviso) p.aviso->set_notificaciones(c.avisos_escritorio);
  if (p.avisos_aire) p.avisos_aire->set_notificaciones(c.avisos_escritorio);
  if (p.monitor) p.monitor->configurar(c);
}

void aplicar_sensibilidad(const Paneles& p, bool c) {
  if (p.player) p.player->set_activo(c);
  if (p.pautaje)
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&p.pautaje->combo_hora, &p.pautaje->combo_minuto,
                                                              &p.pautaje->btn_guardar})
      w->set_sensitive(c);
  if (p.parrilla)
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&p.parrilla->combo_dia, &p.parrilla->combo_hora,
                                                              &p.parrilla->btn_guardar})
      w->set_sensitive(c);
  if (p.buscador) {
    p.buscador->entrada_consulta.set_sensitive(c);
    p.buscador->entrada_ruta.set_sensitive(c);
    p.buscador->btn_indice.set_sensitive(c);
  }
  if (p.botonera) p.botonera->rejilla.set_sensitive(c);
  if (p.comercial) p.comercial->set_activo(c);
  if (p.visor) {
    p.visor->combo_tipo.set_sensitive(c);
    p.visor->entry_fecha.set_sensitive(c);
  }
}

// ---------------------------------------------------------------------------------------------
// Language

void show_lang_restart_dialog(Gtk::Window& parent) {
  auto* d = new Gtk::MessageDialog(parent, tr("lang.restart_body"), false, Gtk::MessageType::INFO,
                                   Gtk::ButtonsType::OK, true);
  d->set_title(tr("lang.restart_title"));
  d->set_destroy_with_parent(true);
  borrar_al_responder(d);
  d->show();
}

void al_cambiar_idioma(PanelConexion& panel, estado::EstadoCliente& estado, Gtk::Window& ventana) {
  std::string id = panel.combo_idioma.get_active_id();
  if (id.empty()) id = "auto";
  const std::optional<std::string> nuevo = id == "auto" ? std::nullopt : std::optional<std::string>(id);
  if (nuevo == estado.config.locale) return;
  estado.config.locale = nuevo;
  estado.config.guardar();
  show_lang_restart_dialog(ventana);
}

// ---------------------------------------------------------------------------------------------
// Icons

ResultadoIconos instalar_iconos(const std::optional<std::filesystem::path>& home, const char* comando) {
  ResultadoIconos r;
  if (!home) return r;
  const std::filesystem::path base = *home / ".local/share/icons/hicolor";
  r.escritos += escribir_recurso(kRecursoPng, base / "48x48/apps/vx-client.png");
  r.escritos += escribir_recurso(kRecursoPng, base / "256x256/apps/vx-client.png");
  r.escritos += escribir_recurso(kRecursoSvg, base / "scalable/apps/vx-client.svg");
  if (r.escritos > 0) {
    ejecutar_y_esperar({comando, "-f", "-t", texto_con_reemplazo(base.string())}, std::chrono::seconds(10));
    r.cache_ejecutada = true;
  }
  return r;
}

void poner_icono(Gtk::Window& ventana) {
  Glib::RefPtr<Gdk::Texture> textura;
  registrar_recursos();
  try {
    auto pixbuf = Gdk::Pixbuf::create_from_resource(kRecursoPng);
    if (auto escalado = pixbuf->scale_simple(48, 48, Gdk::InterpType::BILINEAR)) pixbuf = escalado;
    textura = Gdk::Texture::create_for_pixbuf(pixbuf);
  } catch (const Glib::Error&) {
    return;
  }
  ventana.signal_realize().connect([&ventana, textura] {
    auto superficie = ventana.get_surface();
    if (!superficie || !GDK_IS_TOPLEVEL(superficie->gobj())) return;
    GList lista{textura->gobj(), nullptr, nullptr};
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(superficie->gobj()), &lista);
  });
}

// ---------------------------------------------------------------------------------------------
// Building the window

void construir(const Glib::RefPtr<Gtk::Application>& app) {
  auto estado = std::make_shared<estado::EstadoCliente>();
  estado->config = estado::ConfigCliente::cargar();
  auto ranura = std::make_shared<conexion::RanuraConexion>();
  auto [tx_mensajes, rx_mensajes] = canal::crear<protocol::MsgServidor>(conexion::kCapacidadCanal);
  auto [tx_estados, rx_estados] = canal::crear<EstadoCon>(conexion::kCapacidadCanal);

  auto* ventana = new Gtk::ApplicationWindow(app);  // lives until the process ends
  ventana->set_title(tr("win.title"));
  ventana->set_default_size(1400, 750);

  auto css = Gtk::CssProvider::create();
  css->load_from_data(kEstilos);
  Gtk::StyleContext::add_provider_for_display(ventana->get_display(), css, 800);

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  Paneles paneles;
  paneles.conexion = PanelConexion::nuevo(*estado);
  caja->append(paneles.conexion->contenedor);
  caja->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  paneles.aviso = std::make_shared<AvisoEnlace>(ventana);
  caja->append(paneles.aviso->revelador);
  paneles.avisos_aire = std::make_shared<AvisosAire>(ventana);
  caja->append(paneles.avisos_aire->silencio.revelador);
  caja->append(paneles.avisos_aire->caido.revelador);
  paneles.conexion->combo_idioma.signal_changed().connect(
      [p = paneles.conexion.get(), estado, ventana] { al_cambiar_idioma(*p, *estado, *ventana); });

  paneles.player = PanelPlayer::nuevo(ranura);
  paneles.monitor = std::make_shared<PanelMonitor>();
  paneles.player->poner_monitor(paneles.monitor->contenedor);
  paneles.monitor->al_alarmas = [a = paneles.avisos_aire](auto silencio, auto caido) { a->actualizar(silencio, caido); };
  paneles.pautaje = PanelPautaje::nuevo(ranura);
  paneles.parrilla = PanelParrilla::nuevo(ranura);
  paneles.buscador = PanelBuscador::nuevo(ranura);
  paneles.botonera = PanelBotonera::nuevo(ranura);
  paneles.visor = PanelVisor::nuevo(ranura);
  paneles.comercial = PanelComercial::nuevo(ranura);

  auto* columna = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  columna->set_vexpand(true);
  auto* titulo_busqueda = Gtk::make_managed<Gtk::Label>(tr("tab.search"));
  titulo_busqueda->set_margin_bottom(4);
  columna->append(*titulo_busqueda);
  columna->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  columna->append(paneles.buscador->contenedor);

  auto* cuaderno = Gtk::make_managed<Gtk::Notebook>();
  cuaderno->set_vexpand(true);
  cuaderno->set_hexpand(true);
  cuaderno->append_page(paneles.player->contenedor, tr("tab.player"));
  cuaderno->append_page(paneles.pautaje->contenedor, tr("tab.pautaje"));
  cuaderno->append_page(paneles.parrilla->contenedor, tr("tab.parrilla"));
  cuaderno->append_page(paneles.botonera->contenedor, tr("tab.botonera"));
  cuaderno->append_page(paneles.comercial->contenedor, tr("tab.comercios"));
  cuaderno->append_page(paneles.visor->contenedor, tr("tab.reportes"));

  auto* paned = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
  paned->set_vexpand(true);
  paned->set_position(320);
  paned->set_shrink_start_child(false);
  paned->set_start_child(*columna);
  paned->set_end_child(*cuaderno);
  caja->append(*paned);
  ventana->set_child(*caja);
  // The editors' dialogs open over the main window once it exists on screen.
  ventana->signal_realize().connect([ventana, p = paneles.pautaje, g = paneles.parrilla] {
    p->ventana->ventana = ventana;
    g->ventana->ventana = ventana;
  });

  // Not connected until a link says so.
  aplicar_sensibilidad(paneles, false);
  aplicar_preferencias(paneles, estado->config);
  const auto preferencias = [ventana, estado, paneles] {
    if (hay_dialogo_sobre(*ventana)) return;
    abrir_preferencias(ventana, estado, [estado, paneles] { aplicar_preferencias(paneles, estado->config); });
  };
  paneles.conexion->btn_preferencias.signal_clicked().connect(preferencias);
  instalar_atajos(*ventana, cuaderno, paneles, estado, preferencias);

  paneles.conexion->conectar_boton_clicked(tx_estados, tx_mensajes, estado, ranura);
  // The same as pressing the button, reachable as app.conectar (also over the session bus).
  auto accion = Gio::SimpleAction::create("conectar");
  accion->signal_activate().connect([p = paneles.conexion.get()](const Glib::VariantBase&) { p->al_pulsar_conectar(); });
  app->add_action(accion);

  // At the end of the application the link is dropped, so a relay link can say goodbye before the
  // runtime stops (main waits for it, briefly).
  app->signal_shutdown().connect([ranura] { ranura->vaciar(); });

  auto bomba = std::make_shared<Bomba>(std::move(rx_mensajes), std::move(rx_estados), paneles, estado, ranura, ventana);
  bomba->registrar();
  // The pump holds everything it drives and runs until the process ends; it is never freed, so
  // nothing of the window is torn down after GTK has shut down.
  new std::shared_ptr<Bomba>(bomba);

  instalar_iconos(estado::home_sin_respaldo());
  poner_icono(*ventana);
  ventana->present();
  // A desk that starts the program at login may ask it to connect by itself.
  if (estado->config.auto_conectar) paneles.conexion->al_pulsar_conectar();
}

}  // namespace vx::ui::ventana_principal
