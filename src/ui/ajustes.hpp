// Saving the settings file for the window: a file the reader refused is moved aside before the
// first write over it, and a save that fails is told to the operator, once per reason.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "estado.hpp"
#include "registro.hpp"

namespace vx::ui {

// How a dialog saves the settings it changed: true when the file holds them.
using GuardarAjustes = std::function<bool(const estado::ConfigCliente&)>;
// Straight to the file, a failure only logged: for a dialog used without the window.
bool guardar_sin_ventana(const estado::ConfigCliente& c);

class GuardaAjustes {
 public:
  // `rechazo`: why the file at `ruta` was refused at start, if it was.
  GuardaAjustes(std::filesystem::path ruta, std::optional<estado::ConfigCliente::Rechazo> rechazo);

  // Where the operator hears of it (the bar's message area); everything is logged as well.
  std::function<void(const std::string&)> avisar;
  // The clock for the name of a file moved aside; tests set it.
  std::function<std::time_t()> ahora = [] { return std::time(nullptr); };

  // Tells of a refusal found at start, once the window can show it.
  void anunciar_inicio();
  // True when the file now holds `c`. A refused file that cannot be moved aside is not written
  // over: the save fails instead.
  bool guardar(const estado::ConfigCliente& c);

 private:
  void decir(const std::string& texto, bool error);

  std::filesystem::path ruta_;
  std::optional<estado::ConfigCliente::Rechazo> rechazo_;
  std::set<std::string> dichos_;  // the reasons already told since the last save that worked
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace vx::ui
