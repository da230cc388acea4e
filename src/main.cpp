// vx-client: remote control for a radio playout server.
#include <glib-unix.h>
#include <gtkmm.h>

#include <csignal>

#include <cstdio>

#include "conexion.hpp"
#include "estado.hpp"
#include "i18n.hpp"
#include "registro.hpp"
#include "ui/ventana_principal.hpp"

int main(int argc, char** argv) {
  vx::registro::iniciar();
  const auto config = vx::estado::ConfigCliente::cargar();
  const auto lang = vx::i18n::init(config.locale);
  std::fprintf(stderr, "[vx-client] locale = %s\n", std::string(vx::i18n::codigo(lang)).c_str());

  auto app = Gtk::Application::create(vx::ui::ventana_principal::kIdAplicacion);
  std::unique_ptr<vx::ui::ventana_principal::VentanaPrincipal> ventana;
  app->signal_activate().connect([&app, &ventana] {
    if (ventana) {
      vx::registro::obtener(vx::registro::kVentana)->debug("activación: se presenta la ventana existente");
      ventana->present();
    } else {
      ventana = vx::ui::ventana_principal::construir(app);
    }
  });
  // At the end of the application the links are dropped, so a relay link can say goodbye before
  // the runtime stops (below, briefly).
  app->signal_shutdown().connect([&ventana] {
    if (ventana) ventana->soltar_enlaces();
  });
  // A session that ends, or an interrupt, closes the program as its window would: links are ended
  // properly instead of being cut.
  for (int senal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        senal,
        [](gpointer a) -> gboolean {
          static_cast<Gtk::Application*>(a)->quit();
          return G_SOURCE_CONTINUE;
        },
        app.get());
  const int estado = app->run(argc, argv);
  ventana.reset();
  vx::conexion::RT::detener();
  return estado;
}
