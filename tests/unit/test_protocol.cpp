// Message catalogue: exact encodings, decoding of every server message, and what is rejected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "protocol.hpp"

using namespace vx::protocol;
using ::testing::HasSubstr;

namespace {

struct CasoCodificar {
  MsgCliente msg;
  std::string json;
};

// The expected texts fix the wire shape: compact JSON with no spaces, "tipo" first and the
// variant's fields after it in a fixed order.
TEST(CodificarCliente, CadaVarianteDaElTextoExacto) {
  using M = MsgCliente;
  // The cases reach the edges of each field kind: empty texts and lists, a button index of 255,
  // the largest 64-bit index written as a plain integer, raw non-ASCII bytes, and an empty
  // optional path written as null rather than left out.
  const std::vector<CasoCodificar> casos = {
      {M::Auth{"s3cr3t"}, R"({"tipo":"Auth","token":"s3cr3t"})"},
      {M::Auth{""}, R"({"tipo":"Auth","token":""})"},
      {M::Ping{}, R"({"tipo":"Ping"})"},
      {M::ListarDir{"/musica"}, R"({"tipo":"ListarDir","ruta":"/musica"})"},
      {M::ObtenerPautaje{"comerciales", 10, 30},
       R"({"tipo":"ObtenerPautaje","tipo_p":"comerciales","hora":10,"minuto":30})"},
      {M::GuardarPautaje{"eventos-espera", 23, 59, {{"/a.mp3", "12345", "20260101", "20261231"}}},
       R"({"tipo":"GuardarPautaje","tipo_p":"eventos-espera","hora":23,"minuto":59,"entradas":[{"ruta":"/a.mp3","dias":"12345","inicio":"20260101","fin":"20261231"}]})"},
      {M::GuardarPautaje{"eventos", 0, 0, {}},
       R"({"tipo":"GuardarPautaje","tipo_p":"eventos","hora":0,"minuto":0,"entradas":[]})"},
      {M::ObtenerParrilla{6, 23}, R"({"tipo":"ObtenerParrilla","dia":6,"hora":23})"},
      {M::GuardarParrilla{1, 8, {"/a.mp3", "HORA"}},
       R"({"tipo":"GuardarParrilla","dia":1,"hora":8,"items":["/a.mp3","HORA"]})"},
      {M::CopiarHoraParrilla{1, 2, 3, 4},
       R"({"tipo":"CopiarHoraParrilla","dia_orig":1,"hora_orig":2,"dia_dest":3,"hora_dest":4})"},
      {M::ObtenerBotonera{}, R"({"tipo":"ObtenerBotonera"})"},
      {M::GuardarBotonera{{{0, "Jingle", "/j.mp3", "#ff0000"}, {255, "", "", ""}}},
       R"({"tipo":"GuardarBotonera","botones":[{"indice":0,"etiqueta":"Jingle","ruta":"/j.mp3","color":"#ff0000"},{"indice":255,"etiqueta":"","ruta":"","color":""}]})"},
      {M::ObtenerPlaylist{}, R"({"tipo":"ObtenerPlaylist"})"},
      {M::ObtenerEstado{}, R"({"tipo":"ObtenerEstado"})"},
      {M::ComandoPlayer{"stop_after"}, R"({"tipo":"ComandoPlayer","cmd":"stop_after"})"},
      {M::SetVolumen{85}, R"({"tipo":"SetVolumen","upvol":85})"},
      {M::ReproducirAhora{"/m/á.mp3"}, R"({"tipo":"ReproducirAhora","ruta":"/m/á.mp3"})"},
      {M::AgregarAlPlaylist{"/m/a.mp3", ""}, R"({"tipo":"AgregarAlPlaylist","ruta":"/m/a.mp3","duracion":""})"},
      {M::EliminarDePlaylist{18446744073709551615ULL}, R"({"tipo":"EliminarDePlaylist","indice":18446744073709551615})"},
      {M::MoverEnPlaylist{3, true}, R"({"tipo":"MoverEnPlaylist","indice":3,"arriba":true})"},
      {M::MoverEnPlaylist{0, false}, R"({"tipo":"MoverEnPlaylist","indice":0,"arriba":false})"},
      {M::Buscar{"rock", std::nullopt}, R"({"tipo":"Buscar","consulta":"rock","ruta":null})"},
      {M::Buscar{"rock", "/musica"}, R"({"tipo":"Buscar","consulta":"rock","ruta":"/musica"})"},
      {M::ObtenerReportes{"comerciales", "20261212"},
       R"({"tipo":"ObtenerReportes","tipo_r":"comerciales","fecha":"20261212"})"},
      {M::InfoAudio{"/a.mp3"}, R"({"tipo":"InfoAudio","ruta":"/a.mp3"})"},
      {M::ActualizarIndice{}, R"({"tipo":"ActualizarIndice"})"},
      {M::StopGeneral{}, R"({"tipo":"StopGeneral"})"},
      {M::VaciarComerciales{}, R"({"tipo":"VaciarComerciales"})"},
      {M::VaciarEventos{}, R"({"tipo":"VaciarEventos"})"},
      {M::VaciarEventosEspera{}, R"({"tipo":"VaciarEventosEspera"})"},
      {M::ObtenerCola{"eventos_espera"}, R"({"tipo":"ObtenerCola","tipo_cola":"eventos_espera"})"},
      {M::EliminarDeCola{"comerciales", 2}, R"({"tipo":"EliminarDeCola","tipo_cola":"comerciales","indice":2})"},
      {M::PlaylistPlayAhora{"/b.mp3", "3:30"}, R"({"tipo":"PlaylistPlayAhora","ruta":"/b.mp3","duracion":"3:30"})"},
  };
  // Each case records which alternative of the variant it covers; two cases of one alternative,
  // such as both Auth cases, add a single entry.
  std::set<std::size_t> variantes;
  for (const auto& c : casos) {
    EXPECT_EQ(codificar(c.msg), c.json);
    variantes.insert(c.msg.v.index());
  }
  // Comparing the count of covered alternatives with the variant's size makes this test fail as
  // soon as a client message is added without an encoding case here.
  EXPECT_EQ(variantes.size(), std::variant_size_v<MsgCliente::Variante>) << "a client variant has no case";
}

TEST(CodificarCliente, EscapaComillasControlesYSaltosEnUnaSolaLinea) {
  // The path holds a quote, a backslash, every character that has a short escape, the control
  // bytes 0x01 and 0x1f, DEL and a non-ASCII letter.
  const std::string ruta = std::string("a\"b\\c\nd\re\tf\bg\fh") + '\x01' + '\x1f' + "\x7f/ñ";
  const std::string t = codificar(MsgCliente::ReproducirAhora{ruta});
  // The expectation is split: the raw-string half keeps its backslashes literal, while the second
  // half is an ordinary literal, so \x7f there is the real DEL byte, which must come out
  // unescaped.
  EXPECT_EQ(t, R"({"tipo":"ReproducirAhora","ruta":"a\"b\\c\nd\re\tf\bg\fh\u0001\u001f)"
               "\x7f/ñ\"}");
  // A message must stay on one line, so neither a raw line feed nor a carriage return may survive
  // in the output.
  EXPECT_EQ(t.find('\n'), std::string::npos);
  EXPECT_EQ(t.find('\r'), std::string::npos);
  // A NUL inside a text survives as an escape.
  EXPECT_EQ(codificar(MsgCliente::Auth{std::string("a\0b", 3)}), R"({"tipo":"Auth","token":"a\u0000b"})");
}

// The server-side encoder is checked against the decoder by a round trip: each message, encoded
// and decoded again, must compare equal to itself.
TEST(CodificarServidor, VuelveAlMismoMensajeAlDecodificar) {
  // The player side of the codec (demo player, test peers) must agree with the client's decoder.
  EstadoRemoto e{true, false, "/m/t.mp3", "Tema", 65.5, 210, 85, 10, true, false, 3, -1, 0, 7};
  // The samples carry a fractional position of 65.5, a negative counter, a title with quotes and a
  // newline, and a directory entry with mixed flags.
  const std::vector<MsgServidor> msgs = {MsgServidor::EstadoCambiado{e}, MsgServidor::AuthOk{"2.1"}, MsgServidor::Ok{},
                                         MsgServidor::PlaylistObtenida{{{"/a.mp3", "3:00", "A \"b\"\n"}}},
                                         MsgServidor::DirectorioListado{"/", {{"m", "/m", true, false, true}}}};
  for (const auto& m : msgs) {
    const auto r = decodificar_servidor(codificar(m));
    // ASSERT stops the test before valor() is read from a failed result.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor(), m);
  }
}

// One decoding case: the text as the server sends it and the message it must turn into.
struct CasoDecodificar {
  std::string json;
  MsgServidor esperado;
};

// Every server alternative is decoded from hand-written text, so the decoder is checked against
// fixed input and not only against the encoder.
TEST(DecodificarServidor, CadaVarianteDesdeTexto) {
  using S = MsgServidor;
  // One status object with every numeric field at an edge: the 32-bit minimum and maximum, a
  // negative count, the largest 64-bit index, and a position written as the integer 12 that must
  // still decode to the double 12.0.
  const std::string estado_json =
      R"({"reproduciendo":true,"pausado":false,"track_actual":"/m/rock/tema.mp3","titulo_actual":"Tema",)"
      R"("posicion_secs":12,"duracion_secs":210.5,"upvol":85,"downvol":40,"comerciales_activos":true,)"
      R"("eventos_activos":false,"num_comerciales":-3,"num_eventos":2147483647,"num_eventos_espera":-2147483648,)"
      R"("indice_actual":18446744073709551615})";
  // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int,
  // so -2147483648 would not be an int expression.
  const EstadoRemoto estado{
      true,       false,           "/m/rock/tema.mp3",     "Tema", 12.0, 210.5, 85, 40, true, false, -3,
      2147483647, -2147483647 - 1, 18446744073709551615ULL};
  const std::vector<CasoDecodificar> casos = {
      {R"({"tipo":"AuthOk","version":"1.4.2"})", S::AuthOk{"1.4.2"}},
      {R"({"tipo":"Pong"})", S::Pong{}},
      {R"({"tipo":"Error","mensaje":"no existe"})", S::Error{"no existe"}},
      {R"({"tipo":"DirectorioListado","ruta":"/m","entradas":[{"nombre":"rock","ruta":"/m/rock","es_dir":true,"es_audio":false,"tiene_hijos":true}]})",
       S::DirectorioListado{"/m", {{"rock", "/m/rock", true, false, true}}}},
      {R"({"tipo":"PautajeObtenido","tipo_p":"comerciales","hora":8,"minuto":15,"entradas":[{"ruta":"/c.mp3","dias":"135","inicio":"20260101","fin":"20260131"}]})",
       S::PautajeObtenido{"comerciales", 8, 15, {{"/c.mp3", "135", "20260101", "20260131"}}}},
      {R"({"tipo":"PautajeGuardado"})", S::PautajeGuardado{}},
      {R"({"tipo":"ParrillaObtenida","dia":0,"hora":23,"items":["/a.mp3","/b/"]})",
       S::ParrillaObtenida{0, 23, {"/a.mp3", "/b/"}}},
      {R"({"tipo":"ParrillaGuardada"})", S::ParrillaGuardada{}},
      {R"({"tipo":"BotoneraObtenida","botones":[{"indice":3,"etiqueta":"ID","ruta":"/id.mp3","color":"azul"}]})",
       S::BotoneraObtenida{{{3, "ID", "/id.mp3", "azul"}}}},
      {R"({"tipo":"BotoneraGuardada"})", S::BotoneraGuardada{}},
      {R"({"tipo":"PlaylistObtenida","tracks":[]})", S::PlaylistObtenida{}},
      {R"({"tipo":"EstadoObtenido","estado":)" + estado_json + "}", S::EstadoObtenido{estado}},
      {R"({"tipo":"InfoAudioObtenida","ruta":"/a.mp3","duracion":"3:21"})", S::InfoAudioObtenida{"/a.mp3", "3:21"}},
      {R"({"tipo":"ResultadosBusqueda","resultados":[{"ruta":"/a.mp3","nombre":"a","duracion":"1:00"}]})",
       S::ResultadosBusqueda{{{"/a.mp3", "a", "1:00"}}}},
      {R"({"tipo":"ReportesObtenidos","lineas":["l1","","l3"]})", S::ReportesObtenidos{{"l1", "", "l3"}}},
      {R"({"tipo":"PlaylistCambiada","tracks":[{"ruta":"/a.mp3","duracion":"3:00","titulo":"A"},{"ruta":"/b.mp3","duracion":"","titulo":""}]})",
       S::PlaylistCambiada{{{"/a.mp3", "3:00", "A"}, {"/b.mp3", "", ""}}}},
      {R"({"tipo":"EstadoCambiado","estado":)" + estado_json + "}", S::EstadoCambiado{estado}},
      {R"({"tipo":"IndiceActualizado","ok":false,"mensaje":""})", S::IndiceActualizado{false, ""}},
      {R"({"tipo":"ColaObtenida","tipo_cola":"eventos","items":["x"]})", S::ColaObtenida{"eventos", {"x"}}},
      {R"({"tipo":"Ok"})", S::Ok{}},
  };
  // Same coverage check as for the client: a server message without a case here makes the final
  // comparison fail.
  std::set<std::size_t> variantes;
  for (const auto& c : casos) {
    const auto r = decodificar_servidor(c.json);
    ASSERT_TRUE(r.ok()) << c.json << "\n" << r.error();
    EXPECT_EQ(r.valor(), c.esperado) << c.json;
    variantes.insert(c.esperado.v.index());
  }
  EXPECT_EQ(variantes.size(), std::variant_size_v<MsgServidor::Variante>) << "a server variant has no case";
}

// Inputs that are valid JSON though not in the encoder's own shape; all must decode.
TEST(DecodificarServidor, AceptaLoQueLasReglasPermiten) {
  using S = MsgServidor;
  // Extra and repeated members are ignored only when unknown; in the rejection test below, a
  // repeated tipo or a repeated known field fails. The escape case includes \/ and a surrogate
  // pair that must become a single four-byte UTF-8 sequence.
  const std::vector<CasoDecodificar> casos = {
      // the tag need not come first
      {R"({"version":"9","tipo":"AuthOk"})", S::AuthOk{"9"}},
      // fieldless variants ignore everything else, even repeated members
      {R"({"tipo":"Pong","extra":{"a":[1,2]},"extra":1})", S::Pong{}},
      // unknown members of records are ignored
      {R"({"tipo":"DirectorioListado","ruta":"/","entradas":[{"nombre":"a","ruta":"/a","es_dir":false,"es_audio":true,"tiene_hijos":false,"tamano":12}],"x":null})",
       S::DirectorioListado{"/", {{"a", "/a", false, true, false}}}},
      // whitespace around and inside
      {" \t\r\n{ \"tipo\" : \"Error\" ,\n\"mensaje\":\"x\" } \n", S::Error{"x"}},
      // escapes, including a surrogate pair and an escaped key
      {R"({"\u0074ipo":"Error","mensaje":"\"\\\/\b\f\n\r\t\u00e9\ud83c\udfb5"})",
       S::Error{"\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x8e\xb5"}},
      // raw UTF-8
      {R"({"tipo":"Error","mensaje":"canción 🎵"})", S::Error{"canción 🎵"}},
      // a member before the tag that belongs to the variant
      {R"({"items":[],"tipo_cola":"c","tipo":"ColaObtenida"})", S::ColaObtenida{"c", {}}},
  };
  for (const auto& c : casos) {
    const auto r = decodificar_servidor(c.json);
    ASSERT_TRUE(r.ok()) << c.json << "\n" << r.error();
    EXPECT_EQ(r.valor(), c.esperado) << c.json;
  }
}

// Numeric rules for the status record: the position takes any JSON number that fits a double,
// while upvol is an 8-bit integer and indice_actual an unsigned 64-bit integer, each checked
// against its range.
TEST(DecodificarServidor, NumerosDelEstado) {
  // Builds an EstadoCambiado text in which only the position, upvol and indice_actual vary; every
  // other field holds a valid zero or empty value.
  auto estado = [](std::string pos, std::string upvol, std::string indice) {
    return R"({"tipo":"EstadoCambiado","estado":{"reproduciendo":false,"pausado":false,"track_actual":"","titulo_actual":"",)"
           R"("posicion_secs":)" +
           pos + R"(,"duracion_secs":0,"upvol":)" + upvol +
           R"(,"downvol":0,"comerciales_activos":false,"eventos_activos":false,"num_comerciales":0,"num_eventos":0,)"
           R"("num_eventos_espera":0,"indice_actual":)" +
           indice + "}}";
  };
  // "-0" for the unsigned index is accepted as zero, and the integer 12 decodes as a double.
  const auto r = decodificar_servidor(estado("12", "0", "-0"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor().como<MsgServidor::EstadoCambiado>()->estado.posicion_secs, 12.0);
  // Exponents and fractions are accepted for the double; 1E-400 is below the smallest double and
  // comes out as 0.0, whereas 1e400 further down overflows and is rejected.
  for (const auto& [pos, v] :
       std::vector<std::pair<std::string, double>>{{"-1.5e2", -150.0}, {"0.1", 0.1}, {"1E-400", 0.0}, {"255", 255.0}}) {
    const auto r2 = decodificar_servidor(estado(pos, "255", "0"));
    ASSERT_TRUE(r2.ok()) << pos << ": " << r2.error();
    EXPECT_DOUBLE_EQ(r2.valor().como<MsgServidor::EstadoCambiado>()->estado.posicion_secs, v) << pos;
  }
  struct Malo {
    std::string pos, upvol, indice, campo;
  };
  // upvol refuses a fraction even when the value is whole (12.0), exponent form even when it
  // yields an integer (1e1 is 10), 256, 300 and -1; indice_actual refuses -1 and
  // 18446744073709551616, one past the 64-bit maximum; the position refuses overflow, a quoted
  // number and null.
  for (const auto& m : std::vector<Malo>{{"0", "12.0", "0", "estado.upvol"},
                                         {"0", "300", "0", "estado.upvol"},
                                         {"0", "256", "0", "estado.upvol"},
                                         {"0", "-1", "0", "estado.upvol"},
                                         {"0", "1e1", "0", "estado.upvol"},
                                         {"0", "0", "-1", "estado.indice_actual"},
                                         {"0", "0", "18446744073709551616", "estado.indice_actual"},
                                         {"1e400", "0", "0", "estado.posicion_secs"},
                                         {"\"1\"", "0", "0", "estado.posicion_secs"},
                                         {"null", "0", "0", "estado.posicion_secs"}}) {
    const auto r3 = decodificar_servidor(estado(m.pos, m.upvol, m.indice));
    ASSERT_FALSE(r3.ok()) << m.pos << " " << m.upvol << " " << m.indice;
    // The error names the field by its full path in backticks, e.g. `estado.upvol`, so a nested
    // field is told apart from a top-level one.
    EXPECT_THAT(r3.error(), HasSubstr("`" + m.campo + "`"));
  }
}

struct CasoRechazo {
  std::string nombre;
  std::string json;
  std::string en_el_error;  // a piece the description must contain
};

TEST(DecodificarServidor, RechazaConUnaDescripcionLegible) {
  // A status missing only its last field, indice_actual, so the error must give the nested path.
  const std::string estado_sin_indice =
      R"({"tipo":"EstadoCambiado","estado":{"reproduciendo":false,"pausado":false,"track_actual":"","titulo_actual":"","posicion_secs":0,"duracion_secs":0,"upvol":0,"downvol":0,"comerciales_activos":false,"eventos_activos":false,"num_comerciales":0,"num_eventos":0,"num_eventos_espera":0}})";
  // In order: empty input, a top level that is not an object, tipo absent, repeated, mistyped,
  // unknown or differing in case, missing and repeated fields at any depth and on either side of
  // tipo, type and range mismatches (checked even before tipo is known), strict JSON syntax,
  // malformed UTF-8 including overlong forms and encoded surrogates, lone surrogate escapes, raw
  // control characters, unknown escapes, and nesting 200 arrays deep.
  const std::vector<CasoRechazo> casos = {
      {"vacío", "", "vacío"},
      {"solo espacios", "  \n", "vacío"},
      {"no es objeto", "[1,2]", "objeto"},
      {"cadena suelta", "\"Pong\"", "objeto"},
      {"sin tipo", R"({"version":"1"})", "`tipo`"},
      {"tipo repetido", R"({"tipo":"Pong","tipo":"Pong"})", "`tipo` repetido"},
      {"tipo no cadena", R"({"tipo":1})", "`tipo`"},
      {"tipo null", R"({"tipo":null})", "`tipo`"},
      {"tipo en minúsculas", R"({"tipo":"ok"})", "\"ok\""},
      {"tipo desconocido", R"({"tipo":"Hola"})", "\"Hola\""},
      {"campo ausente", R"({"tipo":"AuthOk"})", "falta el campo `version`"},
      {"campo anidado ausente", estado_sin_indice, "falta el campo `estado.indice_actual`"},
      {"campo repetido", R"({"tipo":"AuthOk","version":"1","version":"2"})", "`version` repetido"},
      {"campo repetido antes del tipo", R"({"version":"1","version":"2","tipo":"AuthOk"})", "`version` repetido"},
      {"campo repetido en registro",
       R"({"tipo":"PlaylistCambiada","tracks":[{"ruta":"a","ruta":"b","duracion":"","titulo":""}]})",
       "`tracks[0].ruta` repetido"},
      {"texto null", R"({"tipo":"Error","mensaje":null})", "`mensaje`"},
      {"texto numérico", R"({"tipo":"Error","mensaje":5})", "`mensaje`"},
      {"bool como número", R"({"tipo":"IndiceActualizado","ok":1,"mensaje":""})", "`ok`"},
      {"bool como texto", R"({"tipo":"IndiceActualizado","ok":"true","mensaje":""})", "`ok`"},
      {"lista como objeto", R"({"tipo":"ReportesObtenidos","lineas":{}})", "`lineas`"},
      {"elemento de lista mal", R"({"tipo":"ReportesObtenidos","lineas":["a",2]})", "`lineas[1]`"},
      {"registro como lista", R"({"tipo":"EstadoObtenido","estado":[]})", "`estado`"},
      {"u8 con fracción", R"({"tipo":"ParrillaObtenida","dia":1.0,"hora":0,"items":[]})", "`dia`"},
      {"u8 fuera de rango", R"({"tipo":"ParrillaObtenida","dia":256,"hora":0,"items":[]})", "`dia`"},
      {"u8 negativo", R"({"tipo":"ParrillaObtenida","dia":-1,"hora":0,"items":[]})", "`dia`"},
      {"u8 antes del tipo", R"({"dia":999,"hora":0,"items":[],"tipo":"ParrillaObtenida"})", "`dia`"},
      {"segundo objeto", R"({"tipo":"Pong"}{"tipo":"Pong"})", "sobrante"},
      {"basura detrás", R"({"tipo":"Pong"} x)", "sobrante"},
      {"coma final", R"({"tipo":"Pong",})", "posición"},
      {"objeto sin cerrar", R"({"tipo":"Pong")", "termina"},
      {"comillas simples", R"({'tipo':'Pong'})", "posición"},
      {"número con cero inicial", R"({"tipo":"ParrillaObtenida","dia":01,"hora":0,"items":[]})", "posición"},
      {"NaN", R"({"tipo":"Pong","x":NaN})", "posición"},
      {"UTF-8 inválido", "{\"tipo\":\"Error\",\"mensaje\":\"\xff\"}", "UTF-8"},
      {"UTF-8 truncado", "{\"tipo\":\"Error\",\"mensaje\":\"\xc3\"}", "UTF-8"},
      {"UTF-8 sobrelargo", "{\"tipo\":\"Error\",\"mensaje\":\"\xc0\xaf\"}", "UTF-8"},
      {"sustituto en UTF-8", "{\"tipo\":\"Error\",\"mensaje\":\"\xed\xa0\x80\"}", "UTF-8"},
      {"sustituto suelto", R"({"tipo":"Error","mensaje":"\ud800"})", "sustituto"},
      {"sustituto bajo suelto", R"({"tipo":"Error","mensaje":"\udc00x"})", "sustituto"},
      {"control sin escapar", "{\"tipo\":\"Error\",\"mensaje\":\"a\nb\"}", "control"},
      {"escape desconocido", R"({"tipo":"Error","mensaje":"\x41"})", "escape"},
      {"anidamiento excesivo", "{\"tipo\":\"Pong\",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "anidamiento"},
  };
  for (const auto& c : casos) {
    const auto r = decodificar_servidor(c.json);
    ASSERT_FALSE(r.ok()) << c.nombre;
    // Only a piece of the error is checked, so its wording may change around that piece.
    EXPECT_THAT(r.error(), HasSubstr(c.en_el_error)) << c.nombre;
  }
}

// The client decoder applies the same rules to client messages; here tipo comes last.
TEST(DecodificarCliente, LeeLoQueCodificaElCliente) {
  // The demo player reads client messages with the same rules.
  const MsgCliente m = MsgCliente::GuardarBotonera{{{1, "a", "/a.mp3", "rojo"}}};
  const auto r = decodificar_cliente(
      R"({"botones":[{"indice":1,"etiqueta":"a","ruta":"/a.mp3","color":"rojo"}],"tipo":"GuardarBotonera"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), m);
  // An optional field may be null but not absent: a Buscar without ruta is rejected.
  EXPECT_FALSE(decodificar_cliente(R"({"tipo":"Buscar","consulta":"x"})").ok());
  const auto b = decodificar_cliente(R"({"tipo":"Buscar","consulta":"x","ruta":null})");
  ASSERT_TRUE(b.ok()) << b.error();
  // The null ruta comes back as an empty optional.
  EXPECT_EQ(b.valor().como<MsgCliente::Buscar>()->ruta, std::nullopt);
}

}  // namespace
