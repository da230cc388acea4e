// The strict reader's building blocks: UTF-8 checking and number conversions.
#include <gtest/gtest.h>

#include <limits>

#include "json.hpp"

using namespace vx::json;

namespace {

TEST(Utf8, ValidaSecuencias) {
  const std::vector<std::pair<std::string, bool>> casos = {
      {"", true},
      {"ascii", true},
      {"ñandú €  𝄞", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xc0\x80", false},          // overlong NUL
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\x80", false},              // lone continuation
      {"\xe2\x82", false},          // truncated
      {"a\xffz", false},
  };
  for (const auto& [texto, ok] : casos) EXPECT_EQ(utf8_valido(texto), ok) << texto;
}

Numero leer(const std::string& t) {
  Lector l(t);
  Numero n;
  EXPECT_TRUE(l.leer_numero(n)) << t << ": " << l.error();
  EXPECT_TRUE(l.al_final()) << t;
  return n;
}

TEST(Numeros, EnterosConRango) {
  std::uint64_t u = 0;
  EXPECT_TRUE(a_u64(leer("18446744073709551615"), u));
  EXPECT_EQ(u, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(a_u64(leer("18446744073709551616"), u));
  EXPECT_FALSE(a_u64(leer("-1"), u));
  EXPECT_TRUE(a_u64(leer("-0"), u));
  EXPECT_EQ(u, 0u);
  EXPECT_FALSE(a_u64(leer("1.0"), u));
  EXPECT_FALSE(a_u64(leer("1e2"), u));
  std::int64_t s = 0;
  EXPECT_TRUE(a_i64(leer("-9223372036854775808"), s));
  EXPECT_EQ(s, std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(a_i64(leer("9223372036854775808"), s));
}

TEST(Numeros, GramaticaEstricta) {
  for (const std::string malo : {"01", "-", "1.", ".5", "1e", "1e+", "+1", "0x10", "-a"}) {
    Lector l(malo);
    Numero n;
    const bool leido = l.leer_numero(n) && l.al_final();
    EXPECT_FALSE(leido) << malo;
  }
}

TEST(Numeros, FlotantesFueraDeRango) {
  double d = 1;
  EXPECT_TRUE(a_f64(leer("1e-400"), d));
  EXPECT_EQ(d, 0.0);
  EXPECT_TRUE(a_f64(leer("-0.0000000001e-400"), d));
  EXPECT_EQ(d, 0.0);
  EXPECT_FALSE(a_f64(leer("1e400"), d));
  EXPECT_FALSE(a_f64(leer("-12345678901234567890e300"), d));
  EXPECT_FALSE(a_f64(leer("1e99999999999999999999"), d));
  EXPECT_TRUE(a_f64(leer("1e-99999999999999999999"), d));
  EXPECT_EQ(d, 0.0);
}

}  // namespace
