// Ad and event schedule: kind tabs, time selectors, the entries, the entry dialog, load and save.
#include "ui/panel_pautaje.hpp"

#include "formato.hpp"
#include "i18n.hpp"
#include "ui/accesible.hpp"
#include "ui/comun.hpp"

namespace vx::ui {
namespace {

using protocol::EntradaRemota;
using protocol::MsgCliente;

// Kind names sent to the player, indexed by tab page. The order must match kPestanas, because the
// page switch handler maps page k to kTipos[k], and any page past 2 falls back to index 0.
constexpr const char* kTipos[] = {"comerciales", "eventos", "eventos-espera"};
// Translation keys for the tab labels, in the same order as kTipos; nombrar_tabla also indexes
// this array by page.
constexpr const char* kPestanas[] = {"pautaje.comerciales", "pautaje.eventos", "pautaje.espera"};
// Index k is the day that leer_dias reads from the digit k+1, so Monday sits at index 0 and Sunday
// at index 6.
constexpr const char* kDias[] = {"dia_corto.lun", "dia_corto.mar", "dia_corto.mie", "dia_corto.jue",
                                 "dia_corto.vie", "dia_corto.sab", "dia_corto.dom"};

// Creates a managed label and registers it as the accessible label of `de`, so a screen reader
// names the field by its caption.
Gtk::Label* etiqueta(const char* texto, Gtk::Widget& de) {
  auto* l = Gtk::make_managed<Gtk::Label>(texto);
  etiquetado_por(de, *l);
  return l;
}

}  // namespace

// Any other character is ignored, and repeats do no harm. For example, "1x33" marks Monday and
// Wednesday, and an empty string leaves all seven days false.
std::array<bool, 7> leer_dias(const std::string& dias) {
  std::array<bool, 7> a{};
  for (char c : dias)
    if (c >= '1' && c <= '7') a[static_cast<std::size_t>(c - '1')] = true;
  return a;
}

// The output always comes in ascending order whatever order was read. For example, Monday,
// Wednesday and Sunday give "137", and no active day gives an empty string.
std::string escribir_dias(const std::array<bool, 7>& activos) {
  std::string r;
  for (std::size_t k = 0; k < 7; ++k)
    if (activos[k]) r.push_back(static_cast<char>('1' + k));
  return r;
}

// ---------------------------------------------------------------------------------------------
// The entry dialog

DialogoEntrada::DialogoEntrada(Gtk::Window* padre, const std::optional<EntradaRemota>& entrada,
                               std::function<void(EntradaRemota)> al_aceptar)
    : al_aceptar_(std::move(al_aceptar)) {
  // Whether an entry was passed decides between the edit title and the new-entry title; the same
  // test fills the fields below.
  set_title(i18n::tr(entrada ? "pautaje.editar_entrada" : "pautaje.nueva_entrada"));
  set_modal(true);
  set_resizable(false);
  if (padre) set_transient_for(*padre);

  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  caja->set_margin_top(12);
  caja->set_margin_bottom(12);
  caja->set_margin_start(16);
  caja->set_margin_end(16);

  auto* fila_ruta = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  fila_ruta->append(*etiqueta(i18n::tr("comun.ruta"), entry_ruta));
  entry_ruta.set_hexpand(true);
  entry_ruta.set_width_chars(40);
  entry_ruta.set_placeholder_text(i18n::tr("pautaje.ruta_ejemplo"));
  if (entrada) entry_ruta.set_text(entrada->ruta);
  fila_ruta->append(entry_ruta);
  caja->append(*fila_ruta);

  auto* lbl_dias = Gtk::make_managed<Gtk::Label>(i18n::tr("pautaje.dias_activos"));
  caja->append(*lbl_dias);
  auto* fila_dias = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  // A new entry starts with all seven days ticked.
  const auto activos = leer_dias(entrada ? entrada->dias : "1234567");
  for (std::size_t k = 0; k < 7; ++k) {
    chk_dias[k].set_label(i18n::tr(kDias[k]));
    chk_dias[k].set_active(activos[k]);
    fila_dias->append(chk_dias[k]);
  }
  caja->append(*fila_dias);

  auto* fila_fechas = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  fila_fechas->append(*etiqueta(i18n::tr("pautaje.inicio"), entry_inicio));
  entry_inicio.set_width_chars(10);
  entry_inicio.set_placeholder_text(i18n::tr("comun.fecha_formato"));
  fila_fechas->append(entry_inicio);
  fila_fechas->append(*etiqueta(i18n::tr("pautaje.fin"), entry_fin));
  entry_fin.set_width_chars(10);
  entry_fin.set_placeholder_text(i18n::tr("comun.fecha_formato"));
  fila_fechas->append(entry_fin);
  if (entrada) {
    entry_inicio.set_text(entrada->inicio);
    entry_fin.set_text(entrada->fin);
  }
  caja->append(*fila_fechas);

  auto* botones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  botones->set_halign(Gtk::Align::END);
  botones->set_margin_top(8);
  btn_aceptar.add_css_class("suggested-action");
  botones->append(btn_cancelar);
  botones->append(btn_aceptar);
  caja->append(*botones);
  set_child(*caja);

  // Cancel only closes, so al_aceptar_ never runs.
  btn_cancelar.signal_clicked().connect([this] { close(); });
  btn_aceptar.signal_clicked().connect([this] { aceptar(); });
}

// The path is read before the action is moved out, while the widgets are certainly still alive.
void DialogoEntrada::aceptar() {
  const std::string ruta = entry_ruta.get_text();
  // Taken out first: the action runs at most once, and closing may free this window.
  auto accion = std::move(al_aceptar_);
  al_aceptar_ = nullptr;
  // With an empty path the input is dropped but the dialog still closes. Days and dates are passed
  // through as typed, without checks.
  if (!ruta.empty() && accion) {
    std::array<bool, 7> activos{};
    for (std::size_t k = 0; k < 7; ++k) activos[k] = chk_dias[k].get_active();
    accion(EntradaRemota{ruta, escribir_dias(activos), entry_inicio.get_text(), entry_fin.get_text()});
  }
  close();
}

DialogoEntrada* abrir_dialogo_entrada(Gtk::Window* ventana, const std::optional<EntradaRemota>& entrada,
                                      std::function<void(EntradaRemota)> al_aceptar) {
  // The dialog is managed and shown at once, and the caller gets the pointer for later use.
  auto* d = Gtk::make_managed<DialogoEntrada>(ventana, entrada, std::move(al_aceptar));
  d->present();
  return d;
}

// ---------------------------------------------------------------------------------------------
// The panel

std::shared_ptr<PanelPautaje> PanelPautaje::nuevo(std::shared_ptr<Salida> salida) {
  // The private constructor forces creation through nuevo. salida_ must be set before construir,
  // because ranura.conectar receives it there.
  std::shared_ptr<PanelPautaje> p(new PanelPautaje);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

void PanelPautaje::construir() {
  contenedor.set_margin(6);

  tipos.set_margin_bottom(6);
  // Each page holds only a placeholder label. The entry table sits below the notebook, so the page
  // index serves only to pick the kind.
  for (const char* t : kPestanas) tipos.append_page(*Gtk::make_managed<Gtk::Label>(i18n::tr(t)), i18n::tr(t));
  tipos.set_current_page(0);
  nombrar(tipos, i18n::tr("pautaje.tipo"));
  contenedor.append(tipos);

  auto* fila_hora = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  fila_hora->set_margin_top(4);
  fila_hora->set_margin_bottom(4);
  fila_hora->append(*etiqueta(i18n::tr("comun.hora"), combo_hora));
  // The ids "0" to "23" are what hora() parses back, and the visible text shows two digits.
  for (int h = 0; h < 24; ++h)
    combo_hora.append(std::to_string(h), i18n::con(i18n::tr("pautaje.hora_xx"), formato::dos_cifras(h)));
  combo_hora.set_active_id("0");
  fila_hora->append(combo_hora);
  auto* lbl_minuto = etiqueta(i18n::tr("pautaje.minuto"), combo_minuto);
  lbl_minuto->set_margin_start(12);
  fila_hora->append(*lbl_minuto);
  // Twelve choices with ids "0" to "55" in steps of five, so minute() can only return a multiple
  // of five.
  for (int m = 0; m < 60; m += 5) combo_minuto.append(std::to_string(m), ":" + formato::dos_cifras(m));
  combo_minuto.set_active_id("0");
  fila_hora->append(combo_minuto);
  btn_cargar.set_margin_start(16);
  fila_hora->append(btn_cargar);
  contenedor.append(*fila_hora);

  auto* acciones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  acciones->set_margin_bottom(4);
  for (Gtk::Button* b : {&btn_nueva, &btn_editar, &btn_eliminar, &btn_subir, &btn_bajar}) acciones->append(*b);
  nombrar(btn_subir, i18n::tr("atajos.subir"));
  nombrar(btn_bajar, i18n::tr("atajos.bajar"));
  acciones->append(btn_guardar);
  acciones->append(guardado.lbl);
  contenedor.append(*acciones);

  nombrar_tabla();
  // Keyboard actions on the table reuse the panel's delete and edit, and they move rows through
  // the shared list.
  teclas_de_edicion(
      editor->tabla, [this] { eliminar(); }, [this](bool arriba) { return editor->mover(arriba); }, [this] { editar(); });
  // The four callbacks build the load request and the save message, format one entry as a line of
  // text, and turn a bare text into an entry.
  ranura.conectar(salida_,
                  {[this] {
                     // Kind, hour and minute are read when the message is built, so each request
                     // reflects the selectors at that moment.
                     return protocol::MsgCliente(MsgCliente::ObtenerPautaje{*tipo, hora(), minuto()});
                   },
                   [this](const std::vector<EntradaRemota>& v) {
                     return protocol::MsgCliente(MsgCliente::GuardarPautaje{*tipo, hora(), minuto(), v});
                   },
                   [](const EntradaRemota& e) { return e.ruta + "  (" + e.dias + ", " + e.inicio + " – " + e.fin + ")"; },
                   [](const std::string& t) {
                     // A text-only entry gets every day and today as both its first and last date.
                     const std::string hoy = formato::fecha_de_hoy();
                     return EntradaRemota{t, "1234567", hoy, hoy};  // every day, today only
                   }});
  contenedor.append(*desplazable_con(vista));

  // Connected after the selectors and the first tab are set, so building asks for nothing.
  tipos.signal_switch_page().connect([this](Gtk::Widget*, guint pagina) {
    *tipo = kTipos[pagina < 3 ? pagina : 0];
    // The kind is updated first, so that the table name and the reload both use the new tab.
    nombrar_tabla();
    ranura.ranura_cambiada();
  });
  combo_hora.signal_changed().connect([this] {
    nombrar_tabla();
    ranura.ranura_cambiada();
  });
  combo_minuto.signal_changed().connect([this] {
    nombrar_tabla();
    ranura.ranura_cambiada();
  });
  btn_nueva.signal_clicked().connect([this] { nueva(); });
  btn_editar.signal_clicked().connect([this] { editar(); });
  btn_eliminar.signal_clicked().connect([this] { eliminar(); });
  btn_subir.signal_clicked().connect([this] { mover(true); });
  btn_bajar.signal_clicked().connect([this] { mover(false); });
}

// An unparsable id or no active item yields hour 0, which matches the default selection.
std::uint8_t PanelPautaje::hora() const { return formato::u8_decimal(combo_hora.get_active_id().raw()).value_or(0); }

std::uint8_t PanelPautaje::minuto() const { return formato::u8_decimal(combo_minuto.get_active_id().raw()).value_or(0); }

void PanelPautaje::pedir() { ranura.pedir(); }

void PanelPautaje::guardar() { guardado.guardar(); }

// The table is named by the slot it shows, as a screen reader announces it.
void PanelPautaje::nombrar_tabla() {
  // get_current_page returns -1 when no page is current, so any page outside 0 to 2 uses the first
  // tab's label.
  const int pagina = tipos.get_current_page();
  editor->tabla.nombrar(i18n::con(i18n::tr("pautaje.entradas_de"),
                                  std::string(i18n::tr(kPestanas[pagina >= 0 && pagina < 3 ? pagina : 0])) + " " +
                                      formato::dos_cifras(hora()) + ":" + formato::dos_cifras(minuto())));
}

void PanelPautaje::agregar(EntradaRemota e) { editor->agregar(std::move(e)); }

// The callback captures the shared list instead of `this`, so an accepted dialog can still add to
// the list after the panel is gone.
DialogoEntrada* PanelPautaje::nueva() {
  // The action holds the shared list, not the panel.
  return abrir_dialogo_entrada(ventana->ventana, std::nullopt,
                               [lista = editor](EntradaRemota e) { lista->agregar(std::move(e)); });
}

DialogoEntrada* PanelPautaje::editar() {
  const auto p = seleccionada();
  // With no selection, or an index past the list's end, no dialog opens and the caller receives
  // nullptr.
  if (!p || *p >= editor->lista.size()) return nullptr;
  // The row index is fixed when the dialog opens, and cambiar receives that same index on accept.
  return abrir_dialogo_entrada(ventana->ventana, editor->lista[*p], [lista = editor, p = *p](EntradaRemota e) {
    // The list may have been replaced or shortened while the dialog was open.
    lista->cambiar(p, std::move(e));
  });
}

void PanelPautaje::eliminar() { editor->eliminar(); }

void PanelPautaje::mover(bool arriba) { editor->mover(arriba); }  // no row selected afterwards

bool PanelPautaje::soltar(const Glib::ValueBase& valor, double, double) { return ranura.soltar(valor); }

void PanelPautaje::cargar_entradas(const std::string& tipo_p, std::uint8_t h, std::uint8_t m,
                                   const std::vector<EntradaRemota>& nuevas) {
  // A reply for a slot no longer shown is discarded. For example, a reply for "eventos" at 07:30
  // is dropped while "comerciales" at 07:30 is selected.
  if (tipo_p != *tipo || h != hora() || m != minuto()) return;  // another kind or time
  ranura.recibir(nuevas);
}

std::any PanelPautaje::recordar() const {
  // The hour and minute are kept as combo ids, not numbers, so volver can restore them with
  // set_active_id.
  return Recuerdo{tipos.get_current_page(), combo_hora.get_active_id(), combo_minuto.get_active_id(), editor->lista,
                  guardado.base};
}

void PanelPautaje::volver(const std::any& recuerdo) {
  // A value that is not a Recuerdo restores the defaults: first tab, 00:00 and empty lists.
  const auto* visto = std::any_cast<Recuerdo>(&recuerdo);
  const Recuerdo r = visto ? *visto : Recuerdo{};
  // The widget changes go in as a callback, so ranura.volver decides when they run relative to
  // restoring the list and its base. The tab change also updates tipo through the switch handler.
  ranura.volver(
      [&] {
        tipos.set_current_page(r.pagina);
        combo_hora.set_active_id(r.hora);
        combo_minuto.set_active_id(r.minuto);
      },
      r.lista, r.base);
}

// The hour and minute selectors are handed over so that they follow the link state together with
// the table's own controls.
void PanelPautaje::set_activo(bool activo) { ranura.set_activo(activo, {&combo_hora, &combo_minuto}); }

}  // namespace vx::ui
