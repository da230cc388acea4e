// One station in the window: its session, its alarms' banners, its stream monitor, and what its
// tabs held while another station is shown. A station that is not shown touches no panel: its
// session keeps what the player says, its alarms and monitor run, and the board reads its row.
#pragma once

#include <gtkmm.h>

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estado.hpp"
#include "ui/aviso_enlace.hpp"
#include "ui/avisos_aire.hpp"
#include "ui/monitor_aire.hpp"
#include "ui/sesion.hpp"

namespace vx::ui {

// A station's row on the board.
struct FilaEstacion {
  std::string estacion, enlace, aire, queda, siguiente, monitor;
  bool aviso_fin = false;  // "queda" is within the end-of-track warning
  bool operator==(const FilaEstacion&) const = default;
};

class Puesto : public Sesion::Vista {
 public:
  // `config`: the station's settings (the keys of the shown station filled in from it).
  // `ventana`: whose application sends the alarms' notifications.
  Puesto(std::string nombre, estado::ConfigCliente config, Gtk::Window* ventana);
  ~Puesto() override;
  Puesto(const Puesto&) = delete;
  Puesto& operator=(const Puesto&) = delete;

  // Where the shown station's messages and link states go on from here; none while hidden.
  void mostrar_en(Sesion::Vista* v) { mostrada_ = v; }
  bool mostrado() const { return mostrada_ != nullptr; }

  void mensaje(const protocol::MsgServidor& m) override;
  void enlace(const conexion::EstadoCon& e, bool con_enlace) override;

  // The station's settings changed (a connect, the preferences): the monitor and alarms follow.
  void configurar(const estado::ConfigCliente& c);
  // With several stations, the alarms' texts begin with the name.
  void nombrar_alarmas(bool con_nombre);

  FilaEstacion fila() const;

  // Where this station's air history is kept (under the user's data folder), by its name now.
  std::filesystem::path carpeta_historial() const;
  // The history window of this station, over the main window.
  void abrir_historial();

  std::string nombre;
  std::shared_ptr<Sesion> sesion;
  std::shared_ptr<AvisoEnlace> aviso;
  std::shared_ptr<AvisosAire> avisos_aire;
  std::shared_ptr<PanelMonitor> monitor;
  // What each page held for this station when another was shown, in the order of the pages.
  std::vector<std::any> recuerdos;
  // Its alarms' banners, for the window's stack.
  std::vector<Gtk::Widget*> banners() const {
    std::vector<Gtk::Widget*> r{&aviso->revelador};
    for (Alarma* a : avisos_aire->todas()) r.push_back(&a->revelador);
    return r;
  }

 private:
  Sesion::Vista* mostrada_ = nullptr;
  Gtk::Window* ventana_;
  void guardar_minuto(const std::string& fecha, const historial::Minuto& m);
  std::string podado_;        // the day the old history was last removed on
  std::string ultimo_fallo_;  // the last failure to write it, said once
};

}  // namespace vx::ui
