// Display names of server paths and the time texts of the player's status line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formato.hpp"

namespace {

using vx::formato::nombre_archivo;
using vx::formato::tiempo;

TEST(Formato, NombreDeArchivo) {
  const struct {
    const char* ruta;
    std::optional<std::string> nombre;
  } casos[] = {
      {"/musica/rock/tema.mp3", "tema"},
      {"/musica/tema.final.mp3", "tema.final"},
      {"/musica/.oculto", ".oculto"},
      {"/musica/.oculto.ogg", ".oculto"},
      {"/musica/sin_extension", "sin_extension"},
      {"/musica/punto.", "punto"},
      {"/musica/rock/", "rock"},
      {"/musica/rock//", "rock"},
      {"/musica/rock/.", "rock"},
      {"relativo.wav", "relativo"},
      {"/audio/jingles/intro.wav", "intro"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"/musica/..", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(nombre_archivo(c.ruta), c.nombre) << "ruta: '" << c.ruta << "'";
}

TEST(Formato, Tiempo) {
  const struct {
    double segundos;
    const char* texto;
  } casos[] = {
      {0, "0:00"},
      {65.9, "1:05"},
      {210, "3:30"},
      {59.999, "0:59"},
      {3725.9, "62:05"},  // minutes are not wrapped into hours
      {-3, "0:00"},
      {-0.5, "0:00"},
      {std::nan(""), "0:00"},
      {-std::numeric_limits<double>::infinity(), "0:00"},
      {std::numeric_limits<double>::infinity(), "307445734561825860:15"},
      {1e30, "307445734561825860:15"},  // u64 max seconds
  };
  for (const auto& c : casos) EXPECT_EQ(tiempo(c.segundos), c.texto) << "segundos: " << c.segundos;
}

}  // namespace
