// Settings file: what loads, what falls back to defaults, the exact text written, and its privacy.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "estado.hpp"
#include "temporal.hpp"

using vx::estado::ConfigCliente;
namespace fs = std::filesystem;

namespace {

// Builds a ConfigCliente from its first seven fields in aggregate order, so each expected value in
// the tables fits on one line; every later field keeps its default member initializer.
ConfigCliente config(std::string servidor, std::uint16_t puerto, std::string token, bool auto_c, bool relay,
                     std::string relay_id, std::optional<std::string> locale) {
  return ConfigCliente{std::move(servidor), puerto, std::move(token), auto_c, relay, std::move(relay_id), std::move(locale)};
}

// Takes the config by value and returns the changed copy, so calls nest: preferencias(config(...),
// 600, false, false) is a plain config with only the end notice, desktop notices and shortcut
// flags overwritten.
ConfigCliente preferencias(ConfigCliente c, std::uint16_t aviso, bool escritorio, bool atajos) {
  c.aviso_fin_segundos = aviso;
  c.avisos_escritorio = escritorio;
  c.atajos_botonera = atajos;
  return c;
}

// Same by-value pattern for the monitor fields; db is signed because the accepted silencio_db
// values in the table run from -90 to -10.
ConfigCliente monitor(ConfigCliente c, std::string url, std::int16_t db, std::uint16_t segundos, std::uint16_t volumen) {
  c.stream_url = std::move(url);
  c.silencio_db = db;
  c.silencio_segundos = segundos;
  c.escucha_volumen = volumen;
  return c;
}

// Binary mode writes the bytes exactly as given, so the cases with "\r\n", a BOM or invalid UTF-8
// reach the loader unchanged.
void escribir_archivo(const fs::path& p, const std::string& texto) {
  std::ofstream f(p, std::ios::binary);
  f << texto;
}

// Masks st_mode with 07777 so only permission bits remain and a private file compares equal to
// 0600u; a failed stat is reported as a test failure, and the zeroed struct then yields 0.
unsigned modo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// One row of the loading table: the bytes to put in the file, or no file at all, and what
// cargar_de must return for them.
struct CasoArchivo {
  std::string nombre;
  std::optional<std::string> texto;  // nullopt: no file at all
  ConfigCliente esperado;
};

// Every refused case expects def, the default-constructed config, so the table also checks that a
// refusal falls back wholly to defaults and never to a partly read file.
TEST(ConfigCargar, TablaDeArchivos) {
  const ConfigCliente def;
  // The smallest accepted object: the four top keys. Leaving out any one of them, as in the
  // "falta" rows, gives defaults.
  const std::string cuatro = R"({"servidor":"10.0.0.5","puerto":7000,"token":"t","auto_conectar":true})";
  // What cuatro loads as: relay off, empty relay_id and no locale, because those keys are absent.
  const ConfigCliente de_cuatro = config("10.0.0.5", 7000, "t", true, false, "", std::nullopt);
  // Bounds the rows pin down: puerto is an integer up to 65535 (65536, -1 and 7777.0 refused);
  // aviso_fin_segundos 0 to 600; silencio_db -90 to -10; silencio_segundos from 2 upward, 600
  // accepted; escucha_volumen 0 to 100. Types are strict: a number or bool written as text refuses
  // the file, and null is accepted only for locale, where it means no locale. Duplicate keys
  // refuse even when unknown. The array form is positional and has exactly four or seven items.
  const std::vector<CasoArchivo> casos = {
      {"sin archivo", std::nullopt, def},
      {"vacío", "", def},
      {"cuatro claves", cuatro, de_cuatro},
      {"completo",
       R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"modo_relay":true,"relay_id":"12345678","locale":"pt"})",
       config("s", 1, "", false, true, "12345678", "pt")},
      {"falta auto_conectar", R"({"servidor":"s","puerto":1,"token":""})", def},
      {"falta servidor", R"({"puerto":1,"token":"","auto_conectar":false})", def},
      {"puerto 65535", R"({"servidor":"s","puerto":65535,"token":"","auto_conectar":false})",
       config("s", 65535, "", false, false, "", std::nullopt)},
      {"puerto 65536", R"({"servidor":"s","puerto":65536,"token":"","auto_conectar":false})", def},
      {"puerto -1", R"({"servidor":"s","puerto":-1,"token":"","auto_conectar":false})", def},
      {"puerto 7777.0", R"({"servidor":"s","puerto":7777.0,"token":"","auto_conectar":false})", def},
      {"puerto como texto", R"({"servidor":"s","puerto":"7777","token":"","auto_conectar":false})", def},
      {"bool como texto", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":"false"})", def},
      {"servidor null", R"({"servidor":null,"puerto":1,"token":"","auto_conectar":false})", def},
      {"modo_relay como número", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"modo_relay":1})", def},
      {"locale null", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"locale":null})",
       config("s", 1, "", false, false, "", std::nullopt)},
      {"locale numérico", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"locale":1})", def},
      {"clave desconocida anidada",
       R"({"servidor":"s","puerto":1,"otra":{"a":[1,{"b":null}]},"token":"","auto_conectar":false})",
       config("s", 1, "", false, false, "", std::nullopt)},
      {"clave repetida", R"({"servidor":"s","servidor":"t","puerto":1,"token":"","auto_conectar":false})", def},
      {"clave desconocida repetida", R"({"servidor":"s","x":1,"x":2,"puerto":1,"token":"","auto_conectar":false})", def},
      {"coma final", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,})", def},
      {"segundo valor", cuatro + " {}", def},
      {"basura detrás", cuatro + "x", def},
      {"espacios alrededor", " \n\t" + cuatro + "\r\n ", de_cuatro},
      {"arreglo de cuatro", R"(["h",2,"k",true])", config("h", 2, "k", true, false, "", std::nullopt)},
      {"arreglo de siete", R"(["h",2,"k",false,true,"87654321","es"])", config("h", 2, "k", false, true, "87654321", "es")},
      {"arreglo con locale null", R"(["h",2,"k",false,true,"1",null])", config("h", 2, "k", false, true, "1", std::nullopt)},
      {"arreglo corto", R"(["h",2,"k"])", def},
      {"arreglo largo", R"(["h",2,"k",false,true,"1","es","x"])", def},
      {"arreglo con tipo mal", R"(["h","2","k",false])", def},
      {"UTF-8 inválido", "{\"servidor\":\"\xff\",\"puerto\":1,\"token\":\"\",\"auto_conectar\":false}", def},
      {"UTF-8 inválido fuera de cadenas", cuatro + "\xff", def},
      {"BOM", "\xef\xbb\xbf" + cuatro, def},
      {"número suelto", "7777", def},
      {"preferencias",
       R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":600,"avisos_escritorio":false,"atajos_botonera":false})",
       preferencias(config("s", 1, "", false, false, "", std::nullopt), 600, false, false)},
      {"aviso 0", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":0})",
       preferencias(config("s", 1, "", false, false, "", std::nullopt), 0, true, true)},
      {"aviso 601", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":601})", def},
      {"aviso -1", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":-1})", def},
      {"aviso 2.5", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":2.5})", def},
      {"avisos como texto", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"avisos_escritorio":"no"})", def},
      {"monitor",
       R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"stream_url":"https://u:p@r/x","silencio_db":-90,"silencio_segundos":600,"escucha_volumen":0})",
       monitor(config("s", 1, "", false, false, "", std::nullopt), "https://u:p@r/x", -90, 600, 0)},
      {"monitor en el otro extremo",
       R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"silencio_db":-10,"silencio_segundos":2,"escucha_volumen":100})",
       monitor(config("s", 1, "", false, false, "", std::nullopt), "", -10, 2, 100)},
      {"silencio_db -91", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"silencio_db":-91})", def},
      {"silencio_db -9", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"silencio_db":-9})", def},
      {"silencio_db -40.5", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"silencio_db":-40.5})", def},
      {"silencio_segundos 1", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"silencio_segundos":1})", def},
      {"escucha_volumen 101", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"escucha_volumen":101})", def},
      {"stream_url número", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"stream_url":1})", def},
      {"atajos null", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"atajos_botonera":null})", def},
      {"escapes", R"({"servidor":"a\"b\u00e9","puerto":1,"token":"\n","auto_conectar":false})",
       config("a\"b\xc3\xa9", 1, "\n", false, false, "", std::nullopt)},
  };
  Temporal dir;
  for (const auto& c : casos) {
    const fs::path p = dir.ruta() / "client_config.json";
    // Removed before each case so that a row without text really has no file, instead of the file
    // left by the previous row.
    fs::remove(p);
    // The "vacío" row writes a zero-length file, which is not the same as a missing file but loads
    // the same defaults.
    if (c.texto) escribir_archivo(p, *c.texto);
    // cargar_de returns a plain config, not an optional, so a refusal is visible here only as
    // equality with def.
    EXPECT_EQ(ConfigCliente::cargar_de(p), c.esperado) << c.nombre;
  }
}

// Expected layout: two-space indent, keys in a fixed order, no newline after the closing brace,
// and no locale key at all when locale is nullopt.
TEST(ConfigGuardar, TextoExactoLan) {
  const ConfigCliente c = config("192.168.1.100", 7777, "", false, false, "", std::nullopt);
  EXPECT_EQ(c.a_texto(),
            "{\n"
            "  \"servidor\": \"192.168.1.100\",\n"
            "  \"puerto\": 7777,\n"
            "  \"token\": \"\",\n"
            "  \"auto_conectar\": false,\n"
            "  \"modo_relay\": false,\n"
            "  \"relay_id\": \"\"\n"
            "}");
}

// With a locale set, the locale key is written last; the token's quote is escaped as \" in the
// file, which in this C++ literal appears as \\\".
TEST(ConfigGuardar, TextoExactoConLocale) {
  const ConfigCliente c = config("radio.local", 1, "a\"b", true, true, "12345678", "pt");
  EXPECT_EQ(c.a_texto(),
            "{\n"
            "  \"servidor\": \"radio.local\",\n"
            "  \"puerto\": 1,\n"
            "  \"token\": \"a\\\"b\",\n"
            "  \"auto_conectar\": true,\n"
            "  \"modo_relay\": true,\n"
            "  \"relay_id\": \"12345678\",\n"
            "  \"locale\": \"pt\"\n"
            "}");
}

// Preferences that differ from their defaults are appended after relay_id; here all three differ
// (0, false, false), so all three appear in the text.
TEST(ConfigGuardar, LasPreferenciasSoloCuandoCambian) {
  const ConfigCliente c = preferencias(config("h", 1, "", false, false, "", std::nullopt), 0, false, false);
  EXPECT_EQ(c.a_texto(),
            "{\n"
            "  \"servidor\": \"h\",\n"
            "  \"puerto\": 1,\n"
            "  \"token\": \"\",\n"
            "  \"auto_conectar\": false,\n"
            "  \"modo_relay\": false,\n"
            "  \"relay_id\": \"\",\n"
            "  \"aviso_fin_segundos\": 0,\n"
            "  \"avisos_escritorio\": false,\n"
            "  \"atajos_botonera\": false\n"
            "}");
}

// Monitor settings follow the same rule; the quote inside the URL is escaped just as in the token
// case.
TEST(ConfigGuardar, ElMonitorSoloCuandoCambia) {
  const ConfigCliente c = monitor(config("h", 1, "", false, false, "", std::nullopt), "http://ana:p\"w@r/x", -55, 30, 5);
  EXPECT_EQ(c.a_texto(),
            "{\n"
            "  \"servidor\": \"h\",\n"
            "  \"puerto\": 1,\n"
            "  \"token\": \"\",\n"
            "  \"auto_conectar\": false,\n"
            "  \"modo_relay\": false,\n"
            "  \"relay_id\": \"\",\n"
            "  \"stream_url\": \"http://ana:p\\\"w@r/x\",\n"
            "  \"silencio_db\": -55,\n"
            "  \"silencio_segundos\": 30,\n"
            "  \"escucha_volumen\": 5\n"
            "}");
}

// Every config written with guardar_en must load back equal: a control character and non-ASCII in
// servidor, ports 0 and 65535, an arbitrary locale, and edge values of the preference and monitor
// ranges.
TEST(ConfigGuardar, IdaYVuelta) {
  Temporal dir;
  const fs::path p = dir.ruta() / "client_config.json";
  for (const auto& c :
       {ConfigCliente{}, config("ñ\t\x01", 65535, "tok en", true, true, "00000000", "es"),
        config("", 0, "", false, false, "", "xx"), preferencias(config("h", 1, "", true, false, "", "en"), 600, false, true),
        preferencias(ConfigCliente{}, 9, true, false), monitor(ConfigCliente{}, "https://u:%40@h:1/m.ogg", -12, 599, 100)}) {
    // ASSERT ends the loop at the first failed write, since the load that follows would otherwise
    // read the previous iteration's file.
    ASSERT_TRUE(c.guardar_en(p));
    EXPECT_EQ(ConfigCliente::cargar_de(p), c);
  }
}

// With HOME pointed at a temporary directory, ruta_archivo resolves under it, and guardar creates
// .vorlix there before writing the file.
TEST(ConfigGuardar, ArchivoPrivadoYDirectorioCreado0700) {
  Temporal dir;
  EntornoTemporal home("HOME", dir.ruta().string());
  const fs::path p = ConfigCliente::ruta_archivo();
  ASSERT_EQ(p, dir.ruta() / ".vorlix" / "client_config.json");

  // 0277 clears the owner's write and execute bits and every group and other bit: modes derived
  // from it would be 0777 & ~0277 = 0500 for the directory and 0666 & ~0277 = 0400 for the file,
  // so the 0700 and 0600 checked below cannot come from the umask.
  const mode_t antes = ::umask(0277);  // an odd umask changes neither mode
  // guardar reports success as nullopt.
  EXPECT_EQ(config("s", 1, "secreto", false, false, "", std::nullopt).guardar(), std::nullopt);
  ::umask(antes);
  EXPECT_EQ(modo(dir.ruta() / ".vorlix"), 0700u);
  EXPECT_EQ(modo(p), 0600u);
  // cargar reads the default path back, confirming that the file whose mode was checked is the one
  // that gets loaded.
  EXPECT_EQ(ConfigCliente::cargar().token, "secreto");

  // A file left world-readable by someone else ends private after the next save.
  ::chmod(p.c_str(), 0644);
  EXPECT_EQ(config("s", 1, "otro", false, false, "", std::nullopt).guardar(), std::nullopt);
  EXPECT_EQ(modo(p), 0600u);
  EXPECT_EQ(ConfigCliente::cargar().token, "otro");
  // No temporary file is left behind.
  std::size_t n = 0;
  // After two saves the directory must hold exactly one entry, the config file.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.ruta() / ".vorlix")) ++n;
  EXPECT_EQ(n, 1u);
}

// guardar_en reports only success or failure as a bool; escribir_en returns the system's error
// text.
TEST(ConfigGuardar, FalloConSuMotivoYSinRestos) {
  Temporal dir;
  const fs::path p = dir.ruta() / "cfg" / "client_config.json";
  const ConfigCliente viejo = config("viejo", 1, "", false, false, "", std::nullopt);
  // This first save also creates the cfg directory, so the failure below comes from the target
  // path and not from a missing parent.
  ASSERT_TRUE(viejo.guardar_en(p));
  // The target is now a directory that cannot be replaced by a file: the save fails quietly.
  fs::remove(p);
  // A non-empty directory now sits at the target path, so the final replace cannot succeed;
  // "dentro" must still exist afterwards, showing the directory was not removed to make room.
  fs::create_directories(p / "dentro");
  EXPECT_FALSE(config("nuevo", 2, "", false, false, "", std::nullopt).guardar_en(p));
  EXPECT_TRUE(fs::is_directory(p / "dentro"));
  std::size_t n = 0;
  // The parent holds only the blocking directory, so a count of 1 means the temporary written
  // before the failed replace was deleted.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.parent_path())) ++n;
  EXPECT_EQ(n, 1u) << "the temporary file must be removed";
  // And a directory that cannot be created (a regular file stands in its way).
  escribir_archivo(dir.ruta() / "archivo", "x");
  // Fails because creating "archivo/sub" requires "archivo" to be a directory, and it is a regular
  // file; the next check expects the text of ENOTDIR for the same situation.
  EXPECT_FALSE(viejo.guardar_en(dir.ruta() / "archivo" / "sub" / "client_config.json"));
  // The system's reason, for the operator.
  EXPECT_EQ(viejo.escribir_en(dir.ruta() / "archivo" / "client_config.json"), std::strerror(ENOTDIR));
}

// desde_texto with a Rechazo out-parameter returns nullopt and fills in a non-empty reason and the
// line where the refusal was found.
TEST(ConfigRechazo, DiceQueYEnQueLinea) {
  const struct {
    const char* caso;
    std::string texto;
    // Counted from 1: for "falta una clave" it is 3, the line of the closing brace, where the
    // object ends without auto_conectar; for empty text it is 1.
    std::size_t linea;
  } casos[] = {
      {"coma de más", "{\n\"servidor\":\"s\",\n\"puerto\":1,\n\"token\":\"t\",,\n\"auto_conectar\":true}", 4},
      {"puerto fuera de rango", "{\"servidor\":\"s\",\n\n\"puerto\":70000,\"token\":\"t\",\"auto_conectar\":true}", 3},
      {"falta una clave", "{\"servidor\":\"s\",\"puerto\":1,\n\"token\":\"t\"\n}", 3},
      {"texto tras el final", "[\"s\",1,\"t\",true]\nx", 2},
      {"vacío", "", 1},
  };
  for (const auto& c : casos) {
    // Default-constructed, so the checks below show that desde_texto itself filled the fields.
    ConfigCliente::Rechazo r;
    EXPECT_EQ(ConfigCliente::desde_texto(c.texto, &r), std::nullopt) << c.caso;
    EXPECT_FALSE(r.motivo.empty()) << c.caso;
    EXPECT_EQ(r.linea, c.linea) << c.caso << ": " << r.motivo;
  }
}

// leer_de tells a missing file (no rechazo) apart from a present but unusable one (rechazo set), a
// difference that cargar_de hides; both cases still yield the defaults.
TEST(ConfigRechazo, LeerDistingueRechazoDeAusencia) {
  Temporal dir;
  const fs::path p = dir.ruta() / "client_config.json";
  auto l = ConfigCliente::leer_de(p);
  EXPECT_EQ(l.rechazo, std::nullopt) << "a missing file is no refusal";
  EXPECT_EQ(l.config, ConfigCliente{});
  // An object left unclosed.
  escribir_archivo(p, "{\"servidor\":\"s\"");
  l = ConfigCliente::leer_de(p);
  ASSERT_TRUE(l.rechazo);
  EXPECT_EQ(l.config, ConfigCliente{}) << "the defaults, as before";
}

// apartar_rechazado moves a refused file aside under a time-stamped name, returns nullopt on
// success and passes the new path back through the out-parameter.
TEST(ConfigRechazo, ApartarConservaElArchivoPrivadoYNoPisaOtraCopia) {
  Temporal dir;
  const fs::path p = dir.ruta() / "client_config.json";
  escribir_archivo(p, "{mal escrito");
  ::chmod(p.c_str(), 0644);
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 2026-12-14 09:05:07 local time;
  // tm_isdst -1 lets mktime work out daylight saving, and the expected name repeats exactly these
  // local fields.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7, t.tm_isdst = -1;
  const std::time_t ahora = std::mktime(&t);
  fs::path aparte;
  ASSERT_EQ(vx::estado::apartar_rechazado(p, ahora, &aparte), std::nullopt);
  EXPECT_EQ(aparte, dir.ruta() / "client_config.json.rechazado-20261214-090507");
  EXPECT_FALSE(fs::exists(p));
  // The copy set aside is 0600 even though the source was made 0644 above.
  EXPECT_EQ(modo(aparte), 0600u);
  std::ifstream f(aparte);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "{mal escrito");
  // A second refusal in the same second keeps the first copy.
  escribir_archivo(p, "{otra vez");
  ASSERT_EQ(vx::estado::apartar_rechazado(p, ahora, &aparte), std::nullopt);
  // The name already taken gets a "-2" suffix, and the first copy is left as it was.
  EXPECT_EQ(aparte, dir.ruta() / "client_config.json.rechazado-20261214-090507-2");
  EXPECT_TRUE(fs::exists(dir.ruta() / "client_config.json.rechazado-20261214-090507"));
}

// Stations

using vx::estado::Estacion;

// Top keys equal to the "Norte" entry of kTres, so the shown station and its copy in the list
// agree.
const std::string kCima = R"("servidor":"b.lan","puerto":7001,"token":"tb","auto_conectar":true)";

// A file with three stations, "Norte" shown; `lista` goes in as written.
std::string con_estaciones(const std::string& lista, const std::string& estacion = R"("Norte")") {
  // The estacion value is inserted as raw JSON, so callers supply the quotes themselves; that lets
  // the cases pass a number, an empty string or a 40-character name.
  return "{" + kCima + R"(,"estacion":)" + estacion + R"(,"estaciones":)" + lista + "}";
}

// Three stations in the order Sur, Norte, then a third that leaves out servidor, puerto, token and
// auto_conectar so they take their defaults, and that carries locale, which is not a station key.
const std::string kTres =
    R"([{"nombre":"Sur","servidor":"a.lan","puerto":7000,"token":"ta","auto_conectar":false},)"
    R"({"nombre":"Norte","servidor":"b.lan","puerto":7001,"token":"tb","auto_conectar":true},)"
    R"({"nombre":"Radio Ñandú","modo_relay":true,"relay_id":"12345678","stream_url":"https://r/x","silencio_db":-50,"silencio_segundos":20,"aviso_fin_segundos":0,"locale":"en"}])";

// Whether written as an object or as a seven-item array, a file without a station list yields one
// station named after its servidor and shown at index 0.
TEST(ConfigEstaciones, UnArchivoDeHoyEsUnaEstacionConElNombreDeSuServidor) {
  for (const std::string& texto : {std::string(R"({"servidor":"10.0.0.5","puerto":7000,"token":"t","auto_conectar":true})"),
                                   std::string(R"(["10.0.0.5",7000,"t",true,false,"","es"])")}) {
    const auto c = ConfigCliente::desde_texto(texto);
    ASSERT_TRUE(c) << texto;
    const auto lista = c->lista_estaciones();
    ASSERT_EQ(lista.size(), 1u) << texto;
    EXPECT_EQ(lista[0].nombre, "10.0.0.5");
    EXPECT_EQ(lista[0].puerto, 7000);
    EXPECT_EQ(lista[0].token, "t");
    EXPECT_TRUE(lista[0].auto_conectar);
    EXPECT_EQ(c->indice_mostrada(), 0u);
  }
}

TEST(ConfigEstaciones, LaListaEnSuOrdenConLaMostradaSegunLaCima) {
  const auto c = ConfigCliente::desde_texto(con_estaciones(kTres));
  ASSERT_TRUE(c);
  const auto lista = c->lista_estaciones();
  ASSERT_EQ(lista.size(), 3u);
  // Field order, matched against the third entry's JSON: name, server, port, token, auto-connect,
  // relay mode, relay id, end-notice seconds, stream URL, silence dB, silence seconds; 10, -40 and
  // 10 are the defaults for the ones left out.
  EXPECT_EQ(lista[0], (Estacion{"Sur", "a.lan", 7000, "ta", false, false, "", 10, "", -40, 10}));
  EXPECT_EQ(lista[1], (Estacion{"Norte", "b.lan", 7001, "tb", true, false, "", 10, "", -40, 10}));
  EXPECT_EQ(lista[2], (Estacion{"Radio Ñandú", "localhost", 7777, "", false, true, "12345678", 0, "https://r/x", -50, 20}))
      << "keys left out take their defaults; keys that are not a station's are passed over";
  // Index 1 because estacion names "Norte".
  EXPECT_EQ(c->indice_mostrada(), 1u);
  // The keys at the top win over the list's copy of the shown station: they are what an older
  // version of the program edits.
  const std::string editado = "{" + std::string(R"("servidor":"c.lan","puerto":9,"token":"","auto_conectar":false)") +
                              R"(,"estacion":"Norte","estaciones":)" + kTres + "}";
  // The top keys overwrite Norte's entry in estaciones itself, not only what lista_estaciones
  // returns, so a_texto writes the same values in both places and reparsing gives an equal config.
  const auto d = ConfigCliente::desde_texto(editado);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lista_estaciones()[1].servidor, "c.lan");
  EXPECT_EQ(d->lista_estaciones()[1].puerto, 9);
  EXPECT_EQ(d->estaciones[1].puerto, 9) << "read as one truth, so it writes back as itself";
  EXPECT_EQ(ConfigCliente::desde_texto(d->a_texto()), d);
}

TEST(ConfigEstaciones, ListasQueNoSirven) {
  // 40 two-byte characters, 80 bytes: accepting 40 and refusing 41 shows the name limit counts
  // characters, not bytes.
  const std::string cuarenta = [] {
    std::string n;
    for (int i = 0; i < 40; ++i) n += "é";
    return n;
  }();
  const struct {
    const char* caso;
    std::string texto;
    bool vale;
  } casos[] = {
      {"cuarenta caracteres de dos bytes", con_estaciones(R"([{"nombre":")" + cuarenta + R"("}])", "\"" + cuarenta + "\""),
       true},
      {"lista vacía", con_estaciones("[]", R"("Norte")"), true},
      {"cuarenta y uno", con_estaciones(R"([{"nombre":")" + cuarenta + R"(e"}])", "\"" + cuarenta + "e\""), false},
      {"nombre vacío", con_estaciones(R"([{"nombre":""},{"nombre":"Norte"}])"), false},
      {"sin nombre", con_estaciones(R"([{"servidor":"x"},{"nombre":"Norte"}])"), false},
      {"nombre no texto", con_estaciones(R"([{"nombre":1},{"nombre":"Norte"}])"), false},
      {"nombres repetidos", con_estaciones(R"([{"nombre":"Norte"},{"nombre":"Norte"}])"), false},
      {"clave repetida", con_estaciones(R"([{"nombre":"Norte","puerto":1,"puerto":2}])"), false},
      {"puerto fuera de rango", con_estaciones(R"([{"nombre":"Norte","puerto":65536}])"), false},
      {"silencio fuera de rango", con_estaciones(R"([{"nombre":"Norte","silencio_db":0}])"), false},
      {"elemento no objeto", con_estaciones(R"(["Norte"])"), false},
      {"no es lista", con_estaciones(R"({"nombre":"Norte"})"), false},
      {"la mostrada no está", con_estaciones(kTres, R"("Oeste")"), false},
      {"estacion no texto", con_estaciones(kTres, "1"), false},
      {"lista sin estacion", "{" + kCima + R"(,"estaciones":)" + kTres + "}", true},
      {"estacion vacía", "{" + kCima + R"(,"estacion":""})", false},
      {"estacion sin lista", "{" + kCima + R"(,"estacion":"Casa"})", true},
  };
  // Besides the limits, the rows show that an empty list, a list without estacion and an estacion
  // without a list are all accepted.
  for (const auto& c : casos) EXPECT_EQ(ConfigCliente::desde_texto(c.texto).has_value(), c.vale) << c.caso;
  // An estacion without a list names the single station built from the top keys.
  EXPECT_EQ(ConfigCliente::desde_texto("{" + kCima + R"(,"estacion":"Casa"})")->lista_estaciones()[0].nombre, "Casa");
}

// When the list comes without estacion, the shown station is picked from the top keys: the entry
// with the same servidor and puerto, or the one with the same relay settings, and when neither
// matches, the first entry.
TEST(ConfigEstaciones, UnaListaSinEstacionMuestraLaQueDicenLasClaves) {
  const std::string relay =
      R"("servidor":"z","puerto":1,"token":"t","auto_conectar":false,"modo_relay":true,"relay_id":"12345678")";
  const struct {
    const char* caso;
    std::string cima;
    const char* mostrada;
  } casos[] = {
      {"mismo servidor y puerto", kCima, "Norte"},
      {"mismo relay", relay, "Radio Ñandú"},
      {"otro puerto: la primera", R"("servidor":"b.lan","puerto":7002,"token":"t","auto_conectar":false)", "Sur"},
  };
  for (const auto& c : casos) {
    const auto cfg = ConfigCliente::desde_texto("{" + c.cima + R"(,"estaciones":)" + kTres + "}");
    ASSERT_TRUE(cfg) << c.caso;
    EXPECT_EQ(cfg->estacion, c.mostrada) << c.caso;
    EXPECT_EQ(cfg->lista_estaciones().size(), 3u) << c.caso;
  }
}

// mostrar first writes the current top keys into the shown station's entry, then loads the chosen
// station into the top keys and records its name.
TEST(ConfigEstaciones, MostrarOtraGuardaLaAnteriorEnSuSitio) {
  auto c = *ConfigCliente::desde_texto(con_estaciones(kTres));
  c.puerto = 8000;  // the operator changed the shown station
  const auto lista = c.lista_estaciones();
  c.mostrar(lista[0]);
  EXPECT_EQ(c.estacion, "Sur");
  EXPECT_EQ(c.servidor, "a.lan");
  EXPECT_EQ(c.puerto, 7000);
  EXPECT_EQ(c.lista_estaciones()[1].puerto, 8000) << "the change to the station left behind is kept";
  EXPECT_EQ(c.indice_mostrada(), 0u);
  Estacion oeste;
  oeste.nombre = "Oeste";
  oeste.servidor = "d.lan";
  // A station whose name is not in the list is appended at the end and becomes the shown one.
  c.mostrar(oeste);
  ASSERT_EQ(c.lista_estaciones().size(), 4u) << "a new name goes at the end";
  EXPECT_EQ(c.lista_estaciones()[3].servidor, "d.lan");
  EXPECT_EQ(c.indice_mostrada(), 3u);
}

// After a save, the part of the file before estacion must stand on its own as a config describing
// the shown station, which is what a reader unaware of stations uses.
TEST(ConfigEstaciones, IdaYVueltaYLaCimaParaUnaVersionAnterior) {
  Temporal dir;
  const fs::path p = dir.ruta() / "client_config.json";
  auto c = *ConfigCliente::desde_texto(con_estaciones(kTres));
  c.locale = "pt";
  c.mostrar(c.lista_estaciones()[2]);
  ASSERT_TRUE(c.guardar_en(p));
  const auto leido = ConfigCliente::cargar_de(p);
  EXPECT_EQ(leido.lista_estaciones(), c.lista_estaciones());
  EXPECT_EQ(leido.estacion, "Radio Ñandú");
  EXPECT_EQ(leido.locale, "pt");
  // What a reader that knows no station reads: the keys at the top, the shown station's.
  std::ifstream f(p);
  const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The writer places estacion right after the top keys, preceded by a comma and a two-space
  // indent; cutting there and closing the brace leaves only the top keys.
  const auto inicio = texto.find(",\n  \"estacion\"");
  ASSERT_NE(inicio, std::string::npos) << texto;
  const auto sin_lista = ConfigCliente::desde_texto(texto.substr(0, inicio) + "\n}");
  ASSERT_TRUE(sin_lista) << texto;
  // "localhost" because the third station had no servidor and took the default.
  EXPECT_EQ(sin_lista->servidor, "localhost");
  EXPECT_TRUE(sin_lista->modo_relay);
  EXPECT_EQ(sin_lista->relay_id, "12345678");
  EXPECT_EQ(sin_lista->stream_url, "https://r/x");
  EXPECT_EQ(sin_lista->aviso_fin_segundos, 0);
  // One station and its default name: the file stays what it always was.
  const ConfigCliente solo = config("h", 1, "", false, false, "", std::nullopt);
  // A single station whose name is its server's writes neither estacion nor estaciones.
  EXPECT_EQ(solo.a_texto().find("estacion"), std::string::npos);
}

// elegir_home takes HOME and the password-database directory as C strings: a non-empty HOME wins,
// then the second argument, and /tmp when HOME is empty or null and the second is null.
TEST(ConfigRuta, EleccionDelHome) {
  EXPECT_EQ(vx::estado::elegir_home("/home/op", "/pw"), fs::path("/home/op"));
  EXPECT_EQ(vx::estado::elegir_home("", "/pw"), fs::path("/pw"));
  EXPECT_EQ(vx::estado::elegir_home(nullptr, "/pw"), fs::path("/pw"));
  EXPECT_EQ(vx::estado::elegir_home("", nullptr), fs::path("/tmp"));
  EXPECT_EQ(vx::estado::elegir_home(nullptr, nullptr), fs::path("/tmp"));

  // HOME set but empty: the password database decides.
  EntornoTemporal home("HOME", "");
  const passwd* pw = getpwuid(getuid());
  // Repeats the same rule for the current user: a missing entry, a null directory or an empty one
  // falls back to /tmp.
  const fs::path esperado = pw && pw->pw_dir && *pw->pw_dir ? fs::path(pw->pw_dir) : fs::path("/tmp");
  EXPECT_EQ(ConfigCliente::ruta_archivo(), esperado / ".vorlix" / "client_config.json");
}

// OSC settings: absent, the door is off and only this machine may send; each value checked as any
// setting is, a bad one refusing the file; written back only when changed.
TEST(ConfigOsc, ValoresYSuForma) {
  // The object is left open so each case appends its keys and the closing brace.
  const std::string cima = R"({"servidor":"s","puerto":1,"token":"t","auto_conectar":false)";
  const auto c0 = ConfigCliente::desde_texto(cima + "}");
  ASSERT_TRUE(c0);
  EXPECT_EQ(c0->osc_puerto, 0u);
  EXPECT_EQ(c0->osc_direccion, "127.0.0.1");
  EXPECT_EQ(c0->osc_permitidos, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_TRUE(c0->osc_destinos.empty());
  EXPECT_EQ(c0->a_texto().find("osc_"), std::string::npos) << "nothing written when nothing changed";

  const struct {
    const char* caso;
    std::string claves;
    bool vale;
  } casos[] = {
      {"todo",
       R"("osc_puerto":9000,"osc_direccion":"0.0.0.0","osc_permitidos":["192.168.1.0/24","::1"],)"
       R"("osc_destinos":["192.168.1.20:9001","[::1]:9002","mesa.local:8000"])",
       true},
      {"puerto 0", R"("osc_puerto":0)", true},
      {"puerto de más", R"("osc_puerto":65536)", false},
      {"dirección IPv6", R"("osc_direccion":"::")", true},
      {"dirección con red", R"("osc_direccion":"10.0.0.0/8")", false},
      {"dirección nombre", R"("osc_direccion":"localhost")", false},
      {"permitidos vacío", R"("osc_permitidos":[])", true},
      {"permitido nombre", R"("osc_permitidos":["estudio"])", false},
      {"permitido prefijo de más", R"("osc_permitidos":["10.0.0.0/33"])", false},
      {"permitidos no lista", R"("osc_permitidos":"127.0.0.1")", false},
      {"destino sin puerto", R"("osc_destinos":["192.168.1.20"])", false},
      {"destino puerto 0", R"("osc_destinos":["192.168.1.20:0"])", false},
      {"destino IPv6 sin corchetes", R"("osc_destinos":["::1:9000"])", false},
      {"destino número", R"("osc_destinos":[9000])", false},
  };
  for (const auto& c : casos) {
    const auto cfg = ConfigCliente::desde_texto(cima + "," + c.claves + "}");
    EXPECT_EQ(cfg.has_value(), c.vale) << c.caso;
    if (cfg) {
      // Every accepted row must also survive a write and a reparse, which exercises the writer for
      // each OSC key that differs from its default.
      EXPECT_EQ(ConfigCliente::desde_texto(cfg->a_texto()), cfg) << c.caso << ": written back as read";
    }
  }
  const auto todo = ConfigCliente::desde_texto(cima + "," + casos[0].claves + "}");
  ASSERT_TRUE(todo);
  EXPECT_EQ(todo->osc_puerto, 9000u);
  EXPECT_EQ(todo->osc_destinos.size(), 3u);
}

}  // namespace
