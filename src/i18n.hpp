// Languages of the shell texts: the set-once choice and the translation tables.
#pragma once

#include <functional>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vx::i18n {

enum class Lang { Es, En, Pt };

std::string_view codigo(Lang l);

// Reads one environment variable; nullopt when unset.
using LeerEntorno = std::function<std::optional<std::string>(const char* nombre)>;

// The decision of `init`, on a given environment.
Lang decidir(const std::optional<std::string>& locale, const LeerEntorno& entorno);

// Decides the language from the settings' `locale` and the process environment, stores it in
// LOCALE the first time, and returns the decision.
Lang init(const std::optional<std::string>& locale);

// The language in LOCALE, or En before `init`.
Lang actual();

// Every text the window shows or a screen reader speaks goes through `tr`; what the player sends and
// the log lines do not.
// The text of `clave` in the current language, else the key itself.
// The text stays valid until the program ends.
const char* tr(std::string_view clave);
// The same lookup in a given language.
const char* tr_en(Lang l, std::string_view clave);

// A text with its "{}" replaced by `valor` (the first one; none, the text as it is).
std::string con(std::string_view plantilla, std::string_view valor);
// Each "{}" in turn takes the next value; a value's own braces are left as they are.
std::string con(std::string_view plantilla, std::initializer_list<std::string_view> valores);

// A number as the current language writes it: `decimales` digits after its decimal comma (or
// point), a true minus sign, and a plus sign when `con_signo` and it is above 0.
std::string numero(double v, int decimales, bool con_signo = false);

// Every key of the tables, in their order.
std::vector<std::string_view> claves();
// Every text of one language, in the keys' order.
std::vector<std::string_view> textos(Lang l);

}  // namespace vx::i18n
