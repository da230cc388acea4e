// Icons and stylesheet from the resource bundle; the icon files and their cache.
#include "ui/iconos.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "registro.hpp"

// The environment is passed to posix_spawnp, so the child inherits it.
extern char** environ;
extern "C" void vx_recursos_register_resource(void);

namespace vx::ui {
namespace {

// Path text for a command argument: invalid byte sequences replaced.
std::string texto_con_reemplazo(const std::string& bytes) {
  // GLib replaces invalid sequences with U+FFFD and allocates the result, which is freed once it
  // has been copied.
  gchar* valido = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string t(valido);
  g_free(valido);
  return t;
}

// Runs a command with its output discarded and waits for it, but not forever: a start-up that
// hangs on a helper tool is worse than an icon cache left stale.
void ejecutar_y_esperar(const std::vector<std::string>& args, std::chrono::seconds limite) {
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // In the child, both stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The strings in args outlive the spawn, so their buffers can serve directly as argv.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up in PATH.
  const int r = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  // If the command cannot be started, the function returns with nothing logged.
  if (r != 0) return;
  const auto fin = std::chrono::steady_clock::now() + limite;
  int st = 0;
  // The child is polled every 5 ms. Past the deadline it is killed, then reaped with a blocking
  // waitpid so no zombie is left.
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= fin) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Once per resource and cause: a missing icon is worth one line, not one per window.
void avisar_recurso(const std::string& que, const std::string& motivo) {
  // The lock and the set are static, so the "once" holds across threads and calls. The key is the
  // resource and the cause joined by a newline.
  static std::mutex m;
  static std::set<std::string> dichos;
  std::lock_guard lock(m);
  if (dichos.insert(que + "\n" + motivo).second)
    registro::obtener(registro::kVentana)->warn("recurso no disponible: {}: {}", que, motivo);
}

bool escribir_recurso(const char* recurso, const std::filesystem::path& destino) {
  registrar_recursos();
  std::error_code ec;
  // A failure to create the directory is ignored here; it surfaces as a write failure below.
  std::filesystem::create_directories(destino.parent_path(), ec);
  try {
    // A missing resource throws Glib::Error, which is logged once and reported as false.
    const auto datos = Gio::Resource::lookup_data_global(recurso);
    gsize n = 0;
    const auto* p = static_cast<const char*>(datos->get_data(n));
    std::ofstream f(destino, std::ios::binary | std::ios::trunc);
    f.write(p, static_cast<std::streamsize>(n));
    f.close();
    if (!f.good()) avisar_recurso(destino.string(), "no se pudo escribir");
    return f.good();
  } catch (const Glib::Error& e) {
    avisar_recurso(recurso, e.what());
    return false;
  }
}

}  // namespace

void registrar_recursos() {
  static std::once_flag una_vez;
  // Registration runs at most once, even when several threads call this.
  std::call_once(una_vez, [] { vx_recursos_register_resource(); });
}

ResultadoIconos instalar_iconos(const std::optional<std::filesystem::path>& home, const char* comando) {
  ResultadoIconos r;
  // Without a home directory nothing is written, and both results keep their defaults.
  if (!home) return r;
  const std::filesystem::path base = *home / ".local/share/icons/hicolor";
  // Each successful write adds 1, so escritos ranges from 0 to 3.
  r.escritos += escribir_recurso(kRecursoPng, base / "48x48/apps/vx-client.png");
  r.escritos += escribir_recurso(kRecursoPng, base / "256x256/apps/vx-client.png");
  r.escritos += escribir_recurso(kRecursoSvg, base / "scalable/apps/vx-client.svg");
  // The icon cache is rebuilt only when at least one file was written. cache_ejecutada is set even
  // if the command could not be started or was killed.
  if (r.escritos > 0) {
    ejecutar_y_esperar({comando, "-f", "-t", texto_con_reemplazo(base.string())}, std::chrono::seconds(10));
    r.cache_ejecutada = true;
  }
  return r;
}

void poner_icono(Gtk::Window& ventana) {
  Glib::RefPtr<Gdk::Texture> textura;
  registrar_recursos();
  try {
    auto pixbuf = Gdk::Pixbuf::create_from_resource(kRecursoPng);
    // The icon is scaled to 48×48; if scaling fails, the original pixbuf is used.
    if (auto escalado = pixbuf->scale_simple(48, 48, Gdk::InterpType::BILINEAR)) pixbuf = escalado;
    textura = Gdk::Texture::create_for_pixbuf(pixbuf);
  } catch (const Glib::Error& e) {
    avisar_recurso(kRecursoPng, e.what());
    return;
  }
  // The icon is set on realize, because the window has no surface before then.
  ventana.signal_realize().connect([&ventana, textura] {
    auto superficie = ventana.get_surface();
    if (!superficie || !GDK_IS_TOPLEVEL(superficie->gobj())) return;
    // A one-element GList on the stack is enough for the call.
    GList lista{textura->gobj(), nullptr, nullptr};
    gdk_toplevel_set_icon_list(GDK_TOPLEVEL(superficie->gobj()), &lista);
  });
}

void instalar_estilos(Gtk::Window& ventana) {
  registrar_recursos();
  auto css = Gtk::CssProvider::create();
  css->signal_parsing_error().connect([](const Glib::RefPtr<const Gtk::CssSection>& s, const Glib::Error& e) {
    avisar_recurso(s ? std::string(s->to_string()) : std::string(kRecursoCss), e.what());
  });
  css->load_from_resource(kRecursoCss);
  // Priority 800 is GTK's user priority, above the application's 600.
  Gtk::StyleContext::add_provider_for_display(ventana.get_display(), css, 800);
}

}  // namespace vx::ui
