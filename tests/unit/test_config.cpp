// Settings file: what loads, what falls back to defaults, the exact text written, and its privacy.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "estado.hpp"
#include "temporal.hpp"

using vx::estado::ConfigCliente;
namespace fs = std::filesystem;

namespace {

ConfigCliente config(std::string servidor, std::uint16_t puerto, std::string token, bool auto_c, bool relay,
                     std::string relay_id, std::optional<std::string> locale) {
  return ConfigCliente{std::move(servidor), puerto, std::move(token), auto_c, relay, std::move(relay_id),
                       std::move(locale)};
}

ConfigCliente preferencias(ConfigCliente c, std::uint16_t aviso, bool escritorio, bool atajos) {
  c.aviso_fin_segundos = aviso;
  c.avisos_escritorio = escritorio;
  c.atajos_botonera = atajos;
  return c;
}

ConfigCliente monitor(ConfigCliente c, std::string url, std::int16_t db, std::uint16_t segundos, std::uint16_t volumen) {
  c.stream_url = std::move(url);
  c.silencio_db = db;
  c.silencio_segundos = segundos;
  c.escucha_volumen = volumen;
  return c;
}

void escribir_archivo(const fs::path& p, const std::string& texto) {
  std::ofstream f(p, std::ios::binary);
  f << texto;
}

unsigned modo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

struct CasoArchivo {
  std::string nombre;
  std::optional<std::string> texto;  // nullopt: no file at all
  ConfigCliente esperado;
};

TEST(ConfigCargar, TablaDeArchivos) {
  const ConfigCliente def;
  const std::string cuatro = R"({"servidor":"10.0.0.5","puerto":7000,"token":"t","auto_conectar":true})";
  const ConfigCliente de_cuatro = config("10.0.0.5", 7000, "t", true, false, "", std::nullopt);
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
      {"arreglo de siete", R"(["h",2,"k",false,true,"87654321","es"])",
       config("h", 2, "k", false, true, "87654321", "es")},
      {"arreglo con locale null", R"(["h",2,"k",false,true,"1",null])", config("h", 2, "k", false, true, "1", std::nullopt)},
      {"arreglo corto", R"(["h",2,"k"])", def},
      {"arreglo largo", R"(["h",2,"k",false,true,"1","es","x"])", def},
      {"arreglo con tipo mal", R"(["h","2","k",false])", def},
      {"UTF-8 inválido", "{\"servidor\":\"\xff\",\"puerto\":1,\"token\":\"\",\"auto_conectar\":false}", def},
      {"UTF-8 inválido fuera de cadenas", cuatro + "\xff", def},
      {"BOM", "\xef\xbb\xbf" + cuatro, def},
      {"número suelto", "7777", def},
      {"preferencias", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":600,"avisos_escritorio":false,"atajos_botonera":false})",
       preferencias(config("s", 1, "", false, false, "", std::nullopt), 600, false, false)},
      {"aviso 0", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":0})",
       preferencias(config("s", 1, "", false, false, "", std::nullopt), 0, true, true)},
      {"aviso 601", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":601})", def},
      {"aviso -1", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":-1})", def},
      {"aviso 2.5", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"aviso_fin_segundos":2.5})", def},
      {"avisos como texto", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"avisos_escritorio":"no"})", def},
      {"monitor", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"stream_url":"https://u:p@r/x","silencio_db":-90,"silencio_segundos":600,"escucha_volumen":0})",
       monitor(config("s", 1, "", false, false, "", std::nullopt), "https://u:p@r/x", -90, 600, 0)},
      {"monitor en el otro extremo", R"({"servidor":"s","puerto":1,"token":"","auto_conectar":false,"silencio_db":-10,"silencio_segundos":2,"escucha_volumen":100})",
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
    fs::remove(p);
    if (c.texto) escribir_archivo(p, *c.texto);
    EXPECT_EQ(ConfigCliente::cargar_de(p), c.esperado) << c.nombre;
  }
}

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

TEST(ConfigGuardar, IdaYVuelta) {
  Temporal dir;
  const fs::path p = dir.ruta() / "client_config.json";
  for (const auto& c : {ConfigCliente{}, config("ñ\t\x01", 65535, "tok en", true, true, "00000000", "es"),
                        config("", 0, "", false, false, "", "xx"),
                        preferencias(config("h", 1, "", true, false, "", "en"), 600, false, true),
                        preferencias(ConfigCliente{}, 9, true, false),
                        monitor(ConfigCliente{}, "https://u:%40@h:1/m.ogg", -12, 599, 100)}) {
    ASSERT_TRUE(c.guardar_en(p));
    EXPECT_EQ(ConfigCliente::cargar_de(p), c);
  }
}

TEST(ConfigGuardar, ArchivoPrivadoYDirectorioCreado0700) {
  Temporal dir;
  EntornoTemporal home("HOME", dir.ruta().string());
  const fs::path p = ConfigCliente::ruta_archivo();
  ASSERT_EQ(p, dir.ruta() / ".vorlix" / "client_config.json");

  const mode_t antes = ::umask(0277);  // an odd umask changes neither mode
  config("s", 1, "secreto", false, false, "", std::nullopt).guardar();
  ::umask(antes);
  EXPECT_EQ(modo(dir.ruta() / ".vorlix"), 0700u);
  EXPECT_EQ(modo(p), 0600u);
  EXPECT_EQ(ConfigCliente::cargar().token, "secreto");

  // A file left world-readable by someone else ends private after the next save.
  ::chmod(p.c_str(), 0644);
  config("s", 1, "otro", false, false, "", std::nullopt).guardar();
  EXPECT_EQ(modo(p), 0600u);
  EXPECT_EQ(ConfigCliente::cargar().token, "otro");
  // No temporary file is left behind.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.ruta() / ".vorlix")) ++n;
  EXPECT_EQ(n, 1u);
}

TEST(ConfigGuardar, FalloSilenciosoSinRestos) {
  Temporal dir;
  const fs::path p = dir.ruta() / "cfg" / "client_config.json";
  const ConfigCliente viejo = config("viejo", 1, "", false, false, "", std::nullopt);
  ASSERT_TRUE(viejo.guardar_en(p));
  // The target is now a directory that cannot be replaced by a file: the save fails quietly.
  fs::remove(p);
  fs::create_directories(p / "dentro");
  EXPECT_FALSE(config("nuevo", 2, "", false, false, "", std::nullopt).guardar_en(p));
  EXPECT_TRUE(fs::is_directory(p / "dentro"));
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.parent_path())) ++n;
  EXPECT_EQ(n, 1u) << "the temporary file must be removed";
  // And a directory that cannot be created (a regular file stands in its way).
  escribir_archivo(dir.ruta() / "archivo", "x");
  EXPECT_FALSE(viejo.guardar_en(dir.ruta() / "archivo" / "sub" / "client_config.json"));
}

TEST(ConfigRuta, EleccionDelHome) {
  EXPECT_EQ(vx::estado::elegir_home("/home/op", "/pw"), fs::path("/home/op"));
  EXPECT_EQ(vx::estado::elegir_home("", "/pw"), fs::path("/pw"));
  EXPECT_EQ(vx::estado::elegir_home(nullptr, "/pw"), fs::path("/pw"));
  EXPECT_EQ(vx::estado::elegir_home("", nullptr), fs::path("/tmp"));
  EXPECT_EQ(vx::estado::elegir_home(nullptr, nullptr), fs::path("/tmp"));

  // HOME set but empty: the password database decides.
  EntornoTemporal home("HOME", "");
  const passwd* pw = getpwuid(getuid());
  const fs::path esperado = pw && pw->pw_dir && *pw->pw_dir ? fs::path(pw->pw_dir) : fs::path("/tmp");
  EXPECT_EQ(ConfigCliente::ruta_archivo(), esperado / ".vorlix" / "client_config.json");
}

}  // namespace
