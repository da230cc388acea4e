// The main window: the connection bar and the alarm banners across the top, the search at the
// left, the pages in a notebook. It owns the panels and the station's session, and shows the
// session in the panels.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "estado.hpp"
#include "ui/rutas.hpp"
#include "ui/salida.hpp"
#include "ui/sesion.hpp"

namespace vx::ui::ventana_principal {

inline constexpr const char* kIdAplicacion = "com.vorlix.client";

class VentanaPrincipal : public Gtk::ApplicationWindow {
 public:
  // `config`: the settings read at start.
  VentanaPrincipal(const Glib::RefPtr<Gtk::Application>& app, estado::ConfigCliente config);
  ~VentanaPrincipal() override;
  VentanaPrincipal(const VentanaPrincipal&) = delete;
  VentanaPrincipal& operator=(const VentanaPrincipal&) = delete;

  // Presses Connect for the station shown, when its settings ask to connect at start.
  void conectar_al_iniciar();
  // Drops every link without a word to the window: the program is closing, and a relay link says
  // goodbye before the runtime stops.
  void soltar_enlaces();

  Sesion& sesion() { return *sesion_; }
  const Paneles& paneles() const { return rutas_->paneles(); }
  Gtk::Notebook cuaderno;

 private:
  void abrir_preferencias();

  std::shared_ptr<Salida> salida_ = std::make_shared<Salida>();
  std::shared_ptr<Sesion> sesion_;
  std::unique_ptr<RutasPaneles> rutas_;
};

// Builds the main window of `app`, installs the icon files and presents it; connects by itself when
// the settings ask.
std::unique_ptr<VentanaPrincipal> construir(const Glib::RefPtr<Gtk::Application>& app);

}  // namespace vx::ui::ventana_principal
