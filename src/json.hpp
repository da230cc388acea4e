// Strict JSON reading and string writing shared by the message codec and the settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vx::json {

// What the next value is, judged by its first byte.
enum class Clase { Objeto, Arreglo, Cadena, Numero, Booleano, Nulo, Invalido };

// A number token as written, with its grammar already checked.
struct Numero {
  std::string_view texto;
  bool entero = true;  // no fraction and no exponent
};

// Pull reader over one UTF-8 text, following RFC 8259 to the letter: no comments, no trailing
// commas, no invalid UTF-8, no lone surrogates, nesting at most `kProfundidadMaxima` deep.
// The first failure is kept; every later call fails too, so callers may check once at the end.
class Lector {
 public:
  static constexpr int kProfundidadMaxima = 128;

  explicit Lector(std::string_view texto) : texto_(texto) {}
  // A reader of the value that starts at `pos` of `texto`, nested `profundidad` levels deep.
  Lector(std::string_view texto, std::size_t pos, int profundidad) : texto_(texto), pos_(pos), profundidad_(profundidad) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t posicion() const { return pos_; }

  // Records a failure (the first one wins) and returns false.
  bool fallar(std::string descripcion);

  void saltar_espacios();
  // True when only whitespace is left.
  bool al_final();
  Clase mirar();

  bool leer_cadena(std::string& destino);
  // Reads a string into `temporal` only when it has escapes; otherwise the view points into the text.
  bool leer_cadena_vista(std::string_view& vista, std::string& temporal);
  bool leer_booleano(bool& destino);
  bool leer_nulo();
  bool leer_numero(Numero& destino);
  // Checks and skips one whole value.
  bool saltar_valor();

  // Objects: `abrir_objeto`, then `siguiente_clave` until it returns false (at '}' or on failure),
  // reading each member's value in between. `primero` must start true for each object.
  bool abrir_objeto();
  bool siguiente_clave(bool& primero, std::string_view& clave, std::string& temporal);
  // Arrays: `abrir_arreglo`, then `siguiente_elemento` until it returns false.
  bool abrir_arreglo();
  bool siguiente_elemento(bool& primero);

 private:
  bool esperar(char c, const char* que);
  bool literal(std::string_view palabra);
  bool entrar();
  bool leer_cadena_en(std::string* destino, std::string_view* vista);
  bool escape_unicode(std::string* destino);

  std::string_view texto_;
  std::size_t pos_ = 0;
  int profundidad_ = 0;
  std::string error_;
};

// Number conversions with the ranges of the message catalogue. They fail (false) when the value
// does not fit or is not written as an integer.
bool a_u64(const Numero& n, std::uint64_t& destino);
bool a_i64(const Numero& n, std::int64_t& destino);
bool a_f64(const Numero& n, double& destino);

// Appends `s` as a JSON string: quotation mark, reverse solidus and U+0000..U+001F escaped (short
// forms where JSON has them), everything else raw, so the result never holds a line break.
void escribir_cadena(std::string& salida, std::string_view s);

// The string-valued members of a text that is one JSON object (the first of a repeated member
// kept, members of other types skipped); nothing when the text is not one JSON object.
std::optional<std::map<std::string, std::string>> cadenas_de_objeto(std::string_view texto);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_valido(std::string_view s);

}  // namespace vx::json
