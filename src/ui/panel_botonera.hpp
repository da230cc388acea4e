// The button board: jingles and spots fired with a click, edited locally, saved back whole.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "i18n.hpp"
#include "conexion.hpp"
#include "ui/guardado.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"
#include "protocol.hpp"

namespace vx::ui {

// "Editar botón": edits the label of one board button and the first model entry with its indice.
class DialogoBoton : public Gtk::Window {
 public:
  DialogoBoton(Gtk::Window* padre, Gtk::Button& boton, std::uint8_t indice,
               std::shared_ptr<std::vector<protocol::BotonRemoto>> botones);

  Gtk::Entry entry_etiqueta;
  Gtk::Entry entry_ruta;
  Gtk::Button btn_cancelar{i18n::tr("btn.cancel")};
  Gtk::Button btn_aceptar{i18n::tr("btn.aceptar")};

 private:
  void aceptar();
  Gtk::Button* boton_;  // emptied if the board is rebuilt while the dialog is open
  std::uint8_t indice_;
  std::shared_ptr<std::vector<protocol::BotonRemoto>> botones_;
};

class PanelBotonera : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return i18n::tr("tab.botonera"); }
  static std::shared_ptr<PanelBotonera> nuevo(std::shared_ptr<Salida> salida);

  // Shows a board received from the player; unsaved edits are discarded.
  void cargar_botones(const std::vector<protocol::BotonRemoto>& botones);
  // A board the player sent: the answer to a save's check, or else shown as loaded.
  void recibir_botones(const std::vector<protocol::BotonRemoto>& botones);
  // Opens "Editar botón" for a board button (what a right click does).
  DialogoBoton* abrir_dialogo_editar_boton(Gtk::Button& boton, std::uint8_t indice);

  // The board buttons, in order.
  std::vector<Gtk::Button*> botones_rejilla() const;
  std::size_t cantidad() const { return rutas_.size(); }
  // Each button runs `fire-button` with its place on the board (1-based), now and on every load.
  void ligar(const LigarBoton& ligar) override;

  // What a left click on the board's button `i` (from 0, in the order shown) does; false, and
  // nothing is sent, when there is no such button or the board is insensitive.
  bool disparar(std::size_t i);
  // Whether F1..F12 fire the first twelve buttons: each of them then shows its key.
  void set_atajos(bool si);
  static constexpr std::size_t kTeclas = 12;
  const std::vector<protocol::BotonRemoto>& modelo() const { return *botones; }

  // Connected or not: the buttons follow the link.
  void set_activo(bool activo) override {
    activo_ = activo;
    rejilla.set_sensitive(activo);
    if (!activo) guardado.sin_enlace();
  }

  // Save merges with the player's copy first; its outcome shows beside the button.
  GuardadoBotonera guardado;

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::Button btn_cargar{i18n::tr("comun.cargar")};
  Gtk::Button btn_guardar{i18n::tr("comun.guardar")};
  Gtk::FlowBox rejilla;

  PanelBotonera(const PanelBotonera&) = delete;
  PanelBotonera& operator=(const PanelBotonera&) = delete;

 private:
  PanelBotonera() = default;
  void construir();

  std::shared_ptr<Salida> salida_;
  std::shared_ptr<std::vector<protocol::BotonRemoto>> botones = std::make_shared<std::vector<protocol::BotonRemoto>>();
  void enviar(std::size_t posicion);
  std::vector<std::uint8_t> indices_;  // of the board buttons, as loaded
  std::vector<std::string> rutas_;     // their paths, as loaded
  LigarBoton ligar_;
  std::vector<Gtk::Label*> teclas_;  // the key shown on each of the first buttons
  bool atajos_ = true;
  bool activo_ = false;  // the link is up
};

}  // namespace vx::ui
