// Every operator command as a named action of the application (`app.play`, `app.fire-button`…):
// GLib exports them on the session bus, the window's buttons and keys activate the same ones, and
// whether each can be used is decided here, once per command.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "registro.hpp"

namespace vx::ui {

// Where a command came from, for the log.
enum class Origen { Ventana, Tecla, Bus, Osc };
const char* nombre_origen(Origen o);

class Acciones {
 public:
  // What each command does on the shown station; the window fills them in.
  struct Ordenes {
    std::function<void(const char* cmd)> transporte;  // play, pause, stop, stop_after, siguiente
    std::function<void()> parar_todo;
    std::function<bool(std::size_t i, Origen)> disparar;  // board button i (from 0); false: none
    std::function<void(int)> volumen;                     // 0..100
    std::function<bool(const std::string&)> estacion;     // false: no station of that name
    std::function<void(int paso)> otra_estacion;
    std::function<void()> conectar, desconectar, preferencias, atajos;
    std::function<void()> historial;  // the shown station's air history
  };
  // What decides which commands can be used now.
  struct Estado {
    bool conectado = false;   // the shown station's link is up
    bool con_enlace = false;  // the shown station holds a link (up or trying)
    std::size_t botones = 0;  // buttons on the shown station's board
    std::size_t estaciones = 1;
  };

  Acciones(const Glib::RefPtr<Gtk::Application>& app, Ordenes ordenes);
  ~Acciones();
  Acciones(const Acciones&) = delete;
  Acciones& operator=(const Acciones&) = delete;

  void actualizar(const Estado& e);
  // Runs an action as the window's keys or another door of ours does, naming where it came from.
  void activar(const std::string& nombre, const Glib::VariantBase& parametro, Origen origen);
  void activar(const std::string& nombre, Origen origen) { activar(nombre, Glib::VariantBase(), origen); }
  // A button that runs the action `nombre` ("play", or with its parameter: "fire-button(3)") and
  // takes its sensitivity from it; its clicks are logged as the window's.
  void ligar(Gtk::Button& boton, const std::string& nombre);
  bool habilitada(const std::string& nombre) const;

  // The actions, in the order the README lists them.
  static const std::vector<std::string>& nombres();

 private:
  Glib::RefPtr<Gio::SimpleAction> agregar(const std::string& nombre, const Glib::VariantType* tipo,
                                          std::function<void(const Glib::VariantBase&)> accion);
  Origen tomar_origen();

  Glib::RefPtr<Gtk::Application> app_;
  Ordenes ordenes_;
  std::vector<Glib::RefPtr<Gio::SimpleAction>> acciones_;
  Origen origen_ = Origen::Bus;  // an activation nobody of ours announced came over the bus
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace vx::ui
