// The ad and event schedule: one kind at one time, edited locally through the entry dialog and by
// drops, saved back whole.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n.hpp"
#include "conexion.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"
#include "protocol.hpp"
#include "ui/editor_ranura.hpp"
#include "ui/guardado.hpp"
#include "ui/tabla.hpp"
#include "ui/ranura_ventana.hpp"

namespace vx::ui {

// Day k (1 = Monday … 7 = Sunday) is active when `dias` holds the digit k anywhere.
std::array<bool, 7> leer_dias(const std::string& dias);
// The active days as ascending digits, without separators.
std::string escribir_dias(const std::array<bool, 7>& activos);

// The entry dialog: path, active days, first and last date. "Aceptar" with a path runs its action
// once, then closes; with an empty path, or "Cancelar", or closing, it only closes.
class DialogoEntrada : public Gtk::Window {
 public:
  DialogoEntrada(Gtk::Window* padre, const std::optional<protocol::EntradaRemota>& entrada,
                 std::function<void(protocol::EntradaRemota)> al_aceptar);

  Gtk::Entry entry_ruta;
  std::array<Gtk::CheckButton, 7> chk_dias;
  Gtk::Entry entry_inicio;
  Gtk::Entry entry_fin;
  Gtk::Button btn_cancelar{i18n::tr("btn.cancel")};
  Gtk::Button btn_aceptar{i18n::tr("btn.aceptar")};

 private:
  void aceptar();
  std::function<void(protocol::EntradaRemota)> al_aceptar_;
};

DialogoEntrada* abrir_dialogo_entrada(Gtk::Window* ventana, const std::optional<protocol::EntradaRemota>& entrada,
                                      std::function<void(protocol::EntradaRemota)> al_aceptar);

class PanelPautaje : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return i18n::tr("tab.pautaje"); }
  static std::shared_ptr<PanelPautaje> nuevo(std::shared_ptr<Salida> salida);

  // Shows the entries of one kind and time, when they are the ones selected.
  void cargar_entradas(const std::string& tipo_p, std::uint8_t hora, std::uint8_t minuto,
                       const std::vector<protocol::EntradaRemota>& entradas);

  std::uint8_t hora() const;
  std::uint8_t minuto() const;
  const std::string& tipo_actual() const { return *tipo; }
  const std::vector<protocol::EntradaRemota>& lista() const { return editor->lista; }
  std::optional<std::size_t> seleccionada() const { return editor->tabla.seleccionada(); }

  void pedir();
  void guardar();
  DialogoEntrada* nueva();
  DialogoEntrada* editar();
  void eliminar();
  void mover(bool arriba);
  bool soltar(const Glib::ValueBase& valor, double x, double y);

  // What the tab holds for one station while another is shown: the kind, the time and the list as
  // edited.
  struct Recuerdo {
    int pagina = 0;
    std::string hora = "0", minuto = "0";
    std::vector<protocol::EntradaRemota> lista;
    std::vector<protocol::EntradaRemota> base;  // as loaded, for the next save's check
  };
  std::any recordar() const override;
  // Shows what was kept, asking the player for nothing.
  void volver(const std::any& r) override;

  // Connected or not: the hour, the minute and saving follow the link.
  void set_activo(bool activo) override;
  // The window the entry dialog opens over.
  void set_ventana(Gtk::Window* v) { ventana->ventana = v; }

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::Notebook tipos;
  Gtk::ComboBoxText combo_hora;
  Gtk::ComboBoxText combo_minuto;
  // Path, days, first and last date, in a table a screen reader reads row by row; Load, Save and
  // drops. The list is shared with the entry dialogs' actions.
  EditorRanura<protocol::EntradaRemota> ranura{std::vector<TablaTexto::Columna>{{i18n::tr("col.ruta_archivo"), true, -1},
                                                                                {i18n::tr("col.dias"), false, -1},
                                                                                {i18n::tr("col.inicio"), false, -1},
                                                                                {i18n::tr("col.fin"), false, -1}},
                                               [](const protocol::EntradaRemota& e, std::size_t, std::size_t c) {
                                                 return c == 0 ? e.ruta : c == 1 ? e.dias : c == 2 ? e.inicio : e.fin;
                                               }};
  std::shared_ptr<ListaEditable<protocol::EntradaRemota>>& editor = ranura.lista;
  Gtk::ColumnView& vista = editor->tabla.vista;
  // Save checks the player's copy first; its outcome shows beside the button.
  GuardadoLista<protocol::EntradaRemota>& guardado = ranura.guardado;
  Gtk::Button& btn_guardar = ranura.btn_guardar;
  Gtk::Button& btn_cargar = ranura.btn_cargar;
  Gtk::Button btn_nueva{i18n::tr("pautaje.nueva")}, btn_editar{i18n::tr("pautaje.editar")},
      btn_eliminar{i18n::tr("pautaje.eliminar")};
  Gtk::Button btn_subir{"↑"}, btn_bajar{"↓"};
  Glib::RefPtr<Gtk::DropTarget>& destino = ranura.destino;
  std::shared_ptr<std::string> tipo = std::make_shared<std::string>("comerciales");
  std::shared_ptr<RanuraVentana>& ventana = ranura.ventana;

  PanelPautaje(const PanelPautaje&) = delete;
  PanelPautaje& operator=(const PanelPautaje&) = delete;

 private:
  PanelPautaje() = default;
  void construir();
  void agregar(protocol::EntradaRemota e);
  void nombrar_tabla();

  std::shared_ptr<Salida> salida_;
};

}  // namespace vx::ui
