// Stops the link runtime once every test has run, before the process's own exit handlers (OpenSSL's
// among them) run under threads still working on a link that was just dropped.
#include <gtest/gtest.h>

#include "conexion.hpp"

namespace {

class DetenerRT : public ::testing::Environment {
 public:
  void TearDown() override { vx::conexion::RT::detener(); }
};

[[maybe_unused]] ::testing::Environment* const entorno = ::testing::AddGlobalTestEnvironment(new DetenerRT);

}  // namespace
