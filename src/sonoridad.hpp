// Loudness as broadcast engineers read it (ITU-R BS.1770 / EBU R128, with libebur128): momentary,
// short-term and integrated loudness, loudness range, true peak per channel, and the phase
// correlation between two channels. Fed with interleaved 32-bit float samples; a figure every
// 100 ms of audio. Not thread-safe: one thread feeds and reads it.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vx::monitor {

struct Medida {
  static constexpr double kNada = -std::numeric_limits<double>::infinity();
  double momentanea = kNada;          // LUFS, the last 400 ms
  double corto = kNada;               // LUFS, the last 3 s
  double integrada = kNada;           // LUFS, gated, since the start or the last `reiniciar`
  double rango = 0;                   // LU
  std::vector<double> pico_real;      // dBTP per channel, in the last 100 ms
  std::optional<double> correlacion;  // -1..+1 over the last 400 ms; none for mono or without sound
  bool operator==(const Medida&) const = default;
};

class Sonoridad {
 public:
  static constexpr unsigned kBloqueMs = 100;
  static constexpr std::size_t kBloquesCorrelacion = 4;  // 400 ms
  // Below this RMS (dBFS) on either channel the correlation means nothing and is not given.
  static constexpr double kSinSonidoDb = -60;

  // `canales` 1..8, `frecuencia` in Hz; throws std::invalid_argument for what the library refuses.
  Sonoridad(unsigned canales, unsigned frecuencia);
  ~Sonoridad();
  Sonoridad(const Sonoridad&) = delete;
  Sonoridad& operator=(const Sonoridad&) = delete;

  unsigned canales() const { return canales_; }
  unsigned frecuencia() const { return frecuencia_; }

  // Adds `cuadros` frames; `listo` is called with the figures at the end of every 100 ms of them.
  template <class F>
  void alimentar(const float* muestras, std::size_t cuadros, F&& listo) {
    while (cuadros > 0) {
      const std::size_t n = std::min(cuadros, por_bloque_ - en_bloque_);
      sumar(muestras, n);
      muestras += n * canales_;
      cuadros -= n;
      if (en_bloque_ == por_bloque_) listo(cerrar_bloque());
    }
  }
  // The integrated loudness and the range start again from now.
  void reiniciar();

 private:
  void sumar(const float* muestras, std::size_t cuadros);
  Medida cerrar_bloque();

  unsigned canales_, frecuencia_;
  std::size_t por_bloque_;
  std::size_t en_bloque_ = 0;
  struct Ebur;  // the library's state
  Ebur* ebur_ = nullptr;
  std::vector<double> pico_bloque_;  // linear, this block
  struct Sumas {
    double lr = 0, ll = 0, rr = 0;
    std::size_t n = 0;
  };
  Sumas bloque_;
  std::deque<Sumas> ventana_;
};

// dB of a linear amplitude; -inf for 0.
double a_db(double lineal);

}  // namespace vx::monitor
