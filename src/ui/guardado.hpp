// Saving what the player keeps whole (the board, a grid hour, a schedule slot) when another desk
// may have changed it since this one loaded it: the player's copy is asked for again and compared
// with the copy loaded (the base) before anything is sent, and a difference is shown to the
// operator. A save counts as done only when the player says so.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n.hpp"
#include "protocol.hpp"
#include "registro.hpp"
#include "ui/ranura_ventana.hpp"

namespace vx::ui {

// The operator's answer to a difference.
enum class Eleccion { Mios, Suyos, Cancelar };

// A question with three answers (mine, theirs or the other way, Cancel): modal over the window,
// Escape and closing are Cancel; the choice is handed over once.
class DialogoEleccion : public Gtk::Window {
 public:
  DialogoEleccion(Gtk::Window* padre, const Glib::ustring& titulo, Gtk::Widget& cuerpo, const Glib::ustring& mios,
                  const Glib::ustring& suyos, std::function<void(Eleccion)> al_elegir);

  Gtk::Button btn_cancelar{i18n::tr("btn.cancel")};
  Gtk::Button btn_suyos;
  Gtk::Button btn_mios;

 private:
  void elegir(Eleccion e);
  std::function<void(Eleccion)> al_elegir_;
};

// One save at a time, from the operator's Save to the player's answer. Subclasses know what is
// saved; this knows the phases, the deadline, and what the operator is told.
class Guardado {
 public:
  enum class Fase { Libre, Comprobando, Decidiendo, Guardando };

  explicit Guardado(std::chrono::milliseconds plazo);
  virtual ~Guardado();
  Guardado(const Guardado&) = delete;
  Guardado& operator=(const Guardado&) = delete;

  // Whether the station shown has a link that is up.
  std::function<bool()> con_enlace;
  // The window the dialog opens over.
  std::shared_ptr<RanuraVentana> ventana = std::make_shared<RanuraVentana>();
  // The outcome, next to Save; a screen reader hears it as a status.
  Gtk::Label& lbl = *Gtk::manage(
      Glib::wrap(GTK_LABEL(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr))));

  // The operator's Save: first the player's copy, again.
  void guardar();
  // The player's …Guardado; true when it answered this save.
  bool guardado();
  // The player's Error; true when a check or a save was waiting for an answer (its text is shown
  // here, the edits stay).
  bool error(const std::string& texto);
  // The link went down: a save under way is not done.
  void sin_enlace();
  // The slot or station shown changed, or the operator loads it again: a check under way, or the
  // late answer to one, no longer applies.
  void cancelar();
  Fase fase() const { return fase_; }
  void set_plazo(std::chrono::milliseconds p) { plazo_ = p; }
  DialogoEleccion* dialogo() const { return dialogo_; }

 protected:
  // Asks the player for its copy of what is saved.
  virtual void pedir_copia() = 0;
  // The save went through: what was sent is the new base.
  virtual void al_guardarse() = 0;
  // The subclass sent the save (after a check, or the operator's choice).
  void enviado();
  // The check is over without a save; `mensaje` for the operator (empty: says nothing).
  void terminar(const std::string& mensaje);
  // Opens the dialog for a difference; the phase waits for the choice.
  void preguntar(const Glib::ustring& titulo, Gtk::Widget& cuerpo, const Glib::ustring& mios, const Glib::ustring& suyos,
                 std::function<void(Eleccion)> al_elegir);
  bool enlace_arriba() const { return con_enlace && con_enlace(); }
  // An answer to a check that timed out may still come: it must not replace the edits.
  bool tomar_tardia() { return std::exchange(tardia_, false); }
  void decir(const std::string& mensaje);

 private:
  void plazo_desde_ahora();
  std::chrono::milliseconds plazo_;
  Fase fase_ = Fase::Libre;
  sigc::connection reloj_;
  DialogoEleccion* dialogo_ = nullptr;
  bool tardia_ = false;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
  std::shared_ptr<spdlog::logger> log_;
};

// Where two versions of a list part: each side's items marked when the other does not keep them
// (in order, by the longest common subsequence).
struct Diferencia {
  std::vector<bool> solo_suyos;  // per item of theirs: not in mine
  std::vector<bool> solo_mios;   // per item of mine: not in theirs
};
Diferencia diferenciar(const std::vector<std::string>& suyos, const std::vector<std::string>& mios);

// The two versions side by side, for the dialog.
Gtk::Widget* cuerpo_lista(const std::vector<std::string>& suyos, const std::vector<std::string>& mios);

// A whole list (a grid hour, a schedule slot).
template <class T>
class GuardadoLista final : public Guardado {
 public:
  explicit GuardadoLista(std::chrono::milliseconds plazo = std::chrono::seconds(5)) : Guardado(plazo) {}

  std::function<void()> pedir;                         // the slot shown, again
  std::function<void(const std::vector<T>&)> enviar;   // its save
  std::function<const std::vector<T>&()> actual;       // the list as edited
  std::function<void(const std::vector<T>&)> mostrar;  // the editor shows this list
  std::function<std::string(const T&)> texto;          // one item, as the dialog lists it

  // A copy of the slot shown arrived. True when it answered a check: the editor keeps its edits.
  // Otherwise it is what the editor now shows, and the base.
  bool recibida(const std::vector<T>& suya) {
    if (fase() != Fase::Comprobando) {
      if (tomar_tardia()) return true;
      base = suya;
      return false;
    }
    const std::vector<T> mia = actual();
    if (suya == base) {
      mandar(mia);
      return true;
    }
    mostrar_diferencia(suya, mia);
    return true;
  }

  std::vector<T> base;

 private:
  void pedir_copia() override { pedir(); }
  void al_guardarse() override { base = enviado_; }
  void mandar(const std::vector<T>& mia) {
    enviado_ = mia;
    enviar(mia);
    enviado();
  }
  void mostrar_diferencia(const std::vector<T>& suya, const std::vector<T>& mia) {
    std::vector<std::string> a, b;
    for (const T& x : suya) a.push_back(texto(x));
    for (const T& x : mia) b.push_back(texto(x));
    auto* cuerpo = cuerpo_lista(a, b);
    preguntar(i18n::tr("conflicto.titulo_lista"), *cuerpo, i18n::tr("conflicto.mio"), i18n::tr("conflicto.suyo"),
              [this, suya, mia](Eleccion e) {
                if (e == Eleccion::Mios) {
                  if (!enlace_arriba()) return terminar(i18n::tr("guardar.sin_enlace"));
                  return mandar(mia);
                }
                if (e == Eleccion::Suyos) {
                  base = suya;
                  mostrar(suya);
                }
                terminar("");
              });
  }

  std::vector<T> enviado_;
};

// The board, merged per button with the player's copy.
struct Fusion {
  std::vector<protocol::BotonRemoto> botones;  // what would be sent, mine winning the conflicts
  struct Conflicto {
    protocol::BotonRemoto mio, suyo;
  };
  std::vector<Conflicto> conflictos;
};
// A button changed only here is taken from here, one changed only on the player from there, one
// changed on both sides differently is a conflict. Buttons are matched by their index; the order
// is the player's, with buttons only this desk has at the end.
Fusion fusionar(const std::vector<protocol::BotonRemoto>& base, const std::vector<protocol::BotonRemoto>& mios,
                const std::vector<protocol::BotonRemoto>& suyos);

class GuardadoBotonera final : public Guardado {
 public:
  explicit GuardadoBotonera(std::chrono::milliseconds plazo = std::chrono::seconds(5)) : Guardado(plazo) {}

  std::function<void()> pedir;
  std::function<void(const std::vector<protocol::BotonRemoto>&)> enviar;
  std::function<const std::vector<protocol::BotonRemoto>&()> actual;
  // What was sent went through: the board shows it.
  std::function<void(const std::vector<protocol::BotonRemoto>&)> mostrar;

  // As for a list: true when the board answered a check.
  bool recibida(const std::vector<protocol::BotonRemoto>& suya);

  std::vector<protocol::BotonRemoto> base;

 private:
  void pedir_copia() override { pedir(); }
  void al_guardarse() override;
  void mandar(std::vector<protocol::BotonRemoto> b);
  std::vector<protocol::BotonRemoto> enviado_, mios_al_enviar_;
};

}  // namespace vx::ui
