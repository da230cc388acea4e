// Loudness with libebur128, and the phase correlation.
#include "sonoridad.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vx::monitor {
namespace {

// Histogram mode keeps the integrated loudness and the range in constant memory: a monitor runs
// for weeks.
constexpr int kModo =
    EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

// A figure of the library, or `nada` when it has none yet (too little audio, all of it gated).
template <class F>
double leer(F figura, double nada = Medida::kNada) {
  double v = 0;
  return figura(&v) == EBUR128_SUCCESS && std::isfinite(v) ? v : nada;
}

}  // namespace

struct Sonoridad::Ebur {
  ebur128_state* estado;
};

double a_db(double lineal) { return lineal > 0 ? 20 * std::log10(lineal) : Medida::kNada; }

Sonoridad::Sonoridad(unsigned canales, unsigned frecuencia)
    : canales_(canales), frecuencia_(frecuencia), por_bloque_(std::max<std::size_t>(1, frecuencia * kBloqueMs / 1000)) {
  if (canales < 1 || canales > 8 || frecuencia < 8000 || frecuencia > 384000)
    throw std::invalid_argument("canales o frecuencia fuera de rango");
  ebur128_state* e = ebur128_init(canales, frecuencia, kModo);
  if (!e) throw std::invalid_argument("ebur128_init");
  ebur_ = new Ebur{e};
  pico_bloque_.assign(canales, 0.0);
}

Sonoridad::~Sonoridad() {
  ebur128_destroy(&ebur_->estado);
  delete ebur_;
}

void Sonoridad::reiniciar() {
  // The library has no reset: a new state, which also forgets the last 3 s (short-term starts
  // afresh with it).
  ebur128_state* nuevo = ebur128_init(canales_, frecuencia_, kModo);
  if (!nuevo) return;
  ebur128_destroy(&ebur_->estado);
  ebur_->estado = nuevo;
}

void Sonoridad::sumar(const float* m, std::size_t cuadros) {
  ebur128_add_frames_float(ebur_->estado, m, cuadros);
  for (unsigned c = 0; c < canales_; ++c) {
    double p = 0;
    if (ebur128_prev_true_peak(ebur_->estado, c, &p) == EBUR128_SUCCESS) pico_bloque_[c] = std::max(pico_bloque_[c], p);
  }
  if (canales_ >= 2) {
    for (std::size_t i = 0; i < cuadros; ++i) {
      const double l = m[i * canales_], r = m[i * canales_ + 1];
      bloque_.lr += l * r;
      bloque_.ll += l * l;
      bloque_.rr += r * r;
    }
    bloque_.n += cuadros;
  }
  en_bloque_ += cuadros;
}

Medida Sonoridad::cerrar_bloque() {
  Medida m;
  ebur128_state* e = ebur_->estado;
  m.momentanea = leer([e](double* v) { return ebur128_loudness_momentary(e, v); });
  m.corto = leer([e](double* v) { return ebur128_loudness_shortterm(e, v); });
  m.integrada = leer([e](double* v) { return ebur128_loudness_global(e, v); });
  m.rango = leer([e](double* v) { return ebur128_loudness_range(e, v); }, 0);
  m.pico_real.reserve(canales_);
  for (double& p : pico_bloque_) {
    m.pico_real.push_back(a_db(p));
    p = 0;
  }
  if (canales_ >= 2) {
    ventana_.push_back(bloque_);
    if (ventana_.size() > kBloquesCorrelacion) ventana_.pop_front();
    Sumas s;
    for (const Sumas& b : ventana_) {
      s.lr += b.lr;
      s.ll += b.ll;
      s.rr += b.rr;
      s.n += b.n;
    }
    const double umbral = std::pow(10.0, kSinSonidoDb / 10) * static_cast<double>(s.n);  // mean square at -60 dBFS
    if (ventana_.size() == kBloquesCorrelacion && s.ll > umbral && s.rr > umbral)
      m.correlacion = std::clamp(s.lr / std::sqrt(s.ll * s.rr), -1.0, 1.0);
  }
  bloque_ = {};
  en_bloque_ = 0;
  return m;
}

}  // namespace vx::monitor
