// Encoding and strict decoding of the message catalogue, driven by each record's field list.
#include "protocol.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "json.hpp"

namespace vx::protocol {
namespace {

// True only for std::vector, which selects the array branch of escribir_valor and leer_valor.
template <class T>
inline constexpr bool es_vector = false;
template <class T>
inline constexpr bool es_vector<std::vector<T>> = true;

// Any type with a static campos() counts as a record; both the encoder and the decoder walk that
// tuple.
template <class T>
concept Registro = requires {
  T::campos();
};

// ---------------------------------------------------------------------------------------------
// Encoding

template <class I>
void escribir_entero(std::string& o, I v) {
  // 24 bytes hold any 64-bit integer with its sign, so to_chars cannot run out of room here.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  o.append(buf, r.ptr);
}

// Declared ahead because records and vectors recurse into it.
template <class T>
void escribir_valor(std::string& o, const T& v);

template <Registro R>
void escribir_campos(std::string& o, const R& r, bool coma_inicial) {
  std::apply(
      [&](const auto&... c) {
        // coma_inicial is true when `"tipo"` was already written, so the first field needs a
        // leading comma.
        bool coma = coma_inicial;
        (
            [&] {
              if (coma) o.push_back(',');
              coma = true;
              // For Auth with token "x", this step appends ,"token":"x" after the tag.
              json::escribir_cadena(o, c.nombre);
              o.push_back(':');
              escribir_valor(o, r.*(c.miembro));
            }(),
            ...);
        (void)coma;  // unused for records without fields
      },
      R::campos());
}

template <class T>
void escribir_valor(std::string& o, const T& v) {
  // The branch order matters: bool is an integral type, so it must be matched before the integer
  // branch, or true would be written as 1.
  if constexpr (std::is_same_v<T, std::string>) {
    json::escribir_cadena(o, v);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v) json::escribir_cadena(o, *v);
    else o += "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    o += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(v)) {
      o += "null";  // JSON has no NaN or infinity
    } else {
      char buf[32];
      // Without a precision, to_chars writes the shortest text that reads back to the same double;
      // 32 bytes hold any such text.
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      o.append(buf, r.ptr);
    }
  } else if constexpr (std::is_integral_v<T>) {
    // A std::uint8_t is written as a number, such as 255, never as a character.
    escribir_entero(o, v);
  } else if constexpr (es_vector<T>) {
    o.push_back('[');
    bool coma = false;
    for (const auto& e : v) {
      if (coma) o.push_back(',');
      coma = true;
      escribir_valor(o, e);
    }
    o.push_back(']');
  } else {
    // A nested record is written as a plain object without any `"tipo"`.
    static_assert(Registro<T>);
    o.push_back('{');
    escribir_campos(o, v, false);
    o.push_back('}');
  }
}

template <class Msg>
std::string codificar_msg(const Msg& msg) {
  std::string o;
  o.reserve(64);
  std::visit(
      [&](const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        // ObtenerParrilla with dia 1 and hora 2 encodes as
        // {"tipo":"ObtenerParrilla","dia":1,"hora":2}, and Ping as {"tipo":"Ping"}.
        o += "{\"tipo\":";
        json::escribir_cadena(o, A::tipo);
        escribir_campos(o, alt, true);
        o.push_back('}');
      },
      msg.v);
  return o;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// Where the decoder is, for error descriptions such as `estado.indice_actual` or `tracks[3].titulo`.
class Ruta {
 public:
  // Every entrar is paired with a salir on each path, so the stack always mirrors the current
  // nesting.
  void entrar(std::string_view nombre) { pila_.push_back({nombre, kSinIndice}); }
  void entrar(std::size_t indice) { pila_.push_back({{}, indice}); }
  void salir() { pila_.pop_back(); }
  // Trace: steps "tracks", index 3 and "titulo" give "tracks", then "tracks[3]", then
  // "tracks[3].titulo".
  std::string texto() const {
    std::string t;
    for (const auto& p : pila_) {
      if (p.indice != kSinIndice) {
        t += '[' + std::to_string(p.indice) + ']';
      } else {
        if (!t.empty()) t += '.';
        t += p.nombre;
      }
    }
    return t;
  }

 private:
  // The largest size_t marks a named step, so a real array index never collides with it.
  static constexpr std::size_t kSinIndice = static_cast<std::size_t>(-1);
  struct Paso {
    std::string_view nombre;
    std::size_t indice;
  };
  std::vector<Paso> pila_;
};

struct Contexto {
  json::Lector& l;
  Ruta ruta;
  std::string temporal;  // scratch for keys with escapes

  bool fallo_tipo(const char* esperado) {
    // When the reader has already failed, the earlier message is kept, and only the first problem
    // is reported.
    if (!l.ok()) return false;  // a syntax error already describes the problem
    return l.fallar("campo `" + ruta.texto() + "`: se esperaba " + esperado);
  }
};

template <class T>
bool leer_valor(Contexto& cx, T& v);

template <class I>
bool leer_entero(Contexto& cx, I& v, const char* descripcion) {
  if (cx.l.mirar() != json::Clase::Numero) return cx.fallo_tipo(descripcion);
  json::Numero n;
  if (!cx.l.leer_numero(n)) return false;
  if constexpr (std::is_unsigned_v<I>) {
    std::uint64_t u = 0;
    // Values are checked against the target's own range: 300 into a std::uint8_t fails with "un
    // entero de 0 a 255".
    if (!json::a_u64(n, u) || u > std::numeric_limits<I>::max()) return cx.fallo_tipo(descripcion);
    v = static_cast<I>(u);
  } else {
    std::int64_t s = 0;
    if (!json::a_i64(n, s) || s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max())
      return cx.fallo_tipo(descripcion);
    v = static_cast<I>(s);
  }
  return true;
}

// Reads the members of an object into a record: every field required, each at most once,
// unknown members skipped.
template <Registro R>
class LectorRegistro {
 public:
  static constexpr std::size_t kCampos = std::tuple_size_v<decltype(R::campos())>;
  // The fields seen are tracked in one 64-bit mask, one bit per field, hence the cap.
  static_assert(kCampos <= 64);

  // Handles one member whose key is `clave`; the reader stands at its value.
  bool miembro(Contexto& cx, R& r, std::string_view clave) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      constexpr auto cs = R::campos();
      bool resultado = true;
      // The fold stops at the first name that matches and reads that field. The comma operator
      // makes a match count as known even when reading fails, so the failure is returned rather
      // than skipped.
      const bool conocido = ((clave == std::get<I>(cs).nombre && (resultado = leer_campo<I>(cx, r), true)) || ...);
      // A key that matches no field is skipped, not rejected.
      return conocido ? resultado : cx.l.saltar_valor();
    }
    (std::make_index_sequence<kCampos>{});
  }

  // After the last member: names the first missing field, in declaration order.
  bool completo(Contexto& cx) {
    if constexpr (kCampos == 0) {
      return true;
    } else {
      return [&]<std::size_t... I>(std::index_sequence<I...>) {
        constexpr auto cs = R::campos();
        bool ok = true;
        ((ok = ok && ((vistos_ & (1ULL << I)) != 0 || faltante(cx, std::get<I>(cs).nombre))), ...);
        return ok;
      }
      (std::make_index_sequence<kCampos>{});
    }
  }

 private:
  template <std::size_t I>
  bool leer_campo(Contexto& cx, R& r) {
    constexpr auto c = std::get<I>(R::campos());
    cx.ruta.entrar(c.nombre);
    // The bit was set on the first reading, so a second key with the same name fails here.
    if (vistos_ & (1ULL << I)) {
      const bool r2 = cx.l.fallar("campo `" + cx.ruta.texto() + "` repetido");
      cx.ruta.salir();
      return r2;
    }
    vistos_ |= 1ULL << I;
    const bool ok = leer_valor(cx, r.*(c.miembro));
    cx.ruta.salir();
    return ok;
  }
  bool faltante(Contexto& cx, std::string_view nombre) {
    cx.ruta.entrar(nombre);
    cx.l.fallar("falta el campo `" + cx.ruta.texto() + "`");
    cx.ruta.salir();
    return false;
  }
  std::uint64_t vistos_ = 0;
};

template <class T>
bool leer_valor(Contexto& cx, T& v) {
  json::Lector& l = cx.l;
  if constexpr (std::is_same_v<T, std::string>) {
    if (l.mirar() != json::Clase::Cadena) return cx.fallo_tipo("una cadena");
    return l.leer_cadena(v);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (l.mirar() == json::Clase::Nulo) {
      v.reset();
      return l.leer_nulo();
    }
    if (l.mirar() != json::Clase::Cadena) return cx.fallo_tipo("una cadena o null");
    v.emplace();
    return l.leer_cadena(*v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (l.mirar() != json::Clase::Booleano) return cx.fallo_tipo("true o false");
    return l.leer_booleano(v);
  } else if constexpr (std::is_same_v<T, double>) {
    if (l.mirar() != json::Clase::Numero) return cx.fallo_tipo("un número");
    json::Numero n;
    if (!l.leer_numero(n)) return false;
    return json::a_f64(n, v) || cx.fallo_tipo("un número representable");
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return leer_entero(cx, v, "un entero de 0 a 255");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return leer_entero(cx, v, "un entero de 0 a 18446744073709551615");
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return leer_entero(cx, v, "un entero de -2147483648 a 2147483647");
  } else if constexpr (es_vector<T>) {
    // The element's path index is v.size() taken just before emplace_back, so it is the position
    // of that element.
    if (l.mirar() != json::Clase::Arreglo) return cx.fallo_tipo("un arreglo");
    if (!l.abrir_arreglo()) return false;
    v.clear();
    bool primero = true;
    while (l.siguiente_elemento(primero)) {
      cx.ruta.entrar(v.size());
      const bool ok = leer_valor(cx, v.emplace_back());
      cx.ruta.salir();
      if (!ok) return false;
    }
    return l.ok();
  } else {
    static_assert(Registro<T>);
    if (l.mirar() != json::Clase::Objeto) return cx.fallo_tipo("un objeto");
    if (!l.abrir_objeto()) return false;
    // A fresh reader for each object, so repeats and missing fields are judged within that object
    // only.
    LectorRegistro<T> lr;
    bool primero = true;
    std::string_view clave;
    // Keys of this object use their own scratch, apart from cx.temporal, which the top-level loop
    // uses.
    std::string temporal;
    while (l.siguiente_clave(primero, clave, temporal))
      if (!lr.miembro(cx, v, clave)) return false;
    // Syntax is checked before completeness, so a malformed object reports its syntax error, not a
    // missing field.
    return l.ok() && lr.completo(cx);
  }
}

// Variant lookup by `tipo`: exact, case-sensitive.
template <class Variante>
constexpr auto nombres_variante() {
  // The names come in variant order, so a name's position is the index that crear_por_indice
  // expects.
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, Variante>::tipo...};
  }
  (std::make_index_sequence<std::variant_size_v<Variante>>{});
}

template <class Variante>
Variante crear_por_indice(std::size_t i) {
  static constexpr auto fabricas = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Variante (*)(), sizeof...(I)>{[] { return Variante(std::in_place_index<I>); }...};
  }
  (std::make_index_sequence<std::variant_size_v<Variante>>{});
  // i must be below the number of alternatives; decodificar_msg only passes an index found in
  // nombres.
  return fabricas[i]();
}

// Decodes the fields of the alternative held by `v` from the members of the top-level object.
template <class Variante>
class LectorVariante {
 public:
  // Holds a reference, so the variant must outlive this reader; decodificar_msg emplaces v before
  // lv for that reason.
  explicit LectorVariante(Variante& v) : v_(v) {}
  bool miembro(Contexto& cx, std::string_view clave) {
    return std::visit(
        [&](auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          if constexpr (std::tuple_size_v<decltype(A::campos())> == 0) {
            // A fieldless alternative has nothing to read, so every other member is skipped
            // without checks.
            return cx.l.saltar_valor();  // fieldless: everything else is ignored
          } else {
            return std::get<LectorRegistro<A>>(lectores_).miembro(cx, alt, clave);
          }
        },
        v_);
  }
  bool completo(Contexto& cx) {
    return std::visit(
        [&](auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          return std::get<LectorRegistro<A>>(lectores_).completo(cx);
        },
        v_);
  }

 private:
  template <class>
  struct Lectores;
  template <class... A>
  struct Lectores<std::variant<A...>> {
    using tipo = std::tuple<LectorRegistro<A>...>;
  };
  Variante& v_;
  // One LectorRegistro per alternative, with only the held one used; its mask lives on across all
  // calls to miembro.
  typename Lectores<Variante>::tipo lectores_;
};

template <class Msg>
Resultado<Msg> decodificar_msg(std::string_view texto) {
  using Variante = typename Msg::Variante;
  static constexpr auto nombres = nombres_variante<Variante>();

  json::Lector l(texto);
  Contexto cx{l, {}, {}};
  const auto fallo = [&]() -> Resultado<Msg> { return Resultado<Msg>::fallo(l.error()); };

  if (l.mirar() != json::Clase::Objeto) {
    // Empty input gets its own message. Otherwise the value is skipped, so that a syntax error is
    // reported before the "not an object" error.
    if (l.al_final()) return Resultado<Msg>::fallo("texto vacío");
    l.saltar_valor();
    if (!l.ok()) return fallo();
    return Resultado<Msg>::fallo("el mensaje no es un objeto JSON");
  }
  l.abrir_objeto();

  // Members before `tipo` are only checked and remembered; once the tag is known they are
  // decoded from their text, and the rest are decoded as they come.
  struct Pendiente {
    // The key is copied because clave may point into cx.temporal, which the next key overwrites.
    std::string clave;
    std::size_t inicio, fin;
  };
  std::vector<Pendiente> pendientes;
  std::optional<Variante> v;
  std::optional<LectorVariante<Variante>> lv;

  bool primero = true;
  std::string_view clave;
  while (l.siguiente_clave(primero, clave, cx.temporal)) {
    if (clave == "tipo") {
      if (v) {
        l.fallar("campo `tipo` repetido");
        return fallo();
      }
      if (l.mirar() != json::Clase::Cadena) {
        if (l.ok()) l.fallar("el campo `tipo` debe ser una cadena");
        return fallo();
      }
      std::string nombre;
      if (!l.leer_cadena(nombre)) return fallo();
      std::size_t i = 0;
      while (i < nombres.size() && nombres[i] != nombre) ++i;
      if (i == nombres.size()) {
        std::string cita;
        // The unknown name is quoted with JSON escaping, so control characters in it stay readable
        // in the message.
        json::escribir_cadena(cita, nombre);
        return Resultado<Msg>::fallo("tipo de mensaje desconocido: " + cita);
      }
      v.emplace(crear_por_indice<Variante>(i));
      lv.emplace(*v);
      // Members that came before the tag are decoded now, in arrival order, from the offsets that
      // were kept.
      for (const auto& p : pendientes) {
        // Decode the remembered value in place, so that positions in errors stay true.
        json::Lector en_valor(texto.substr(0, p.fin), p.inicio, 1);
        Contexto vcx{en_valor, {}, {}};
        // The member is decoded through the value's own reader, so its error is returned rather
        // than that of the outer reader.
        if (!lv->miembro(vcx, p.clave)) return Resultado<Msg>::fallo(en_valor.error());
      }
      pendientes.clear();
      continue;
    }
    if (lv) {
      if (!lv->miembro(cx, clave)) return fallo();
    } else {
      l.saltar_espacios();
      const std::size_t inicio = l.posicion();
      if (!l.saltar_valor()) return fallo();
      // Only offsets are kept; the value was checked for syntax by saltar_valor.
      pendientes.push_back({std::string(clave), inicio, l.posicion()});
    }
  }
  if (!l.ok()) return fallo();
  // Anything but trailing content after the closing brace is an error, with its offset in the
  // message.
  if (!l.al_final())
    return Resultado<Msg>::fallo("contenido sobrante tras el objeto en la posición " + std::to_string(l.posicion()));
  if (!v) return Resultado<Msg>::fallo("falta el campo `tipo`");
  // Runs after the whole object, so a field that came before or after the tag counts the same.
  if (!lv->completo(cx)) return fallo();
  return Msg(std::move(*v));
}

}  // namespace

std::string_view MsgCliente::nombre() const {
  // The held alternative's tag, with the same text as written under `"tipo"`.
  return std::visit([](const auto& a) { return std::decay_t<decltype(a)>::tipo; }, v);
}
std::string_view MsgServidor::nombre() const {
  return std::visit([](const auto& a) { return std::decay_t<decltype(a)>::tipo; }, v);
}

// Both overloads share one template; they differ only in the catalogue they visit.
std::string codificar(const MsgCliente& msg) { return codificar_msg(msg); }
std::string codificar(const MsgServidor& msg) { return codificar_msg(msg); }

// Each catalogue is decoded only against its own alternatives; a server tag in client text is
// "desconocido".
Resultado<MsgServidor> decodificar_servidor(std::string_view texto) { return decodificar_msg<MsgServidor>(texto); }
Resultado<MsgCliente> decodificar_cliente(std::string_view texto) { return decodificar_msg<MsgCliente>(texto); }

}  // namespace vx::protocol
