// Collects the records of one logger so tests can assert on exact log texts.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "registro.hpp"

// As a spdlog base_sink<std::mutex>, sink_it_ runs under mutex_; each query method takes that same
// mutex, so logging threads and the test do not race.
class CapturaRegistro : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Registro {
    spdlog::level::level_enum nivel;
    std::string texto;
  };

  // Replaces the sinks of `target` with this capture.
  static std::shared_ptr<CapturaRegistro> instalar(std::string_view target, spdlog::level::level_enum nivel) {
    // Earlier sinks of the logger are dropped, so records go only here; records below nivel are
    // filtered out before sink_it_.
    auto c = std::make_shared<CapturaRegistro>();
    auto l = vx::registro::obtener(target);
    l->sinks().clear();
    l->sinks().push_back(c);
    l->set_level(nivel);
    return c;
  }

  std::vector<Registro> todos() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller may read it while logging goes on.
    return registros_;
  }
  void vaciar() {
    std::lock_guard lock(mutex_);
    registros_.clear();
  }
  std::size_t contar(spdlog::level::level_enum nivel, const std::string& texto) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // The bool adds as 0 or 1; only records at this exact level with this exact text count.
    for (const auto& r : registros_) n += r.nivel == nivel && r.texto == texto;
    return n;
  }
  std::size_t contar_que_contienen(spdlog::level::level_enum nivel, const std::string& trozo) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : registros_) n += r.nivel == nivel && r.texto.find(trozo) != std::string::npos;
    return n;
  }
  // Polls until a record with exactly this text appears.
  bool esperar(spdlog::level::level_enum nivel, const std::string& texto,
               std::chrono::milliseconds plazo = std::chrono::seconds(3)) {
    // Checks every 2 ms until plazo runs out; false means no match came in time.
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < limite) {
      if (contar(nivel, texto) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& m) override {
    // Only the message payload is kept, not the formatted line, so tests compare the text as it
    // was passed to the logger.
    registros_.push_back({m.level, std::string(m.payload.data(), m.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<Registro> registros_;
};
