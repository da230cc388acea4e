// A process's own counters from /proc: CPU time, resident memory, open descriptors.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace proceso {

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
