// The queues of pending commercials, events and events on hold, and the general stop.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "i18n.hpp"
#include "conexion.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"

namespace vx::ui {

class PanelComercial;

// One queue row: marker, number, name, and the "✗" that removes the entry at its position.
class FilaCola : public Gtk::ListBoxRow {
 public:
  FilaCola();
  Gtk::Label marcador, numero, nombre;
  Gtk::Button btn_eliminar;
  std::size_t posicion = 0;
};

class PanelComercial : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return i18n::tr("tab.comercios"); }
  static std::shared_ptr<PanelComercial> nuevo(std::shared_ptr<Salida> salida);

  // The whole page follows the link (the session asks for the queues when the link comes up).
  void set_activo(bool activo) override;
  void ligar(const LigarBoton& ligar) override { ligar(btn_stop_general, "stop-all"); }
  // Shows one queue: "eventos_espera" and "eventos" have their sections, anything else goes to
  // the commercials section.
  void actualizar_cola(const std::string& tipo_cola, const std::vector<std::string>& items);
  // Puts a queue's section back as it was built: its plain title, "Cola vacía", its buttons
  // sensitive. For a station whose player has not sent that queue yet.
  void sin_cola(const std::string& tipo_cola);
  // The queues the tab shows.
  static constexpr const char* kTipos[] = {"comerciales", "eventos", "eventos_espera"};

  // The rows of a section's list: the queue's entries, or the single "Cola vacía" row.
  static std::vector<Gtk::ListBoxRow*> filas(Gtk::ListBox& lista);

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 6};
  Gtk::ListBox lista_comerciales, lista_eventos, lista_espera;
  Gtk::Button btn_detener_comerciales, btn_vaciar_comerciales;
  Gtk::Button btn_detener_eventos, btn_vaciar_eventos;
  Gtk::Button btn_vaciar_espera;
  Gtk::Frame marco_comerciales, marco_eventos, marco_espera;
  Gtk::Button btn_stop_general{i18n::tr("colas.stop_general")};
  Gtk::Button btn_recargar{i18n::tr("colas.recargar")};

  PanelComercial(const PanelComercial&) = delete;
  PanelComercial& operator=(const PanelComercial&) = delete;

 private:
  struct Seccion {
    const char* titulo;
    Gtk::Frame& marco;
    Gtk::ListBox& lista;
    Gtk::Button* detener;  // none in the on-hold section
    Gtk::Button& vaciar;
    std::string tipo_cola;  // of the last queue shown here, for its rows' removals
    std::vector<FilaCola*> filas;
    Gtk::ListBoxRow* vacia = nullptr;
  };

  PanelComercial();
  Seccion& seccion(const std::string& tipo_cola);
  void poner_filas(Seccion& s, std::size_t n);
  Gtk::Frame& construir_seccion(Seccion& s);
  void construir();
  void pedir_colas();

  std::shared_ptr<Salida> salida_;
  Seccion comerciales_, eventos_, espera_;
};

}  // namespace vx::ui
