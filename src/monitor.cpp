// The stream monitor's rules.
#include "monitor.hpp"

#include <algorithm>
#include <cctype>

#include "i18n.hpp"

namespace vx::monitor {
namespace {

bool empieza_sin_caso(std::string_view s, std::string_view prefijo) {
  if (s.size() < prefijo.size()) return false;
  for (std::size_t i = 0; i < prefijo.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefijo[i]) return false;
  return true;
}

// Where the authority of a URL starts (after "scheme://"), or npos.
std::size_t inicio_autoridad(std::string_view url) {
  // Only the first "://" counts; the authority starts just after it.
  const auto p = url.find("://");
  return p == std::string_view::npos ? p : p + 3;
}

// The user information of a URL: [inicio, arroba) with `arroba` the '@' that ends it, or npos.
struct Userinfo {
  std::size_t inicio = std::string_view::npos, arroba = std::string_view::npos;
  bool hay() const { return arroba != std::string_view::npos; }
};

Userinfo userinfo(std::string_view url) {
  Userinfo u;
  const auto i = inicio_autoridad(url);
  if (i == std::string_view::npos) return u;
  // find gives npos when none follows, and min turns that into the end of the URL.
  const auto fin = std::min(url.find_first_of("/?#", i), url.size());
  const auto a = url.substr(i, fin - i).rfind('@');
  if (a == std::string_view::npos) return u;
  u.inicio = i;
  u.arroba = i + a;
  return u;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes: a '%' with two hex digits becomes one byte, and anything else, "%zz" or a
// trailing '%' included, is copied as it is. The result may hold any byte.
std::string decodificar(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      r.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

// What may stand in user information as it is (RFC 3986 unreserved and sub-delims, without ':').
std::string codificar(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  // Every other byte becomes %XX in upper-case hex, ':' and '@' included, so an encoded key cannot
  // end the user information early: "a:b@" gives "a%3Ab%40".
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos) {
      r.push_back(static_cast<char>(c));
    } else {
      r.push_back('%');
      r.push_back(kHex[c >> 4]);
      r.push_back(kHex[c & 15]);
    }
  }
  return r;
}

}  // namespace

bool url_valida(std::string_view url) {
  std::size_t n = 0;
  if (empieza_sin_caso(url, "http://")) n = 7;
  else if (empieza_sin_caso(url, "https://")) n = 8;
  else return false;
  const auto resto = url.substr(n);
  const auto u = userinfo(url);
  const std::size_t host = u.hay() ? u.arroba + 1 : n;
  const auto fin = std::min(url.find_first_of("/?#", host), url.size());
  if (fin <= host) return false;
  for (char c : resto)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

PartesUrl partir(std::string_view url) {
  PartesUrl p;
  const auto u = userinfo(url);
  if (!u.hay()) {
    p.sin_credenciales = std::string(url);
    return p;
  }
  const auto info = url.substr(u.inicio, u.arroba - u.inicio);
  const auto dos_puntos = info.find(':');
  p.usuario = decodificar(info.substr(0, dos_puntos));
  if (dos_puntos != std::string_view::npos) p.clave = decodificar(info.substr(dos_puntos + 1));
  p.sin_credenciales = std::string(url.substr(0, u.inicio)) + std::string(url.substr(u.arroba + 1));
  return p;
}

std::string sin_clave(std::string_view url) {
  const auto u = userinfo(url);
  if (!u.hay()) return std::string(url);
  const auto info = url.substr(u.inicio, u.arroba - u.inicio);
  const auto dos_puntos = info.find(':');
  if (dos_puntos == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, u.inicio + dos_puntos)) + std::string(url.substr(u.arroba));
}

std::string clave_de(std::string_view url) { return partir(url).clave; }

std::string con_clave(std::string_view url, std::string_view clave) {
  const std::string base = sin_clave(url);
  if (clave.empty()) return base;
  const auto u = userinfo(base);
  if (u.hay()) return base.substr(0, u.arroba) + ":" + codificar(clave) + base.substr(u.arroba);
  const auto i = inicio_autoridad(base);
  if (i == std::string_view::npos) return base;  // not a URL: nothing to attach it to
  return base.substr(0, i) + ":" + codificar(clave) + "@" + base.substr(i);
}

// The key becomes "***", which hides its length. User information without a key is shown as it is.
std::string para_mostrar(std::string_view url) {
  const auto u = userinfo(url);
  if (!u.hay()) return std::string(url);
  const auto info = url.substr(u.inicio, u.arroba - u.inicio);
  const auto dos_puntos = info.find(':');
  if (dos_puntos == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, u.inicio + dos_puntos)) + ":***" + std::string(url.substr(u.arroba));
}

// Only falta_decodificador and otra use `detalle`. ninguna gives an empty text.
std::string texto_causa(Causa c, const std::string& detalle) {
  using i18n::tr;
  switch (c) {
    case Causa::ninguna: return "";
    case Causa::url_no_valida: return tr("monitor.url_no_valida");
    case Causa::no_es_audio: return tr("monitor.no_es_audio");
    case Causa::no_encontrado: return tr("monitor.no_encontrado");
    case Causa::acceso_denegado: return tr("monitor.acceso_denegado");
    case Causa::falta_decodificador: return i18n::con(tr("monitor.falta_decodificador"), detalle);
    case Causa::sin_datos: return tr("monitor.sin_datos");
    case Causa::fin_del_stream: return tr("monitor.fin_del_stream");
    case Causa::otra: return detalle;
  }
  // Reached only for a value outside the listed causes.
  return detalle;
}

// Each call counts one more attempt: 1, 2, 4, 8 and 16 seconds for the first five, then 30 seconds
// every time.
std::chrono::seconds Reintentos::siguiente() {
  const unsigned n = n_++;
  return n < 5 ? std::chrono::seconds(1u << n) : std::chrono::seconds(30);
}

Aire aire_de(const protocol::EstadoRemoto& e) {
  // Paused wins even when the remote state also says it is playing.
  if (e.pausado) return Aire::pausado;
  return e.reproduciendo ? Aire::sonando : Aire::parado;
}

void Alarmas::ajustar(Umbrales u) { u_ = u; }

// Everything goes back to a fresh monitor with the same thresholds except the player's state.
void Alarmas::reiniciar() {
  const Aire a = aire_;
  *this = Alarmas(u_);
  aire_ = a;  // the player's own state has nothing to do with the URL
}

// Levels count only while the stream is up. A low level opens or keeps the low stretch. A level at
// or above the threshold ends it and, while a silence alarm is on, starts the stretch that ends
// that alarm.
void Alarmas::nivel(double db, Reloj::time_point t) {
  if (fase_ != Fase::arriba) return;
  if (db < u_.silencio_db) {
    encima_desde_.reset();
    if (!bajo_desde_) bajo_desde_ = t;
  } else {
    bajo_desde_.reset();
    if (silencio_ && !encima_desde_) encima_desde_ = t;
  }
  evaluar(t);
}

// Channels are judged only for exactly two. One counts as muted only while it is low and the other
// is not, so both low is plain silence. `suena` is reset whenever the channel drops again, so
// ending its alarm needs unbroken sound.
void Alarmas::canales(const std::vector<double>& db, Reloj::time_point t) {
  if (fase_ != Fase::arriba) return;
  if (db.size() != 2) {
    mudo_ = {};  // mono: no channel to lose
    evaluar(t);
    return;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    Mudo& m = mudo_[i];
    const bool callado = db[i] < u_.silencio_db;
    if (callado && db[1 - i] >= u_.silencio_db) {
      if (!m.desde) m.desde = t;
    } else {
      m.desde.reset();
    }
    if (callado) m.suena.reset();
    else if (m.alarma && !m.suena) m.suena = t;
  }
  evaluar(t);
}

// No value means no sound. Samples older than `u_.silencio` before `t` are dropped, so the mean
// covers at most that span. Any correlation at or below zero restarts the stretch that would end a
// phase alarm.
void Alarmas::correlacion(std::optional<double> c, Reloj::time_point t) {
  if (fase_ != Fase::arriba) return;
  if (!c) {
    // Without sound the stretch ends: what counts is the set time of sound in one piece.
    correlaciones_.clear();
    sonido_desde_.reset();
    positiva_desde_.reset();
  } else {
    if (!sonido_desde_) sonido_desde_ = t;
    correlaciones_.push_back({t, *c});
    while (!correlaciones_.empty() && t - correlaciones_.front().t > u_.silencio) correlaciones_.pop_front();
    if (*c <= 0) positiva_desde_.reset();
    else if (fase_alarma_ && !positiva_desde_) positiva_desde_ = t;
  }
  evaluar(t);
}

// A switch to up marks that the stream has been up and clears the outage alarm. `caido_desde_`
// keeps its first time until the stream is up again.
void Alarmas::stream(Fase f, Reloj::time_point t) {
  if (f == Fase::apagado) {
    reiniciar();
    return;
  }
  if (f == Fase::arriba && fase_ != Fase::arriba) {
    estuvo_arriba_ = true;
    caido_desde_.reset();
    caido_alarma_ = false;
  }
  if (f != Fase::arriba) {
    // No level while it is not up: a silent stretch starts afresh when it is back.
    bajo_desde_.reset();
    encima_desde_.reset();
    mudo_ = {};
    correlaciones_.clear();
    sonido_desde_.reset();
    positiva_desde_.reset();
    fase_alarma_.reset();
    if (f == Fase::caido && !caido_desde_) caido_desde_ = t;
  }
  fase_ = f;
  evaluar(t);
}

// When `esperado()` turns from true to false, running stretches restart at `t`, so time spent
// while it was true never counts.
void Alarmas::player(Aire a, Reloj::time_point t) {
  const bool antes = esperado();
  aire_ = a;
  // Silence while paused or stopped was expected: what counts starts when it plays again.
  if (antes && !esperado()) {
    if (bajo_desde_) bajo_desde_ = t;
    for (Mudo& m : mudo_)
      if (m.desde) m.desde = t;
    correlaciones_.clear();
    if (sonido_desde_) sonido_desde_ = t;
  }
  evaluar(t);
}

void Alarmas::tick(Reloj::time_point t) { evaluar(t); }

// The outage alarm needs a stream that was up and then down for `u_.silencio`, and stays on until
// it is up again.
void Alarmas::evaluar(Reloj::time_point t) {
  if (!caido_alarma_ && fase_ == Fase::caido && estuvo_arriba_ && caido_desde_ && t - *caido_desde_ >= u_.silencio)
    caido_alarma_ = true;
  if (silencio_) {
    const bool fin_por_nivel = encima_desde_ && t - *encima_desde_ >= kFinSilencio;
    if (fin_por_nivel || esperado() || caido_alarma_) {
      silencio_.reset();
      encima_desde_.reset();
    }
  } else if (fase_ == Fase::arriba && !esperado() && bajo_desde_ && t - *bajo_desde_ >= u_.silencio) {
    // The alarm keeps when the silence began: with a silence time of 10 s and a low level since
    // second 100, it goes on at second 110 holding 100.
    silencio_ = bajo_desde_;
  }
  for (Mudo& m : mudo_) {
    if (m.alarma) {
      if (!puede_sonar() || (m.suena && t - *m.suena >= kFinSilencio)) {
        m.alarma.reset();
        m.suena.reset();
        m.desde.reset();  // counts afresh from the next silence
      }
    } else if (puede_sonar() && m.desde && t - *m.desde >= u_.silencio) {
      m.alarma = m.desde;
    }
  }
  if (fase_alarma_) {
    if (!puede_sonar() || (positiva_desde_ && t - *positiva_desde_ >= kFinSilencio)) {
      fase_alarma_.reset();
      positiva_desde_.reset();
      correlaciones_.clear();
      sonido_desde_.reset();
    }
  } else if (puede_sonar() && sonido_desde_ && t - *sonido_desde_ >= u_.silencio && !correlaciones_.empty()) {
    double suma = 0;
    for (const Muestra& m : correlaciones_) suma += m.c;
    if (suma / static_cast<double>(correlaciones_.size()) < kFaseInvertida) fase_alarma_ = correlaciones_.front().t;
  }
}

}  // namespace vx::monitor
