// The connection bar across the top of the window: mode, address, token, connect, state, language.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string>

#include "conexion.hpp"
#include "estado.hpp"

namespace vx::ui {

class PanelConexion {
 public:
  static std::shared_ptr<PanelConexion> nuevo(const estado::EstadoCliente& estado);

  std::string obtener_servidor() const;
  // Decimal with an optional leading '+'; anything else, or above 65535, gives 7777.
  std::uint16_t obtener_puerto() const;
  std::string obtener_token() const;
  std::string obtener_relay_id() const;

  void mostrar_error_token();
  void mostrar_error_id();
  void actualizar_estado(const conexion::EstadoCon& e);

  // Wires the connect / cancel / disconnect handler to btn_conectar.
  void conectar_boton_clicked(conexion::EmisorEstados estados, conexion::EmisorMensajes mensajes,
                              std::shared_ptr<estado::EstadoCliente> estado,
                              std::shared_ptr<conexion::RanuraConexion> ranura);
  // The handler itself, for whoever needs to press the button without a click.
  void al_pulsar_conectar();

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

  // What the connect handler holds.
  conexion::EmisorEstados tx_estados_;
  conexion::EmisorMensajes tx_mensajes_;
  std::shared_ptr<estado::EstadoCliente> estado_;
  std::shared_ptr<conexion::RanuraConexion> ranura_;

  bool vigila_token_ = false;
  bool vigila_id_ = false;
};

}  // namespace vx::ui
