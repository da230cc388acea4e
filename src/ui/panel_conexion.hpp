// The connection bar across the top of the window: mode, address, token, connect, state, language.
// A view: it checks what the operator typed and asks to connect or disconnect; the session of the
// station shown does the rest and tells it the link's state.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "conexion.hpp"
#include "estado.hpp"
#include "ui/destino.hpp"
#include "ui/pagina.hpp"

namespace vx::ui {

// The bar's text for a link state (`internet`: the link goes through the relay).
std::string texto_enlace(const conexion::EstadoCon& e, bool internet);

// Where a station's saved settings connect, checked as the bar checks what is typed; nothing
// when the bar would refuse them.
std::optional<Destino> destino_guardado(const estado::ConfigCliente& c);

class PanelConexion {
 public:
  static std::shared_ptr<PanelConexion> nuevo(const estado::EstadoCliente& estado);

  std::string obtener_servidor() const;
  // Decimal with an optional leading '+'; anything else, or above 65535, gives 7777.
  std::uint16_t obtener_puerto() const;
  std::string obtener_token() const;
  std::string obtener_relay_id() const;

  // The fields show a station's settings.
  void cargar(const estado::ConfigCliente& config);
  void mostrar_error_token();
  void mostrar_error_id();
  void actualizar_estado(const conexion::EstadoCon& e);
  // The bar's message area: the latest message from the program (a failed save, a refused
  // settings file, a playlist action not sent), spoken by a screen reader as a status.
  void mostrar_mensaje(const std::string& texto);

  // Whether the station shown holds a link (up or trying): then the button disconnects.
  std::function<bool()> con_enlace;
  // The button's handler, for whoever needs to press it without a click: disconnects when the
  // station holds a link, else checks the fields and asks to connect (or marks what is wrong).
  void al_pulsar_conectar();

  // The operator asked to connect to `Destino`, or to disconnect.
  std::function<void(const Destino&)> al_conectar;
  std::function<void()> al_desconectar;
  // The operator chose a language in the bar.
  std::function<void()> al_elegir_idioma;
  // Widgets the window puts at the bar's start (the station chooser), in order.
  void poner_delante(std::initializer_list<Gtk::Widget*> widgets) {
    for (auto w = std::rbegin(widgets); w != std::rend(widgets); ++w) contenedor.prepend(**w);
  }
  Gtk::Widget& raiz() { return contenedor; }
  // The preferences button runs its action.
  void ligar(const LigarBoton& ligar) { ligar(btn_preferencias, "preferences"); }

  Gtk::Box contenedor{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Entry entry_servidor;
  Gtk::Entry entry_puerto;
  Gtk::Entry entry_relay_id;
  Gtk::PasswordEntry entry_token;  // a screen reader says it is a password field
  Gtk::Button btn_conectar;
  Gtk::CheckButton chk_internet;
  Gtk::ComboBoxText combo_idioma;
  Gtk::Button btn_preferencias;
  Gtk::Label lbl_estado;
  // A status role is fixed when the widget is made.
  Gtk::Label& lbl_mensaje = *Gtk::manage(
      Glib::wrap(GTK_LABEL(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr))));
  Gtk::Spinner spinner;
  Gtk::Box caja_lan{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Box caja_relay{Gtk::Orientation::HORIZONTAL, 6};

  PanelConexion(const PanelConexion&) = delete;
  PanelConexion& operator=(const PanelConexion&) = delete;

 private:
  PanelConexion() = default;
  void construir(const estado::ConfigCliente& config);
  void estilo_accion(const char* clave_etiqueta);
  void sensibilidad_modo(bool sensible);

  bool vigila_token_ = false;
  bool vigila_id_ = false;
};

}  // namespace vx::ui
