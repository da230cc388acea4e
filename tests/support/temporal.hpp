// Test helpers: a temporary directory and a scoped environment variable.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class Temporal {
 public:
  Temporal() {
    // mkdtemp overwrites the trailing six X's in place, so the path is built as a writable string
    // that ends in them.
    std::string plantilla = (std::filesystem::temp_directory_path() / "vx-test-XXXXXX").string();
    // It throws on failure, so every Temporal owns a directory that exists.
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
    ruta_ = plantilla;
  }
  ~Temporal() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(ruta_, ec);
  }
  // Copying is deleted so two objects never remove the same directory.
  Temporal(const Temporal&) = delete;
  Temporal& operator=(const Temporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

// Sets (or, with nullopt, unsets) a variable for the scope, then restores it.
class EntornoTemporal {
 public:
  EntornoTemporal(std::string nombre, std::optional<std::string> valor) : nombre_(std::move(nombre)) {
    // The prior value is kept first; when the variable was absent, the destructor unsets it.
    if (const char* v = std::getenv(nombre_.c_str())) antes_ = v;
    if (valor) ::setenv(nombre_.c_str(), valor->c_str(), 1);
    else ::unsetenv(nombre_.c_str());
  }
  ~EntornoTemporal() {
    if (antes_) ::setenv(nombre_.c_str(), antes_->c_str(), 1);
    else ::unsetenv(nombre_.c_str());
  }
  EntornoTemporal(const EntornoTemporal&) = delete;
  EntornoTemporal& operator=(const EntornoTemporal&) = delete;

 private:
  std::string nombre_;
  std::optional<std::string> antes_;
};
