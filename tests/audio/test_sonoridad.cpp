// Loudness against signals whose figures are known (EBU Tech 3341's sines, a true peak between
// samples), the phase correlation, and the same figures through the monitor's real pipeline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <fstream>
#include <random>
#include <thread>

#include "monitor_stream.hpp"
#include "servidor_http.hpp"
#include "sonido_prueba.hpp"
#include "sonoridad.hpp"
#include "temporal.hpp"

namespace {

using namespace vx::monitor;
using namespace std::chrono_literals;

constexpr unsigned kFrecuencia = 48000;

// Interleaved stereo: `izq(t)` and `der(t)` for `segundos`.
template <class F, class G>
std::vector<float> estereo(double segundos, F izq, G der) {
  const auto n = static_cast<std::size_t>(segundos * kFrecuencia);
  std::vector<float> v(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kFrecuencia;
    v[2 * i] = static_cast<float>(izq(t));
    v[2 * i + 1] = static_cast<float>(der(t));
  }
  return v;
}

auto seno(double hz, double dbfs, double fase = 0) {
  const double a = std::pow(10.0, dbfs / 20);
  return [=](double t) { return a * std::sin(2 * std::numbers::pi * hz * t + fase); };
}

// Every figure given while feeding `v` in buffers of 1024 frames, as a stream arrives.
std::vector<Medida> medir(Sonoridad& s, const std::vector<float>& v) {
  std::vector<Medida> r;
  for (std::size_t i = 0; i < v.size() / 2; i += 1024)
    s.alimentar(v.data() + 2 * i, std::min<std::size_t>(1024, v.size() / 2 - i), [&](const Medida& m) { r.push_back(m); });
  return r;
}

// EBU Tech 3341, cases 1 and 2: a stereo 1 kHz sine at -23 and at -20 dBFS reads that many LUFS,
// momentary, short-term and integrated, within 0.1 LU.
TEST(Sonoridad, LosSenosDeLaEbuDanSusLufs) {
  for (const double dbfs : {-23.0, -20.0}) {
    SCOPED_TRACE(dbfs);
    Sonoridad s(2, kFrecuencia);
    const auto m = medir(s, estereo(20, seno(1000, dbfs), seno(1000, dbfs)));
    ASSERT_EQ(m.size(), 200u) << "a figure every 100 ms";
    EXPECT_NEAR(m.back().momentanea, dbfs, 0.1);
    EXPECT_NEAR(m.back().corto, dbfs, 0.1);
    EXPECT_NEAR(m.back().integrada, dbfs, 0.1);
    EXPECT_NEAR(m.back().rango, 0, 0.1) << "a steady tone has no range";
    ASSERT_EQ(m.back().pico_real.size(), 2u);
    EXPECT_NEAR(m.back().correlacion.value_or(9), 1.0, 1e-6);
  }
}

// A sine at a quarter of the sampling rate, 45 degrees off the samples: every sample is 3 dB
// under the wave's peak. The true peak is the wave's.
TEST(Sonoridad, ElPicoRealEstaEntreLasMuestras) {
  Sonoridad s(2, kFrecuencia);
  const auto m = medir(s, estereo(2, seno(12000, -6, std::numbers::pi / 4), seno(12000, -12, std::numbers::pi / 4)));
  ASSERT_FALSE(m.empty());
  EXPECT_NEAR(m.back().pico_real[0], -6, 0.3);
  EXPECT_NEAR(m.back().pico_real[1], -12, 0.3) << "per channel";
}

// The integrated figure starts again on "Reiniciar"; until then it remembers the loud part.
TEST(Sonoridad, ReiniciarOlvidaLoIntegrado) {
  Sonoridad s(2, kFrecuencia);
  medir(s, estereo(10, seno(1000, -10), seno(1000, -10)));
  auto m = medir(s, estereo(10, seno(1000, -30), seno(1000, -30)));
  EXPECT_GT(m.back().integrada, -20) << "the loud half still counts";
  s.reiniciar();
  m = medir(s, estereo(10, seno(1000, -30), seno(1000, -30)));
  EXPECT_NEAR(m.back().integrada, -30, 0.1);
}

TEST(Sonoridad, LaCorrelacionEntreCanales) {
  std::mt19937 azar(7);
  std::normal_distribution<double> ruido(0, 0.1);
  const auto nada = [](double) { return 0.0; };
  const struct {
    const char* que;
    std::vector<float> senal;
    std::optional<double> esperada;
    double margen;
  } casos[] = {
      {"the same on both", estereo(1, seno(440, -20), seno(440, -20)), 1.0, 1e-6},
      {"the right one inverted", estereo(1, seno(440, -20), seno(440, -20, std::numbers::pi)), -1.0, 1e-6},
      {"a quarter period apart", estereo(1, seno(440, -20), seno(440, -20, std::numbers::pi / 2)), 0.0, 0.05},
      {"unrelated noise",
       estereo(
           1, [&](double) { return ruido(azar); }, [&](double) { return ruido(azar); }),
       0.0, 0.05},
      {"one channel silent: no figure", estereo(1, seno(440, -20), nada), std::nullopt, 0},
      {"both under -60 dBFS: no figure", estereo(1, seno(440, -70), seno(440, -70, std::numbers::pi)), std::nullopt, 0},
  };
  for (const auto& c : casos) {
    Sonoridad s(2, kFrecuencia);
    const auto m = medir(s, c.senal);
    ASSERT_EQ(m.size(), 10u) << c.que;
    EXPECT_FALSE(m[2].correlacion) << c.que << ": not before 400 ms of audio";
    ASSERT_EQ(m.back().correlacion.has_value(), c.esperada.has_value()) << c.que;
    if (c.esperada) {
      EXPECT_NEAR(*m.back().correlacion, *c.esperada, c.margen) << c.que;
    }
  }
  Sonoridad mono(1, kFrecuencia);
  std::vector<float> v(kFrecuencia);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(seno(440, -20)(static_cast<double>(i) / kFrecuencia));
  std::vector<Medida> m;
  mono.alimentar(v.data(), v.size(), [&](const Medida& x) { m.push_back(x); });
  ASSERT_EQ(m.size(), 10u);
  EXPECT_FALSE(m.back().correlacion) << "mono";
  EXPECT_EQ(m.back().pico_real.size(), 1u);
}

TEST(Sonoridad, FormatosQueNoSeMiden) {
  EXPECT_THROW(Sonoridad(0, kFrecuencia), std::invalid_argument);
  EXPECT_THROW(Sonoridad(9, kFrecuencia), std::invalid_argument);
  EXPECT_THROW(Sonoridad(2, 100), std::invalid_argument);
}

// A WAV file of `segundos` made by GStreamer's audiotestsrc: a stereo 1 kHz sine at `dbfs`.
std::string wav_seno(double segundos, double dbfs) {
  return grabar("audiotestsrc wave=sine freq=1000 volume=" + std::to_string(std::pow(10.0, dbfs / 20)) +
                " samplesperbuffer=4800 num-buffers=" + std::to_string(static_cast<int>(segundos * 10)) +
                " ! audio/x-raw,format=F32LE,rate=48000,channels=2 ! wavenc ! filesink location={}");
}

// The same sines through the monitor: decoded from the stream, converted, measured on the
// streaming thread and told on the main context.
TEST(Sonoridad, LaTuberiaDelMonitorMideLoQueDecodifica) {
  ServidorHttp srv;
  srv.en("/menos23.wav", {.tipo = "audio/x-wav", .cuerpo = wav_seno(4, -23)});
  srv.en("/menos20.wav", {.tipo = "audio/x-wav", .cuerpo = wav_seno(4, -20)});
  MonitorStream a, b;
  std::vector<Medida> ma, mb;
  a.al_sonoridad = [&](const Medida& m) { ma.push_back(m); };
  b.al_sonoridad = [&](const Medida& m) { mb.push_back(m); };
  a.fijar_url(srv.url("/menos23.wav"));
  b.fijar_url(srv.url("/menos20.wav"));
  // Short-term needs 3 s of audio; the sink keeps the clock's pace.
  ASSERT_TRUE(correr_hasta([&] { return ma.size() >= 35 && mb.size() >= 35; }, 15s)) << ma.size() << " " << mb.size();
  EXPECT_NEAR(ma[34].corto, -23, 0.1);
  EXPECT_NEAR(ma[34].integrada, -23, 0.1);
  EXPECT_NEAR(mb[34].corto, -20, 0.1);
  ASSERT_EQ(ma[34].pico_real.size(), 2u);
  EXPECT_NEAR(ma[34].pico_real[0], -23, 0.3);
  EXPECT_NEAR(ma[34].correlacion.value_or(9), 1.0, 1e-3);
}

}  // namespace
