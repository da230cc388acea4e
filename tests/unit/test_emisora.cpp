// The demo player's station: what the end-to-end tests and an operator trying the client rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emisora.hpp"

using vx::demo::Emisora;
using vx::protocol::MsgCliente;
using vx::protocol::MsgServidor;

namespace {

// atender returns the direct replies and hands broadcasts to the callback; this wrapper keeps the
// broadcasts only when a vector is given.
std::vector<MsgServidor> atender(Emisora& e, const MsgCliente& m, std::vector<MsgServidor>* difundidos = nullptr) {
  return e.atender(m, [&](const MsgServidor& d) {
    if (difundidos) difundidos->push_back(d);
  });
}

std::vector<std::string> rutas(const std::vector<MsgServidor>& r) {
  std::vector<std::string> v;
  // Reads the paths from the first reply, which must be search results; at(0) throws if no reply
  // came.
  for (const auto& x : r.at(0).como<MsgServidor::ResultadosBusqueda>()->resultados) v.push_back(x.ruta);
  return v;
}

// Matching ignores case, including the accented capital; a folder filter must name a whole folder,
// so "/jing" finds nothing; "/" matches every path and is cut at 500 results.
TEST(Emisora, BuscarSinDistinguirMayusculasYDentroDeUnaCarpeta) {
  Emisora e("t");
  const auto rio = rutas(atender(e, MsgCliente::Buscar{"RÍO NEGRO", std::nullopt}));
  ASSERT_FALSE(rio.empty());
  for (const auto& r : rio) EXPECT_THAT(r, ::testing::HasSubstr("Río Negro"));
  const auto jingles = rutas(atender(e, MsgCliente::Buscar{"id", std::string("/jingles")}));
  EXPECT_EQ(jingles.size(), 12u);
  EXPECT_TRUE(rutas(atender(e, MsgCliente::Buscar{"id", std::string("/jing")})).empty()) << "a folder, not a prefix";
  EXPECT_EQ(rutas(atender(e, MsgCliente::Buscar{"/", std::nullopt})).size(), 500u) << "capped";
}

TEST(Emisora, ElReporteDeEmitidosEsLoQueSonoEseDia) {
  Emisora e("t");
  std::time_t ahora = 1780000000;  // 2026-05-28, UTC
  // The injected clock places the plays on the day hoy computes in local time below.
  e.reloj = [&] { return ahora; };
  char hoy[16];
  std::tm t{};
  localtime_r(&ahora, &t);
  std::strftime(hoy, sizeof hoy, "%Y%m%d", &t);

  // Before anything has played, the day's report holds only a placeholder line.
  auto antes = atender(e, MsgCliente::ObtenerReportes{"emitidos", hoy});
  EXPECT_THAT(antes.at(0).como<MsgServidor::ReportesObtenidos>()->lineas, ::testing::Contains("(nada emitido ese día)"));
  atender(e, MsgCliente::ComandoPlayer{"play"});
  ahora += 60;
  atender(e, MsgCliente::ReproducirAhora{"/jingles/id-3.mp3"});
  const auto lineas =
      atender(e, MsgCliente::ObtenerReportes{"emitidos", hoy}).at(0).como<MsgServidor::ReportesObtenidos>()->lineas;
  // The jingle played a minute after "play" must be the last of the four lines.
  ASSERT_EQ(lineas.size(), 4u);
  EXPECT_THAT(lineas[3], ::testing::EndsWith("  /jingles/id-3.mp3"));
  EXPECT_THAT(
      atender(e, MsgCliente::ObtenerReportes{"emitidos", "20000101"}).at(0).como<MsgServidor::ReportesObtenidos>()->lineas,
      ::testing::Contains("(nada emitido ese día)"));
}

// The date must be eight digits forming a real calendar day (the 31st of February is refused), and
// only "emitidos" is a known type; each bad request gets an Error reply.
TEST(Emisora, ReportesQueNoSePuedenDar) {
  Emisora e("t");
  for (const auto& [tipo, fecha] :
       {std::pair{"emitidos", "2024-05-01"}, std::pair{"emitidos", "20240231"}, std::pair{"otro", "20240501"}})
    EXPECT_TRUE(atender(e, MsgCliente::ObtenerReportes{tipo, fecha}).at(0).como<MsgServidor::Error>()) << tipo << fecha;
}

TEST(Emisora, IndiceYColas) {
  Emisora e("t");
  // indice_actualizado is the message the server sends later: success until fallar_indice stores a
  // reason.
  EXPECT_TRUE(atender(e, MsgCliente::ActualizarIndice{}).empty()) << "answered later by the server";
  EXPECT_EQ(e.indice_actualizado(), MsgServidor(MsgServidor::IndiceActualizado{true, ""}));
  e.fallar_indice("sin permiso");
  EXPECT_EQ(e.indice_actualizado(), MsgServidor(MsgServidor::IndiceActualizado{false, "sin permiso"}));

  std::vector<MsgServidor> difundidos;
  // Removing item 0 of the commercials queue broadcasts the queue that remains.
  atender(e, MsgCliente::EliminarDeCola{"comerciales", 0}, &difundidos);
  EXPECT_THAT(difundidos, ::testing::Contains(MsgServidor(MsgServidor::ColaObtenida{
                              "comerciales", {"/comerciales/spot-7.mp3", "/comerciales/spot-12.mp3"}})));
}

}  // namespace
