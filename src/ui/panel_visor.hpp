// The reports page: a kind and a day asked of the player, the lines shown as they came.
// The window reaches the panel through its methods; its widgets are public for the tests.
#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "i18n.hpp"
#include "conexion.hpp"
#include "ui/pagina.hpp"
#include "ui/salida.hpp"

namespace vx::ui {

class PanelVisor : public Pagina {
 public:
  Gtk::Widget& raiz() override { return contenedor; }
  Glib::ustring titulo() const override { return i18n::tr("tab.reportes"); }
  static std::shared_ptr<PanelVisor> nuevo(std::shared_ptr<Salida> salida);
  ~PanelVisor();

  // Asks for the report of the kind selected and the day typed.
  void pedir();
  void mostrar_reporte(const std::vector<std::string>& lineas);

  // What the tab holds for one station while another is shown: the report and its line.
  struct Recuerdo {
    std::string texto, info, tipo, fecha;
  };
  std::any recordar() const override;
  void volver(const std::any& r) override;

  // Connected or not: the report's kind and day follow the link. Saving the report shown does not.
  void set_activo(bool activo) override;

  // The file name offered for the report shown: its kind and day.
  std::string nombre_sugerido() const;
  // Opens the file dialog to save the report shown.
  void abrir_guardar();
  // Writes the report shown to `ruta` as UTF-8 text, whole or not at all, and says on the info
  // line how it went.
  bool guardar_en(const std::filesystem::path& ruta);

  Gtk::Box contenedor{Gtk::Orientation::VERTICAL, 4};
  Gtk::ComboBoxText combo_tipo;
  Gtk::Entry entry_fecha;
  Glib::RefPtr<Gtk::TextBuffer> buffer = Gtk::TextBuffer::create();
  Gtk::Label lbl_info;
  Gtk::Button btn_cargar{i18n::tr("comun.cargar")};
  Gtk::Button btn_guardar;
  Gtk::TextView texto;
  Glib::RefPtr<Gtk::FileChooserNative> dialogo_guardar;  // while open
  std::filesystem::path carpeta_guardar;                 // where the dialog opens: the last folder saved to

  PanelVisor(const PanelVisor&) = delete;
  PanelVisor& operator=(const PanelVisor&) = delete;

 private:
  PanelVisor() = default;
  void construir();
  std::shared_ptr<Salida> salida_;
  // The kind and day of the last request, and of the report shown (which answered one).
  std::string pedido_tipo_, pedido_fecha_;
  std::string tipo_mostrado_, fecha_mostrada_;
};

}  // namespace vx::ui
