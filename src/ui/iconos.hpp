// The program's resources (icons, stylesheet) carried inside the binary, the icon files written
// into the user's icon theme at every start, and the window's own icon.
#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <optional>

namespace vx::ui {

inline constexpr const char* kRecursoPng = "/com/vorlix/client/vx-client.png";
inline constexpr const char* kRecursoSvg = "/com/vorlix/client/vx-client.svg";
inline constexpr const char* kRecursoCss = "/com/vorlix/client/estilos.css";

// Registers the bundle; before the first lookup of a resource.
void registrar_recursos();

struct ResultadoIconos {
  int escritos = 0;
  bool cache_ejecutada = false;
};
// Writes the three icon files under <home>/.local/share/icons/hicolor and, when any was written,
// runs `comando -f -t <base>`. Nothing happens without a home.
ResultadoIconos instalar_iconos(const std::optional<std::filesystem::path>& home,
                                const char* comando = "gtk-update-icon-cache");
// The embedded PNG at 48x48 as the window's icon, set when the window is realized.
void poner_icono(Gtk::Window& ventana);
// The application stylesheet, for every window on the display.
void instalar_estilos(Gtk::Window& ventana);

}  // namespace vx::ui
