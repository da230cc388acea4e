// Strict JSON reader and string writer.
#include "json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vx::json {
namespace {

// Only the four JSON whitespace characters are skipped. Other control bytes or Unicode spaces stop
// `saltar_espacios` and are then rejected as invalid values.
bool es_espacio(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Length of the UTF-8 sequence starting at s[i] (which is >= 0x80), or 0 when it is malformed.
std::size_t secuencia_utf8(std::string_view s, std::size_t i) {
  // `b` and `cont` read bytes after `i` without checking bounds themselves, so each branch tests
  // `resto` first and relies on `&&` and `||` short-circuiting.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t resto = s.size() - i;
  const unsigned char c = b(0);
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 could only encode ASCII in an overlong form, so they fall through to
  // the final `return 0`. So do lone continuation bytes 0x80–0xBF and bytes 0xF5 and above.
  if (c >= 0xC2 && c <= 0xDF) return resto >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (resto < 3 || !cont(1) || !cont(2)) return 0;
    // For example, E0 80 80 would be an overlong U+0000, and ED A0 80 would be the surrogate
    // U+D800; both return 0.
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (resto < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    // F4 90 80 80 would decode to U+110000, beyond the Unicode range.
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Appends `cp` as 1 to 4 UTF-8 bytes. For example, U+00E9 gives 0xC0|0x03 = C3 and 0x80|0x29 = A9.
// `escape_unicode` passes values up to U+10FFFF and never a lone surrogate.
void agregar_utf8(std::string& d, std::uint32_t cp) {
  if (cp < 0x80) {
    d.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    d.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    d.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    d.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    d.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ASCII bytes advance one at a time, and every other byte must start a well-formed sequence under
// the rules of `secuencia_utf8`. An empty string counts as valid.
bool utf8_valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = secuencia_utf8(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Only the first description is kept, so the innermost, most precise error survives the failures
// of outer callers. It always returns false, so callers can write `return fallar(...)`.
bool Lector::fallar(std::string descripcion) {
  if (error_.empty()) error_ = std::move(descripcion);
  return false;
}

void Lector::saltar_espacios() {
  while (pos_ < texto_.size() && es_espacio(texto_[pos_])) ++pos_;
}

// Trailing whitespace is allowed, but any other character left over makes this false.
// `cadenas_de_objeto` uses it to refuse text after the object.
bool Lector::al_final() {
  saltar_espacios();
  return pos_ == texto_.size();
}

// Classifies the next value by its first non-space character without consuming it. It returns
// `Invalido` once an error is recorded, so later reads also fail. 't', 'f' and 'n' only pick the
// class; `literal` checks the whole word.
Clase Lector::mirar() {
  saltar_espacios();
  if (!ok() || pos_ >= texto_.size()) return Clase::Invalido;
  switch (texto_[pos_]) {
    case '{': return Clase::Objeto;
    case '[': return Clase::Arreglo;
    case '"': return Clase::Cadena;
    case 't':
    case 'f': return Clase::Booleano;
    case 'n': return Clase::Nulo;
    default: return texto_[pos_] == '-' || es_digito(texto_[pos_]) ? Clase::Numero : Clase::Invalido;
  }
}

// Consumes `c` when it is next. Otherwise the message tells apart the text ending early from a
// wrong character.
bool Lector::esperar(char c, const char* que) {
  saltar_espacios();
  if (!ok()) return false;
  if (pos_ < texto_.size() && texto_[pos_] == c) {
    ++pos_;
    return true;
  }
  if (pos_ >= texto_.size()) return fallar(std::string("el texto termina donde se esperaba ") + que);
  return fallar(std::string("se esperaba ") + que + " en la posición " + std::to_string(pos_));
}

// `substr` is clamped at the end of the text, so a truncated "tru" compares unequal and fails
// without reading past the end.
bool Lector::literal(std::string_view palabra) {
  if (texto_.substr(pos_, palabra.size()) != palabra)
    return fallar("valor no válido en la posición " + std::to_string(pos_));
  pos_ += palabra.size();
  return true;
}

// The depth counts up here and goes down only when `siguiente_clave` or `siguiente_elemento`
// reaches the closing bracket. This bounds the recursion of `saltar_valor`.
bool Lector::entrar() {
  if (++profundidad_ > kProfundidadMaxima)
    return fallar("anidamiento de más de " + std::to_string(kProfundidadMaxima) + " niveles");
  return true;
}

// `destino` is assigned before `literal` checks the rest of the word, so "trux" leaves it true
// while the call still fails.
bool Lector::leer_booleano(bool& destino) {
  if (mirar() != Clase::Booleano) return fallar("se esperaba true o false en la posición " + std::to_string(pos_));
  destino = texto_[pos_] == 't';
  return literal(destino ? "true" : "false");
}

bool Lector::leer_nulo() {
  if (mirar() != Clase::Nulo) return fallar("se esperaba null en la posición " + std::to_string(pos_));
  return literal("null");
}

// Follows the JSON number grammar: an optional minus, then a lone 0 or a run of digits, then an
// optional fraction and exponent. "012" reads only "0", leaving "12" for the caller to reject.
// "-1.5e3" yields the text "-1.5e3" with `entero` false. The number is kept as text and not
// converted here.
bool Lector::leer_numero(Numero& destino) {
  if (mirar() != Clase::Numero) return fallar("se esperaba un número en la posición " + std::to_string(pos_));
  const std::size_t inicio = pos_;
  const auto digitos = [&] {
    const std::size_t antes = pos_;
    while (pos_ < texto_.size() && es_digito(texto_[pos_])) ++pos_;
    return pos_ > antes;
  };
  const auto mal = [&] { return fallar("número mal escrito en la posición " + std::to_string(inicio)); };
  // A bare "-" then finds no digits, and `mal` reports the number's starting position.
  if (texto_[pos_] == '-') ++pos_;
  if (pos_ < texto_.size() && texto_[pos_] == '0') {
    ++pos_;
  } else if (!digitos()) {
    return mal();
  }
  bool entero = true;
  if (pos_ < texto_.size() && texto_[pos_] == '.') {
    ++pos_;
    if (!digitos()) return mal();
    entero = false;
  }
  if (pos_ < texto_.size() && (texto_[pos_] == 'e' || texto_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < texto_.size() && (texto_[pos_] == '+' || texto_[pos_] == '-')) ++pos_;
    if (!digitos()) return mal();
    entero = false;
  }
  destino = Numero{texto_.substr(inicio, pos_ - inicio), entero};
  return true;
}

bool Lector::escape_unicode(std::string* destino) {
  // pos_ is just after "\u"
  const auto cuatro = [&](std::uint32_t& v) {
    if (texto_.size() - pos_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = valor_hex(texto_[pos_ + k]);
      if (h < 0) return false;
      v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    pos_ += 4;
    return true;
  };
  std::uint32_t cp = 0;
  if (!cuatro(cp)) return fallar("escape \\u mal escrito en la posición " + std::to_string(pos_));
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fallar("sustituto UTF-16 suelto en la posición " + std::to_string(pos_));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t bajo = 0;
    if (texto_.substr(pos_, 2) != "\\u" || (pos_ += 2, !cuatro(bajo)) || bajo < 0xDC00 || bajo > 0xDFFF)
      return fallar("sustituto UTF-16 suelto en la posición " + std::to_string(pos_));
    cp = 0x10000 + ((cp - 0xD800) << 10) + (bajo - 0xDC00);
  }
  // When skipping, `destino` is null: the escape is still checked but nothing is stored.
  if (destino) agregar_utf8(*destino, cp);
  return true;
}

// One routine for reading into a string, into a view (escape-free fast path) or for skipping.
bool Lector::leer_cadena_en(std::string* destino, std::string_view* vista) {
  // With only `destino`, the decoded text is appended there. With `vista` too, `vista` points into
  // the source text while no escape has been seen, and into the decoded copy in `destino`
  // afterwards. With neither, the string is only validated. `tramo` starts the raw run not yet
  // copied.
  if (mirar() != Clase::Cadena) return fallar("se esperaba una cadena en la posición " + std::to_string(pos_));
  ++pos_;
  std::size_t tramo = pos_;  // start of the raw run not yet copied
  bool con_escapes = false;
  const auto volcar = [&](std::size_t hasta) {
    if (destino) destino->append(texto_.data() + tramo, hasta - tramo);
  };
  while (pos_ < texto_.size()) {
    const unsigned char c = static_cast<unsigned char>(texto_[pos_]);
    if (c == '"') {
      // The fast-path view stays valid as long as the source text does. The other view lasts only
      // until `temporal` is next changed.
      if (vista && !con_escapes) {
        *vista = texto_.substr(tramo, pos_ - tramo);
      } else {
        volcar(pos_);
        if (vista) *vista = *destino;
      }
      ++pos_;
      return true;
    }
    // Raw bytes below 0x20, including tab and newline, must be escaped inside JSON strings.
    if (c < 0x20) return fallar("carácter de control sin escapar en una cadena, posición " + std::to_string(pos_));
    if (c == '\\') {
      if (vista && !con_escapes) {
        // At the first escape in view mode, `temporal` is cleared because it may still hold an
        // earlier key. `volcar` then copies the raw run from the string's start.
        destino->clear();
        con_escapes = true;
      }
      volcar(pos_);
      ++pos_;
      // A backslash as the last byte leaves the loop and is reported as an unclosed string.
      if (pos_ >= texto_.size()) break;
      const char e = texto_[pos_++];
      char simple = 0;
      switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u':
          if (!escape_unicode(destino)) return false;
          break;
        default: return fallar("escape no válido en la posición " + std::to_string(pos_ - 1));
      }
      if (simple && destino) destino->push_back(simple);
      tramo = pos_;
      continue;
    }
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    // Multibyte characters are checked by the same rules as `utf8_valido`.
    const std::size_t n = secuencia_utf8(texto_, pos_);
    if (n == 0) return fallar("UTF-8 no válido en la posición " + std::to_string(pos_));
    pos_ += n;
  }
  return fallar("cadena sin cerrar");
}

bool Lector::leer_cadena(std::string& destino) {
  // Clearing first makes the decoded text replace the previous contents, because `leer_cadena_en`
  // only appends.
  destino.clear();
  return leer_cadena_en(&destino, nullptr);
}

// On success `vista` points into either the source text or `temporal`, so `temporal` must outlive
// its use.
bool Lector::leer_cadena_vista(std::string_view& vista, std::string& temporal) { return leer_cadena_en(&temporal, &vista); }

// The depth is counted only after the bracket has been consumed.
bool Lector::abrir_objeto() { return esperar('{', "'{'") && entrar(); }
bool Lector::abrir_arreglo() { return esperar('[', "'['") && entrar(); }

// After `abrir_objeto` and with `primero` true, each call consumes a key and its ':' and returns
// true. The caller must then read or skip the value before calling again. False means either a
// closing '}' or an error, which the caller tells apart with `ok()`.
bool Lector::siguiente_clave(bool& primero, std::string_view& clave, std::string& temporal) {
  saltar_espacios();
  if (!ok()) return false;
  if (pos_ < texto_.size() && texto_[pos_] == '}') {
    ++pos_;
    --profundidad_;
    return false;
  }
  // A comma is required between members but not before the first. In {"a":1,} the comma is
  // accepted, and then the missing name fails.
  if (!primero && !esperar(',', "',' o '}'")) return false;
  primero = false;
  if (mirar() != Clase::Cadena) return fallar("se esperaba el nombre de un miembro en la posición " + std::to_string(pos_));
  if (!leer_cadena_vista(clave, temporal)) return false;
  return esperar(':', "':'");
}

// This follows the same protocol for arrays. In [1,] the comma passes, and `saltar_valor` then
// rejects the ']' as an invalid value.
bool Lector::siguiente_elemento(bool& primero) {
  saltar_espacios();
  if (!ok()) return false;
  if (pos_ < texto_.size() && texto_[pos_] == ']') {
    ++pos_;
    --profundidad_;
    return false;
  }
  if (!primero && !esperar(',', "',' o ']'")) return false;
  primero = false;
  return true;
}

// Each loop ends with false on either a close or an error, so `ok()` decides the result.
bool Lector::saltar_valor() {
  switch (mirar()) {
    case Clase::Objeto: {
      if (!abrir_objeto()) return false;
      bool primero = true;
      std::string_view clave;
      std::string temporal;
      while (siguiente_clave(primero, clave, temporal))
        if (!saltar_valor()) return false;
      return ok();
    }
    case Clase::Arreglo: {
      if (!abrir_arreglo()) return false;
      bool primero = true;
      while (siguiente_elemento(primero))
        if (!saltar_valor()) return false;
      return ok();
    }
    case Clase::Cadena: return leer_cadena_en(nullptr, nullptr);
    case Clase::Numero: {
      Numero n;
      return leer_numero(n);
    }
    case Clase::Booleano: {
      bool b = false;
      return leer_booleano(b);
    }
    case Clase::Nulo: return leer_nulo();
    case Clase::Invalido:
      if (!ok()) return false;
      if (pos_ >= texto_.size()) return fallar("el texto termina donde se esperaba un valor");
      return fallar("valor no válido en la posición " + std::to_string(pos_));
  }
  return false;
}

// Only integer-form numbers convert. "-0" gives 0 and any other minus is refused. Values past
// 2^64-1, such as 18446744073709551616, make `from_chars` report out of range and the call returns
// false.
bool a_u64(const Numero& n, std::uint64_t& destino) {
  if (!n.entero) return false;
  std::string_view t = n.texto;
  if (t == "-0") {
    destino = 0;
    return true;
  }
  if (t.empty() || t.front() == '-') return false;
  const auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), destino);
  return ec == std::errc() && fin == t.data() + t.size();
}

// `from_chars` takes the leading minus itself, so -9223372036854775808 fits and one less does not.
bool a_i64(const Numero& n, std::int64_t& destino) {
  if (!n.entero) return false;
  const auto [fin, ec] = std::from_chars(n.texto.data(), n.texto.data() + n.texto.size(), destino);
  return ec == std::errc() && fin == n.texto.data() + n.texto.size();
}

bool a_f64(const Numero& n, double& destino) {
  const char* ini = n.texto.data();
  const char* fin_texto = ini + n.texto.size();
  // `general` accepts both fixed and exponent forms, and the whole text must be consumed.
  const auto [fin, ec] = std::from_chars(ini, fin_texto, destino, std::chars_format::general);
  if (fin != fin_texto) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: a value too small for a double rounds to zero, one too large is refused.
  // Tell them apart by the decimal exponent of the first significant digit.
  std::string_view t = n.texto;
  const bool negativo = t.starts_with('-');
  if (negativo) t.remove_prefix(1);
  // For example, "0.00012e-400": the integer part is all zeros, the first nonzero fraction digit
  // is at j = 3, so `magnitud` = -4. With `exponente` = -400 the sum is -404, which is ≤ 0, so the
  // result rounds to zero. "12e400" gives 1 + 400 > 0 and is refused.
  const std::size_t e = t.find_first_of("eE");
  long exponente = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = t.substr(e + 1);
    const bool ex_negativo = ex.starts_with('-');
    if (ex.starts_with('-') || ex.starts_with('+')) ex.remove_prefix(1);
    // An exponent whose digits do not fit is given a very large magnitude, keeping its sign
    // afterwards.
    if (std::from_chars(ex.data(), ex.data() + ex.size(), exponente).ec != std::errc()) exponente = 1L << 40;
    if (ex_negativo) exponente = -exponente;
    t = t.substr(0, e);
  }
  const std::size_t punto = t.find('.');
  const std::string_view entera = t.substr(0, punto);
  const std::string_view frac = punto == std::string_view::npos ? std::string_view() : t.substr(punto + 1);
  long magnitud = 0;
  if (const std::size_t i = entera.find_first_not_of('0'); i != std::string_view::npos) {
    magnitud = static_cast<long>(entera.size() - i - 1);
  } else if (const std::size_t j = frac.find_first_not_of('0'); j != std::string_view::npos) {
    magnitud = -static_cast<long>(j + 1);
  }
  if (magnitud + exponente > 0) return false;
  // The sign is kept, so "-1e-400" yields -0.0.
  destino = negativo ? -0.0 : 0.0;
  return true;
}

void escribir_cadena(std::string& salida, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  salida.push_back('"');
  std::size_t tramo = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    salida.append(s.data() + tramo, i - tramo);
    tramo = i + 1;
    switch (c) {
      case '"': salida += "\\\""; break;
      case '\\': salida += "\\\\"; break;
      case '\b': salida += "\\b"; break;
      case '\t': salida += "\\t"; break;
      case '\n': salida += "\\n"; break;
      case '\f': salida += "\\f"; break;
      case '\r': salida += "\\r"; break;
      default:
        salida += "\\u00";
        salida.push_back(kHex[c >> 4]);
        salida.push_back(kHex[c & 0xF]);
    }
  }
  salida.append(s.data() + tramo, s.size() - tramo);
  salida.push_back('"');
}

// The top level must be an object. String members are kept and all other members are skipped. Any
// syntax error or trailing text makes the whole result nullopt, since a failed read only breaks
// the loop and the check after it decides.
std::optional<std::map<std::string, std::string>> cadenas_de_objeto(std::string_view texto) {
  Lector l(texto);
  if (l.mirar() != Clase::Objeto || !l.abrir_objeto()) return std::nullopt;
  std::map<std::string, std::string> r;
  bool primero = true;
  std::string_view clave;
  std::string temporal;
  while (l.siguiente_clave(primero, clave, temporal)) {
    // The key is copied because `clave` views either the source text or `temporal`, and the map
    // must own its keys.
    std::string nombre(clave);
    if (l.mirar() == Clase::Cadena) {
      std::string v;
      if (!l.leer_cadena(v)) break;
      r.emplace(std::move(nombre), std::move(v));  // a repeated member keeps its first value
    } else if (!l.saltar_valor()) {
      break;
    }
  }
  if (!l.ok() || !l.al_final()) return std::nullopt;
  return r;
}

}  // namespace vx::json
