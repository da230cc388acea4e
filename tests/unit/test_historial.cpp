// The air's history files: a minute's line and back, appending across a crash's half line,
// retention by date, station names that are not safe as file names, and what a day's graph reads
// from its minutes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "historial.hpp"
#include "temporal.hpp"

namespace {

using namespace vx::historial;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Minuto minuto(int h, int m, double media, std::vector<std::string> alarmas = {}) {
  Minuto x;
  x.hora = h;
  x.minuto = m;
  x.corto_media = media;
  x.corto_min = media - 2;
  x.corto_max = media + 1.5;
  x.momentanea_max = media + 3;
  x.pico_real_max = -1.3;
  x.correlacion_min = 0.62;
  x.silencio_s = 0;
  x.caido_s = 0;
  x.alarmas = std::move(alarmas);
  return x;
}

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

mode_t modo(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Historial, UnMinutoEnSuLineaYDeVuelta) {
  Minuto sin_nada;
  sin_nada.hora = 3;
  sin_nada.minuto = 7;
  sin_nada.silencio_s = 60;
  sin_nada.caido_s = 12.5;
  sin_nada.alarmas = {"+silencio", "-fase"};
  const struct {
    Minuto m;
    std::string linea;
  } casos[] = {
      {minuto(14, 3, -16.24), "14:03,-16.2,-18.2,-14.7,-13.2,-1.3,0.62,0.0,0.0,"},
      {sin_nada, "03:07,,,,,,,60.0,12.5,+silencio;-fase"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(linea(c.m), c.linea);
    const auto de_vuelta = leer_linea(c.linea);
    ASSERT_TRUE(de_vuelta) << c.linea;
    EXPECT_EQ(linea(*de_vuelta), c.linea);
  }
  for (const char* mala :
       {kCabecera, "", "14:03", "14:03,-16.2,-18.2,-14.7,-13.2,-1.3,0.62,0.0,0.0", "24:00,,,,,,,0,0,", "14:3,,,,,,,0,0,",
        "14:03,x,,,,,,0,0,", "14:03,,,,,,,,0,", "14:03,,,,,,,0,0,silencio", "14:03,,,,,,,0,0,+", "14:03,nan,,,,,,0,0,",
        "14:03,-16.2,-18.2,-14.7,-13.2,-1.3,0.62,0.0,0.0,,extra"})
    EXPECT_FALSE(leer_linea(mala)) << mala;
}

// Appended whole lines in a private file; the half line a crash leaves is skipped, and the next
// minute still reads.
TEST(Historial, AnexarLeerYUnaMediaLineaDeUnCorte) {
  Temporal dir;
  const auto archivo = archivo_dia(carpeta(dir.ruta() / "datos", "Radio Norte"), "2026-12-14");
  ASSERT_EQ(anexar(archivo, minuto(0, 0, -16)), std::nullopt);
  ASSERT_EQ(anexar(archivo, minuto(0, 1, -17, {"+fase"})), std::nullopt);
  EXPECT_EQ(modo(archivo), 0600u);
  EXPECT_EQ(modo(archivo.parent_path()), 0700u);
  EXPECT_EQ(modo(archivo.parent_path().parent_path()), 0700u);
  EXPECT_TRUE(leer(archivo).starts_with(std::string(kCabecera) + "\n00:00,"));
  {
    std::ofstream f(archivo, std::ios::app | std::ios::binary);
    f << "00:02,-16.0,-18";  // the crash
  }
  auto d = leer_dia(archivo);
  EXPECT_THAT(d.minutos, ElementsAre(minuto(0, 0, -16), minuto(0, 1, -17, {"+fase"})));
  EXPECT_EQ(d.descartadas, 1u);
  EXPECT_EQ(texto_dia(archivo),
            std::string(kCabecera) + "\n" + linea(minuto(0, 0, -16)) + "\n" + linea(minuto(0, 1, -17, {"+fase"})) + "\n");
  ASSERT_EQ(anexar(archivo, minuto(0, 3, -15)), std::nullopt);
  d = leer_dia(archivo);
  EXPECT_THAT(d.minutos, ElementsAre(minuto(0, 0, -16), minuto(0, 1, -17, {"+fase"}), minuto(0, 3, -15)))
      << "the minute after the crash is whole";
  EXPECT_EQ(d.descartadas, 1u);
  // A folder that cannot be made: the reason, nothing written.
  const auto bloqueada = dir.ruta() / "archivo";
  std::ofstream(bloqueada) << "x";
  EXPECT_TRUE(anexar(archivo_dia(bloqueada / "aire", "2026-12-14"), minuto(0, 0, -16)).has_value());
  EXPECT_TRUE(leer_dia(dir.ruta() / "no-existe.csv").minutos.empty());
}

TEST(Historial, NombresDeEstacionQueNoSonNombresDeArchivo) {
  const struct {
    const char *nombre, *seguro;
  } casos[] = {
      {"RadioNorte", "RadioNorte"},
      {"Radio Norte", "Radio%20Norte"},
      {"../../etc", "%2E%2E%2F%2E%2E%2Fetc"},
      {"a/b", "a%2Fb"},
      {"a%2Fb", "a%252Fb"},
      {".", "%2E"},
      {"", "%"},
      {"Ñandú FM", "Ñandú%20FM"},
      {"C:\\x", "C%3A%5Cx"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(nombre_seguro(c.nombre), c.seguro) << c.nombre;
    EXPECT_EQ(carpeta("/datos", c.nombre).parent_path(), std::filesystem::path("/datos/aire")) << c.nombre;
  }
}

TEST(Historial, SeGuardanLosDiasQueDicenLosAjustes) {
  Temporal dir;
  const auto c = dir.ruta() / "aire" / "x";
  for (const char* d : {"2026-12-14", "2026-11-14", "2026-11-13", "2026-09-01", "2025-12-31"})
    ASSERT_EQ(anexar(archivo_dia(c, d), minuto(0, 0, -16)), std::nullopt);
  std::ofstream(c / "notas.txt") << "x";
  std::ofstream(c / "2026-13-99.csv.bak") << "x";
  EXPECT_THAT(dias(c), ElementsAre("2026-12-14", "2026-11-14", "2026-11-13", "2026-09-01", "2025-12-31"));
  const auto quitados = podar(c, "2026-12-14", 30);
  EXPECT_EQ(quitados.size(), 3u);
  EXPECT_THAT(dias(c), ElementsAre("2026-12-14", "2026-11-14")) << "a day 30 days old stays, 31 goes";
  EXPECT_TRUE(std::filesystem::exists(c / "notas.txt")) << "what is not a day stays";
  EXPECT_THAT(podar(c, "no es fecha", 1), IsEmpty());
  EXPECT_THAT(podar(dir.ruta() / "no-existe", "2026-12-14", 1), IsEmpty());
}

TEST(Historial, LoQueElGraficoLeeDeLosMinutos) {
  // A steady -16 for an hour: -16; a quiet hour under it does not pull it down past the gate.
  std::vector<Minuto> dia;
  for (int m = 0; m < 60; ++m) dia.push_back(minuto(1, m, -16));
  EXPECT_NEAR(*integrada(dia), -16, 1e-9);
  for (int m = 0; m < 60; ++m) dia.push_back(minuto(2, m, -40));
  EXPECT_NEAR(*integrada(dia), -16, 1e-9) << "more than 10 LU under: gated out";
  EXPECT_FALSE(integrada({}));
  EXPECT_FALSE(integrada({minuto(0, 0, kNada), minuto(0, 1, -80)})) << "nothing above -70 LUFS";

  const std::vector<Minuto> con_alarmas = {minuto(0, 0, -16, {"-canal_der"}), minuto(3, 12, -16, {"+silencio"}),
                                           minuto(3, 15, -16, {"-silencio", "+fase"}), minuto(4, 0, -16, {"+fase"}),
                                           minuto(5, 0, -16)};
  EXPECT_THAT(tramos(con_alarmas),
              ElementsAre(Tramo{"canal_der", 0, 1}, Tramo{"silencio", 192, 196}, Tramo{"fase", 195, 301}))
      << "an end without a start began before the day; one still up ends with the data";
}

TEST(Historial, UnMinutoSeAcumulaDeLasFiguras) {
  Acumulador a;
  EXPECT_TRUE(a.vacio());
  a.figura(-16, -14, -3, 0.8);
  a.figura(-18, -12, -1.2, std::nullopt);
  a.figura(kNada, -INFINITY, -INFINITY, -0.4);  // no figures yet but the correlation
  a.tiempo(0.5, true, false);
  a.tiempo(0.25, false, true);
  a.alarma("+silencio");
  const Minuto m = a.cerrar(14, 3);
  EXPECT_EQ(m.hora, 14);
  EXPECT_EQ(m.minuto, 3);
  EXPECT_DOUBLE_EQ(m.corto_media, -17);
  EXPECT_DOUBLE_EQ(m.corto_min, -18);
  EXPECT_DOUBLE_EQ(m.corto_max, -16);
  EXPECT_DOUBLE_EQ(m.momentanea_max, -12);
  EXPECT_DOUBLE_EQ(m.pico_real_max, -1.2);
  EXPECT_DOUBLE_EQ(m.correlacion_min, -0.4);
  EXPECT_DOUBLE_EQ(m.silencio_s, 0.5);
  EXPECT_DOUBLE_EQ(m.caido_s, 0.25);
  EXPECT_THAT(m.alarmas, ElementsAre("+silencio"));
  EXPECT_TRUE(a.vacio()) << "the next minute starts empty";
  EXPECT_TRUE(std::isnan(a.cerrar(14, 4).corto_media));
}

}  // namespace
