// A process's own counters from /proc: CPU time, resident memory, open descriptors.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace proceso {

// Starts a program with its output to /dev/null and its errors to `log`; in a process group of its
// own when asked (to stop what it starts too). -1 when it cannot start.
inline pid_t lanzar(std::vector<std::string> args, const std::string& log, bool grupo_propio = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t a;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_addopen(&a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&a, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  if (grupo_propio) {
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &a, &at, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&a);
  posix_spawnattr_destroy(&at);
  return pid;
}

inline std::string leer_archivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// User and system CPU time, in ms.
inline double cpu_ms(pid_t pid) {
  std::istringstream s(leer_archivo("/proc/" + std::to_string(pid) + "/stat"));
  std::string campo;
  std::vector<std::string> c;
  while (s >> campo) c.push_back(campo);
  if (c.size() < 15) return 0;
  return (std::stod(c[13]) + std::stod(c[14])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory, in KB.
inline double rss_kb(pid_t pid) {
  std::istringstream s(leer_archivo("/proc/" + std::to_string(pid) + "/status"));
  std::string linea;
  while (std::getline(s, linea))
    if (linea.rfind("VmRSS:", 0) == 0) return std::stod(linea.substr(6));
  return 0;
}

inline std::size_t descriptores(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator i("/proc/" + std::to_string(pid) + "/fd", ec), fin; !ec && i != fin;
       i.increment(ec))
    ++n;
  return n;
}

}  // namespace proceso
