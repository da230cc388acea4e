// The stream monitor's rules: the alarms as sequences of levels, stream and player states on a
// clock of our own; the delays between tries; the URL's password kept apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "monitor.hpp"

namespace {

using namespace vx::monitor;
using namespace std::chrono_literals;

// One event at `ms` from the start, and the alarms expected right after it: since when (ms), or
// -1 for none.
struct Paso {
  std::variant<double, Fase, Aire, std::monostate, bool> que;  // level, stream, player, time only, new URL
  int ms;
  int silencio = -1, caido = -1;
};
Paso N(double db, int ms, int s = -1, int c = -1) { return {db, ms, s, c}; }
Paso E(Fase f, int ms, int s = -1, int c = -1) { return {f, ms, s, c}; }
Paso P(Aire a, int ms, int s = -1, int c = -1) { return {a, ms, s, c}; }
Paso T(int ms, int s = -1, int c = -1) { return {std::monostate{}, ms, s, c}; }
Paso URL(int ms, int s = -1, int c = -1) { return {true, ms, s, c}; }

struct Caso {
  const char* que;
  std::vector<Paso> pasos;
};

// Under -40 dBFS for 10 s raises dead air; a stream down for 10 s after it had been up raises
// stream down.
TEST(Alarmas, SecuenciasDeNivelStreamYPlayer) {
  const auto arriba = Fase::arriba, caido = Fase::caido, conectando = Fase::conectando;
  const std::vector<Caso> casos = {
      {"silence for the set time, from its first moment",
       {E(arriba, 0), N(-20, 500), N(-50, 1000), T(10999), T(11000, 1000), N(-60, 12000, 1000)}},
      {"the threshold itself is not silence", {E(arriba, 0), N(-40, 1000), T(30000), N(-40.01, 30000), T(40000, 30000)}},
      {"a peak does not end it; 2 s above does",
       {E(arriba, 0), N(-50, 0), T(10000, 0), N(-10, 12000, 0), N(-50, 13000, 0), N(-10, 14000, 0), T(15999, 0), T(16000)}},
      {"a peak resets the count before the alarm",
       {E(arriba, 0), N(-50, 0), N(-10, 9000), N(-50, 9100), T(19099), T(19100, 9100)}},
      {"paused: silence is expected; playing again, it counts from then",
       {P(Aire::pausado, 0), E(arriba, 0), N(-60, 0), T(60000), P(Aire::sonando, 60000), T(69999), T(70000, 60000)}},
      {"stopped ends the alarm", {E(arriba, 0), N(-60, 0), T(10000, 0), P(Aire::parado, 12000), T(30000)}},
      {"without a link the player's state is unknown: silence counts",
       {P(Aire::pausado, 0), P(Aire::desconocido, 0), E(arriba, 0), N(-60, 0), T(10000, 0)}},
      {"stream down after being up; back up ends it",
       {E(arriba, 0), E(caido, 5000), T(14999), T(15000, -1, 5000), E(conectando, 16000, -1, 5000),
        E(caido, 17000, -1, 5000), E(arriba, 20000)}},
      {"a URL that never worked raises nothing",
       {E(conectando, 0), E(caido, 1000), E(conectando, 2000), E(caido, 3000), T(60000)}},
      {"levels while not up count for nothing",
       {E(conectando, 0), N(-60, 0), T(20000), E(arriba, 20000), T(29999), N(-60, 30000), T(39999), T(40000, 30000)}},
      {"stream down takes over from dead air",
       {E(arriba, 0), N(-60, 0), T(10000, 0), E(caido, 12000, 0), T(21999, 0), T(22000, -1, 12000)}},
      {"a new URL forgets the silence and the stream that was up",
       {E(arriba, 0), N(-60, 0), URL(5000), E(conectando, 5000), T(16000), E(caido, 17000), T(40000)}},
      {"a new URL ends both alarms",
       {E(arriba, 0), N(-60, 0), T(10000, 0), URL(11000), E(arriba, 11000), E(caido, 12000), T(22000, -1, 12000),
        URL(23000)}},
  };
  for (const auto& caso : casos) {
    Alarmas a(Umbrales{-40, 10s});
    const auto t0 = Reloj::time_point{} + 1000h;
    const auto en = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    for (std::size_t i = 0; i < caso.pasos.size(); ++i) {
      const Paso& p = caso.pasos[i];
      const auto t = en(p.ms);
      if (const auto* db = std::get_if<double>(&p.que)) a.nivel(*db, t);
      else if (const auto* f = std::get_if<Fase>(&p.que)) a.stream(*f, t);
      else if (const auto* x = std::get_if<Aire>(&p.que)) a.player(*x, t);
      else if (std::holds_alternative<bool>(p.que)) a.reiniciar();
      else a.tick(t);
      const auto desde = [&](std::optional<Reloj::time_point> v) {
        return v ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*v - t0).count()) : -1;
      };
      EXPECT_EQ(desde(a.silencio()), p.silencio) << caso.que << ", step " << i << " at " << p.ms << " ms: dead air";
      EXPECT_EQ(desde(a.caido()), p.caido) << caso.que << ", step " << i << " at " << p.ms << " ms: stream down";
    }
  }
}

// A dead channel and inverted phase, on the same clock: levels per channel, correlations, the
// player. Expected "since when" in ms after a step; -1 none, -2 not checked at that step.
struct PasoCanal {
  std::variant<std::vector<double>, std::optional<double>, Aire, Fase, std::monostate> que;
  int ms;
  int izq = -2, der = -2, fase = -2;
};
PasoCanal L(double izq, double der, int ms, int i = -2, int d = -2) { return {std::vector{izq, der}, ms, i, d}; }
PasoCanal Mono(double db, int ms) { return {std::vector{db}, ms}; }
PasoCanal Tc(int ms, int i = -2, int d = -2, int f = -2) { return {std::monostate{}, ms, i, d, f}; }
PasoCanal Pc(Aire a, int ms) { return {a, ms}; }
// Correlation `c` every 500 ms in [desde, hasta], with a level on both channels.
std::vector<PasoCanal> Corr(std::optional<double> c, int desde, int hasta) {
  std::vector<PasoCanal> r;
  for (int ms = desde; ms <= hasta; ms += 500) r.push_back({c, ms});
  return r;
}

TEST(Alarmas, CanalMudoYFaseInvertida) {
  const struct {
    const char* que;
    std::vector<std::vector<PasoCanal>> partes;
  } casos[] = {
      {"the right channel silent while the left plays; 2 s of sound end it",
       {{L(-20, -60, 0), Tc(9999, -1, -1), Tc(10000, -1, 0), L(-20, -20, 11000, -1, 0), Tc(12999, -1, 0),
         Tc(13000, -1, -1)}}},
      {"the left one, and a short sound on it does not end it",
       {{L(-60, -20, 0), Tc(10000, 0, -1), L(-20, -20, 10500, 0), L(-60, -20, 11000, 0), Tc(20000, 0, -1)}}},
      {"a short sound before the set time starts the count again",
       {{L(-20, -60, 0), L(-20, -20, 8000), L(-20, -60, 8100), Tc(18099, -1, -1), Tc(18100, -1, 8100)}}},
      {"both silent is dead air, not a dead channel", {{L(-60, -60, 0), Tc(30000, -1, -1)}}},
      {"a dead channel gives way to dead air",
       {{L(-20, -60, 0), Tc(10000, -1, 0), L(-60, -60, 11000, -1, 0), Tc(21000, -1, -1)}}},
      {"a mono stream has no channel to lose", {{Mono(-60, 0), Mono(-60, 5000), Tc(30000, -1, -1)}}},
      {"paused: no alarm; playing again, it counts from then",
       {{Pc(Aire::pausado, 0), L(-20, -60, 0), Tc(30000, -1, -1), Pc(Aire::sonando, 30000), Tc(39999, -1, -1),
         Tc(40000, -1, 30000)}}},
      {"phase inverted for the set time", {Corr(-0.9, 0, 9500), {Tc(9999, -2, -2, -1), Tc(10000, -2, -2, 0)}}},
      {"phase that flips briefly stays above the average",
       {Corr(0.8, 0, 4000), Corr(-1.0, 4500, 5500), Corr(0.8, 6000, 20000), {Tc(20000, -2, -2, -1)}}},
      {"inverted phase ends after 2 s above 0, not at 0",
       {Corr(-0.9, 0, 10000),
        Corr(0.0, 10500, 13000),
        {Tc(13000, -2, -2, 0)},
        Corr(0.4, 13500, 15000),
        {Tc(15499, -2, -2, 0), Tc(15500, -2, -2, -1)}}},
      {"a gap without sound starts the count again",
       {Corr(-0.9, 0, 6000),
        Corr(std::nullopt, 6500, 6500),
        Corr(-0.9, 7000, 16500),
        {Tc(16999, -2, -2, -1)},
        Corr(-0.9, 17000, 17000),
        {Tc(17000, -2, -2, 7000)}}},
      {"paused: the phase counts for nothing", {{Pc(Aire::pausado, 0)}, Corr(-1.0, 0, 20000), {Tc(20000, -2, -2, -1)}}},
  };
  for (const auto& caso : casos) {
    Alarmas a(Umbrales{-40, 10s});
    const auto t0 = Reloj::time_point{} + 1000h;
    const auto en = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    a.stream(Fase::arriba, t0);
    for (const auto& parte : caso.partes)
      for (const PasoCanal& p : parte) {
        const auto t = en(p.ms);
        if (const auto* db = std::get_if<std::vector<double>>(&p.que)) {
          a.nivel(*std::max_element(db->begin(), db->end()), t);
          a.canales(*db, t);
        } else if (const auto* c = std::get_if<std::optional<double>>(&p.que)) {
          a.nivel(c->has_value() ? -20 : -60, t);
          a.canales(c->has_value() ? std::vector{-20.0, -20.0} : std::vector{-60.0, -60.0}, t);
          a.correlacion(*c, t);
        } else if (const auto* x = std::get_if<Aire>(&p.que)) {
          a.player(*x, t);
        } else {
          a.tick(t);
        }
        const auto desde = [&](std::optional<Reloj::time_point> v) {
          return v ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*v - t0).count()) : -1;
        };
        if (p.izq != -2) {
          EXPECT_EQ(desde(a.canal_mudo(0)), p.izq) << caso.que << " at " << p.ms << " ms: left";
        }
        if (p.der != -2) {
          EXPECT_EQ(desde(a.canal_mudo(1)), p.der) << caso.que << " at " << p.ms << " ms: right";
        }
        if (p.fase != -2) {
          EXPECT_EQ(desde(a.fase_invertida()), p.fase) << caso.que << " at " << p.ms << " ms: phase";
        }
      }
  }
}

TEST(Alarmas, OtrosUmbralesAlVuelo) {
  Alarmas a(Umbrales{-40, 10s});
  const auto t0 = Reloj::time_point{} + 1000h;
  a.stream(Fase::arriba, t0);
  a.nivel(-45, t0);
  a.ajustar(Umbrales{-50, 3s});  // -45 is no longer silence: nothing counts until it is
  a.nivel(-45, t0 + 1s);
  a.tick(t0 + 20s);
  EXPECT_FALSE(a.silencio());
  a.nivel(-55, t0 + 21s);
  a.tick(t0 + 24s);
  EXPECT_EQ(a.silencio(), t0 + 21s);
}

TEST(Alarmas, ElEstadoDelPlayerDeCadaMensaje) {
  vx::protocol::EstadoRemoto e;
  EXPECT_EQ(aire_de(e), Aire::parado);
  e.reproduciendo = true;
  EXPECT_EQ(aire_de(e), Aire::sonando);
  e.pausado = true;
  EXPECT_EQ(aire_de(e), Aire::pausado);
}

TEST(Reintentos, UnoDosCuatroOchoDieciseisYLuegoTreinta) {
  Reintentos r;
  std::vector<long> vistos;
  for (int i = 0; i < 8; ++i) vistos.push_back(r.siguiente().count());
  EXPECT_EQ(vistos, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
  r.exito();
  EXPECT_EQ(r.siguiente().count(), 1);
}

TEST(UrlStream, ValidasYNo) {
  for (const char* bien : {"http://radio/stream", "https://radio.example.org:8443/live.ogg", "HTTP://x", "http://u:p@h/x",
                           "http://[::1]:8000/m"})
    EXPECT_TRUE(url_valida(bien)) << bien;
  for (const char* mal : {"", "radio/stream", "ftp://radio/x", "file:///etc/passwd", "http://", "http:///x", "http://u:p@/x",
                          "https://radio/a b", "rtsp://cam/1", "http:/radio"})
    EXPECT_FALSE(url_valida(mal)) << mal;
}

TEST(UrlStream, LaClaveSeParteYNuncaSeMuestra) {
  const struct {
    const char* url;
    const char* sin_credenciales;
    const char* usuario;
    const char* clave;
    const char* sin_clave;
    const char* mostrada;
  } casos[] = {
      {"https://radio/live", "https://radio/live", "", "", "https://radio/live", "https://radio/live"},
      {"https://ana:s3creta@radio:8000/live?x=@", "https://radio:8000/live?x=@", "ana", "s3creta",
       "https://ana@radio:8000/live?x=@", "https://ana:***@radio:8000/live?x=@"},
      {"http://ana@radio/live", "http://radio/live", "ana", "", "http://ana@radio/live", "http://ana@radio/live"},
      {"http://ana:p%40ss%3Aw%2F@radio/x", "http://radio/x", "ana", "p@ss:w/", "http://ana@radio/x",
       "http://ana:***@radio/x"},
      {"http://:solo@radio/x", "http://radio/x", "", "solo", "http://@radio/x", "http://:***@radio/x"},
  };
  for (const auto& c : casos) {
    const auto p = partir(c.url);
    EXPECT_EQ(p.sin_credenciales, c.sin_credenciales) << c.url;
    EXPECT_EQ(p.usuario, c.usuario) << c.url;
    EXPECT_EQ(p.clave, c.clave) << c.url;
    EXPECT_EQ(sin_clave(c.url), c.sin_clave) << c.url;
    EXPECT_EQ(clave_de(c.url), c.clave) << c.url;
    EXPECT_EQ(para_mostrar(c.url), c.mostrada) << c.url;
    // What the preferences show, put together again, is the same URL.
    EXPECT_EQ(partir(con_clave(sin_clave(c.url), clave_de(c.url))).clave, c.clave) << c.url;
  }
  EXPECT_EQ(con_clave("https://ana@radio/x", "p@ss:w/ ñ"), "https://ana:p%40ss%3Aw%2F%20%C3%B1@radio/x");
  EXPECT_EQ(con_clave("https://radio/x", "k"), "https://:k@radio/x");
  EXPECT_EQ(con_clave("https://ana:vieja@radio/x", "nueva"), "https://ana:nueva@radio/x");
  EXPECT_EQ(con_clave("https://ana:vieja@radio/x", ""), "https://ana@radio/x");
  EXPECT_EQ(partir(con_clave("https://ana@radio/x", "p@ss:w/ ñ")).clave, "p@ss:w/ ñ");
}

}  // namespace
