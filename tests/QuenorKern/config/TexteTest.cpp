/*
 * Covers the lookup of user-visible texts in German and English: the table itself, the choice of
 * language, the filling of placeholders, and the product name and connection states that follow
 * the language. A fixed setting of "de" or "en" decides alone; otherwise a replaceable source of
 * preferred languages is asked. All of this is static state, so the fixture resets it around each
 * test. Languages derived from environment variables are tested through a passed-in lookup,
 * without touching the real environment.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "QuenorKern/config/Texte.h"

namespace pontivo {
namespace {

// Texte is process-wide: every test starts from the defaults and a fixed list of languages.
class TexteTest : public ::testing::Test {
 protected:
  // With "auto" and an empty list the active language is English, so a test that sets nothing gets
  // the same texts on every machine.
  void SetUp() override {
    Texte::setzeSprache("auto");
    Texte::setzeProduktDE("Sorvane Pontivo");
    Texte::setzeProduktEN("Sorvane Pontivo");
    sprachen({});
  }
  // Runs the reset first, because SetUp installs a fixed list again; the source is replaced after
  // it so that this list doesn't outlive the test.
  void TearDown() override {
    SetUp();
    Texte::setzeSprachQuelle({});
  }
  // The list is captured by value, since the source is called long after the caller's vector is
  // gone.
  static void sprachen(std::vector<std::string> liste) {
    Texte::setzeSprachQuelle([liste] { return liste; });
  }
};

// Returns the placeholders in order of appearance, so "Version %@ (Build %@)" gives two entries of
// "%@". Comparing two such lists checks number, kind and order at once.
std::vector<std::string> platzhalter(std::string_view text) {
  std::vector<std::string> p;
  static const std::regex muster("%[@d]");
  // The regex iterator points into this string, so it must be a named copy that lives as long as
  // the loop.
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), muster); it != std::sregex_iterator(); ++it)
    p.push_back(it->str());
  return p;
}

TEST_F(TexteTest, TabelleIstVollstaendigUndStimmig) {
  std::set<std::string_view> schluessel;
  for (const auto& z : Texte::tabelle()) {
    SCOPED_TRACE(std::string(z.schluessel));
    EXPECT_TRUE(schluessel.insert(z.schluessel).second) << "duplicate key";
    EXPECT_FALSE(z.de.empty());
    EXPECT_FALSE(z.en.empty());
    // Arguments are filled in by position and callers pass one list for both languages, so a
    // translation with another order would show values in the wrong place.
    EXPECT_EQ(platzhalter(z.de), platzhalter(z.en));
    for (std::string_view text : {z.de, z.en}) {
      EXPECT_EQ(text.find("Mac"), std::string_view::npos) << text;  // the computer is no Mac here
      EXPECT_EQ(text.find("macOS"), std::string_view::npos) << text;
      EXPECT_EQ(text.find("notari"), std::string_view::npos) << text;  // packages are only signed here
      EXPECT_EQ(text.find("/Library"), std::string_view::npos) << text;
      EXPECT_EQ(text.find("..."), std::string_view::npos) << text;    // the ellipsis is one character
    }
    // A lookup without arguments leaves placeholders alone, so the result can be compared with the
    // raw table entry.
    Texte::setzeSprache("de");
    EXPECT_EQ(Texte::t(z.schluessel), z.de);
    Texte::setzeSprache("en");
    EXPECT_EQ(Texte::t(z.schluessel), z.en);
  }
  // Adding or removing a key means changing this number as well.
  EXPECT_EQ(schluessel.size(), 126u);
}

TEST_F(TexteTest, SpracheWaehlen) {
  struct S {
    const char* sprache;
    std::vector<std::string> bevorzugt;
    const char* aktiv;
  };
  // The first preferred language decides by its language part: "de-CH" gives German, and "en-GB"
  // ahead of "de-DE" gives English. A setting that is neither "de" nor "en", such as "fr" or an
  // empty one, behaves like "auto".
  const std::vector<S> faelle = {
      {"auto", {"de-CH", "en"}, "de"}, {"auto", {"en-GB", "de-DE"}, "en"}, {"auto", {}, "en"},
      {"auto", {"de"}, "de"},          {"en", {"de-DE"}, "en"},            {"de", {"en-US"}, "de"},
      {"de", {}, "de"},                {"fr", {"de-AT"}, "de"},             {"fr", {}, "en"},
      {"", {"de"}, "de"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(f.sprache) + " " + (f.bevorzugt.empty() ? "-" : f.bevorzugt.front()));
    Texte::setzeSprache(f.sprache);
    sprachen(f.bevorzugt);
    EXPECT_EQ(Texte::aktiv(), f.aktiv);
  }
  // The system language is read at every lookup.
  Texte::setzeSprache("auto");
  sprachen({"de-DE"});
  EXPECT_EQ(Texte::t("menu.beenden"), "Beenden");
  sprachen({"en-US"});
  EXPECT_EQ(Texte::t("menu.beenden"), "Quit");
}

TEST_F(TexteTest, SprachenAusDerUmgebung) {
  using Umgebung = std::map<std::string, std::string>;
  struct U {
    const char* name;
    Umgebung umgebung;
    std::vector<std::string> sprachen;
  };
  // LANGUAGE is a colon-separated list that comes first, followed by one locale: the first
  // non-empty of LC_ALL, LC_MESSAGES and LANG. An empty LC_ALL is passed over, but "C" ends the
  // search and adds nothing. Encoding and modifier are cut off, so "de_AT@euro" becomes "de-AT".
  const std::vector<U> faelle = {
      {"leer", {}, {}},
      {"lang", {{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
      {"langC", {{"LANG", "C"}}, {}},
      {"langPosix", {{"LANG", "POSIX"}}, {}},
      {"langCUtf8", {{"LANG", "C.UTF-8"}}, {}},
      {"modifikator", {{"LANG", "de_AT@euro"}}, {"de-AT"}},
      {"languageZuerst", {{"LANGUAGE", "fr:de_AT"}, {"LANG", "en_US.UTF-8"}}, {"fr", "de-AT", "en-US"}},
      {"languageLeereTeile", {{"LANGUAGE", ":de::"}}, {"de"}},
      {"lcAllVorLang", {{"LC_ALL", "de_CH.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "en_US"}}, {"de-CH"}},
      {"lcMessagesVorLang", {{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, {"de-DE"}},
      {"lcAllCEntscheidet", {{"LC_ALL", "C"}, {"LANG", "de_DE"}}, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Answers like getenv: null for an unset variable, a pointer to the text for a set one, even
    // if empty. The pointer stays valid because the map outlives the call.
    const auto liste = Texte::sprachenAusUmgebung([&](const char* n) -> const char* {
      const auto it = f.umgebung.find(n);
      return it == f.umgebung.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(liste, f.sprachen);
  }
}

TEST_F(TexteTest, Formatieren) {
  struct F {
    const char* name;
    std::string text;
    std::string erwartet;
  };
  // Must come before the table, whose texts are looked up while it is being built.
  Texte::setzeSprache("de");
  // Placeholders without an argument stay visible and surplus arguments are dropped. Inserted text
  // isn't scanned again, so "%@ %d %%" survives as an argument. An unknown key serves as its own
  // format: "Hallo %@, %d%%" with "Welt" and 5 gives "Hallo Welt, 5%".
  const std::vector<F> faelle = {
      {"ganzzahl", Texte::t("sv.seite", {3}), "Seite 3"},
      {"text", Texte::t("kopp.erfolg", {"Odoo Nord"}), "Dieser Computer ist jetzt mit Odoo Nord gekoppelt."},
      {"ohneArgumenteUnveraendert", Texte::t("upd.aktualisiert"), "Aktualisiert auf Version %@"},
      {"fehlendesArgumentBleibt", Texte::t("info.version", {"1.2"}), "Version 1.2 (Build %@)"},
      {"zweiArgumente", Texte::t("info.version", {"1.2", 7}), "Version 1.2 (Build 7)"},
      {"ueberzaehligeIgnoriert", Texte::t("sv.seite", {2, "x", 9}), "Seite 2"},
      {"argumentWirdNichtFormatiert", Texte::t("upd.fehler", {"%@ %d %%"}), "Update nicht möglich: %@ %d %%"},
      {"unbekannterSchluessel", Texte::t("gibt.es.nicht"), "gibt.es.nicht"},
      {"unbekannterSchluesselAlsFormat", Texte::t("Hallo %@, %d%%", {"Welt", 5}), "Hallo Welt, 5%"},
      {"fremdePlatzhalterBleiben", Texte::t("%s %x %", {1}), "%s %x %"},
      {"textFuerGanzzahl", Texte::formatiere("%d/%@", std::vector<TextArgument>{"a", 4}), "a/4"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.text, f.erwartet);
  }
  Texte::setzeSprache("en");
  EXPECT_EQ(Texte::t("sv.seite", {3}), "Page 3");
  EXPECT_EQ(Texte::t("menu.beenden"), "Quit");
}

TEST_F(TexteTest, ProduktFolgtDerSprache) {
  EXPECT_EQ(Texte::produkt(), "Sorvane Pontivo");
  // Only the German name changes, so English must still give the old one.
  Texte::setzeProduktDE("Sorvane Drucken");
  Texte::setzeSprache("de");
  EXPECT_EQ(Texte::produkt(), "Sorvane Drucken");
  Texte::setzeSprache("en");
  EXPECT_EQ(Texte::produkt(), "Sorvane Pontivo");
}

TEST_F(TexteTest, LaufArtTexte) {
  struct L {
    LaufArt art;
    const char *de, *en;
  };
  // The reason passed to serverNichtErreichbar is not part of the expected text. Each state is
  // built once and read in both languages, so its text is chosen at lookup.
  const std::vector<L> faelle = {
      {LaufArt::start(), "wird verbunden …", "connecting …"},
      {LaufArt::verbunden(), "verbunden", "connected"},
      {LaufArt::getrennt(), "getrennt – bitte neu koppeln", "disconnected – please pair again"},
      {LaufArt::uhrPruefen(), "Uhr des Computers prüfen", "check this computer's clock"},
      {LaufArt::serverNichtErreichbar("Zeitüberschreitung"), "Server nicht erreichbar", "server not reachable"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.en);
    Texte::setzeSprache("de");
    EXPECT_EQ(Texte::laufArt(f.art), f.de);
    Texte::setzeSprache("en");
    EXPECT_EQ(Texte::laufArt(f.art), f.en);
  }
}

}  // namespace
}  // namespace pontivo
