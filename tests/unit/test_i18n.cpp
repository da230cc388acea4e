// Language decision, the set-once LOCALE and the translation fallbacks.
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "i18n.hpp"
#include "temporal.hpp"

using vx::i18n::Lang;

namespace {

struct CasoIdioma {
  std::optional<std::string> config;
  std::map<std::string, std::string> entorno;  // unset variables are absent
  Lang esperado;
};

TEST(I18nDecidir, TablaDeDecision) {
  const std::string invalido = "pt_BR.\xff";
  const std::vector<CasoIdioma> casos = {
      {"pt", {{"LANG", "es_ES.UTF-8"}}, Lang::Pt},
      {"es", {{"LC_ALL", "pt_BR.UTF-8"}}, Lang::Es},
      {"en", {{"LANG", "pt_PT"}}, Lang::En},
      {std::nullopt, {{"LC_MESSAGES", "pt_PT.UTF-8"}, {"LANG", "en_US.UTF-8"}}, Lang::Pt},
      {std::nullopt, {{"LC_ALL", "es_AR.UTF-8"}, {"LC_MESSAGES", "pt_PT.UTF-8"}}, Lang::Es},
      {"fr", {{"LANG", "es_ES.UTF-8"}}, Lang::Es},
      {"auto", {{"LANG", "pt_BR.UTF-8"}}, Lang::Pt},
      {"ES", {{"LANG", "pt_BR.UTF-8"}}, Lang::Pt},  // only the exact lower-case codes count
      {"es ", {}, Lang::En},
      {std::nullopt, {}, Lang::En},
      {std::nullopt, {{"LANG", "pt_BR.UTF-8"}}, Lang::Pt},
      {std::nullopt, {{"LANG", "ES"}}, Lang::Es},
      {std::nullopt, {{"LANG", "es@euro"}}, Lang::Es},
      {std::nullopt, {{"LANG", "de_DE.UTF-8"}}, Lang::En},
      {std::nullopt, {{"LANG", "C"}}, Lang::En},
      {std::nullopt, {{"LANG", "POSIX"}}, Lang::En},
      {std::nullopt, {{"LANG", "spa"}}, Lang::En},
      {std::nullopt, {{"LC_ALL", ""}, {"LANG", "es_ES.UTF-8"}}, Lang::En},  // set but empty still counts
      {std::nullopt, {{"LC_MESSAGES", ""}, {"LANG", "es_ES.UTF-8"}}, Lang::En},
      {std::nullopt, {{"LC_ALL", invalido}, {"LANG", "es_ES.UTF-8"}}, Lang::Es},  // invalid UTF-8 counts as unset
      {std::nullopt, {{"LC_ALL", invalido}, {"LC_MESSAGES", invalido}}, Lang::En},
      {std::nullopt, {{"LANG", "pt.UTF-8@x_y"}}, Lang::Pt},
  };
  for (const auto& c : casos) {
    const auto entorno = [&](const char* nombre) -> std::optional<std::string> {
      auto it = c.entorno.find(nombre);
      return it == c.entorno.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::string desc = c.config.value_or("(sin locale)");
    for (const auto& [k, v] : c.entorno) desc += " " + k + "=" + v;
    EXPECT_EQ(vx::i18n::decidir(c.config, entorno), c.esperado) << desc;
  }
}

TEST(I18nTr, FijadoUnaVezYConRespaldos) {
  // Before init: English.
  EXPECT_EQ(vx::i18n::actual(), Lang::En);
  EXPECT_STREQ(vx::i18n::tr("tab.search"), "🔍 Search");

  EntornoTemporal lc_all("LC_ALL", "es_ES.UTF-8");
  EXPECT_EQ(vx::i18n::init(std::string("pt")), Lang::Pt);
  EXPECT_STREQ(vx::i18n::tr("tab.reportes"), "📊 Relatórios");
  EXPECT_STREQ(vx::i18n::tr("lang.restart_body"), "O idioma será aplicado na próxima vez que iniciar o vx-client.");
  // A second init computes its answer but leaves the language as it was.
  EXPECT_EQ(vx::i18n::init(std::nullopt), Lang::Es);
  EXPECT_EQ(vx::i18n::actual(), Lang::Pt);
  EXPECT_STREQ(vx::i18n::tr("btn.save"), "Salvar");

  // Unknown keys come back unchanged, as text that outlives the caller's string.
  const char* t = nullptr;
  {
    std::string clave = "no.existe";
    t = vx::i18n::tr(clave);
    clave = "otra cosa";
  }
  EXPECT_STREQ(t, "no.existe");
  EXPECT_EQ(vx::i18n::tr("no.existe"), t);
}

TEST(I18nTr, TablasCompletasEnLosTresIdiomas) {
  const char* claves[] = {"win.title",          "tab.player",       "tab.search",      "tab.parrilla",  "tab.botonera",
                          "tab.pautaje",        "tab.comercios",    "tab.reportes",    "btn.connect",   "btn.disconnect",
                          "btn.save",           "btn.cancel",       "btn.ok",          "conn.server",   "conn.port",
                          "conn.token",         "conn.auto",        "conn.lan",        "conn.internet", "conn.relay_id",
                          "conn.status_off",    "conn.status_on",   "conn.connecting", "lang.label",    "lang.auto",
                          "lang.restart_title", "lang.restart_body"};
  for (Lang l : {Lang::Es, Lang::En, Lang::Pt})
    for (const char* k : claves) EXPECT_STRNE(vx::i18n::tr_en(l, k), k) << vx::i18n::codigo(l) << " " << k;
  // Every key, the later ones too, in every language; a place for a value where English has one.
  for (std::string_view k : vx::i18n::claves())
    for (Lang l : {Lang::Es, Lang::Pt}) {
      const std::string t = vx::i18n::tr_en(l, k), en = vx::i18n::tr_en(Lang::En, k);
      EXPECT_NE(t, std::string(k)) << k;
      EXPECT_EQ(t.find("{}") != std::string::npos, en.find("{}") != std::string::npos) << vx::i18n::codigo(l) << " " << k;
    }
  EXPECT_EQ(vx::i18n::con(vx::i18n::tr_en(Lang::Es, "player.siguiente"), "Tema"), "A continuación: Tema");
  EXPECT_EQ(vx::i18n::con("sin hueco", "x"), "sin hueco");
  EXPECT_STREQ(vx::i18n::tr_en(Lang::Es, "conn.connecting"), "○ Conectando…");
  EXPECT_STREQ(vx::i18n::tr_en(Lang::En, "conn.status_off"), "● Disconnected");
  EXPECT_STREQ(vx::i18n::tr_en(Lang::Pt, "tab.parrilla"), "📅 Grade");
}

}  // namespace
