// Display names of server paths and the time texts of the player's status line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formato.hpp"

namespace {

using vx::formato::nombre_archivo;
using vx::formato::tiempo;

// Drops only the last extension, keeps the leading dot of a hidden name, skips trailing slashes
// and "." segments, and gives nullopt for an empty path, the root, "." or a path ending in "..".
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

// Seconds are cut to whole seconds and shown as minutes and two-digit seconds: 65.9 gives 65,
// "1:05". Negatives and NaN show 0:00, and infinity clamps to the same value as 1e30.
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

// restante gives nothing when the duration is zero, negative or NaN; otherwise it subtracts the
// position, with a negative or NaN position counting as 0 (so -5 of 10 leaves 10), and
// tiempo_restante puts a minus sign (U+2212) before the time text.
TEST(Formato, TiempoRestante) {
  const double nan = std::nan("");
  const struct {
    double posicion, duracion;
    const char* texto;  // null: nothing shown
  } casos[] = {
      {0, 210, "\u22123:30"},     {65.9, 210.5, "\u22122:25"},  // 210 - 65, each truncated as the time text shows them
      {209.9, 210, "\u22120:01"}, {210, 210, "\u22120:00"},    {300, 210, "\u22120:00"},  // never below zero
      {-5, 10, "\u22120:10"},     {nan, 10, "\u22120:10"},     {5, 0, nullptr},          {5, -1, nullptr}, {5, nan, nullptr},
  };
  for (const auto& c : casos) {
    const auto r = vx::formato::restante(c.posicion, c.duracion);
    EXPECT_EQ(r ? std::optional<std::string>(vx::formato::tiempo_restante(*r)) : std::nullopt,
              c.texto ? std::optional<std::string>(c.texto) : std::nullopt)
        << c.posicion << " / " << c.duracion;
  }
}

}  // namespace
