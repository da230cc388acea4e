// The main window's assembly.
#include "ui/ventana_principal.hpp"

#include "i18n.hpp"
#include "ui/atajos.hpp"
#include "ui/iconos.hpp"
#include "ui/idioma.hpp"
#include "ui/preferencias.hpp"

namespace vx::ui::ventana_principal {

using i18n::tr;

VentanaPrincipal::VentanaPrincipal(const Glib::RefPtr<Gtk::Application>& app, estado::ConfigCliente config)
    : Gtk::ApplicationWindow(app), sesion_(std::make_shared<Sesion>(std::move(config))) {
  set_title(tr("win.title"));
  set_default_size(1400, 750);
  instalar_estilos(*this);
  salida_->apuntar(sesion_->ranura());
  sesion_->al_cambiar_config = [](const estado::ConfigCliente& c) { c.guardar(); };

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  Paneles p;
  p.conexion = PanelConexion::nuevo(sesion_->estado());
  caja->append(p.conexion->contenedor);
  caja->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  p.aviso = std::make_shared<AvisoEnlace>(this);
  caja->append(p.aviso->revelador);
  p.avisos_aire = std::make_shared<AvisosAire>(this);
  caja->append(p.avisos_aire->silencio.revelador);
  caja->append(p.avisos_aire->caido.revelador);

  p.player = PanelPlayer::nuevo(salida_);
  p.monitor = std::make_shared<PanelMonitor>();
  p.player->poner_monitor(p.monitor->contenedor);
  p.monitor->al_alarmas = [a = p.avisos_aire](auto silencio, auto caido) { a->actualizar(silencio, caido); };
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
  columna->append(p.buscador->contenedor);

  cuaderno.set_vexpand(true);
  cuaderno.set_hexpand(true);
  cuaderno.append_page(p.player->contenedor, tr("tab.player"));
  cuaderno.append_page(p.pautaje->contenedor, tr("tab.pautaje"));
  cuaderno.append_page(p.parrilla->contenedor, tr("tab.parrilla"));
  cuaderno.append_page(p.botonera->contenedor, tr("tab.botonera"));
  cuaderno.append_page(p.comercial->contenedor, tr("tab.comercios"));
  cuaderno.append_page(p.visor->contenedor, tr("tab.reportes"));

  auto* paned = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
  paned->set_vexpand(true);
  paned->set_position(320);
  paned->set_shrink_start_child(false);
  paned->set_start_child(*columna);
  paned->set_end_child(cuaderno);
  caja->append(*paned);
  set_child(*caja);

  // Not connected until a link says so.
  aplicar_sensibilidad(p, false);
  aplicar_preferencias(p, sesion_->estado().config);
  p.conexion->combo_idioma.signal_changed().connect(
      [this, bar = p.conexion.get()] { al_cambiar_idioma(*bar, sesion_->estado().config, *this); });
  p.conexion->btn_preferencias.signal_clicked().connect(sigc::mem_fun(*this, &VentanaPrincipal::abrir_preferencias));
  p.conexion->con_enlace = [this] { return sesion_->con_enlace(); };
  p.conexion->signal_conectar.connect([this](const Destino& d) { sesion_->conectar(d); });
  p.conexion->signal_desconectar.connect([this] { sesion_->desconectar(); });
  instalar_atajos(
      *this, &cuaderno, p, [this] { return sesion_->estado().config.atajos_botonera; }, [this] { abrir_preferencias(); });

  rutas_ = std::make_unique<RutasPaneles>(std::move(p), *sesion_, this);
  sesion_->mostrar_en(rutas_.get());
  sesion_->registrar();

  // The same as pressing the button, reachable as app.conectar (also over the session bus).
  auto accion = Gio::SimpleAction::create("conectar");
  accion->signal_activate().connect([this](const Glib::VariantBase&) { paneles().conexion->al_pulsar_conectar(); });
  app->add_action(accion);
  poner_icono(*this);
}

VentanaPrincipal::~VentanaPrincipal() {
  if (auto app = get_application()) app->remove_action("conectar");
  sesion_->mostrar_en(nullptr);
  soltar_enlaces();
  // The widget tree goes first, while the panels its handlers point to are still here.
  unset_child();
}

void VentanaPrincipal::conectar_al_iniciar() {
  if (sesion_->estado().config.auto_conectar) paneles().conexion->al_pulsar_conectar();
}

void VentanaPrincipal::soltar_enlaces() { sesion_->soltar(); }

void VentanaPrincipal::abrir_preferencias() {
  if (hay_dialogo_sobre(*this)) return;
  ui::abrir_preferencias(this, sesion_->estado().config,
                         [this] { aplicar_preferencias(paneles(), sesion_->estado().config); });
}

std::unique_ptr<VentanaPrincipal> construir(const Glib::RefPtr<Gtk::Application>& app) {
  auto ventana = std::make_unique<VentanaPrincipal>(app, estado::ConfigCliente::cargar());
  instalar_iconos(estado::home_sin_respaldo());
  ventana->present();
  // A desk that starts the program at login may ask it to connect by itself.
  ventana->conectar_al_iniciar();
  return ventana;
}

}  // namespace vx::ui::ventana_principal
