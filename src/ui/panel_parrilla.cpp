// Schedule grid: day and hour selectors, the items of that hour, the path prompt, load and save.
#include "ui/panel_parrilla.hpp"

#include "formato.hpp"
#include "i18n.hpp"
#include "ui/accesible.hpp"
#include "ui/comun.hpp"

namespace vx::ui {
namespace {

using protocol::MsgCliente;

// Keys for day ids "1" to "7", Monday first; a day id minus one is its index here.
const char* const kDias[] = {"dia.lunes",   "dia.martes", "dia.miercoles", "dia.jueves",
                             "dia.viernes", "dia.sabado", "dia.domingo"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The path prompt

DialogoRuta::DialogoRuta(Gtk::Window* padre, const Glib::ustring& titulo, std::function<void(std::string)> al_aceptar)
    : al_aceptar_(std::move(al_aceptar)) {
  set_title(titulo);
  set_modal(true);
  set_resizable(false);
  // Without a parent the prompt opens on its own, not over the window.
  if (padre) set_transient_for(*padre);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  caja->set_margin_top(12);
  caja->set_margin_bottom(12);
  caja->set_margin_start(16);
  caja->set_margin_end(16);
  entrada.set_width_chars(50);
  entrada.set_hexpand(true);
  nombrar(entrada, titulo);  // no label beside it: the title says what to type
  caja->append(entrada);
  auto* botones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  botones->set_halign(Gtk::Align::END);
  btn_aceptar.add_css_class("suggested-action");
  botones->append(btn_cancelar);
  botones->append(btn_aceptar);
  caja->append(*botones);
  set_child(*caja);

  // Cancel only closes; al_aceptar_ is never called.
  btn_cancelar.signal_clicked().connect([this] { close(); });
  btn_aceptar.signal_clicked().connect([this] {
    // Closing may free this window: take what is needed first.
    std::string texto = entrada.get_text();
    // Moved out rather than used in place, so the call after close touches only locals.
    auto accion = std::move(al_aceptar_);
    close();
    if (accion) accion(std::move(texto));
  });
}

DialogoRuta* dialogo_ruta(const RanuraVentana& ventana, const Glib::ustring& titulo,
                          std::function<void(std::string)> al_aceptar) {
  // Managed and presented at once; the entry starts empty each time.
  auto* d = Gtk::make_managed<DialogoRuta>(ventana.ventana, titulo, std::move(al_aceptar));
  d->present();
  return d;
}

std::string completar_carpeta(const std::string& t) {
  if (t.ends_with("/*")) return t;
  if (t.ends_with("/")) return t + "*";
  return t + "/*";
}

// ---------------------------------------------------------------------------------------------
// The panel

std::shared_ptr<PanelParrilla> PanelParrilla::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelParrilla> p(new PanelParrilla);
  // Set before construir, since ranura.conectar there takes salida_.
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

void PanelParrilla::construir() {
  contenedor.set_margin(6);

  auto* selectores = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* lbl_dia = Gtk::make_managed<Gtk::Label>(i18n::tr("parrilla.dia"));
  selectores->append(*lbl_dia);
  // Ids are "1" to "7"; Monday ("1") is selected by default.
  for (int d = 1; d <= 7; ++d) combo_dia.append(std::to_string(d), i18n::tr(kDias[d - 1]));
  combo_dia.set_active_id("1");
  etiquetado_por(combo_dia, *lbl_dia);
  selectores->append(combo_dia);
  auto* lbl_hora = Gtk::make_managed<Gtk::Label>(i18n::tr("comun.hora"));
  lbl_hora->set_margin_start(12);
  selectores->append(*lbl_hora);
  // Ids are the plain hour, "0" to "23"; hour "0" is selected by default.
  for (int h = 0; h < 24; ++h) combo_hora.append(std::to_string(h), formato::dos_cifras(h) + ":00");
  combo_hora.set_active_id("0");
  etiquetado_por(combo_hora, *lbl_hora);
  selectores->append(combo_hora);
  btn_cargar.set_margin_start(12);
  selectores->append(btn_cargar);
  contenedor.append(*selectores);

  auto* herramientas = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  herramientas->set_margin_top(4);
  herramientas->set_margin_bottom(4);
  for (Gtk::Button* b : {&btn_archivo, &btn_carpeta, &btn_hora, &btn_url, &btn_eliminar, &btn_subir, &btn_bajar})
    herramientas->append(*b);
  nombrar(btn_eliminar, i18n::tr("atajos.eliminar"));
  nombrar(btn_subir, i18n::tr("atajos.subir"));
  nombrar(btn_bajar, i18n::tr("atajos.bajar"));
  herramientas->append(btn_guardar);
  herramientas->append(guardado.lbl);
  contenedor.append(*herramientas);

  nombrar_tabla();
  // The keys delete and move through the same editor calls as the buttons.
  teclas_de_edicion(
      editor.tabla, [this] { eliminar(); }, [this](bool arriba) { return editor.mover(arriba); });
  // Four functions: the request for the slot, the save message carrying the whole list, and two
  // that pass an item through unchanged. dia() and hora() are read when each message is made, so
  // it uses the slot shown at that moment.
  ranura.conectar(salida_, {[this] {
                              return protocol::MsgCliente(MsgCliente::ObtenerParrilla{dia(), hora()});
                            },
                            [this](const std::vector<std::string>& v) {
                              return protocol::MsgCliente(MsgCliente::GuardarParrilla{dia(), hora(), v});
                            },
                            [](const std::string& s) { return s; }, [](const std::string& s) { return s; }});
  contenedor.append(*desplazable_con(vista));

  // Connected after the selectors are set, so building asks for nothing.
  combo_dia.signal_changed().connect([this] {
    // Each change renames the table and tells ranura the slot moved.
    nombrar_tabla();
    ranura.ranura_cambiada();
  });
  combo_hora.signal_changed().connect([this] {
    nombrar_tabla();
    ranura.ranura_cambiada();
  });
  btn_archivo.signal_clicked().connect(
      [this] { dialogo_ruta(*ventana, i18n::tr("parrilla.ruta_archivo"), [this](std::string t) { agregar(t); }); });
  btn_carpeta.signal_clicked().connect([this] {
    dialogo_ruta(*ventana, i18n::tr("parrilla.ruta_carpeta"), [this](std::string t) { agregar(completar_carpeta(t)); });
  });
  // Adds the literal entry "Hora", with no prompt.
  btn_hora.signal_clicked().connect([this] { agregar("Hora"); });
  btn_url.signal_clicked().connect(
      [this] { dialogo_ruta(*ventana, i18n::tr("parrilla.url"), [this](std::string t) { agregar(t); }); });
  btn_eliminar.signal_clicked().connect([this] { eliminar(); });
  btn_subir.signal_clicked().connect([this] { mover(true); });
  btn_bajar.signal_clicked().connect([this] { mover(false); });
}

// A missing or unreadable id falls back to day 1 (Monday); hora() likewise falls back to 0.
std::uint8_t PanelParrilla::dia() const { return formato::u8_decimal(combo_dia.get_active_id().raw()).value_or(1); }

std::uint8_t PanelParrilla::hora() const { return formato::u8_decimal(combo_hora.get_active_id().raw()).value_or(0); }

void PanelParrilla::pedir() { ranura.pedir(); }

void PanelParrilla::guardar() { guardado.guardar(); }

// The table is named by the hour it shows, as a screen reader announces it.
void PanelParrilla::nombrar_tabla() {
  const std::uint8_t d = dia();
  // A day outside 1 to 7 uses the first key, so the index never leaves kDias.
  editor.tabla.nombrar(i18n::con(i18n::tr("parrilla.items_de"), std::string(i18n::tr(kDias[d >= 1 && d <= 7 ? d - 1 : 0])) +
                                                                    " " + formato::dos_cifras(hora()) + ":00"));
}

void PanelParrilla::agregar(const std::string& t) { editor.agregar(t); }

void PanelParrilla::eliminar() { editor.eliminar(); }

void PanelParrilla::mover(bool arriba) { editor.mover(arriba); }  // no row selected afterwards

bool PanelParrilla::soltar(const Glib::ValueBase& valor, double, double) { return ranura.soltar(valor); }

void PanelParrilla::cargar_items(std::uint8_t d, std::uint8_t h, const std::vector<std::string>& nuevos) {
  // Day and hour are compared with the selectors, so a reply for a slot no longer shown is dropped
  // and the list stays as edited.
  if (d != dia() || h != hora()) return;  // the answer to a request for another hour
  ranura.recibir(nuevos);
}

std::any PanelParrilla::recordar() const {
  // Keeps the selectors' ids as strings, the edited list and the base last loaded.
  return Recuerdo{combo_dia.get_active_id(), combo_hora.get_active_id(), editor.lista, guardado.base};
}

void PanelParrilla::volver(const std::any& recuerdo) {
  const auto* visto = std::any_cast<Recuerdo>(&recuerdo);
  // An empty any, or one holding another type, gives the defaults: day "1", hour "0", both lists
  // empty.
  const Recuerdo r = visto ? *visto : Recuerdo{};
  ranura.volver(
      [&] {
        combo_dia.set_active_id(r.dia);
        combo_hora.set_active_id(r.hora);
      },
      r.lista, r.base);
}

// The day and hour selectors go to ranura with the link state, along with saving.
void PanelParrilla::set_activo(bool activo) { ranura.set_activo(activo, {&combo_dia, &combo_hora}); }

}  // namespace vx::ui
