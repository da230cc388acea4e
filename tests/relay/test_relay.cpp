// The relay: its settings, its key file and limits (in process), and the real vx-relay program
// against players and clients over verified TLS on 127.0.0.x.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config_relay.hpp"
#include "flota.hpp"
#include "programa_relay.hpp"

namespace {

using namespace vx::relay;
using namespace prueba_relay;
using ::testing::HasSubstr;

// ---------------------------------------------------------------------------------------------
// Settings, keys, limits

TEST(ConfigRelay, LaFlotaEsOpcionalYSusValoresSeComprueban) {
  // leer_config returns either a ConfigRelay or an error string; std::get would throw if the empty
  // text failed to parse, so an empty file must give a full set of defaults.
  const auto defecto = std::get<ConfigRelay>(leer_config(""));
  EXPECT_EQ(defecto.nats, "") << "alone by default";
  EXPECT_FALSE(defecto.reutilizar_puerto);
  // Several NATS servers stay one string, kept as written with the space after the comma, as the
  // check on c.nats shows.
  const auto r = leer_config(
      "nats = nats://10.0.0.1:4222, tls://10.0.0.2:4222\nnats_credenciales = /etc/vx-relay/nats.creds\n"
      "nats_ca = /etc/vx-relay/nats-ca.pem\ninstancia = relay-a_1\nreutilizar_puerto = true\n");
  ASSERT_TRUE(std::holds_alternative<ConfigRelay>(r)) << std::get<std::string>(r);
  const auto& c = std::get<ConfigRelay>(r);
  EXPECT_EQ(c.nats, "nats://10.0.0.1:4222, tls://10.0.0.2:4222");
  EXPECT_EQ(c.nats_credenciales, "/etc/vx-relay/nats.creds");
  EXPECT_EQ(c.nats_ca, "/etc/vx-relay/nats-ca.pem");
  EXPECT_EQ(c.instancia, "relay-a_1");
  EXPECT_TRUE(c.reutilizar_puerto);
  // Each bad text is a single line, so every expected error begins with "línea 1:"; the whole
  // message is compared, not just a part.
  const struct {
    const char* texto;
    const char* error;
  } malos[] = {
      {"nats =", "línea 1: nats vacío"},
      {"nats = nats://a:1,,nats://b:2", "línea 1: nats: un servidor vacío en la lista"},
      {"instancia = relay.a", "línea 1: instancia: de 1 a 64 letras, cifras, «-» o «_»"},
      {"reutilizar_puerto = sí", "línea 1: reutilizar_puerto: true o false"},
      {"nats_ca =", "línea 1: nats_ca vacío"},
  };
  // ASSERT stops at the first text that wrongly parses, because std::get<std::string> on a
  // ConfigRelay would throw.
  for (const auto& m : malos) {
    const auto x = leer_config(m.texto);
    ASSERT_TRUE(std::holds_alternative<std::string>(x)) << m.texto;
    EXPECT_EQ(std::get<std::string>(x), m.error);
  }
}

// problema_tamano takes the NATS server's payload limit first and the relay's largest message
// second; nullopt means the message plus kCabecerasFlota bytes of headers fits.
TEST(Flota, ElServidorNatsDebeLlevarElMensajeMasGrandeConSusCabeceras) {
  EXPECT_EQ(problema_tamano(64 << 20, 16u << 20), std::nullopt);
  // Boundary: a limit exactly equal to 16 MiB plus the headers is accepted, so the comparison
  // allows equality.
  EXPECT_EQ(problema_tamano((16 << 20) + kCabecerasFlota, 16u << 20), std::nullopt) << "exactly enough";
  // A 1 MiB server (1048576) falls far short of 16 MiB plus headers; the text must carry both
  // numbers so the gap can be read from the log.
  const auto p = problema_tamano(1 << 20, 16u << 20);
  ASSERT_TRUE(p);
  EXPECT_THAT(*p, HasSubstr("1048576")) << "the server's number";
  EXPECT_THAT(*p, HasSubstr(std::to_string((16 << 20) + kCabecerasFlota))) << "the relay's number";
}

TEST(ConfigRelay, LineasValidasYErroresQueNombranLaLinea) {
  // Shows the accepted syntax: '#' comment lines, a trailing comment after the value, leading
  // spaces, and no spaces around '='.
  const auto r = leer_config(
      "# comentario\n"
      "escuchar = 127.0.0.1\n"
      "  puerto=8443   # el de pruebas\n"
      "certificado = /c.pem\nclave_privada = /k.pem\nplayers = /p\n"
      "max_conexiones = 10\nmax_por_direccion = 2\nintentos_por_minuto = 3\nplazo_apertura_s = 5\n"
      "max_mensaje = 2048\nmax_en_espera = 65536\nplazo_atasco_s = 7\n");
  ASSERT_TRUE(std::holds_alternative<ConfigRelay>(r)) << std::get<std::string>(r);
  const auto& c = std::get<ConfigRelay>(r);
  EXPECT_EQ(c.escuchar, "127.0.0.1");
  EXPECT_EQ(c.puerto, 8443);
  EXPECT_EQ(c.players, "/p");
  EXPECT_EQ(c.max_conexiones, 10u);
  EXPECT_EQ(c.max_por_direccion, 2u);
  EXPECT_EQ(c.intentos_por_minuto, 3u);
  // plazo_apertura_s is given in seconds and stored as a duration, hence the 5s literal.
  EXPECT_EQ(c.plazo_apertura, 5s);
  EXPECT_EQ(c.max_mensaje, 2048u);
  // With max_en_espera set, en_espera_max() returns it as given.
  EXPECT_EQ(c.en_espera_max(), 65536u);
  EXPECT_EQ(c.plazo_atasco, 7s);
  const auto defecto = std::get<ConfigRelay>(leer_config(""));
  EXPECT_EQ(defecto.puerto, 443);
  // With max_en_espera left out, the buffer limit is derived: default max_mensaje of 16 MiB
  // doubled gives 32 MiB.
  EXPECT_EQ(defecto.en_espera_max(), 32u << 20) << "twice the largest message";
  // max_mensaje 1024 doubled would be only 2048 bytes; the 4 MiB floor wins.
  EXPECT_EQ(std::get<ConfigRelay>(leer_config("max_mensaje = 1024")).en_espera_max(), 4u << 20) << "at least 4 MiB";

  const struct {
    const char* texto;
    const char* error;
  } malos[] = {
      {"puerto 8443", "línea 1: se espera «nombre = valor»"},
      {"\npuerto = 65536", "línea 2: puerto fuera de rango (0 a 65535)"},
      {"puerto = -1", "línea 1: puerto fuera de rango (0 a 65535)"},
      {"max_conexiones = 0", "línea 1: max_conexiones fuera de rango (1 a 1000000)"},
      {"plazo_apertura_s = 1.5", "línea 1: plazo_apertura_s fuera de rango (1 a 3600)"},
      {"max_mensaje = 10", "línea 1: max_mensaje fuera de rango (1024 a 1073741824)"},
      {"otro = 1", "línea 1: nombre desconocido: otro"},
      {"puerto = 1\npuerto = 2", "línea 2: puerto repetido"},
      {"players =", "línea 1: players vacío"},
      {"max_en_espera = 1000", "línea 1: max_en_espera fuera de rango (0, o 65536 a 1073741824)"},
      {"plazo_atasco_s = 0", "línea 1: plazo_atasco_s fuera de rango (1 a 3600)"},
  };
  // Same pattern as above; the text is streamed on failure so the failing case is named.
  for (const auto& m : malos) {
    const auto e = leer_config(m.texto);
    ASSERT_TRUE(std::holds_alternative<std::string>(e)) << m.texto;
    EXPECT_EQ(std::get<std::string>(e), m.error) << m.texto;
  }
}

// The settings file the package installs names every setting, commented, with its default; the
// service's limit of open files holds the default connections with the relay's margin.
TEST(ConfigRelay, LoQueSeInstalaDiceLosValoresPorDefectoYCabeEnElServicio) {
  // Collects the commented-out defaults of the installed file, which are written as "#name =
  // value" with no space after '#'.
  std::string sin_comentar;
  std::istringstream conf(leer(std::filesystem::path(VX_PAQUETES_DIR) / "vx-relay/vx-relay.conf"));
  // Prose lines start "# " and are skipped; size() > 1 guards the read of linea[1], and requiring
  // " = " drops lines that only look like settings.
  for (std::string linea; std::getline(conf, linea);)
    if (linea.size() > 1 && linea[0] == '#' && linea[1] != ' ' && linea.find(" = ") != std::string::npos)
      sin_comentar += linea.substr(1) + "\n";
  // Parsing the collected lines proves each shown default is a valid setting, with no duplicates
  // or unknown names.
  const auto r = leer_config(sin_comentar);
  ASSERT_TRUE(std::holds_alternative<ConfigRelay>(r)) << std::get<std::string>(r);
  const auto& c = std::get<ConfigRelay>(r);
  // A default-constructed ConfigRelay holds the values the file must show; each setting is
  // compared in turn.
  const ConfigRelay d;
  EXPECT_EQ(c.escuchar, d.escuchar);
  EXPECT_EQ(c.puerto, d.puerto);
  EXPECT_EQ(c.certificado, d.certificado);
  EXPECT_EQ(c.clave_privada, d.clave_privada);
  EXPECT_EQ(c.players, d.players);
  EXPECT_EQ(c.max_conexiones, d.max_conexiones);
  EXPECT_EQ(c.max_por_direccion, d.max_por_direccion);
  EXPECT_EQ(c.intentos_por_minuto, d.intentos_por_minuto);
  EXPECT_EQ(c.plazo_apertura, d.plazo_apertura);
  EXPECT_EQ(c.max_mensaje, d.max_mensaje);
  EXPECT_EQ(c.max_en_espera, d.max_en_espera);
  EXPECT_EQ(c.plazo_atasco, d.plazo_atasco);
  EXPECT_EQ(c.reutilizar_puerto, d.reutilizar_puerto);
  // The fleet's settings have no default to show: they are given as examples ("# nats = …").
  EXPECT_EQ(std::count(sin_comentar.begin(), sin_comentar.end(), '\n'), 13) << "one line per setting with a default";

  const std::string unidad = leer(std::filesystem::path(VX_PAQUETES_DIR) / "vx-relay/vx-relay.service");
  // The leading "\n" anchors the key at the start of a line; i + 13 skips "\n" plus the 12
  // characters of "LimitNOFILE=".
  const auto i = unidad.find("\nLimitNOFILE=");
  ASSERT_NE(i, std::string::npos);
  // stoul reads the digits and stops at the line end; the service must allow at least
  // max_conexiones plus 64 open files.
  EXPECT_GE(std::stoul(unidad.substr(i + 13)), d.max_conexiones + 64);
}

TEST(ClavesRelay, VerificadorSinLaClaveYComparacion) {
  const std::string clave = clave_nueva();
  // 32 hex characters encode 16 bytes, that is 128 bits.
  EXPECT_EQ(clave.size(), 32u) << "128 bits in hex";
  EXPECT_NE(clave_nueva(), clave);
  const std::string v = verificador(clave);
  EXPECT_EQ(v.find(clave), std::string::npos) << "never the key itself";
  // Two verifiers of one key differ, so keys must be checked with clave_correcta, never by
  // comparing verifier strings.
  EXPECT_NE(verificador(clave), v) << "a fresh salt each time";
  EXPECT_TRUE(clave_correcta(clave, v));
  // The empty string, one character short, one extra and an unrelated key are all refused: no
  // prefix or partial match passes.
  for (const std::string& otra : {std::string(), clave.substr(1), clave + "0", clave_nueva()})
    EXPECT_FALSE(clave_correcta(otra, v)) << otra;
  // Verifier strings in another form, or in no form, match no key.
  EXPECT_FALSE(clave_correcta(clave, "md5$00$00"));
  EXPECT_FALSE(clave_correcta(clave, "basura"));
}

TEST(ClavesRelay, ArchivoDePlayers) {
  const std::string v = verificador("k");
  // Shows the file format: '#' lines and blank lines ignored, ID and verifier split by spaces or a
  // tab, surrounding spaces and a CRLF ending tolerated.
  const auto bien = leer_claves("# players\n\n12345678 " + v + "\n  87654321\t" + verificador("x") + "  \r\n");
  ASSERT_TRUE(std::holds_alternative<Claves>(bien)) << std::get<std::string>(bien);
  EXPECT_EQ(std::get<Claves>(bien).size(), 2u);
  EXPECT_EQ(std::get<Claves>(bien).at("12345678"), v);
  using Caso = std::pair<std::string, std::string>;
  // Bad cases: a seven-digit ID, an ID without a verifier, a repeated ID (reported on its second
  // line) and a verifier that does not parse; only the line prefix is checked except for the
  // repeat.
  for (const auto& [texto, error] : {Caso{"1234567 " + v, "línea 1"}, Caso{"12345678", "línea 1"},
                                     Caso{"12345678 " + v + "\n12345678 " + v, "línea 2: ID repetido 12345678"},
                                     Caso{"12345678 sha256$zz$00", "línea 1"}}) {
    const auto r = leer_claves(texto);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << texto;
    EXPECT_THAT(std::get<std::string>(r), HasSubstr(error));
  }
}

TEST(ClavesRelay, NuevoPlayer) {
  Temporal dir;
  const auto ruta = dir.ruta() / "players";
  std::set<std::string> ids;
  // Three calls against one path: the first creates the file, the next two add to it.
  for (int i = 0; i < 3; ++i) {
    const auto r = nuevo_player(ruta);
    ASSERT_TRUE((std::holds_alternative<std::pair<std::string, std::string>>(r))) << std::get<std::string>(r);
    const auto& [id, clave] = std::get<std::pair<std::string, std::string>>(r);
    EXPECT_TRUE(id_valido(id)) << id;
    ids.insert(id);
    const std::string texto = leer(ruta);
    // Only the verifier is written; the returned key must still check against the stored verifier.
    EXPECT_EQ(texto.find(clave), std::string::npos) << "the key is not stored";
    const auto claves = std::get<Claves>(leer_claves(texto));
    EXPECT_TRUE(clave_correcta(clave, claves.at(id)));
  }
  // Each call drew a distinct ID.
  EXPECT_EQ(ids.size(), 3u);
  struct stat st {};
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  // A file created by nuevo_player gets mode 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "made readable by the service's group, writable by its owner";
  // An existing file keeps its mode; a malformed one is left alone.
  ::chmod(ruta.c_str(), 0600);
  ASSERT_TRUE((std::holds_alternative<std::pair<std::string, std::string>>(nuevo_player(ruta))));
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // On a file that does not parse, nuevo_player returns an error and leaves the content as it was.
  escribir(ruta, "no es un archivo de players\n");
  EXPECT_TRUE(std::holds_alternative<std::string>(nuevo_player(ruta)));
  EXPECT_EQ(leer(ruta), "no es un archivo de players\n");
  std::size_t n = 0;
  // The directory must hold only the players file after all the writes above.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.ruta())) ++n;
  EXPECT_EQ(n, 1u) << "no temporary file left";
}

TEST(LimitesRelay, CuposPorDireccionYEnTotal) {
  // Limits of 3 places in all and 2 per address, traced below.
  Cupos c(3, 2);
  EXPECT_TRUE(c.tomar("a"));
  EXPECT_TRUE(c.tomar("a"));
  EXPECT_FALSE(c.tomar("a")) << "two per address";
  EXPECT_TRUE(c.tomar("b"));
  EXPECT_FALSE(c.tomar("c")) << "three in all";
  // Freeing one of a's places also frees a total place, which c then takes.
  c.soltar("a");
  EXPECT_TRUE(c.tomar("c"));
  EXPECT_EQ(c.en_uso(), 3u);
  c.soltar("nunca");  // unknown: nothing happens
  EXPECT_EQ(c.en_uso(), 3u);
}

TEST(LimitesRelay, IntentosFallidosFrenanAUnaDireccion) {
  // At most 3 failures per minute per address: failures at 0s and 10s are two, still allowed at
  // 20s.
  Intentos in(3);
  const auto t0 = Intentos::Reloj::now();
  for (int i = 0; i < 2; ++i) in.fallo("a", t0 + i * 10s);
  EXPECT_FALSE(in.rechazar("a", t0 + 20s)) << "below the limit";
  // A third failure at 25s puts three within the minute, so the address is refused at 30s.
  in.fallo("a", t0 + 25s);
  EXPECT_TRUE(in.rechazar("a", t0 + 30s)) << "three in a minute";
  EXPECT_FALSE(in.rechazar("b", t0 + 30s)) << "another address is not affected";
  // Trying on keeps it refused; a minute without trying frees it.
  EXPECT_TRUE(in.rechazar("a", t0 + 80s));
  // 139s is 59s after the refused check at 80s, so the refusal holds; 200s is 61s after 139s, so
  // it is lifted.
  EXPECT_TRUE(in.rechazar("a", t0 + 139s));
  EXPECT_FALSE(in.rechazar("a", t0 + 200s));
  // Failures spread over more than a minute never add up.
  for (int i = 0; i < 10; ++i) in.fallo("c", t0 + i * 31s);
  EXPECT_FALSE(in.rechazar("c", t0 + 310s));
  // At 1000s every entry is stale, so limpiar keeps no address.
  in.limpiar(t0 + 1000s);
  EXPECT_EQ(in.direcciones(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The program

TEST_F(ProgramaRelay, RegistroConSuClaveYLasQueNoSirven) {
  // alta adds a player to the file on disk; the running relay learns of it only on SIGHUP, and
  // waiting for the reload line makes sure it did before otro is used.
  auto p = arrancar();
  const auto otro = p->alta();
  p->senal(SIGHUP);  // the relay learns of the second player
  ASSERT_TRUE(p->esperar_linea("recarga: 2 players"));
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  ASSERT_TRUE(c->enviar(R"({"tipo":"Auth","token":"t"})"));
  EXPECT_EQ(j->recibir(), R"({"tipo":"Auth","token":"t"})");

  // Wrong key, unknown ID and missing key all get the same reply, so a peer cannot tell which part
  // was wrong; only the log line tells them apart.
  const struct {
    const char* que;
    std::string marco;
    std::string respuesta;
    std::string linea;
  } malos[] = {
      {"a wrong key", marco_registrar(otro.first, jugador.second), marco_error("ID o clave no válidos"),
       "registro rechazado: clave incorrecta para ID=" + otro.first},
      {"an unknown ID", marco_registrar("99999999", jugador.second), marco_error("ID o clave no válidos"),
       "registro rechazado: ID desconocido (99999999)"},
      {"no key", R"({"tipo":"registrar","id":")" + otro.first + "\"}", marco_error("ID o clave no válidos"),
       "registro rechazado: clave incorrecta para ID=" + otro.first},
  };
  for (const auto& m : malos) {
    // A fresh peer each time, since the relay closes each refused connection.
    auto x = peer(*p);
    x->enviar(m.marco);
    EXPECT_EQ(x->recibir(), m.respuesta) << m.que;
    EXPECT_TRUE(x->esperar_cierre()) << m.que;
    // The log must name the peer's loopback address as well as the reason; the whole log is
    // printed if the reason is missing.
    EXPECT_TRUE(p->esperar_linea("127.0.0.1:")) << m.que;
    EXPECT_TRUE(p->esperar_linea(m.linea)) << m.que << "\n" << p->log();
  }
  // The live player kept its client.
  ASSERT_TRUE(j->enviar(R"({"tipo":"AuthOk","version":"1"})"));
  EXPECT_EQ(c->recibir(), R"({"tipo":"AuthOk","version":"1"})");
  const std::string log = p->log();
  // Neither key, not even one sent by a refused peer, ever reaches the log.
  for (const std::string& clave : {jugador.second, otro.second}) EXPECT_EQ(log.find(clave), std::string::npos);
}

TEST_F(ProgramaRelay, LimitesDeConexiones) {
  // Four connections in all, two per address; each peer picks its own source address in 127.0.0.x
  // to stand for a different machine.
  auto p = arrancar("max_conexiones = 4\nmax_por_direccion = 2\n");
  auto a = peer(*p, "127.0.0.1");
  auto b = peer(*p, "127.0.0.1");
  // Built directly rather than with peer() so its failure can be checked with ok(); the relay
  // closes it before the TLS handshake.
  Peer tercera(p->puerto(), ca.pem(), "127.0.0.1");
  EXPECT_FALSE(tercera.ok()) << "a third from one address is closed before TLS";
  EXPECT_TRUE(p->esperar_linea("conexión rechazada: límite de conexiones por dirección"));
  auto c = peer(*p, "127.0.0.2");
  auto d = peer(*p, "127.0.0.3");
  Peer quinta(p->puerto(), ca.pem(), "127.0.0.4");
  EXPECT_FALSE(quinta.ok()) << "a fifth in all";
  EXPECT_TRUE(p->esperar_linea("conexión rechazada: límite de conexiones del relay"));
  // Those in keep working; a place freed is taken again.
  a->enviar(marco_registrar(jugador.first, jugador.second));
  EXPECT_EQ(a->recibir(), kRegistrado);
  // Dropping d before it sends anything frees a place; waiting for the log line makes sure the
  // relay has freed it before e connects.
  d.reset();
  EXPECT_TRUE(p->esperar_linea("se fue sin mensaje inicial"));
  auto e = cliente(*p, jugador.first, "127.0.0.5");
  EXPECT_EQ(e->recibir(), kConectado);
}

TEST_F(ProgramaRelay, IntentosFallidosYElPlazoDeApertura) {
  // plazo_apertura_s = 1 so the silent socket below is cut within about a second; the 4s wait
  // leaves margin.
  auto p = arrancar("intentos_por_minuto = 3\nplazo_apertura_s = 1\n");
  auto j = registrado(*p);
  // An address walking the IDs: three misses, then everything from it is refused.
  for (const char* id : {"11111111", "22222222", "33333333"}) {
    auto x = cliente(*p, id, "127.0.0.9");
    EXPECT_EQ(x->recibir(), marco_error("ID no encontrado")) << id;
  }
  // With the limit reached the good ID gets a different error, so the refusal is by address, not
  // by ID.
  auto y = cliente(*p, jugador.first, "127.0.0.9");
  EXPECT_EQ(y->recibir(), marco_error("demasiados intentos")) << "even with a good ID";
  EXPECT_TRUE(p->esperar_linea("rechazado: demasiados intentos fallidos desde 127.0.0.9"));
  // Another address is not affected.
  auto c = cliente(*p, jugador.first, "127.0.0.8");
  EXPECT_EQ(c->recibir(), kConectado);

  // A connection that never speaks TLS goes at the deadline.
  asio::io_context io;
  // Plain TCP that sends nothing, so no TLS handshake starts.
  tcp::socket mudo(io);
  mudo.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p->puerto()));
  EXPECT_TRUE(p->esperar_linea("sin mensaje inicial a tiempo", 4s));
  char b;
  boost::system::error_code ec;
  // The log wait above comes first, so by now the relay has closed the socket and this blocking
  // read returns at once with EOF or a reset.
  mudo.read_some(asio::buffer(&b, 1), ec);
  EXPECT_TRUE(ec) << "closed by the relay";
  ASSERT_TRUE(c->enviar(R"({"tipo":"Ping"})"));
  EXPECT_EQ(j->recibir(), R"({"tipo":"Ping"})") << "the pair is untouched";
}

// Bursts, and messages of many TLS records held up by a peer that does not read yet: everything
// arrives whole and in order, both ways; a peer that goes without a goodbye is told apart.
TEST_F(ProgramaRelay, RafagasYMensajesGrandesLleganEnterosYEnOrden) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  ASSERT_EQ(c->recibir(), kConectado);
  std::vector<std::string> ida;
  // 1208 messages: 600 short, 8 of 1 MiB plus a digit (1048577 bytes each), 600 short; each large
  // one spans about 64 TLS records of at most 16 KiB.
  for (int i = 0; i < 600; ++i) ida.push_back("corto " + std::to_string(i));
  for (int i = 0; i < 8; ++i) ida.push_back(std::string(1 << 20, static_cast<char>('a' + i)) + std::to_string(i));
  for (int i = 600; i < 1200; ++i) ida.push_back("corto " + std::to_string(i));
  // About 8 MiB waits in the relay while the player reads nothing, well under the default 32 MiB
  // held per connection.
  for (const auto& m : ida) ASSERT_TRUE(c->enviar(m));  // the player reads none of it yet
  for (std::size_t i = 0; i < ida.size(); ++i) {
    const auto m = j->recibir(5s);
    ASSERT_TRUE(m) << "message " << i;
    // Size is asserted first, and content through ASSERT_TRUE, so a mismatch does not print a
    // megabyte of text.
    ASSERT_EQ(m->size(), ida[i].size()) << "message " << i;
    ASSERT_TRUE(*m == ida[i]) << "message " << i;
  }
  // Then 500 messages the other way, player to client, checked in order.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(j->enviar("vuelta " + std::to_string(i)));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(c->recibir(), "vuelta " + std::to_string(i));

  c.reset();  // gone without a close frame or close_notify
  EXPECT_TRUE(p->esperar_linea("el cliente del player ID=" + jugador.first + " se fue (sin cierre")) << p->log();
  EXPECT_TRUE(j->esperar_cierre());
  // 1000 is the WebSocket normal closure code.
  EXPECT_EQ(j->codigo, 1000) << "its pair gets a proper goodbye";
}

TEST_F(ProgramaRelay, MensajeDemasiadoGrande) {
  // The limit is 2048 bytes, so the 3000-byte message below breaks it.
  auto p = arrancar("max_mensaje = 2048\n");
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  c->enviar(std::string(3000, 'x'));
  EXPECT_TRUE(c->esperar_cierre());
  EXPECT_TRUE(p->esperar_linea("se fue (mensaje demasiado grande)")) << p->log();
  // Losing the client also ends the player's connection; the player must register again before
  // another client can reach it.
  EXPECT_TRUE(j->esperar_cierre()) << "its pair is closed, and registers again";
  EXPECT_TRUE(p->esperar_linea("el player con ID=" + jugador.first + " se fue"));
  // Once the old one is gone the same ID registers and takes a client again.
  auto j2 = registrado(*p);
  auto c2 = cliente(*p, jugador.first);
  EXPECT_EQ(c2->recibir(), kConectado);
}

TEST_F(ProgramaRelay, SigtermCierraATodosConUnCierreNormal) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  // SIGTERM closes both sides with code 1000, and the process exits 0 within 5s.
  p->senal(SIGTERM);
  EXPECT_TRUE(j->esperar_cierre());
  EXPECT_TRUE(c->esperar_cierre());
  EXPECT_EQ(j->codigo, 1000);
  EXPECT_EQ(c->codigo, 1000);
  EXPECT_EQ(p->esperar_fin(5s), 0) << p->log();
}

// A WebSocket whose upgrade is done gets its close frame even before its first message.
TEST_F(ProgramaRelay, SigtermDespideTambienAlWebSocketQueNoHablo) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  // PeerCrudo completes the WebSocket upgrade but never sends a message.
  PeerCrudo callado(p->puerto(), ca.pem());
  ASSERT_TRUE(callado.abrir_ws());
  p->senal(SIGTERM);
  // esperar_cierre returns the close code the silent socket received.
  EXPECT_EQ(callado.esperar_cierre(), 1000) << p->log();
  EXPECT_TRUE(j->esperar_cierre());
  EXPECT_TRUE(c->esperar_cierre());
  EXPECT_EQ(j->codigo, 1000);
  EXPECT_EQ(c->codigo, 1000);
  // It never answers the close: cut after the goodbye's deadline, and the relay ends well.
  EXPECT_EQ(p->esperar_fin(15s), 0) << p->log();
}

TEST_F(ProgramaRelay, SighupRecargaPlayersYCertificadoSinCortar) {
  auto p = arrancar();
  auto j = registrado(*p);
  auto c = cliente(*p, jugador.first);
  EXPECT_EQ(c->recibir(), kConectado);
  // A player added after the start, and a new certificate from another authority.
  const auto nuevo = p->alta();
  cert::Autoridad otra("otra CA de pruebas");
  const auto par = otra.emitir("DNS:localhost");
  escribir(p->ruta() / "cert.pem", par.certificado);
  escribir(p->ruta() / "clave.pem", par.clave);
  // One SIGHUP reloads players and certificate together; both log lines confirm it.
  p->senal(SIGHUP);
  EXPECT_TRUE(p->esperar_linea("recarga: 2 players"));
  EXPECT_TRUE(p->esperar_linea("recarga: certificado y clave privada leídos de nuevo"));
  // Connections made before stay.
  ASSERT_TRUE(c->enviar("uno"));
  EXPECT_EQ(j->recibir(), "uno");
  // New ones see the new certificate, and the new player can register.
  Peer con_la_vieja(p->puerto(), ca.pem());
  // A peer that trusts only the first CA fails the handshake, since new connections get the new
  // certificate.
  EXPECT_FALSE(con_la_vieja.ok());
  Peer x(p->puerto(), otra.pem());
  ASSERT_TRUE(x.ok()) << x.fallo;
  x.enviar(marco_registrar(nuevo.first, nuevo.second));
  EXPECT_EQ(x.recibir(), kRegistrado);
  // A reload that fails keeps what works.
  escribir(p->players(), "roto\n");
  escribir(p->ruta() / "cert.pem", "no es un certificado");
  p->senal(SIGHUP);
  EXPECT_TRUE(p->esperar_linea("recarga: se siguen usando los players anteriores"));
  EXPECT_TRUE(p->esperar_linea("se siguen usando los anteriores"));
  Peer y(p->puerto(), otra.pem());
  EXPECT_TRUE(y.ok()) << y.fallo;
  // The new player's key never reaches the log.
  EXPECT_EQ(p->log().find(nuevo.second), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The fleet

TEST_F(ProgramaRelay, UnServidorNatsQueNoLlevaElMensajeMasGrandeNoDejaArrancar) {
  // A server whose payload limit is 1 MiB (1048576), smaller than the relay's 16 MiB messages.
  ServidorNats nats(1u << 20);  // NATS's default; the relay's largest message is 16 MiB
  auto* p = preparar("nats = " + nats.url() + "\n");
  // preparar sets up the relay without starting it, so the failed start can be checked; it exits
  // with code 1 and never logs that it is listening.
  EXPECT_FALSE(p->arrancar());
  EXPECT_EQ(p->esperar_fin(10s), 1);
  EXPECT_THAT(p->log(), HasSubstr("1048576"));
  EXPECT_THAT(p->log(), HasSubstr("max_payload"));
  EXPECT_THAT(p->log(), ::testing::Not(HasSubstr("escuchando")));
}

TEST_F(ProgramaRelay, ConNatsArrancaAunqueElServidorNoEsteYLoCompruebaAlLlegar) {
  // 64 MiB holds the 16 MiB message with room for headers, so the relay joins the fleet under the
  // instance name given.
  ServidorNats grande(64u << 20);
  Programa* p = arrancar("nats = " + grande.url() + "\ninstancia = relay-a\n");
  ASSERT_TRUE(p->esperar_linea("flota: conectado a NATS como relay-a"));
  p->senal(SIGTERM);
  EXPECT_EQ(p->esperar_fin(10s), 0);

  // No server yet: the relay serves meanwhile; the one that comes cannot carry 16 MiB: it stops.
  ServidorNats pequeno(1u << 20);
  // Stopped at once, so its URL has nothing behind it; the relay keeps retrying and stays up
  // meanwhile.
  pequeno.parar();
  Programa* q = arrancar("nats = " + pequeno.url() + "\n");
  ASSERT_TRUE(q->esperar_linea("NATS no responde; se sigue intentando"));
  EXPECT_TRUE(q->vivo());
  // Once the server comes up, the relay checks its limit on connecting, finds 1 MiB too small and
  // exits 1.
  ASSERT_TRUE(pequeno.arrancar());
  EXPECT_EQ(q->esperar_fin(15s), 1) << q->log();
  EXPECT_THAT(q->log(), HasSubstr("1048576"));

  // A relay still trying to reach NATS stops cleanly on SIGTERM.
  Programa* r = arrancar("nats = nats://127.0.0.1:" + std::to_string(puerto_libre()) + "\n");
  ASSERT_TRUE(r->esperar_linea("NATS no responde"));
  r->senal(SIGTERM);
  EXPECT_EQ(r->esperar_fin(10s), 0) << r->log();
}

TEST_F(ProgramaRelay, DosRelaysCompartenElPuertoConReutilizarPuerto) {
  // One port shared by both relays; each must report that port and stay up.
  const std::uint16_t puerto = puerto_libre();
  const std::string extra = "puerto = " + std::to_string(puerto) + "\nreutilizar_puerto = true\n";
  Programa* a = arrancar(extra);
  Programa* b = arrancar(extra);
  EXPECT_EQ(a->puerto(), puerto);
  EXPECT_EQ(b->puerto(), puerto);
  EXPECT_TRUE(a->vivo() && b->vivo());
  // Without it the second cannot bind.
  auto* c = preparar("puerto = " + std::to_string(puerto) + "\n");
  // Without reutilizar_puerto a third relay on the same port fails to start while a and b hold it.
  EXPECT_FALSE(c->arrancar());
}

}  // namespace
