#pragma once
// The German and English texts of the user interface, the choice of language and the product name.
// Process-wide; every function is thread-safe. Log texts and result details are not taken from here.
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuenorKern/jobs/LaufZustand.h"

namespace pontivo {

// One argument of a text: %@ takes a text, %d an integer.
class TextArgument {
 public:
  TextArgument(std::string t) : wert_(std::move(t)) {}
  TextArgument(std::string_view t) : wert_(std::string(t)) {}
  TextArgument(const char* t) : wert_(std::string(t)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  TextArgument(I i) : wert_(static_cast<std::int64_t>(i)) {}
  // Either kind is written as text wherever a placeholder takes it.
  std::string alsText() const;

 private:
  std::variant<std::string, std::int64_t> wert_;
};

namespace Texte {

struct Zeile {
  std::string_view schluessel, de, en;
};

// The table in its row order; built at compile time and never changed.
std::span<const Zeile> tabelle();

// "auto", "de" or "en"; any other value behaves as "auto". "auto" at process start.
std::string sprache();
void setzeSprache(std::string s);
// Product names; the build's names until the application sets others.
std::string produktDE();
std::string produktEN();
void setzeProduktDE(std::string name);
void setzeProduktEN(std::string name);

// The user's preferred languages, best first ("de-AT"): LANGUAGE, then the first of LC_ALL,
// LC_MESSAGES and LANG that is set; "C" and "POSIX" name no language.
std::vector<std::string> sprachenAusUmgebung(const std::function<const char*(const char*)>& umgebung);
// Replaces where the preferred languages come from (tests); an empty function restores the environment.
void setzeSprachQuelle(std::function<std::vector<std::string>()> quelle);

// "de" or "en", worked out anew on every call.
std::string aktiv();
// The text of `schluessel` in the active language, or the key itself. Without arguments unchanged;
// with arguments %@ and %d are filled in order, %% becomes %, a placeholder without argument stays.
std::string t(std::string_view schluessel, std::initializer_list<TextArgument> argumente = {});
std::string formatiere(std::string_view format, std::span<const TextArgument> argumente);
std::string produkt();
// The short state text of a run; the message of serverNichtErreichbar is not part of it.
std::string laufArt(const LaufArt& art);

}  // namespace Texte
}  // namespace pontivo
