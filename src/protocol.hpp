// Messages between the client and the player, the records they carry, and their JSON encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vx::protocol {

// Names a member of a record for the encoder and the decoder, in declaration order.
template <class C, class T>
struct Campo {
  // The JSON key, matched exactly and case-sensitively when decoding.
  std::string_view nombre;
  // Member pointer through which the encoder reads and the decoder writes, as r.*miembro.
  T C::*miembro;
};
// Deduction guide: the member pointer gives C and T, and the string literal becomes the
// string_view name.
template <class C, class T>
Campo(const char*, T C::*) -> Campo<C, T>;

// Three required strings, encoded as {"ruta":…,"duracion":…,"titulo":…}; inside the playlists,
// errors read like tracks[3].titulo.
struct TrackRemoto {
  std::string ruta, duracion, titulo;
  // This order is the JSON order and the order in which missing fields are reported; a member left
  // out of the tuple is neither written nor read.
  static constexpr auto campos() {
    return std::tuple{Campo{"ruta", &TrackRemoto::ruta}, Campo{"duracion", &TrackRemoto::duracion},
                      Campo{"titulo", &TrackRemoto::titulo}};
  }
  // Defaulted equality compares every member, listed or not.
  bool operator==(const TrackRemoto&) const = default;
};

// Each search hit: three strings, all required when decoded.
struct ResultadoBusqueda {
  std::string ruta, nombre, duracion;
  static constexpr auto campos() {
    return std::tuple{Campo{"ruta", &ResultadoBusqueda::ruta}, Campo{"nombre", &ResultadoBusqueda::nombre},
                      Campo{"duracion", &ResultadoBusqueda::duracion}};
  }
  bool operator==(const ResultadoBusqueda&) const = default;
};

// The flags must be JSON true or false; 1 or 0 is rejected with "true o false".
struct EntradaDir {
  std::string nombre, ruta;
  // The three flags are independent; nothing here ties es_dir to es_audio or tiene_hijos.
  bool es_dir = false, es_audio = false, tiene_hijos = false;
  static constexpr auto campos() {
    return std::tuple{Campo{"nombre", &EntradaDir::nombre}, Campo{"ruta", &EntradaDir::ruta},
                      Campo{"es_dir", &EntradaDir::es_dir}, Campo{"es_audio", &EntradaDir::es_audio},
                      Campo{"tiene_hijos", &EntradaDir::tiene_hijos}};
  }
  bool operator==(const EntradaDir&) const = default;
};

// indice is a std::uint8_t, so the decoder takes integers 0 to 255 and refuses 256.
struct BotonRemoto {
  std::uint8_t indice = 0;
  std::string etiqueta, ruta, color;
  static constexpr auto campos() {
    return std::tuple{Campo{"indice", &BotonRemoto::indice}, Campo{"etiqueta", &BotonRemoto::etiqueta},
                      Campo{"ruta", &BotonRemoto::ruta}, Campo{"color", &BotonRemoto::color}};
  }
  bool operator==(const BotonRemoto&) const = default;
};

// All four are plain strings; their format is not checked by the codec.
struct EntradaRemota {
  std::string ruta, dias, inicio, fin;
  static constexpr auto campos() {
    return std::tuple{Campo{"ruta", &EntradaRemota::ruta}, Campo{"dias", &EntradaRemota::dias},
                      Campo{"inicio", &EntradaRemota::inicio}, Campo{"fin", &EntradaRemota::fin}};
  }
  bool operator==(const EntradaRemota&) const = default;
};

// All 14 fields are required when decoded; a missing one is named by its path, such as
// estado.indice_actual.
struct EstadoRemoto {
  bool reproduciendo = false, pausado = false;
  std::string track_actual, titulo_actual;
  // A non-finite value is written as null, since JSON has no NaN or infinity.
  double posicion_secs = 0, duracion_secs = 0;
  // Bytes, so the decoder takes 0 to 255.
  std::uint8_t upvol = 0, downvol = 0;
  bool comerciales_activos = false, eventos_activos = false;
  // Signed, so negative counts decode.
  std::int32_t num_comerciales = 0, num_eventos = 0, num_eventos_espera = 0;
  // Written in full by to_chars, up to 18446744073709551615.
  std::uint64_t indice_actual = 0;
  static constexpr auto campos() {
    using E = EstadoRemoto;
    return std::tuple{Campo{"reproduciendo", &E::reproduciendo},
                      Campo{"pausado", &E::pausado},
                      Campo{"track_actual", &E::track_actual},
                      Campo{"titulo_actual", &E::titulo_actual},
                      Campo{"posicion_secs", &E::posicion_secs},
                      Campo{"duracion_secs", &E::duracion_secs},
                      Campo{"upvol", &E::upvol},
                      Campo{"downvol", &E::downvol},
                      Campo{"comerciales_activos", &E::comerciales_activos},
                      Campo{"eventos_activos", &E::eventos_activos},
                      Campo{"num_comerciales", &E::num_comerciales},
                      Campo{"num_eventos", &E::num_eventos},
                      Campo{"num_eventos_espera", &E::num_eventos_espera},
                      Campo{"indice_actual", &E::indice_actual}};
  }
  bool operator==(const EstadoRemoto&) const = default;
};

// A message is a tagged union; each variant is a record named by its `tipo`. The order of the
// alternatives is the catalogue's declaration order.
#define VX_SIN_CAMPOS(N)                                    \
  struct N {                                                \
    static constexpr std::string_view tipo = #N;            \
    static constexpr auto campos() { return std::tuple{}; } \
    bool operator==(const N&) const = default;              \
  }

// Client messages; each alternative's tag is the `"tipo"` value, and the decoder finds the first
// alternative whose tag equals it.
struct MsgCliente {
  struct Auth {
    static constexpr std::string_view tipo = "Auth";
    // Sent in the JSON as "token".
    std::string token;
    static constexpr auto campos() { return std::tuple{Campo{"token", &Auth::token}}; }
    bool operator==(const Auth&) const = default;
  };
  // Encodes as {"tipo":"Ping"}; any other members are skipped when decoded.
  VX_SIN_CAMPOS(Ping);
  struct ListarDir {
    static constexpr std::string_view tipo = "ListarDir";
    std::string ruta;
    static constexpr auto campos() { return std::tuple{Campo{"ruta", &ListarDir::ruta}}; }
    bool operator==(const ListarDir&) const = default;
  };
  // tipo_p is a field of its own, apart from the tag `"tipo"`. hora and minuto are only
  // range-checked as bytes, 0 to 255.
  struct ObtenerPautaje {
    static constexpr std::string_view tipo = "ObtenerPautaje";
    std::string tipo_p;
    std::uint8_t hora = 0, minuto = 0;
    static constexpr auto campos() {
      return std::tuple{Campo{"tipo_p", &ObtenerPautaje::tipo_p}, Campo{"hora", &ObtenerPautaje::hora},
                        Campo{"minuto", &ObtenerPautaje::minuto}};
    }
    bool operator==(const ObtenerPautaje&) const = default;
  };
  // entradas is an array of full EntradaRemota objects; an empty array is valid, but the key is
  // required.
  struct GuardarPautaje {
    static constexpr std::string_view tipo = "GuardarPautaje";
    std::string tipo_p;
    std::uint8_t hora = 0, minuto = 0;
    std::vector<EntradaRemota> entradas;
    static constexpr auto campos() {
      return std::tuple{Campo{"tipo_p", &GuardarPautaje::tipo_p}, Campo{"hora", &GuardarPautaje::hora},
                        Campo{"minuto", &GuardarPautaje::minuto}, Campo{"entradas", &GuardarPautaje::entradas}};
    }
    bool operator==(const GuardarPautaje&) const = default;
  };
  // dia and hora are bytes, so only 0 to 255 is enforced here.
  struct ObtenerParrilla {
    static constexpr std::string_view tipo = "ObtenerParrilla";
    std::uint8_t dia = 0, hora = 0;
    static constexpr auto campos() {
      return std::tuple{Campo{"dia", &ObtenerParrilla::dia}, Campo{"hora", &ObtenerParrilla::hora}};
    }
    bool operator==(const ObtenerParrilla&) const = default;
  };
  // items is an array of strings; any other element type fails with a path such as items[2].
  struct GuardarParrilla {
    static constexpr std::string_view tipo = "GuardarParrilla";
    std::uint8_t dia = 0, hora = 0;
    std::vector<std::string> items;
    static constexpr auto campos() {
      return std::tuple{Campo{"dia", &GuardarParrilla::dia}, Campo{"hora", &GuardarParrilla::hora},
                        Campo{"items", &GuardarParrilla::items}};
    }
    bool operator==(const GuardarParrilla&) const = default;
  };
  // Four required bytes, in the order written in campos.
  struct CopiarHoraParrilla {
    static constexpr std::string_view tipo = "CopiarHoraParrilla";
    std::uint8_t dia_orig = 0, hora_orig = 0, dia_dest = 0, hora_dest = 0;
    static constexpr auto campos() {
      using C = CopiarHoraParrilla;
      return std::tuple{Campo{"dia_orig", &C::dia_orig}, Campo{"hora_orig", &C::hora_orig}, Campo{"dia_dest", &C::dia_dest},
                        Campo{"hora_dest", &C::hora_dest}};
    }
    bool operator==(const CopiarHoraParrilla&) const = default;
  };
  VX_SIN_CAMPOS(ObtenerBotonera);
  // Each boton must carry all four of its fields.
  struct GuardarBotonera {
    static constexpr std::string_view tipo = "GuardarBotonera";
    std::vector<BotonRemoto> botones;
    static constexpr auto campos() { return std::tuple{Campo{"botones", &GuardarBotonera::botones}}; }
    bool operator==(const GuardarBotonera&) const = default;
  };
  VX_SIN_CAMPOS(ObtenerPlaylist);
  VX_SIN_CAMPOS(ObtenerEstado);
  // cmd is free text; the codec does not restrict its values.
  struct ComandoPlayer {
    static constexpr std::string_view tipo = "ComandoPlayer";
    std::string cmd;
    static constexpr auto campos() { return std::tuple{Campo{"cmd", &ComandoPlayer::cmd}}; }
    bool operator==(const ComandoPlayer&) const = default;
  };
  // upvol is a byte, so 300 fails when decoded.
  struct SetVolumen {
    static constexpr std::string_view tipo = "SetVolumen";
    std::uint8_t upvol = 0;
    static constexpr auto campos() { return std::tuple{Campo{"upvol", &SetVolumen::upvol}}; }
    bool operator==(const SetVolumen&) const = default;
  };
  struct ReproducirAhora {
    static constexpr std::string_view tipo = "ReproducirAhora";
    std::string ruta;
    static constexpr auto campos() { return std::tuple{Campo{"ruta", &ReproducirAhora::ruta}}; }
    bool operator==(const ReproducirAhora&) const = default;
  };
  struct AgregarAlPlaylist {
    static constexpr std::string_view tipo = "AgregarAlPlaylist";
    std::string ruta, duracion;
    static constexpr auto campos() {
      return std::tuple{Campo{"ruta", &AgregarAlPlaylist::ruta}, Campo{"duracion", &AgregarAlPlaylist::duracion}};
    }
    bool operator==(const AgregarAlPlaylist&) const = default;
  };
  struct EliminarDePlaylist {
    static constexpr std::string_view tipo = "EliminarDePlaylist";
    // A 64-bit index, written and read in full.
    std::uint64_t indice = 0;
    static constexpr auto campos() { return std::tuple{Campo{"indice", &EliminarDePlaylist::indice}}; }
    bool operator==(const EliminarDePlaylist&) const = default;
  };
  struct MoverEnPlaylist {
    static constexpr std::string_view tipo = "MoverEnPlaylist";
    std::uint64_t indice = 0;
    // Must be JSON true or false.
    bool arriba = false;
    static constexpr auto campos() {
      return std::tuple{Campo{"indice", &MoverEnPlaylist::indice}, Campo{"arriba", &MoverEnPlaylist::arriba}};
    }
    bool operator==(const MoverEnPlaylist&) const = default;
  };
  struct Buscar {
    static constexpr std::string_view tipo = "Buscar";
    std::string consulta;
    // The key is still required: null clears it and a string sets it, and an empty optional
    // encodes as "ruta":null.
    std::optional<std::string> ruta;
    static constexpr auto campos() { return std::tuple{Campo{"consulta", &Buscar::consulta}, Campo{"ruta", &Buscar::ruta}}; }
    bool operator==(const Buscar&) const = default;
  };
  struct ObtenerReportes {
    static constexpr std::string_view tipo = "ObtenerReportes";
    // tipo_r and fecha are plain strings with no format check.
    std::string tipo_r, fecha;
    static constexpr auto campos() {
      return std::tuple{Campo{"tipo_r", &ObtenerReportes::tipo_r}, Campo{"fecha", &ObtenerReportes::fecha}};
    }
    bool operator==(const ObtenerReportes&) const = default;
  };
  struct InfoAudio {
    static constexpr std::string_view tipo = "InfoAudio";
    std::string ruta;
    static constexpr auto campos() { return std::tuple{Campo{"ruta", &InfoAudio::ruta}}; }
    bool operator==(const InfoAudio&) const = default;
  };
  // Like every VX_SIN_CAMPOS type, its tag is the stringized name, here "ActualizarIndice".
  VX_SIN_CAMPOS(ActualizarIndice);
  VX_SIN_CAMPOS(StopGeneral);
  VX_SIN_CAMPOS(VaciarComerciales);
  VX_SIN_CAMPOS(VaciarEventos);
  VX_SIN_CAMPOS(VaciarEventosEspera);
  struct ObtenerCola {
    static constexpr std::string_view tipo = "ObtenerCola";
    std::string tipo_cola;
    static constexpr auto campos() { return std::tuple{Campo{"tipo_cola", &ObtenerCola::tipo_cola}}; }
    bool operator==(const ObtenerCola&) const = default;
  };
  struct EliminarDeCola {
    static constexpr std::string_view tipo = "EliminarDeCola";
    std::string tipo_cola;
    std::uint64_t indice = 0;
    static constexpr auto campos() {
      return std::tuple{Campo{"tipo_cola", &EliminarDeCola::tipo_cola}, Campo{"indice", &EliminarDeCola::indice}};
    }
    bool operator==(const EliminarDeCola&) const = default;
  };
  struct PlaylistPlayAhora {
    static constexpr std::string_view tipo = "PlaylistPlayAhora";
    std::string ruta, duracion;
    static constexpr auto campos() {
      return std::tuple{Campo{"ruta", &PlaylistPlayAhora::ruta}, Campo{"duracion", &PlaylistPlayAhora::duracion}};
    }
    bool operator==(const PlaylistPlayAhora&) const = default;
  };

  using Variante =
      std::variant<Auth, Ping, ListarDir, ObtenerPautaje, GuardarPautaje, ObtenerParrilla, GuardarParrilla,
                   CopiarHoraParrilla, ObtenerBotonera, GuardarBotonera, ObtenerPlaylist, ObtenerEstado, ComandoPlayer,
                   SetVolumen, ReproducirAhora, AgregarAlPlaylist, EliminarDePlaylist, MoverEnPlaylist, Buscar,
                   ObtenerReportes, InfoAudio, ActualizarIndice, StopGeneral, VaciarComerciales, VaciarEventos,
                   VaciarEventosEspera, ObtenerCola, EliminarDeCola, PlaylistPlayAhora>;
  // The alternatives' order gives the indices that crear_por_indice uses; encoded text carries
  // names only.
  Variante v;

  // Implicit so that an alternative converts straight into a message; excluding MsgCliente keeps
  // copies and moves on the implicit copy and move constructors.
  template <class T>
  requires std::is_constructible_v<Variante, T&&> &&(!std::is_same_v<std::remove_cvref_t<T>, MsgCliente>)MsgCliente(T&& x)
      : v(std::forward<T>(x)) {}  // NOLINT: implicit on purpose, MsgCliente m = MsgCliente::Ping{};
  // Pointer to the alternative if it is held, null otherwise.
  template <class T>
  const T* como() const {
    return std::get_if<T>(&v);
  }
  // Returns the held alternative's tag.
  std::string_view nombre() const;
  bool operator==(const MsgCliente&) const = default;
};

// Server messages, tagged and encoded the same way as the client ones.
struct MsgServidor {
  struct AuthOk {
    static constexpr std::string_view tipo = "AuthOk";
    std::string version;
    static constexpr auto campos() { return std::tuple{Campo{"version", &AuthOk::version}}; }
    bool operator==(const AuthOk&) const = default;
  };
  VX_SIN_CAMPOS(Pong);
  struct Error {
    static constexpr std::string_view tipo = "Error";
    // A text for the client.
    std::string mensaje;
    static constexpr auto campos() { return std::tuple{Campo{"mensaje", &Error::mensaje}}; }
    bool operator==(const Error&) const = default;
  };
  // The entradas are full EntradaDir objects.
  struct DirectorioListado {
    static constexpr std::string_view tipo = "DirectorioListado";
    std::string ruta;
    std::vector<EntradaDir> entradas;
    static constexpr auto campos() {
      return std::tuple{Campo{"ruta", &DirectorioListado::ruta}, Campo{"entradas", &DirectorioListado::entradas}};
    }
    bool operator==(const DirectorioListado&) const = default;
  };
  struct PautajeObtenido {
    static constexpr std::string_view tipo = "PautajeObtenido";
    std::string tipo_p;
    std::uint8_t hora = 0, minuto = 0;
    std::vector<EntradaRemota> entradas;
    static constexpr auto campos() {
      return std::tuple{Campo{"tipo_p", &PautajeObtenido::tipo_p}, Campo{"hora", &PautajeObtenido::hora},
                        Campo{"minuto", &PautajeObtenido::minuto}, Campo{"entradas", &PautajeObtenido::entradas}};
    }
    bool operator==(const PautajeObtenido&) const = default;
  };
  VX_SIN_CAMPOS(PautajeGuardado);
  struct ParrillaObtenida {
    static constexpr std::string_view tipo = "ParrillaObtenida";
    std::uint8_t dia = 0, hora = 0;
    std::vector<std::string> items;
    static constexpr auto campos() {
      return std::tuple{Campo{"dia", &ParrillaObtenida::dia}, Campo{"hora", &ParrillaObtenida::hora},
                        Campo{"items", &ParrillaObtenida::items}};
    }
    bool operator==(const ParrillaObtenida&) const = default;
  };
  VX_SIN_CAMPOS(ParrillaGuardada);
  struct BotoneraObtenida {
    static constexpr std::string_view tipo = "BotoneraObtenida";
    std::vector<BotonRemoto> botones;
    static constexpr auto campos() { return std::tuple{Campo{"botones", &BotoneraObtenida::botones}}; }
    bool operator==(const BotoneraObtenida&) const = default;
  };
  VX_SIN_CAMPOS(BotoneraGuardada);
  struct PlaylistObtenida {
    static constexpr std::string_view tipo = "PlaylistObtenida";
    std::vector<TrackRemoto> tracks;
    static constexpr auto campos() { return std::tuple{Campo{"tracks", &PlaylistObtenida::tracks}}; }
    bool operator==(const PlaylistObtenida&) const = default;
  };
  // The state is a nested object under "estado" with no tag of its own.
  struct EstadoObtenido {
    static constexpr std::string_view tipo = "EstadoObtenido";
    EstadoRemoto estado;
    static constexpr auto campos() { return std::tuple{Campo{"estado", &EstadoObtenido::estado}}; }
    bool operator==(const EstadoObtenido&) const = default;
  };
  struct InfoAudioObtenida {
    static constexpr std::string_view tipo = "InfoAudioObtenida";
    std::string ruta, duracion;
    static constexpr auto campos() {
      return std::tuple{Campo{"ruta", &InfoAudioObtenida::ruta}, Campo{"duracion", &InfoAudioObtenida::duracion}};
    }
    bool operator==(const InfoAudioObtenida&) const = default;
  };
  struct ResultadosBusqueda {
    static constexpr std::string_view tipo = "ResultadosBusqueda";
    std::vector<ResultadoBusqueda> resultados;
    static constexpr auto campos() { return std::tuple{Campo{"resultados", &ResultadosBusqueda::resultados}}; }
    bool operator==(const ResultadosBusqueda&) const = default;
  };
  struct ReportesObtenidos {
    static constexpr std::string_view tipo = "ReportesObtenidos";
    std::vector<std::string> lineas;
    static constexpr auto campos() { return std::tuple{Campo{"lineas", &ReportesObtenidos::lineas}}; }
    bool operator==(const ReportesObtenidos&) const = default;
  };
  struct PlaylistCambiada {
    static constexpr std::string_view tipo = "PlaylistCambiada";
    std::vector<TrackRemoto> tracks;
    static constexpr auto campos() { return std::tuple{Campo{"tracks", &PlaylistCambiada::tracks}}; }
    bool operator==(const PlaylistCambiada&) const = default;
  };
  struct EstadoCambiado {
    static constexpr std::string_view tipo = "EstadoCambiado";
    EstadoRemoto estado;
    static constexpr auto campos() { return std::tuple{Campo{"estado", &EstadoCambiado::estado}}; }
    bool operator==(const EstadoCambiado&) const = default;
  };
  struct IndiceActualizado {
    static constexpr std::string_view tipo = "IndiceActualizado";
    // ok must be JSON true or false, and mensaje is required even when empty.
    bool ok = false;
    std::string mensaje;
    static constexpr auto campos() {
      return std::tuple{Campo{"ok", &IndiceActualizado::ok}, Campo{"mensaje", &IndiceActualizado::mensaje}};
    }
    bool operator==(const IndiceActualizado&) const = default;
  };
  // The same shape as the request's tipo_cola plus a string array.
  struct ColaObtenida {
    static constexpr std::string_view tipo = "ColaObtenida";
    std::string tipo_cola;
    std::vector<std::string> items;
    static constexpr auto campos() {
      return std::tuple{Campo{"tipo_cola", &ColaObtenida::tipo_cola}, Campo{"items", &ColaObtenida::items}};
    }
    bool operator==(const ColaObtenida&) const = default;
  };
  // Encodes as {"tipo":"Ok"}.
  VX_SIN_CAMPOS(Ok);

  using Variante = std::variant<AuthOk, Pong, Error, DirectorioListado, PautajeObtenido, PautajeGuardado, ParrillaObtenida,
                                ParrillaGuardada, BotoneraObtenida, BotoneraGuardada, PlaylistObtenida, EstadoObtenido,
                                InfoAudioObtenida, ResultadosBusqueda, ReportesObtenidos, PlaylistCambiada, EstadoCambiado,
                                IndiceActualizado, ColaObtenida, Ok>;
  // The tag is taken from the alternative held here.
  Variante v;

  // The same conversion rule as for MsgCliente.
  template <class T>
  requires std::is_constructible_v<Variante, T&&> &&(!std::is_same_v<std::remove_cvref_t<T>, MsgServidor>)MsgServidor(T&& x)
      : v(std::forward<T>(x)) {}  // NOLINT: implicit on purpose
  template <class T>
  const T* como() const {
    return std::get_if<T>(&v);
  }
  std::string_view nombre() const;
  bool operator==(const MsgServidor&) const = default;
};

#undef VX_SIN_CAMPOS

// The outcome of decoding: a value, or a readable description of the first problem found.
template <class T>
class Resultado {
 public:
  // Implicit, so decodificar_msg can return a message as a success.
  Resultado(T valor) : v_(std::move(valor)) {}  // NOLINT: implicit
  // Goes through the private index constructor, so the description lands in the error slot even
  // when T is std::string, where the implicit constructor would pick the value.
  static Resultado fallo(std::string descripcion) { return Resultado(std::in_place_index<1>, std::move(descripcion)); }
  // Index 0 is the value and index 1 the description.
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // std::get throws bad_variant_access on a failed result, so check ok() first.
  const T& valor() const& { return std::get<0>(v_); }
  // On an rvalue the value is moved out.
  T&& valor() && { return std::get<0>(std::move(v_)); }
  // Throws bad_variant_access on success.
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class A>
  Resultado(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
  std::variant<T, std::string> v_;
};

// Compact JSON text: `tipo` first, then the fields in declaration order; no trailing newline.
std::string codificar(const MsgCliente& msg);
// Encodes as {"tipo":…} plus the fields, with nested records written without a tag.
std::string codificar(const MsgServidor& msg);

// Strict decoding of one message text; never throws.
Resultado<MsgServidor> decodificar_servidor(std::string_view texto);
// The first problem only, described with its field path or position.
Resultado<MsgCliente> decodificar_cliente(std::string_view texto);

}  // namespace vx::protocol
