// "Historial del aire": a station's days of the air on a graph (short-term loudness as a band of
// each minute's lowest and highest with its mean as a line, the target, the alarms as coloured
// spans), the minute under the pointer in figures, zoom to an hour; the same rows as a table for
// whoever prefers or needs one; and the day saved as CSV or the graph as PNG.
#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "historial.hpp"
#include "ui/tabla.hpp"

namespace vx::ui {

class VentanaHistorial : public Gtk::Window {
 public:
  // `carpeta`: the station's history folder; `objetivo`: the target loudness (LUFS).
  VentanaHistorial(Gtk::Window* padre, const std::string& estacion, std::filesystem::path carpeta, int objetivo);
  ~VentanaHistorial() override;

  // Shows day `fecha` (YYYY-MM-DD) of those in the folder.
  void mostrar_dia(const std::string& fecha);
  // Reads the folder again (the days, and the day shown, which may have grown).
  void recargar();
  // Zoom: the hour shown (0..23), or the whole day.
  void ampliar(std::optional<int> hora);
  std::optional<int> hora_ampliada() const { return hora_; }
  // The figures of the minute at `x` of the graph, as the line under it says them.
  std::string texto_en(double x) const;
  // Writes the day: its CSV, or the graph as PNG when `ruta` ends in .png; the reason on failure.
  std::optional<std::string> guardar_en(const std::filesystem::path& ruta);
  // Draws the graph on `cr` in a `ancho`×`alto` area.
  void dibujar(const Cairo::RefPtr<Cairo::Context>& cr, int ancho, int alto) const;
  // What a screen reader hears for the graph: the day's integrated loudness and its alarms.
  std::string descripcion() const;

  const std::vector<std::string>& dias() const { return dias_; }
  const historial::Dia& dia() const { return dia_; }

  Gtk::DropDown selector_dia;
  Gtk::ToggleButton btn_tabla;
  Gtk::Button btn_guardar;
  Gtk::DrawingArea grafico;
  Gtk::Label lbl_minuto, lbl_resumen;
  TablaTexto tabla;
  Gtk::ScrolledWindow desplazable_tabla;
  Glib::RefPtr<Gtk::FileChooserNative> dialogo_guardar;  // while open

 private:
  void abrir_guardar();
  // The minute of the day at `x` of a graph `ancho` wide, in the range shown.
  int minuto_en(double x, int ancho) const;
  std::pair<int, int> rango() const;  // minutes of the day shown: [desde, hasta)
  int hora_senalada() const;          // the hour + zooms to
  mutable double ultimo_x_ = -1;      // the pointer over the graph, while it is
  mutable Gdk::RGBA tinta_{"black"};  // the text colour of the theme, for the scale

  std::filesystem::path carpeta_;
  std::string estacion_;
  int objetivo_;
  std::vector<std::string> dias_;
  std::string fecha_;
  historial::Dia dia_;
  std::vector<historial::Tramo> tramos_;
  std::vector<const historial::Minuto*> por_minuto_;  // 1,440 entries, null where nothing was written
  std::optional<int> hora_;
  Glib::RefPtr<Gtk::StringList> modelo_dias_;
  bool cambiando_ = false;
  std::filesystem::path carpeta_guardar_;
};

// Opens the window over `padre` (not modal: the air goes on); it deletes itself when closed.
VentanaHistorial* abrir_historial(Gtk::Window* padre, const std::string& estacion, std::filesystem::path carpeta,
                                  int objetivo);

}  // namespace vx::ui
