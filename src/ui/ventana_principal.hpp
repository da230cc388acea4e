// The main window: building it, the stylesheet, the icons, the event pump and the language dialog.
#pragma once

#include <gtkmm.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "conexion.hpp"
#include "estado.hpp"
#include "registro.hpp"
#include "ui/aviso_enlace.hpp"
#include "ui/avisos_aire.hpp"
#include "ui/monitor_aire.hpp"
#include "ui/panel_botonera.hpp"
#include "ui/panel_buscador.hpp"
#include "ui/panel_comercios.hpp"
#include "ui/panel_conexion.hpp"
#include "ui/panel_parrilla.hpp"
#include "ui/panel_pautaje.hpp"
#include "ui/panel_player.hpp"
#include "ui/panel_visor.hpp"

namespace vx::ui::ventana_principal {

extern const char* const kEstilos;
inline constexpr const char* kIdAplicacion = "com.vorlix.client";
inline constexpr const char* kRecursoPng = "/com/vorlix/client/vx-client.png";
inline constexpr const char* kRecursoSvg = "/com/vorlix/client/vx-client.svg";

// Builds and presents the main window; called from the application's first activation.
void construir(const Glib::RefPtr<Gtk::Application>& app);

// The panels the event pump drives.
struct Paneles {
  std::shared_ptr<PanelConexion> conexion;
  std::shared_ptr<PanelPlayer> player;
  std::shared_ptr<PanelBotonera> botonera;
  std::shared_ptr<PanelComercial> comercial;
  std::shared_ptr<PanelBuscador> buscador;
  std::shared_ptr<PanelVisor> visor;
  std::shared_ptr<PanelParrilla> parrilla;
  std::shared_ptr<PanelPautaje> pautaje;
  std::shared_ptr<AvisoEnlace> aviso;
  std::shared_ptr<PanelMonitor> monitor;
  std::shared_ptr<AvisosAire> avisos_aire;
};

// Puts the preferences of `c` in force on the panels.
void aplicar_preferencias(const Paneles& p, const estado::ConfigCliente& c);

// The settings the pump applies for a link state: connected (`c`) or not.
void aplicar_sensibilidad(const Paneles& p, bool c);

// Runs an action on the GUI thread soon after any thread asks; asks that come before it runs are
// folded into one run.
class Despertador : public std::enable_shared_from_this<Despertador> {
 public:
  explicit Despertador(std::function<void()> accion) : accion_(std::move(accion)) {}
  void despertar();  // any thread
  void apagar() { accion_ = nullptr; }  // GUI thread

 private:
  static int al_correr(void* datos);
  std::atomic<bool> pendiente_{false};
  std::function<void()> accion_;
};

// The event pump: takes what the link put into the two channels and hands it to the panels.
// It runs every 100 ms and as soon as the link puts something into an empty channel.
class Bomba : public std::enable_shared_from_this<Bomba> {
 public:
  Bomba(conexion::ReceptorMensajes mensajes, conexion::ReceptorEstados estados, Paneles paneles,
        std::shared_ptr<estado::EstadoCliente> estado, std::shared_ptr<conexion::RanuraConexion> ranura,
        Gtk::Window* ventana);
  ~Bomba();

  // Installs the 100 ms timer on the default main context and the channels' wake-ups.
  void registrar();
  // One run: the messages waiting when it starts, in order, then the link states waiting.
  void ejecutar();

  void manejar_mensaje(protocol::MsgServidor m);
  void manejar_estado(const conexion::EstadoCon& e);

  // Called after each message is handled; for measurements.
  std::function<void(const protocol::MsgServidor&)> observador;

 private:
  void procedimiento_playlist(std::vector<protocol::TrackRemoto> tracks);
  void procedimiento_estado(protocol::EstadoRemoto e);
  void dialogo_error(const std::string& mensaje);

  conexion::ReceptorMensajes mensajes_;
  conexion::ReceptorEstados estados_;
  Paneles paneles_;
  std::shared_ptr<estado::EstadoCliente> estado_;
  std::shared_ptr<conexion::RanuraConexion> ranura_;
  Gtk::Window* ventana_;
  std::shared_ptr<Despertador> despertador_;
  sigc::connection temporizador_;
  bool en_curso_ = false;
  std::shared_ptr<spdlog::logger> log_;
};

// The language selector's handler: saves a changed choice and says it applies at the next start.
void al_cambiar_idioma(PanelConexion& panel, estado::EstadoCliente& estado, Gtk::Window& ventana);
void show_lang_restart_dialog(Gtk::Window& parent);

struct ResultadoIconos {
  int escritos = 0;
  bool cache_ejecutada = false;
};
// Writes the three icon files under <home>/.local/share/icons/hicolor and, when any was written,
// runs `comando -f -t <base>`. Nothing happens without a home.
ResultadoIconos instalar_iconos(const std::optional<std::filesystem::path>& home,
                                const char* comando = "gtk-update-icon-cache");
// The embedded PNG at 48x48 as the window's icon, set when the window is realized.
void poner_icono(Gtk::Window& ventana);

}  // namespace vx::ui::ventana_principal
