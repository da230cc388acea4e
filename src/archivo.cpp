// Atomic whole-file writes.
#include "archivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vx::archivo {

// Writes next to `ruta` so the final rename stays in one directory; for "conf/app.ini" the
// template is "conf/.app.ini.XXXXXX", and mkstemp replaces the six X's with a unique suffix.
std::optional<std::string> escribir_atomico(const std::filesystem::path& ruta, std::string_view texto, mode_t modo) {
  const std::filesystem::path dir = ruta.has_parent_path() ? ruta.parent_path() : ".";
  std::string plantilla = (dir / ("." + ruta.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(plantilla.data());  // created 0600
  if (fd < 0) return std::strerror(errno);
  int error = 0;
  if (::fchmod(fd, modo) != 0) error = errno;
  // Loops because write may take only part of the text; EINTR retries, and a zero-byte write
  // counts as EIO so the loop cannot spin forever.
  for (std::size_t hecho = 0; !error && hecho < texto.size();) {
    const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else if (n == 0) error = EIO;
    else hecho += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  // close runs even after an earlier error, so the descriptor is never leaked; its own error is
  // kept only when nothing failed before it.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(plantilla.c_str(), ruta.c_str()) != 0) error = errno;
  if (!error) return std::nullopt;
  ::unlink(plantilla.c_str());
  return std::strerror(error);
}

namespace {

// The umask without changing it (umask(2) would, for a moment, under every other thread).
mode_t umask_actual() {
  // The value after "Umask:" is octal; if the file cannot be read or has no such line, 022 is
  // assumed.
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(linea.substr(6), nullptr, 8));
  return 022;
}

}  // namespace

mode_t modo_de_documento(const std::filesystem::path& ruta) {
  struct stat st {};
  // An existing regular file keeps its permission, setuid, setgid and sticky bits; otherwise the
  // result is 0666 under the umask, e.g. umask 022 gives 0644.
  if (::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~umask_actual();
}

}  // namespace vx::archivo
