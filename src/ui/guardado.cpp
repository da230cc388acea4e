// Saving with a check first: the phases, the deadline, the dialog, the board's merge.
#include "ui/guardado.hpp"

#include <algorithm>
#include <map>

#include "ui/accesible.hpp"

namespace vx::ui {

using protocol::BotonRemoto;

// ---------------------------------------------------------------------------------------------
// The dialog

DialogoEleccion::DialogoEleccion(Gtk::Window* padre, const Glib::ustring& titulo, Gtk::Widget& cuerpo,
                                 const Glib::ustring& mios, const Glib::ustring& suyos,
                                 std::function<void(Eleccion)> al_elegir)
    : btn_suyos(suyos), btn_mios(mios), al_elegir_(std::move(al_elegir)) {
  set_title(titulo);
  set_modal(true);
  set_resizable(true);
  // Without a parent the dialog is not made transient for any window.
  if (padre) set_transient_for(*padre);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  caja->set_margin(16);
  caja->append(cuerpo);
  auto* botones = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  botones->set_halign(Gtk::Align::END);
  btn_mios.add_css_class("suggested-action");
  botones->append(btn_cancelar);
  botones->append(btn_suyos);
  botones->append(btn_mios);
  caja->append(*botones);
  set_child(*caja);
  set_default_widget(btn_cancelar);  // Enter does not overwrite anyone's work by accident

  // A button records its choice and then closes. The close request then calls elegir(Cancelar),
  // which is ignored because the action runs only once.
  for (auto [b, e] : {std::pair{&btn_cancelar, Eleccion::Cancelar}, std::pair{&btn_suyos, Eleccion::Suyos},
                      std::pair{&btn_mios, Eleccion::Mios}})
    b->signal_clicked().connect([this, e = e] {
      elegir(e);
      close();
    });
  // Escape and the window's close are Cancel.
  signal_close_request().connect(
      [this] {
        elegir(Eleccion::Cancelar);
        return false;
      },
      false);
  auto teclas = Gtk::ShortcutController::create();
  teclas->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape"),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                               close();
                                               return true;
                                             })));
  add_controller(teclas);
}

void DialogoEleccion::elegir(Eleccion e) {
  // The function is moved out and explicitly set to null, since a moved-from std::function has no
  // guaranteed state. A second call then finds nothing to run.
  auto accion = std::move(al_elegir_);  // once: a button's choice, then the close that follows
  al_elegir_ = nullptr;
  if (accion) accion(e);
}

// ---------------------------------------------------------------------------------------------
// The phases

Guardado::Guardado(std::chrono::milliseconds plazo) : plazo_(plazo), log_(registro::obtener(registro::kVentana)) {
  lbl.add_css_class("dim-label");
  lbl.set_margin_start(8);
}

Guardado::~Guardado() {
  *vivo_ = false;
  reloj_.disconnect();
  if (dialogo_) dialogo_->close();
}

void Guardado::decir(const std::string& mensaje) {
  lbl.set_text(mensaje);
  lbl.set_tooltip_text(mensaje);
}

void Guardado::plazo_desde_ahora() {
  // Disconnecting first keeps a single deadline; each phase gets the full `plazo_` again.
  reloj_.disconnect();
  reloj_ = Glib::signal_timeout().connect(
      [this] {
        log_->warn("guardado sin respuesta del player en {} ms", plazo_.count());
        // This records that the answer to the check is still owed, so a copy arriving after the
        // timeout can be recognised as that late answer.
        tardia_ = fase_ == Fase::Comprobando;
        terminar(i18n::tr("guardar.sin_respuesta"));
        // Returning false makes the timeout fire once.
        return false;
      },
      static_cast<unsigned>(plazo_.count()));
}

void Guardado::guardar() {
  // The order matters: phase, message and deadline are set before the copy is requested, so an
  // answer that arrives at once finds the Comprobando phase.
  if (fase_ != Fase::Libre) return;  // one at a time
  if (!enlace_arriba()) return decir(i18n::tr("guardar.sin_enlace"));
  fase_ = Fase::Comprobando;
  tardia_ = false;
  decir(i18n::tr("guardar.guardando"));
  plazo_desde_ahora();
  pedir_copia();
}

// Called after the merged list is sent: the save waits for confirmation under a fresh deadline.
void Guardado::enviado() {
  fase_ = Fase::Guardando;
  decir(i18n::tr("guardar.guardando"));
  plazo_desde_ahora();
}

bool Guardado::guardado() {
  // False means no save was awaiting confirmation, so the caller can treat the message some other
  // way.
  if (fase_ != Fase::Guardando) return false;
  reloj_.disconnect();
  fase_ = Fase::Libre;
  al_guardarse();
  decir(i18n::tr("guardar.hecho"));
  return true;
}

bool Guardado::error(const std::string& texto) {
  // Errors arriving while Libre or Decidiendo are not claimed by the save.
  if (fase_ != Fase::Comprobando && fase_ != Fase::Guardando) return false;
  terminar(i18n::con(i18n::tr("guardar.rechazado"), texto));
  return true;
}

void Guardado::sin_enlace() {
  if (fase_ == Fase::Comprobando || fase_ == Fase::Guardando) terminar(i18n::tr("guardar.sin_enlace"));
}

// Clearing `tardia_` means a copy arriving later is shown rather than swallowed. A save already in
// Guardando is not stopped, since its list was sent. Closing an open dialog goes through
// elegir(Cancelar).
void Guardado::cancelar() {
  tardia_ = false;
  if (fase_ == Fase::Comprobando) terminar("");
  if (dialogo_) dialogo_->close();  // Cancel: nothing is sent
}

void Guardado::terminar(const std::string& mensaje) {
  reloj_.disconnect();
  fase_ = Fase::Libre;
  // An empty message ends the save silently and clears the label.
  if (!mensaje.empty()) log_->info("guardado: {}", mensaje);
  decir(mensaje);
}

void Guardado::preguntar(const Glib::ustring& titulo, Gtk::Widget& cuerpo, const Glib::ustring& mios,
                         const Glib::ustring& suyos, std::function<void(Eleccion)> al_elegir) {
  // No deadline runs while the dialog is open.
  reloj_.disconnect();  // the operator takes the time needed
  fase_ = Fase::Decidiendo;
  decir("");
  auto* d = Gtk::make_managed<DialogoEleccion>(ventana->ventana, titulo, cuerpo, mios, suyos,
                                               [this, vivo = vivo_, accion = std::move(al_elegir)](Eleccion e) {
                                                 if (!*vivo) return;
                                                 // `dialogo_` is cleared before the action runs, so
                                                 // the action may start a new question.
                                                 dialogo_ = nullptr;
                                                 accion(e);
                                               });
  dialogo_ = d;
  d->present();
  d->btn_cancelar.grab_focus();  // a stray Enter or Space never overwrites anyone's work
}

// ---------------------------------------------------------------------------------------------
// Lists

Diferencia diferenciar(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // l[i][j] is the longest common subsequence of a[i..] and b[j..]. For a = {x, y} and b = {y}:
  // l[1][0] = 1 and l[0][1] = 0. The walk skips x, then matches y, giving solo_suyos = {true,
  // false} and solo_mios = {false}.
  const std::size_t n = a.size(), m = b.size();
  // Lengths of the common subsequences of the suffixes; lists here are short.
  std::vector<std::vector<std::uint32_t>> l(n + 1, std::vector<std::uint32_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;) l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
  Diferencia d{std::vector<bool>(n, true), std::vector<bool>(m, true)};
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (a[i] == b[j]) {
      d.solo_suyos[i++] = false;
      d.solo_mios[j++] = false;
    } else if (l[i + 1][j] >= l[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return d;
}

namespace {

Gtk::Widget* columna(const Glib::ustring& titulo, const std::vector<std::string>& items, const std::vector<bool>& marcas,
                     const char* marca) {
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  caja->set_hexpand(true);
  auto* cabeza = Gtk::make_managed<Gtk::Label>(titulo);
  cabeza->add_css_class("heading");
  cabeza->set_xalign(0);
  caja->append(*cabeza);
  std::string texto;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Unmarked lines get three spaces so that they align with the marked ones.
    texto += (marcas[i] ? std::string(marca) + " " : std::string("   ")) + items[i];
    if (i + 1 < items.size()) texto += "\n";
  }
  auto* lista = Gtk::make_managed<Gtk::Label>(texto);
  lista->set_xalign(0);
  lista->set_yalign(0);
  lista->set_wrap(true);
  nombrar(*lista, titulo + ": " + texto);
  auto* desplazable = Gtk::make_managed<Gtk::ScrolledWindow>();
  desplazable->set_child(*lista);
  desplazable->set_min_content_height(160);
  desplazable->set_min_content_width(280);
  desplazable->set_vexpand(true);
  caja->append(*desplazable);
  return caja;
}

}  // namespace

Gtk::Widget* cuerpo_lista(const std::vector<std::string>& suyos, const std::vector<std::string>& mios) {
  const Diferencia d = diferenciar(suyos, mios);
  auto* caja = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  auto* explica = Gtk::make_managed<Gtk::Label>(i18n::tr("conflicto.lista"));
  explica->set_wrap(true);
  explica->set_xalign(0);
  explica->set_max_width_chars(70);
  caja->append(*explica);
  auto* lado = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  // The player's current list is `a` in the diff, so its unmatched lines get "−", and the list to
  // be saved gets "+".
  lado->append(*columna(i18n::tr("conflicto.player_ahora"), suyos, d.solo_suyos, "−"));
  lado->append(*columna(i18n::tr("conflicto.a_guardar"), mios, d.solo_mios, "+"));
  caja->append(*lado);
  return caja;
}

// ---------------------------------------------------------------------------------------------
// The board

Fusion fusionar(const std::vector<BotonRemoto>& base, const std::vector<BotonRemoto>& mios,
                const std::vector<BotonRemoto>& suyos) {
  // This is a three-way merge by button index. If mine equals the base, theirs is taken, or the
  // button is dropped if they removed it. If theirs equals the base or mine, mine is taken.
  // Otherwise mine is kept and, if both exist, the pair is a conflict. For base {1:A}, mine {1:B}
  // and theirs {1:C}, the result is B with the conflict (B, C).
  const auto buscar = [](const std::vector<BotonRemoto>& v, std::uint8_t i) -> const BotonRemoto* {
    for (const auto& b : v)
      if (b.indice == i) return &b;
    return nullptr;
  };
  Fusion f;
  const auto decidir = [&](std::uint8_t i) {
    const BotonRemoto* b = buscar(base, i);
    const BotonRemoto* m = buscar(mios, i);
    const BotonRemoto* s = buscar(suyos, i);
    // Pointer equality covers both being null.
    const auto igual = [](const BotonRemoto* x, const BotonRemoto* y) { return x == y || (x && y && *x == *y); };
    if (igual(m, b)) {
      if (s) f.botones.push_back(*s);  // untouched here: as the player has it (or gone)
    } else if (igual(s, b) || igual(s, m)) {
      if (m) f.botones.push_back(*m);
    } else {
      if (m) f.botones.push_back(*m);  // mine, unless the operator takes theirs
      if (m && s) f.conflictos.push_back({*m, *s});
      else if (s) f.botones.push_back(*s);  // removed here, changed there: kept
    }
  };
  std::vector<std::uint8_t> vistos;
  // Each index is decided once: the player's order first, then indices only in mine, then those
  // only in the base. An index removed on both sides matches through igual(s, m) with both null
  // and is dropped.
  for (const auto& s : suyos) {
    vistos.push_back(s.indice);
    decidir(s.indice);
  }
  for (const auto* v : {&mios, &base})
    for (const auto& x : *v)
      if (std::find(vistos.begin(), vistos.end(), x.indice) == vistos.end()) {
        vistos.push_back(x.indice);
        decidir(x.indice);
      }
  return f;
}

bool GuardadoBotonera::recibida(const std::vector<BotonRemoto>& suya) {
  if (fase() != Fase::Comprobando) {
    // Outside a check, a late answer to a timed-out check is consumed here. Any other copy becomes
    // the new base and returns false so the caller shows it.
    if (tomar_tardia()) return true;
    base = suya;
    return false;
  }
  const std::vector<BotonRemoto> mia = actual();
  Fusion f = fusionar(base, mia, suya);
  if (f.conflictos.empty()) {
    // The table as it was at sending is remembered, so al_guardarse() can tell whether the
    // operator edited it meanwhile.
    mios_al_enviar_ = mia;
    mandar(std::move(f.botones));
    return true;
  }
  auto* cuerpo = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  auto* explica = Gtk::make_managed<Gtk::Label>(i18n::tr("conflicto.botones"));
  explica->set_xalign(0);
  cuerpo->append(*explica);
  for (const auto& c : f.conflictos) {
    auto* l = Gtk::make_managed<Gtk::Label>(
        i18n::con(i18n::tr("conflicto.boton"), {std::to_string(c.mio.indice), c.mio.etiqueta, c.suyo.etiqueta}));
    l->set_xalign(0);
    l->set_wrap(true);
    cuerpo->append(*l);
  }
  preguntar(i18n::tr("conflicto.titulo_botonera"), *cuerpo, i18n::tr("conflicto.mios"), i18n::tr("conflicto.suyos"),
            [this, f, mia, suya](Eleccion e) {
              if (e == Eleccion::Cancelar) return terminar("");
              // The link is checked again, since it may have dropped while the dialog was open.
              if (!enlace_arriba()) return terminar(i18n::tr("guardar.sin_enlace"));
              std::vector<BotonRemoto> b = f.botones;
              // For Suyos, each conflicted index, which holds mine in the merge, is replaced by
              // the player's button.
              if (e == Eleccion::Suyos)
                for (const auto& c : f.conflictos)
                  for (auto& x : b)
                    if (x.indice == c.suyo.indice) x = c.suyo;
              mios_al_enviar_ = mia;
              mandar(std::move(b));
            });
  return true;
}

void GuardadoBotonera::mandar(std::vector<BotonRemoto> b) {
  // The sent list is kept so it can become the base once the player confirms it.
  enviado_ = std::move(b);
  enviar(enviado_);
  enviado();
}

void GuardadoBotonera::al_guardarse() {
  base = enviado_;
  // The board shows what the player now holds, unless the operator edited it meanwhile.
  if (actual() == mios_al_enviar_ && mostrar) mostrar(enviado_);
}

}  // namespace vx::ui
