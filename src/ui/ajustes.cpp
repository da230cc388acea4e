// Saving the settings file: a refused file kept aside, failures told once.
#include "ui/ajustes.hpp"

#include "i18n.hpp"

namespace vx::ui {

// Unlike GuardaAjustes::guardar, it moves no refused file aside and logs every failure, repeated
// ones included.
bool guardar_sin_ventana(const estado::ConfigCliente& c) {
  if (auto fallo = c.guardar()) {
    registro::obtener(registro::kVentana)->error("No se pudieron guardar los ajustes: {}", *fallo);
    return false;
  }
  return true;
}

GuardaAjustes::GuardaAjustes(std::filesystem::path ruta, std::optional<estado::ConfigCliente::Rechazo> rechazo)
    : ruta_(std::move(ruta)), rechazo_(std::move(rechazo)), log_(registro::obtener(registro::kVentana)) {}

// Both kinds go to the log; avisar, when set, receives the same text.
void GuardaAjustes::decir(const std::string& texto, bool error) {
  if (error) log_->error("{}", texto);
  else log_->warn("{}", texto);
  if (avisar) avisar(texto);
}

void GuardaAjustes::anunciar_inicio() {
  if (!rechazo_) return;
  decir(i18n::con(i18n::tr("ajustes.rechazados"), {ruta_.string(), std::to_string(rechazo_->linea), rechazo_->motivo}),
        false);
}

// Only the first save after a refusal moves the file aside, named with ahora(). Once it has been
// moved, or is gone, rechazo_ is cleared. The "apartar:" prefix keeps a failed move apart from a
// failed write with the same reason text.
bool GuardaAjustes::guardar(const estado::ConfigCliente& c) {
  if (rechazo_) {
    std::error_code ec;
    // An error while checking counts as the file being absent.
    if (std::filesystem::exists(ruta_, ec)) {
      std::filesystem::path aparte;
      if (auto fallo = estado::apartar_rechazado(ruta_, ahora(), &aparte)) {
        // Writing over it would lose what the operator wrote: nothing is saved.
        if (dichos_.insert("apartar:" + *fallo).second) decir(i18n::con(i18n::tr("ajustes.no_guardados"), *fallo), true);
        return false;
      }
      decir(i18n::con(i18n::tr("ajustes.apartados"), aparte.string()), false);
    }
    rechazo_.reset();
  }
  if (auto fallo = c.escribir_en(ruta_)) {
    if (dichos_.insert(*fallo).second) decir(i18n::con(i18n::tr("ajustes.no_guardados"), *fallo), true);
    return false;
  }
  dichos_.clear();  // a later failure is news again
  return true;
}

}  // namespace vx::ui
