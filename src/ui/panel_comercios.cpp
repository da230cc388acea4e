// Queues page: three sections with their counts, rows with removal, stops and emptying.
#include "ui/panel_comercios.hpp"

#include "formato.hpp"
#include "i18n.hpp"
#include "ui/accesible.hpp"

namespace vx::ui {
namespace {

using protocol::MsgCliente;

// The placeholder row can be neither selected nor activated, and it is named like its text for
// screen readers.
Gtk::ListBoxRow* fila_vacia() {
  auto* fila = Gtk::make_managed<Gtk::ListBoxRow>();
  fila->set_selectable(false);
  fila->set_activatable(false);
  auto* l = Gtk::make_managed<Gtk::Label>(i18n::tr("colas.vacia"));
  l->add_css_class("dim-label");
  l->set_margin_top(6);
  l->set_margin_bottom(6);
  fila->set_child(*l);
  nombrar(*fila, i18n::tr("colas.vacia"));
  return fila;
}

}  // namespace

// A queue row holds a marker, a right-aligned 1-based number, the name cut at its end, and a
// remove button whose handler poner_filas connects.
FilaCola::FilaCola() {
  set_selectable(false);
  set_activatable(false);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  caja->set_margin_start(4);
  caja->set_margin_end(4);
  caja->set_margin_top(2);
  caja->set_margin_bottom(2);
  marcador.set_width_chars(2);
  numero.set_width_chars(3);
  numero.set_xalign(1);
  numero.add_css_class("dim-label");
  nombre.set_hexpand(true);
  nombre.set_xalign(0);
  nombre.set_ellipsize(Pango::EllipsizeMode::END);
  btn_eliminar.set_label("✗");
  btn_eliminar.add_css_class("pl-row-btn");
  con_ayuda(btn_eliminar, i18n::tr("atajos.eliminar_cola"));
  caja->append(marcador);
  caja->append(numero);
  caja->append(nombre);
  caja->append(btn_eliminar);
  set_child(*caja);

  foco_al_pulsar(*this);
  // Delete on the focused row (or its button) does what its "✗" does.
  auto teclas = Gtk::ShortcutController::create();
  teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Delete|KP_Delete"),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                               // An insensitive button makes the key unhandled.
                                               // Otherwise emitting "clicked" runs the same handler
                                               // as a click on "✗".
                                               if (!btn_eliminar.is_sensitive()) return false;
                                               g_signal_emit_by_name(btn_eliminar.gobj(), "clicked");
                                               return true;
                                             })));
  add_controller(teclas);
}

// The three sections are built from their widgets and an initial queue type. The waiting section
// gets a null stop button, so everything below skips it.
PanelComercial::PanelComercial()
    : comerciales_{i18n::tr("colas.comerciales"),
                   marco_comerciales,
                   lista_comerciales,
                   &btn_detener_comerciales,
                   btn_vaciar_comerciales,
                   "comerciales",
                   {},
                   nullptr},
      eventos_{i18n::tr("colas.eventos"),
               marco_eventos,
               lista_eventos,
               &btn_detener_eventos,
               btn_vaciar_eventos,
               "eventos",
               {},
               nullptr},
      espera_{i18n::tr("colas.espera"), marco_espera,     lista_espera, nullptr,
              btn_vaciar_espera,        "eventos_espera", {},           nullptr} {}

std::shared_ptr<PanelComercial> PanelComercial::nuevo(std::shared_ptr<Salida> salida) {
  std::shared_ptr<PanelComercial> p(new PanelComercial);
  p->salida_ = std::move(salida);
  p->construir();
  return p;
}

// Each section starts with its placeholder row. The stop button is added only where the section
// has one.
Gtk::Frame& PanelComercial::construir_seccion(Seccion& s) {
  s.marco.set_label(s.titulo);
  s.marco.set_vexpand(true);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  auto* botones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  botones->set_margin_start(6);
  botones->set_margin_end(6);
  botones->set_margin_top(4);
  botones->set_margin_bottom(4);
  if (s.detener) {
    s.detener->set_label(i18n::tr("colas.detener"));
    s.detener->add_css_class("com-stop-btn");
    botones->append(*s.detener);
  }
  s.vaciar.set_label(i18n::tr("colas.vaciar"));
  s.vaciar.add_css_class("destructive-action");
  s.vaciar.add_css_class("com-vaciar-btn");
  botones->append(s.vaciar);
  caja->append(*botones);
  caja->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  auto* desplazable = Gtk::make_managed<Gtk::ScrolledWindow>();
  desplazable->set_vexpand(true);
  desplazable->set_min_content_height(60);
  s.lista.set_selection_mode(Gtk::SelectionMode::NONE);
  s.lista.add_css_class("comercios-list");
  s.vacia = fila_vacia();
  s.lista.append(*s.vacia);
  desplazable->set_child(s.lista);
  caja->append(*desplazable);
  s.marco.set_child(*caja);
  return s.marco;
}

void PanelComercial::construir() {
  contenedor.set_margin(8);
  btn_stop_general.add_css_class("destructive-action");
  btn_stop_general.set_margin_bottom(4);
  contenedor.append(btn_stop_general);
  contenedor.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  // The sections appear in this order: commercials, events, waiting.
  for (Seccion* s : {&comerciales_, &eventos_, &espera_}) {
    contenedor.append(construir_seccion(*s));
    // The two stop buttons read the same in both sections; say which queue each belongs to.
    if (s->detener) describir(*s->detener, s->titulo);
    describir(s->vaciar, s->titulo);
    nombrar(s->lista, s->titulo);
  }
  btn_recargar.set_margin_top(4);
  contenedor.append(btn_recargar);

  const auto enviar = [this](MsgCliente m) { salida_->enviar(std::move(m)); };
  // Bound to the application's action, the button sends through it instead.
  btn_stop_general.signal_clicked().connect([this, enviar] {
    // Once the button is bound to an action, the click goes through that action. Sending here as
    // well would stop twice.
    if (btn_stop_general.get_action_name().empty()) enviar(MsgCliente::StopGeneral{});
  });
  // Both section stop buttons send the same general stop as the top button.
  btn_detener_comerciales.signal_clicked().connect([enviar] { enviar(MsgCliente::StopGeneral{}); });
  btn_detener_eventos.signal_clicked().connect([enviar] { enviar(MsgCliente::StopGeneral{}); });
  btn_vaciar_comerciales.signal_clicked().connect([enviar] { enviar(MsgCliente::VaciarComerciales{}); });
  btn_vaciar_eventos.signal_clicked().connect([enviar] { enviar(MsgCliente::VaciarEventos{}); });
  btn_vaciar_espera.signal_clicked().connect([enviar] { enviar(MsgCliente::VaciarEventosEspera{}); });
  btn_recargar.signal_clicked().connect([this] { pedir_colas(); });
}

void PanelComercial::pedir_colas() {
  // One request per queue type; each answer arrives through actualizar_cola or sin_cola.
  for (const char* tipo : kTipos) salida_->enviar(MsgCliente::ObtenerCola{tipo});
}

void PanelComercial::set_activo(bool activo) { contenedor.set_sensitive(activo); }

PanelComercial::Seccion& PanelComercial::seccion(const std::string& tipo_cola) {
  // Any type other than "eventos_espera" or "eventos" lands in the commercials section; "otra"
  // does too.
  return tipo_cola == "eventos_espera" ? espera_ : tipo_cola == "eventos" ? eventos_ : comerciales_;
}

void PanelComercial::actualizar_cola(const std::string& tipo_cola, const std::vector<std::string>& items) {
  Seccion& s = seccion(tipo_cola);
  // The type received is stored, so the remove buttons send the type the player used.
  s.tipo_cola = tipo_cola;
  const std::size_t n = items.size();
  s.marco.set_label(
      std::string(s.titulo) + " — " +
      (n > 0 ? i18n::con(i18n::tr("colas.n_en_cola"), std::to_string(n)) : std::string(i18n::tr("colas.vacia_marco"))));
  // Stop and empty are usable only with items. For 3 items the frame reads the title, " — ", and
  // "colas.n_en_cola" with "3".
  if (s.detener) s.detener->set_sensitive(n > 0);
  s.vaciar.set_sensitive(n > 0);
  poner_filas(s, n);
  for (std::size_t i = 0; i < n; ++i) {
    // The file name is shown when formato can derive one; otherwise the raw item.
    const std::string nombre = formato::nombre_archivo(items[i]).value_or(items[i]);
    // A reused row whose text is unchanged keeps its text and its screen-reader name.
    if (s.filas[i]->nombre.get_text().raw() == nombre) continue;
    s.filas[i]->nombre.set_text(nombre);
    nombrar(*s.filas[i], std::to_string(i + 1) + ". " + nombre);  // the row as a screen reader reads it
  }
}

void PanelComercial::sin_cola(const std::string& tipo_cola) {
  Seccion& s = seccion(tipo_cola);
  s.tipo_cola = tipo_cola;
  s.marco.set_label(s.titulo);
  // With no queue received, the state is unknown, so the buttons stay usable and the title has no
  // count.
  if (s.detener) s.detener->set_sensitive(true);
  s.vaciar.set_sensitive(true);
  poner_filas(s, 0);
}

// Rows that exist are reused for the same positions; only the surplus is made or dropped. No
// rows: the single "Cola vacía" row.
void PanelComercial::poner_filas(Seccion& s, std::size_t n) {
  // Rows are numbered by position, so reusing the first n keeps their numbers and markers right.
  // Only rows at the end are dropped.
  if (n > 0 && s.vacia) {
    s.lista.remove(*s.vacia);
    s.vacia = nullptr;
  }
  while (s.filas.size() > n) {
    s.lista.remove(*s.filas.back());
    s.filas.pop_back();
  }
  while (s.filas.size() < n) {
    auto* f = Gtk::make_managed<FilaCola>();
    f->posicion = s.filas.size();
    f->numero.set_text(std::to_string(f->posicion + 1));
    poner_marcador(f->marcador, f->posicion == 0);
    // The position is fixed when the row is made. The type is read at click time, so a row made
    // earlier still sends the latest type.
    f->btn_eliminar.signal_clicked().connect([this, &s, f] {
      salida_->enviar(MsgCliente::EliminarDeCola{s.tipo_cola, f->posicion});
    });
    s.lista.append(*f);
    s.filas.push_back(f);
  }
  // The placeholder comes back only when the list is empty and no placeholder is present, so it is
  // never doubled.
  if (n == 0 && !s.vacia) {
    s.vacia = fila_vacia();
    s.lista.append(*s.vacia);
  }
}

std::vector<Gtk::ListBoxRow*> PanelComercial::filas(Gtk::ListBox& lista) {
  std::vector<Gtk::ListBoxRow*> r;
  // Walks the rows until the first missing index; the placeholder row counts as a row.
  for (int i = 0; auto* f = lista.get_row_at_index(i); ++i) r.push_back(f);
  return r;
}

}  // namespace vx::ui
