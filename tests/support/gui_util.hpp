// Helpers for GUI tests: running the main loop until idle, dialogs on screen, a player to send to.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conexion.hpp"

#include "peer_tcp.hpp"
#include "protocol.hpp"
#include "ui/salida.hpp"
#include "ui/tabla.hpp"

// Emits "clicked" as a pointer click would.
inline void clic(Gtk::Button& b) { g_signal_emit_by_name(b.gobj(), "clicked"); }

inline void iterar() {
  while (g_main_context_iteration(nullptr, false)) {
  }
}

// Runs the main loop until `condicion` holds or the time is up.
inline bool iterar_hasta(const std::function<bool()>& condicion, std::chrono::milliseconds plazo = std::chrono::seconds(5)) {
  const auto limite = std::chrono::steady_clock::now() + plazo;
  for (;;) {
    iterar();
    if (condicion()) return true;
    if (std::chrono::steady_clock::now() >= limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs the main loop until the widget's window has painted a frame after this call.
inline bool esperar_pintado(Gtk::Widget& w) {
  auto reloj = w.get_frame_clock();
  if (!reloj) return false;
  bool pintado = false;
  const gulong id =
      g_signal_connect_swapped(reloj->gobj(), "after-paint", G_CALLBACK(+[](bool* p) { *p = true; }), &pintado);
  w.queue_draw();
  reloj->request_phase(Gdk::FrameClock::Phase::PAINT);
  const bool ok = iterar_hasta([&] { return pintado; });
  g_signal_handler_disconnect(reloj->gobj(), id);
  return ok;
}

// The rows of a table as drawn once the window has painted: the texts of each row's cells joined
// by `separador`; "(fuera)" for a row not on screen.
inline std::vector<std::string> filas_mostradas(vx::ui::TablaTexto& tabla, const std::string& separador = " ") {
  esperar_pintado(tabla.vista);
  std::vector<std::string> r;
  for (std::size_t i = 0; i < tabla.filas(); ++i) {
    Gtk::Widget* fila = tabla.widget_de_fila(i);
    if (!fila) {
      r.push_back("(fuera)");
      continue;
    }
    std::string t;
    for (Gtk::Widget* celda = fila->get_first_child(); celda; celda = celda->get_next_sibling())
      if (auto* l = dynamic_cast<Gtk::Label*>(celda->get_first_child()))
        t += (celda == fila->get_first_child() ? "" : separador) + std::string(l->get_text());
    r.push_back(t);
  }
  return r;
}

// A text value, as a drop of a dragged path carries it.
inline Glib::Value<Glib::ustring> valor_texto(const std::string& t) {
  Glib::Value<Glib::ustring> v;
  v.init(Glib::Value<Glib::ustring>::value_type());
  v.set(t);
  return v;
}

// A connection slot holding a handle with no link: what the panels send is read back as JSON.
class RanuraDePrueba {
 public:
  explicit RanuraDePrueba(std::shared_ptr<vx::conexion::RanuraConexion> r = std::make_shared<vx::conexion::RanuraConexion>())
      : ranura(std::move(r)), salida(std::make_shared<vx::ui::Salida>(ranura)) {
    llenar();
  }
  void llenar() {
    auto [c, b] = vx::conexion::Conexion::en_memoria();
    ranura->poner(std::move(c));
    buzon_ = b;
  }
  void vaciar() { ranura->vaciar(); }
  // What was sent since the last call, each message as its JSON text.
  std::vector<std::string> enviados() {
    std::vector<std::string> r;
    if (buzon_)
      for (const auto& m : buzon_->tomar()) r.push_back(vx::protocol::codificar(m));
    return r;
  }
  std::shared_ptr<vx::conexion::RanuraConexion> ranura;
  std::shared_ptr<vx::ui::Salida> salida;  // what a panel sends through

 private:
  std::shared_ptr<vx::conexion::Buzon> buzon_;
};

// Checks the name a screen reader speaks for a widget; empty when it is `nombre`. Needs
// GTK_A11Y=test, which the GUI tests run with.
inline std::string fallo_nombre(Gtk::Widget& w, const char* nombre) {
  char* fallo = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, nombre);
  std::string r = fallo ? fallo : "";
  g_free(fallo);
  return r;
}

// A press of the secondary mouse button on a widget: emits "pressed" on its click gesture for
// that button.
inline bool clic_derecho(Gtk::Widget& w, double x = 5, double y = 5) {
  auto controles = w.observe_controllers();
  for (guint i = 0; i < controles->get_n_items(); ++i) {
    auto* g = static_cast<GObject*>(g_list_model_get_item(controles->gobj(), i));
    const bool es = GTK_IS_GESTURE_CLICK(g) && gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(g)) == GDK_BUTTON_SECONDARY;
    if (es) g_signal_emit_by_name(g, "pressed", 1, x, y);
    g_object_unref(g);
    if (es) return true;
  }
  return false;
}

// Whether a shortcut's trigger answers to `buscado`, alone or as one of its alternatives.
inline bool dispara(GtkShortcutTrigger* t, GtkShortcutTrigger* buscado) {
  if (gtk_shortcut_trigger_equal(t, buscado)) return true;
  if (!GTK_IS_ALTERNATIVE_TRIGGER(t)) return false;
  auto* a = GTK_ALTERNATIVE_TRIGGER(t);
  return dispara(gtk_alternative_trigger_get_first(a), buscado) || dispara(gtk_alternative_trigger_get_second(a), buscado);
}

// What pressing `teclas` ("F1", "<Control>comma") does through the shortcut controllers of `w`
// itself; false when none of them has those keys or the action declines them.
inline bool activar_atajo(Gtk::Widget& w, const char* teclas) {
  GtkShortcutTrigger* buscado = gtk_shortcut_trigger_parse_string(teclas);
  bool hecho = false, hallado = false;
  auto controles = w.observe_controllers();
  for (guint i = 0; i < controles->get_n_items() && !hallado; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controles->gobj(), i));
    if (GTK_IS_SHORTCUT_CONTROLLER(c))
      for (guint j = 0; j < g_list_model_get_n_items(G_LIST_MODEL(c)) && !hallado; ++j) {
        auto* atajo = static_cast<GtkShortcut*>(g_list_model_get_item(G_LIST_MODEL(c), j));
        if (dispara(gtk_shortcut_get_trigger(atajo), buscado)) {
          hallado = true;
          hecho =
              gtk_shortcut_action_activate(gtk_shortcut_get_action(atajo), GTK_SHORTCUT_ACTION_EXCLUSIVE, w.gobj(), nullptr);
        }
        g_object_unref(atajo);
      }
    g_object_unref(c);
  }
  g_object_unref(buscado);
  return hecho;
}

// The visible windows of a type, newest last.
template <class W>
std::vector<W*> ventanas_abiertas() {
  std::vector<W*> r;
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<W*>(w); d && d->get_visible()) r.push_back(d);
  return r;
}

// Message dialogs currently shown, by their text.
inline std::vector<std::string> dialogos_visibles() {
  std::vector<std::string> textos;
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible())
      textos.push_back(d->property_text().get_value());
  return textos;
}

inline void cerrar_dialogos() {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) d->response(Gtk::ResponseType::OK);
  iterar();
}

// The far end of a Conexion made by the code under test: reads what the GUI sends.
class PlayerDePrueba {
 public:
  std::uint16_t puerto() const { return servidor_.puerto(); }
  // Accepts the link and returns its Auth line.
  std::optional<std::string> aceptar() {
    conexion_ = servidor_.aceptar();
    return conexion_ ? conexion_->leer_linea() : std::nullopt;
  }
  std::optional<std::string> linea(std::chrono::milliseconds plazo = std::chrono::seconds(3)) {
    return conexion_ ? conexion_->leer_linea(plazo) : std::nullopt;
  }
  peer::Conexion* conexion() { return conexion_.get(); }

 private:
  peer::Servidor servidor_;
  std::unique_ptr<peer::Conexion> conexion_;
};
