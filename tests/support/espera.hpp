// Polling with a deadline, for things a test can observe but not wait on directly.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "canal.hpp"

namespace espera {

template <class F>
bool hasta(F&& condicion, std::chrono::milliseconds plazo = std::chrono::seconds(3)) {
  const auto limite = std::chrono::steady_clock::now() + plazo;
  for (;;) {
    if (condicion()) return true;
    if (std::chrono::steady_clock::now() >= limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <class T>
std::optional<T> recibir(vx::canal::Receptor<T>& r, std::chrono::milliseconds plazo = std::chrono::seconds(3)) {
  std::optional<T> v;
  hasta([&] { return (v = r.intentar_recibir()).has_value(); }, plazo);
  return v;
}

}  // namespace espera
