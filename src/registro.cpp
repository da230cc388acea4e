// Logging set-up and the filter parser.
#include "registro.hpp"

#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>

namespace vx::registro {
namespace {

// Guards `filtro_actual` and the creation and registration of loggers, so `iniciar` and `obtener`
// never run at the same time.
std::mutex m;
// The last filter given to `iniciar`. It stays empty before that, so a logger created earlier gets
// errors only.
std::string filtro_actual;

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Case-insensitive, with "warning" also accepted for warn. Unknown text gives nothing, and the
// caller skips that item.
std::optional<spdlog::level::level_enum> nivel_de(std::string_view t) {
  using namespace spdlog::level;
  std::string b(t);
  for (char& c : b)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (b == "trace") return trace;
  if (b == "debug") return debug;
  if (b == "info") return info;
  if (b == "warn" || b == "warning") return warn;
  if (b == "error") return err;
  if (b == "off") return off;
  return std::nullopt;
}

// "a::b" covers "a::b" and "a::b::c", but not "a::bc".
bool cubre(std::string_view prefijo, std::string_view target) {
  return target == prefijo || (target.starts_with(prefijo) && target.substr(prefijo.size()).starts_with("::"));
}

}  // namespace

// `mejor` is the length plus one of the best matching target, and 0 while none has matched. A bare
// level counts only while no target has matched, and a later bare level replaces an earlier one. A
// longer target wins, and on equal length the first wins. For
// "info,vx_client=debug,vx_client::monitor=trace", kMonitor gets trace, kConexion gets debug, and
// "otro" gets info.
spdlog::level::level_enum nivel_para(std::string_view filtro, std::string_view target) {
  auto nivel = spdlog::level::err;
  std::size_t mejor = 0;
  while (!filtro.empty()) {
    const std::size_t coma = filtro.find(',');
    const std::string_view item = recortar(filtro.substr(0, coma));
    // Without a comma, this item is the last one and the loop ends.
    filtro = coma == std::string_view::npos ? std::string_view() : filtro.substr(coma + 1);
    const std::size_t igual = item.find('=');
    if (igual == std::string_view::npos) {
      if (auto n = nivel_de(item); n && mejor == 0) nivel = *n;
      continue;
    }
    const std::string_view destino = recortar(item.substr(0, igual));
    const auto n = nivel_de(recortar(item.substr(igual + 1)));
    if (n && !destino.empty() && cubre(destino, target) && destino.size() + 1 > mejor) {
      nivel = *n;
      mejor = destino.size() + 1;
    }
  }
  return nivel;
}

void iniciar(std::string_view filtro) {
  std::lock_guard lock(m);
  filtro_actual = std::string(filtro);
  // Loggers made before (tests) follow the new filter.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->set_level(nivel_para(filtro_actual, l->name())); });
}

void iniciar() {
  const char* v = std::getenv(kVariable);
  iniciar(v ? v : "");
}

std::shared_ptr<spdlog::logger> obtener(std::string_view target) {
  std::lock_guard lock(m);
  const std::string nombre(target);
  // An existing logger is returned as it is; only `iniciar` recomputes its level.
  if (auto l = spdlog::get(nombre)) return l;
  // One thread-safe standard-error sink, built on the first call and shared by every logger.
  static const spdlog::sink_ptr sumidero = [] {
    auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    s->set_pattern("[%Y-%m-%d %H:%M:%S.%e] %l %n: %v");
    return s;
  }();
  auto l = std::make_shared<spdlog::logger>(nombre, sumidero);
  l->set_level(nivel_para(filtro_actual, nombre));
  // Trace is the lowest level, so every record is flushed at once.
  l->flush_on(spdlog::level::trace);
  spdlog::register_logger(l);
  return l;
}

}  // namespace vx::registro
