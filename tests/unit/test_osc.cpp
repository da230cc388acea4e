// OSC packets, built byte by byte as a surface sends them, through the real parser; the allow list
// and the command limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

#include "osc.hpp"

using vx::osc::Lectura;
using vx::osc::Orden;

namespace {

// An OSC string: its bytes, a zero, padded to four.
void cadena(std::vector<std::uint8_t>& v, const std::string& s) {
  v.insert(v.end(), s.begin(), s.end());
  do v.push_back(0);
  while (v.size() % 4);
}

void grande(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int k = 3; k >= 0; --k) v.push_back(static_cast<std::uint8_t>(x >> (8 * k)));
}

struct Arg {
  char tipo;
  std::int32_t i = 0;
  float f = 0;
  std::string s;
};
Arg I(std::int32_t i) { return {'i', i, 0, {}}; }
Arg F(float f) { return {'f', 0, f, {}}; }
Arg S(std::string s) { return {'s', 0, 0, std::move(s)}; }

std::vector<std::uint8_t> paquete(const std::string& ruta, const std::vector<Arg>& args = {}) {
  std::vector<std::uint8_t> v;
  cadena(v, ruta);
  std::string tipos = ",";
  for (const auto& a : args) tipos += a.tipo;
  cadena(v, tipos);
  for (const auto& a : args) {
    if (a.tipo == 'i') grande(v, static_cast<std::uint32_t>(a.i));
    else if (a.tipo == 'f') {
      std::uint32_t x;
      std::memcpy(&x, &a.f, 4);
      grande(v, x);
    } else cadena(v, a.s);
  }
  return v;
}

Lectura leer(const std::vector<std::uint8_t>& p) { return vx::osc::leer(p.data(), p.size()); }

Orden orden(Orden::Tipo t, std::optional<std::size_t> estacion = {}, int numero = 0, std::string texto = {}) {
  Orden o;
  o.tipo = t;
  o.estacion = estacion;
  o.numero = numero;
  o.texto = std::move(texto);
  return o;
}

TEST(Osc, CadaComandoYSusArgumentos) {
  using T = Orden::Tipo;
  const struct {
    const char* caso;
    std::vector<std::uint8_t> bytes;
    Orden esperada;
  } casos[] = {
      {"play", paquete("/vx/play"), orden(T::Play)},
      {"play pulsado (float)", paquete("/vx/play", {F(1)}), orden(T::Play)},
      {"stop_after", paquete("/vx/stop_after", {I(1)}), orden(T::StopAfter)},
      {"stop_all", paquete("/vx/stop_all"), orden(T::StopAll)},
      {"button 3", paquete("/vx/button", {I(3)}), orden(T::Boton, {}, 3)},
      {"button 3.0", paquete("/vx/button", {F(3)}), orden(T::Boton, {}, 3)},
      {"volume 40", paquete("/vx/volume", {I(40)}), orden(T::Volumen, {}, 40)},
      {"volume 0.5", paquete("/vx/volume", {F(0.5f)}), orden(T::Volumen, {}, 50)},
      {"volume 300 recortado", paquete("/vx/volume", {I(300)}), orden(T::Volumen, {}, 100)},
      {"station", paquete("/vx/station", {S("Radio Norte")}), orden(T::Estacion, {}, 0, "Radio Norte")},
      {"por estación", paquete("/vx/station/2/button", {I(1)}), orden(T::Boton, 1, 1)},
      {"connect por estación", paquete("/vx/station/3/connect"), orden(T::Conectar, 2)},
      {"subscribe", paquete("/vx/subscribe"), orden(T::Suscribir)},
  };
  for (const auto& c : casos) {
    const Lectura l = leer(c.bytes);
    ASSERT_EQ(l.que, Lectura::Que::Orden) << c.caso << ": " << l.motivo;
    EXPECT_EQ(l.orden, c.esperada) << c.caso;
  }
}

TEST(Osc, LoQueNoEsUnaOrden) {
  const struct {
    const char* caso;
    std::vector<std::uint8_t> bytes;
    Lectura::Que que;
  } casos[] = {
      {"soltar la tecla", paquete("/vx/play", {F(0)}), Lectura::Que::Nada},
      {"soltar un botón", paquete("/vx/button", {I(0)}), Lectura::Que::Nada},
      {"dirección ajena", paquete("/otra/cosa"), Lectura::Que::Error},
      {"comando desconocido", paquete("/vx/rebobinar"), Lectura::Que::Error},
      {"button sin número", paquete("/vx/button"), Lectura::Que::Error},
      {"button con texto", paquete("/vx/button", {S("3")}), Lectura::Que::Error},
      {"button fraccionario", paquete("/vx/button", {F(2.5f)}), Lectura::Que::Error},
      {"button negativo", paquete("/vx/button", {I(-1)}), Lectura::Que::Error},
      {"play con dos", paquete("/vx/play", {I(1), I(1)}), Lectura::Que::Error},
      {"station sin nombre", paquete("/vx/station"), Lectura::Que::Error},
      {"station con número", paquete("/vx/station", {I(1)}), Lectura::Que::Error},
      {"estación 0", paquete("/vx/station/0/play"), Lectura::Que::Error},
      {"estación sin número", paquete("/vx/station/x/play"), Lectura::Que::Error},
      {"estación dentro de estación", paquete("/vx/station/1/station", {S("a")}), Lectura::Que::Error},
      {"vacío", {}, Lectura::Que::Nada},
      {"basura", {1, 2, 3}, Lectura::Que::Nada},
      {"sin terminar", {'/', 'v', 'x', '/'}, Lectura::Que::Nada},
      {"tipos que mienten",
       [] {
         auto p = paquete("/vx/button", {I(3)});
         p.resize(p.size() - 2);
         return p;
       }(),
       Lectura::Que::Nada},
      {"bundle",
       [] {
         std::vector<std::uint8_t> v;
         cadena(v, "#bundle");
         grande(v, 0);
         grande(v, 1);
         return v;
       }(),
       Lectura::Que::Nada},
  };
  for (const auto& c : casos) EXPECT_EQ(leer(c.bytes).que, c.que) << c.caso << ": " << leer(c.bytes).motivo;
  EXPECT_EQ(leer(paquete("/vx/rebobinar")).motivo, "dirección desconocida: /vx/rebobinar");
}

sockaddr_storage direccion(const char* ip) {
  sockaddr_storage s{};
  if (std::strchr(ip, ':')) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, ip, &a->sin6_addr);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a->sin_addr);
  }
  return s;
}

TEST(Osc, RedesPermitidas) {
  EXPECT_FALSE(vx::red::leer("192.168.1.0/33"));
  EXPECT_FALSE(vx::red::leer("fd00::/129"));
  EXPECT_FALSE(vx::red::leer("localhost"));
  EXPECT_FALSE(vx::red::leer("10.0.0.1/"));
  const struct {
    const char* red;
    const char* ip;
    bool dentro;
  } casos[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"10.0.0.0/9", "10.127.0.1", true},
      {"10.0.0.0/9", "10.128.0.1", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"fd00::/8", "fd12::5", true},
      {"fd00::/8", "fe80::1", false},
      {"192.168.1.0/24", "::ffff:192.168.1.9", true},
  };
  for (const auto& c : casos) {
    const auto r = vx::red::leer(c.red);
    ASSERT_TRUE(r) << c.red;
    const auto a = direccion(c.ip);
    EXPECT_EQ(r->contiene(reinterpret_cast<const sockaddr*>(&a)), c.dentro) << c.red << " " << c.ip;
  }
}

TEST(Osc, LaPuertaCuentaYCortaPorRemitente) {
  vx::osc::Puerta p({*vx::red::leer("127.0.0.1"), *vx::red::leer("192.168.1.0/24")}, 3);
  using V = vx::osc::Puerta::Veredicto;
  const auto t0 = vx::osc::Puerta::Reloj::now();
  const auto a = direccion("192.168.1.5"), b = direccion("127.0.0.1"), extrano = direccion("10.1.1.1");
  const auto* pa = reinterpret_cast<const sockaddr*>(&a);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.admitir(pa, t0 + std::chrono::milliseconds(100 * i)), V::Admitido);
  EXPECT_EQ(p.admitir(pa, t0 + std::chrono::milliseconds(500)), V::Exceso) << "a fourth within the second";
  EXPECT_EQ(p.admitir(reinterpret_cast<const sockaddr*>(&b), t0 + std::chrono::milliseconds(500)), V::Admitido)
      << "each sender has its own count";
  EXPECT_EQ(p.admitir(pa, t0 + std::chrono::milliseconds(1000)), V::Admitido) << "the first left the window";
  EXPECT_EQ(p.admitir(reinterpret_cast<const sockaddr*>(&extrano), t0), V::NoPermitido);
  EXPECT_EQ(p.excesos(), 1u);
  EXPECT_EQ(p.no_permitidos(), 1u);
}

TEST(Osc, ElMensajeDeErrorEsOscValido) {
  const auto bytes = vx::osc::mensaje_texto("/vx/error", "dirección desconocida: /x");
  std::vector<std::uint8_t> esperado;
  cadena(esperado, "/vx/error");
  cadena(esperado, ",s");
  cadena(esperado, "dirección desconocida: /x");
  EXPECT_EQ(bytes, esperado);
}

// Feedback: each value once when it changes, a limit per destination with the latest value kept,
// a subscriber's whole state at once and no double on a second /vx/subscribe, its expiry.
TEST(Osc, RetornoSoloCambiosConLimiteYSuscriptores) {
  using R = vx::osc::Retorno;
  R::Destino fijo;
  fijo.direccion = direccion("127.0.0.1");
  fijo.largo = sizeof(sockaddr_in);
  R r({fijo}, 3);
  const auto t0 = R::Reloj::now();
  const auto ms = [&](int n) { return t0 + std::chrono::milliseconds(n); };
  r.poner("/vx/link", std::string("connected"));
  r.poner("/vx/onair/title", std::string("Uno"));
  EXPECT_EQ(r.salida(ms(0)).size(), 2u);
  r.poner("/vx/link", std::string("connected"));  // unchanged: nothing
  EXPECT_TRUE(r.salida(ms(10)).empty());
  for (int i = 0; i < 5; ++i) r.poner("/vx/onair/remaining", static_cast<float>(100 - i));
  r.poner("/vx/onair/title", std::string("Dos"));
  auto s = r.salida(ms(20));
  ASSERT_EQ(s.size(), 1u) << "two of three sent this second already";
  EXPECT_EQ(s[0].second, vx::osc::mensaje("/vx/onair/remaining", 96.0f)) << "only the latest value, coalesced";
  EXPECT_TRUE(r.salida(ms(500)).empty()) << "the limit holds over the whole second";
  s = r.salida(ms(1000));
  ASSERT_EQ(s.size(), 1u) << "room again: what waited goes";
  EXPECT_EQ(s[0].second, vx::osc::mensaje_texto("/vx/onair/title", "Dos"));

  R::Destino sus;
  sus.direccion = direccion("127.0.0.2");
  sus.largo = sizeof(sockaddr_in);
  r.suscribir(sus, ms(2000));
  r.suscribir(sus, ms(2000));
  EXPECT_EQ(r.destinos(), 2u);
  EXPECT_EQ(r.salida(ms(2000)).size(), 3u) << "the subscriber gets the whole state, once";
  EXPECT_EQ(r.destinos(), 2u);
  (void)r.salida(ms(2000 + 10 * 60 * 1000));
  EXPECT_EQ(r.destinos(), 1u) << "ten minutes without /vx/subscribe";
}

}  // namespace
