// The main window: the connection bar with the station chooser and the alarm banners across the
// top, the search at the left, the pages in a notebook. It owns the panels and one place per
// station (its session, alarms and monitor), and shows the chosen station's session in the panels.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "estado.hpp"
#include "ui/acciones.hpp"
#include "ui/ajustes.hpp"
#include "ui/puerta_osc.hpp"
#include "ui/dialogo_estaciones.hpp"
#include "ui/puesto.hpp"
#include "ui/rutas.hpp"
#include "ui/salida.hpp"
#include "ui/tablero.hpp"

namespace vx::ui::ventana_principal {

inline constexpr const char* kIdAplicacion = "com.vorlix.client";

class VentanaPrincipal : public Gtk::ApplicationWindow {
 public:
  // `config`: the settings read at start; `rechazo`: why the file was refused, if it was.
  VentanaPrincipal(const Glib::RefPtr<Gtk::Application>& app, estado::ConfigCliente config,
                   std::optional<estado::ConfigCliente::Rechazo> rechazo = {});
  ~VentanaPrincipal() override;
  VentanaPrincipal(const VentanaPrincipal&) = delete;
  VentanaPrincipal& operator=(const VentanaPrincipal&) = delete;

  // Connects every station whose settings ask to connect at start: the shown one as its Connect
  // button would, the others with their saved settings.
  void conectar_al_iniciar();
  // Drops every link without a word to the window: the program is closing, and a relay link says
  // goodbye before the runtime stops.
  void soltar_enlaces();

  // The shown station's session.
  Sesion& sesion() { return *puestos_[mostrado_]->sesion; }
  const Paneles& paneles() const { return rutas_->paneles(); }
  const estado::ConfigCliente& config() const { return config_; }

  std::size_t estaciones() const { return puestos_.size(); }
  std::size_t mostrada() const { return mostrado_; }
  Puesto& puesto(std::size_t i) { return *puestos_.at(i); }
  // Shows station `i` in every tab from what its session holds: the title and status at once, the
  // lists after that frame. Asks the player for nothing.
  void mostrar_estacion(std::size_t i);
  // The next (`paso` 1) or previous (-1) station, wrapping at the ends.
  void otra_estacion(int paso);
  // What the stations dialog does, each change saved at once.
  CambiosEstaciones cambios();
  DialogoEstaciones* abrir_estaciones();
  // The board's rows from every station, now.
  void refrescar_tablero();
  // The application's named actions (every operator command).
  Acciones& acciones() { return *acciones_; }
  // The OSC door, when the settings open one.
  const PuertaOsc* puerta_osc() const { return osc_.get(); }

  Gtk::Notebook cuaderno;
  Gtk::DropDown selector;
  Gtk::Button btn_estaciones;
  Tablero tablero;

 private:
  std::unique_ptr<Puesto> nuevo_puesto(const estado::Estacion& e);
  // The settings a station's session works with: the shared preferences and its own keys.
  estado::ConfigCliente config_de(const estado::Estacion& e) const;
  // The stations as they are now: into the settings, which are saved.
  void poner_lista(const std::vector<estado::Estacion>& lista);
  void al_cambiar_config(const Puesto& p, const estado::ConfigCliente& c);
  // The chooser, the title, the alarms' names and the board follow the names.
  void nombres_cambiados();
  void quitar_banners(Puesto& p);
  void abrir_preferencias();

  estado::ConfigCliente config_;
  GuardaAjustes guarda_;
  std::unique_ptr<Acciones> acciones_;
  std::unique_ptr<PuertaOsc> osc_;
  // Opens the door as the settings say, again when they changed; a failure is told in the bar.
  void abrir_osc();
  using AjustesOsc = std::tuple<std::uint16_t, std::string, std::vector<std::string>, std::vector<std::string>>;
  std::optional<AjustesOsc> osc_abierta_;  // the settings the door was last opened with
  // A surface's command: on the shown station through the actions, on another one directly.
  std::optional<std::string> ejecutar_osc(const osc::Orden& o);
  // What every station shows, to the surfaces: four times a second, each value when it changes.
  void publicar_osc();
  sigc::connection reloj_osc_;
  // Which commands can be used now, from the shown station's link and board.
  void actualizar_acciones();
  // The settings as they are now, into the file; a failure is told in the bar.
  void guardar_config() { guarda_.guardar(config_); }
  std::shared_ptr<Salida> salida_ = std::make_shared<Salida>();
  std::vector<std::unique_ptr<Puesto>> puestos_;
  std::size_t mostrado_ = 0;
  std::unique_ptr<RutasPaneles> rutas_;
  Gtk::Box banners_{Gtk::Orientation::VERTICAL, 0};
  Glib::RefPtr<Gtk::StringList> nombres_;
  bool cambiando_selector_ = false;
  sigc::connection reloj_tablero_;
  sigc::connection listas_;  // the shown station's lists, after the frame that shows its status
  std::shared_ptr<bool> listas_pendientes_;
};

// Builds the main window of `app`, installs the icon files and presents it; connects by itself when
// the settings ask.
std::unique_ptr<VentanaPrincipal> construir(const Glib::RefPtr<Gtk::Application>& app);

}  // namespace vx::ui::ventana_principal
