// The editor of a timed list the player keeps whole, one slot at a time (a grid hour, a schedule
// slot): the table, Load and Save, drops, the answer for the slot shown, and a save that checks
// the player's copy first. The grid and the schedule each add their selectors and tools.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n.hpp"
#include "protocol.hpp"
#include "ui/comun.hpp"
#include "ui/guardado.hpp"
#include "ui/ranura_ventana.hpp"
#include "ui/salida.hpp"
#include "ui/tabla.hpp"

namespace vx::ui {

template <class T>
class EditorRanura {
 public:
  // What the panel knows of its slot and its items.
  struct Reglas {
    std::function<protocol::MsgCliente()> obtener;                       // asks for the slot shown
    std::function<protocol::MsgCliente(const std::vector<T>&)> guardar;  // saves it
    std::function<std::string(const T&)> texto;                          // one item in the save's dialog
    std::function<T(const std::string&)> de_soltado;                     // an item from a dropped text
  };

  EditorRanura(std::vector<TablaTexto::Columna> columnas,
               std::function<std::string(const T&, std::size_t fila, std::size_t columna)> texto)
      : lista(std::make_shared<ListaEditable<T>>(std::move(columnas), std::move(texto))) {}

  // Wires the buttons, the drop and the save; once, when the panel is built.
  void conectar(std::shared_ptr<Salida> salida, Reglas reglas) {
    salida_ = std::move(salida);
    reglas_ = std::move(reglas);
    guardado.ventana = ventana;
    guardado.con_enlace = [this] { return activo_ && salida_->con_enlace(); };
    guardado.pedir = [this] { pedir(); };
    guardado.enviar = [this](const std::vector<T>& v) { salida_->enviar(reglas_.guardar(v)); };
    guardado.actual = [this]() -> const std::vector<T>& { return lista->lista; };
    guardado.mostrar = [this](const std::vector<T>& v) { lista->reemplazar(v); };
    guardado.texto = reglas_.texto;
    guardar_al_final(btn_guardar);
    btn_guardar.signal_clicked().connect([this] { guardado.guardar(); });
    // Loading again drops a save's check under way, and the late answer to one.
    btn_cargar.signal_clicked().connect([this] {
      guardado.cancelar();
      pedir();
    });
    destino = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::COPY);
    destino->signal_drop().connect([this](const Glib::ValueBase& valor, double, double) { return soltar(valor); }, false);
    lista->tabla.vista.add_controller(destino);
  }

  // A dropped text goes at the end, wherever it was dropped; anything else is refused.
  bool soltar(const Glib::ValueBase& valor) {
    const char* t = texto_soltado(valor);
    if (!t) return false;
    lista->agregar(reglas_.de_soltado(t));
    return true;
  }

  void pedir() { salida_->enviar(reglas_.obtener()); }
  // The selectors now show another slot: a check under way is for the slot left, and the new one
  // is asked for unless the selectors are being put back.
  void ranura_cambiada() {
    guardado.cancelar();
    if (!volviendo_) pedir();
  }
  // The player's copy of the slot shown: the answer to a save's check, or else what the table
  // now shows.
  void recibir(const std::vector<T>& items) {
    if (!guardado.recibida(items)) lista->reemplazar(items);
  }
  // Puts the selectors back (without asking the player) and shows what was kept.
  void volver(const std::function<void()>& poner_selectores, const std::vector<T>& items, const std::vector<T>& base) {
    volviendo_ = true;
    poner_selectores();
    volviendo_ = false;
    lista->reemplazar(items);
    guardado.base = base;
  }
  // Connected or not: the selectors and saving follow the link.
  void set_activo(bool activo, std::initializer_list<Gtk::Widget*> selectores) {
    activo_ = activo;
    for (Gtk::Widget* w : selectores) w->set_sensitive(activo);
    btn_guardar.set_sensitive(activo);
    if (!activo) guardado.sin_enlace();
  }

  // Shared with the entry dialogs' actions, which may outlive a change of slot.
  std::shared_ptr<ListaEditable<T>> lista;
  GuardadoLista<T> guardado;
  Gtk::Button btn_guardar{i18n::tr("comun.guardar")};
  Gtk::Button btn_cargar{i18n::tr("comun.cargar")};
  Glib::RefPtr<Gtk::DropTarget> destino;
  std::shared_ptr<RanuraVentana> ventana = std::make_shared<RanuraVentana>();

 private:
  std::shared_ptr<Salida> salida_;
  Reglas reglas_;
  bool volviendo_ = false;  // the selectors change without a request
  bool activo_ = false;     // the link is up
};

}  // namespace vx::ui
