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
  app->signal_activate().connect([&app] {
    if (auto* w = app->get_active_window()) {
      vx::registro::obtener(vx::registro::kVentana)->debug("activación: se presenta la ventana existente");
      w->present();
    } else {
      vx::ui::ventana_principal::construir(app);
    }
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
  vx::conexion::RT::detener();
  return estado;
}
