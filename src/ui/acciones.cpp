// The application's named actions.
#include "ui/acciones.hpp"

#include <algorithm>

namespace vx::ui {

const char* nombre_origen(Origen o) {
  switch (o) {
    case Origen::Ventana: return "ventana";
    case Origen::Tecla: return "teclado";
    case Origen::Bus: return "bus de sesión";
    case Origen::Osc: return "OSC";
  }
  return "?";
}

namespace {

// The transport commands: the action's name and the player's command.
constexpr std::pair<const char*, const char*> kTransporte[] = {
    {"play", "play"}, {"pause", "pause"}, {"stop", "stop"}, {"stop-after", "stop_after"}, {"next", "siguiente"}};

}  // namespace

const std::vector<std::string>& Acciones::nombres() {
  static const std::vector<std::string> n = {
      "play",      "pause",      "stop",         "stop-after",       "next",    "stop-all",   "fire-button",
      "volume",    "station",    "next-station", "previous-station", "connect", "disconnect", "preferences",
      "shortcuts", "air-history"};
  return n;
}

// Registers every action through agregar, then calls actualizar with a default Estado. That leaves
// only connect, preferences, shortcuts and air-history enabled: nothing is connected, no link is
// held, and a single station turns station switching off.
Acciones::Acciones(const Glib::RefPtr<Gtk::Application>& app, Ordenes ordenes)
    : app_(app), ordenes_(std::move(ordenes)), log_(registro::obtener(registro::kVentana)) {
  // "i" and "s" are the GVariant type strings for a 32-bit integer and a text string, the
  // parameters of fire-button, volume and station.
  const auto entero = Glib::VariantType("i");
  const auto texto = Glib::VariantType("s");
  for (const auto& [accion, cmd] : kTransporte)
    agregar(accion, nullptr, [this, accion = accion, cmd = cmd](const Glib::VariantBase&) {
      // tomar_origen reads the origin and resets it to Bus, so each handler reads it once per
      // activation.
      log_->info("orden {} ({})", accion, nombre_origen(tomar_origen()));
      ordenes_.transporte(cmd);
    });
  agregar("stop-all", nullptr, [this](const Glib::VariantBase&) {
    log_->info("orden stop-all ({})", nombre_origen(tomar_origen()));
    ordenes_.parar_todo();
  });
  agregar("fire-button", &entero, [this](const Glib::VariantBase& v) {
    const int n = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(v).get();
    // Taken before the range check, so the origin is consumed even when the number is refused.
    const Origen o = tomar_origen();
    // Numbered as the board shows its keys: from 1.
    if (n < 1 || !ordenes_.disparar(static_cast<std::size_t>(n - 1), o))
      log_->info("orden fire-button {} ({}): no hay tal botón", n, nombre_origen(o));
  });
  agregar("volume", &entero, [this](const Glib::VariantBase& v) {
    // Out-of-range values are pulled in, so 150 becomes 100 and -5 becomes 0, the range volumen
    // expects.
    const int n = std::clamp(Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(v).get(), 0, 100);
    log_->info("orden volume {} ({})", n, nombre_origen(tomar_origen()));
    ordenes_.volumen(n);
  });
  agregar("station", &texto, [this](const Glib::VariantBase& v) {
    const std::string nombre = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(v).get();
    const Origen o = tomar_origen();
    if (!ordenes_.estacion(nombre)) log_->info("orden station «{}» ({}): no hay tal estación", nombre, nombre_origen(o));
    else log_->info("orden station «{}» ({})", nombre, nombre_origen(o));
  });
  // The step's sign is the direction handed to otra_estacion: 1 for next-station and -1 for
  // previous-station.
  for (const auto& [accion, paso] : {std::pair{"next-station", 1}, std::pair{"previous-station", -1}})
    agregar(accion, nullptr, [this, accion = accion, paso = paso](const Glib::VariantBase&) {
      log_->info("orden {} ({})", accion, nombre_origen(tomar_origen()));
      ordenes_.otra_estacion(paso);
    });
  // Pointers to the members of ordenes_ rather than copies, so each handler calls whatever that
  // member holds when it runs.
  const std::pair<const char*, std::function<void()>*> simples[] = {{"connect", &ordenes_.conectar},
                                                                    {"disconnect", &ordenes_.desconectar},
                                                                    {"preferences", &ordenes_.preferencias},
                                                                    {"shortcuts", &ordenes_.atajos},
                                                                    {"air-history", &ordenes_.historial}};
  for (const auto& [accion, orden] : simples)
    agregar(accion, nullptr, [this, accion = accion, orden = orden](const Glib::VariantBase&) {
      log_->info("orden {} ({})", accion, nombre_origen(tomar_origen()));
      (*orden)();
    });
  actualizar({});
}

// Removes by name each action this object added, so the application keeps no handler that captures
// a destroyed Acciones.
Acciones::~Acciones() {
  for (const auto& a : acciones_) app_->remove_action(a->get_name());
}

// A null tipo makes a parameterless action. Keeping the action in acciones_ is what lets
// actualizar, habilitada and the destructor find it by name.
Glib::RefPtr<Gio::SimpleAction> Acciones::agregar(const std::string& nombre, const Glib::VariantType* tipo,
                                                  std::function<void(const Glib::VariantBase&)> accion) {
  auto a = tipo ? Gio::SimpleAction::create(nombre, *tipo) : Gio::SimpleAction::create(nombre);
  a->signal_activate().connect([accion = std::move(accion)](const Glib::VariantBase& v) { accion(v); });
  app_->add_action(a);
  acciones_.push_back(a);
  return a;
}

// Hands back the origin announced for this activation and puts Bus back. An activation that
// arrives without activar or ligar announcing it is therefore logged as Bus.
Origen Acciones::tomar_origen() { return std::exchange(origen_, Origen::Bus); }

// Connect and disconnect are opposites on con_enlace, station switching needs more than one
// station, and the last three are always on. For example, conectado with botones 0 enables
// transport, stop-all and volume, but leaves fire-button off.
void Acciones::actualizar(const Estado& e) {
  // A linear search by name; set_enabled is called only when the flag actually changes.
  const auto poner = [&](const std::string& nombre, bool si) {
    for (const auto& a : acciones_)
      if (a->get_name().raw() == nombre && a->get_enabled() != si) a->set_enabled(si);
  };
  for (const auto& [accion, cmd] : kTransporte) poner(accion, e.conectado);
  poner("stop-all", e.conectado);
  poner("fire-button", e.conectado && e.botones > 0);
  poner("volume", e.conectado);
  poner("station", e.estaciones > 1);
  poner("next-station", e.estaciones > 1);
  poner("previous-station", e.estaciones > 1);
  poner("connect", !e.con_enlace);
  poner("disconnect", e.con_enlace);
  poner("preferences", true);
  poner("shortcuts", true);
  poner("air-history", true);
}

// An unknown name counts as disabled, so activar ignores it.
bool Acciones::habilitada(const std::string& nombre) const {
  for (const auto& a : acciones_)
    if (a->get_name().raw() == nombre) return a->get_enabled();
  return false;
}

// A disabled or unknown action is dropped silently. The reset afterwards covers an activation
// whose handler never took the origin.
void Acciones::activar(const std::string& nombre, const Glib::VariantBase& parametro, Origen origen) {
  if (!habilitada(nombre)) return;
  origen_ = origen;
  app_->activate_action(nombre, parametro);
  origen_ = Origen::Bus;
}

void Acciones::ligar(Gtk::Button& boton, const std::string& nombre) {
  // Before the button's own handler, which activates the action: the click is the window's.
  boton.signal_clicked().connect([this] { origen_ = Origen::Ventana; }, false);
  // "app." names the application's action group, where agregar put the actions; a detailed name
  // such as "fire-button(3)" carries its parameter.
  boton.set_detailed_action_name("app." + nombre);
}

}  // namespace vx::ui
