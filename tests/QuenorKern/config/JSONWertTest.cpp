#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <limits>
#include <random>

#include "QuenorKern/config/JSONWert.h"
#include "support/JSONDruck.h"

namespace pontivo {
namespace {

using O = JSONWert::Objekt;
using L = JSONWert::Liste;

std::string verschachtelt(int tiefe, std::string_view innen) {
  return std::string(static_cast<std::size_t>(tiefe), '[') + std::string(innen) +
         std::string(static_cast<std::size_t>(tiefe), ']');
}

JSONWert geschachtelt(int huellen, JSONWert innen) {
  for (int i = 0; i < huellen; ++i) innen = JSONWert(L{std::move(innen)});
  return innen;
}

struct Fall {
  std::string name;
  std::string eingabe;
  std::optional<JSONWert> erwartet;
};

std::vector<Fall> faelle() {
  const auto nichts = std::nullopt;
  return {
      {"leer", "", nichts},
      {"nurLeerraum", " \t\r\n", nichts},
      {"leerraumUmWert", " \t\r\n[1]\n ", JSONWert(L{1})},
      {"bom", "\xEF\xBB\xBF{}", nichts},
      {"formfeedIstKeinLeerraum", "\f[]", nichts},
      {"leereListe", "[]", JSONWert(L{})},
      {"leeresObjekt", "{}", JSONWert(O{})},
      {"leereListeMitLeerraum", "[ \n ]", JSONWert(L{})},
      {"listeKommaAmEnde", "[1,]", nichts},
      {"listeOhneKomma", "[1 2]", nichts},
      {"listeKommaVorn", "[,1]", nichts},
      {"listeOffen", "[1", nichts},
      {"objektKommaAmEnde", R"({"a":1,})", nichts},
      {"objektOhneDoppelpunkt", R"({"a" 1})", nichts},
      {"objektSchluesselOhneAnfuehrung", "{a:1}", nichts},
      {"objektSchluesselZahl", "{1:2}", nichts},
      {"objektOffen", R"({"a":1)", nichts},
      {"objektDoppelterSchluessel", R"({"a":1,"b":true,"a":2})", JSONWert(O{{"a", 2}, {"b", true}})},
      {"verschachtelt", R"({"a":[1,{"b":null}],"c":"d"})",
       JSONWert(O{{"a", L{1, O{{"b", nullptr}}}}, {"c", "d"}})},
      {"ganzMax", "9223372036854775807", JSONWert(std::numeric_limits<std::int64_t>::max())},
      {"ganzUeberMax", "9223372036854775808", JSONWert(9.223372036854775808e18)},
      {"ganzMin", "-9223372036854775808", JSONWert(std::numeric_limits<std::int64_t>::min())},
      {"ganzUnterMin", "-9223372036854775809", JSONWert(-9.223372036854775809e18)},
      {"einsKommaNull", "1.0", JSONWert(1.0)},
      {"exponent", "1e2", JSONWert(100.0)},
      {"exponentGrossPlus", "1E+2", JSONWert(100.0)},
      {"exponentMinus", "25e-1", JSONWert(2.5)},
      {"minusNull", "-0", JSONWert(0)},
      {"fuehrendeNullen", "007", JSONWert(7)},
      {"punktOhneBruch", "1.", JSONWert(1.0)},
      {"punktVorn", ".5", JSONWert(0.5)},
      {"minusPunktVorn", "-.5", JSONWert(-0.5)},
      {"punktUndExponent", "1.e3", JSONWert(1000.0)},
      {"unterlaufWirdNull", "1e-400", JSONWert(0.0)},
      {"ueberlaufAbgelehnt", "1e400", nichts},
      {"plusVorn", "+1", nichts},
      {"exponentOhneZiffern", "1e", nichts},
      {"exponentNurVorzeichen", "1e+", nichts},
      {"nurMinus", "-", nichts},
      {"nurPunkt", ".", nichts},
      {"nurExponent", "e5", nichts},
      {"infinity", "Infinity", nichts},
      {"minusInfinity", "-Infinity", nichts},
      {"nan", "NaN", nichts},
      {"hex", "0x10", nichts},
      {"zahlInListe", "[1.5,-2]", JSONWert(L{1.5, -2})},
      {"true", "true", JSONWert(true)},
      {"false", "false", JSONWert(false)},
      {"null", "null", JSONWert(nullptr)},
      {"tru", "tru", nichts},
      {"nul", "nul", nichts},
      {"True", "True", nichts},
      {"NULL", "NULL", nichts},
      {"truex", "truex", nichts},
      {"trueInListeOhneTrenner", "[truefalse]", nichts},
      {"text", R"("abc")", JSONWert("abc")},
      {"textMitTabRoh", "\"a\tb\"", nichts},
      {"textMitZeilenumbruchRoh", "\"a\nb\"", nichts},
      {"textEscapes", R"("\"\\\/\b\f\n\r\t")", JSONWert("\"\\/\b\f\n\r\t")},
      {"textDelRoh", "\"\x7F\"", JSONWert("\x7F")},
      {"escapeX", R"("\x41")", nichts},
      {"backslashAmEnde", "\"\\", nichts},
      {"unterminiert", "\"abc", nichts},
      {"u00e9", R"("\u00e9")", JSONWert("\xC3\xA9")},
      {"u00E9gross", R"("\u00E9")", JSONWert("\xC3\xA9")},
      {"uPlus", R"("\u+0e9")", JSONWert("\xC3\xA9")},
      {"uMinusNull", R"("\u-000")", JSONWert(std::string("\0", 1))},
      {"uMinusEins", R"("\u-001")", nichts},
      {"uLeerzeichen", R"("\u 0e9")", nichts},
      {"surrogatPaar", R"("\ud83d\ude00")", JSONWert("\xF0\x9F\x98\x80")},
      {"hochAllein", R"("\ud83d")", nichts},
      {"hochDannBuchstabe", R"("\ud83dx")", nichts},
      {"hochDannAnderesEscape", R"("\ud83d\u0041")", nichts},
      {"hochDannHoch", R"("\ud83d\ud83d")", nichts},
      {"hochDannKurz", R"("\ud83d\ude0")", nichts},
      {"tiefAllein", R"("\ude00")", nichts},
      {"uZuKurz", R"("\u12")", nichts},
      {"uAmEnde", "\"\\u12", nichts},
      {"uNull", R"("a\u0000b")", JSONWert(std::string("a\0b", 3))},
      {"utf8Roh", "\"\xC3\xA9\xF0\x9F\x98\x80\"", JSONWert("\xC3\xA9\xF0\x9F\x98\x80")},
      {"byteFF", "\"\xFF\"", nichts},
      {"abgeschnittenesUtf8", "\"\xC3\"", nichts},
      {"abgeschnittenesUtf8Vierbyte", "\"\xF0\x9F\x98\"", nichts},
      {"ueberlangZweibyte", "\"\xC0\xAF\"", nichts},
      {"ueberlangDreibyte", "\"\xE0\x80\xAF\"", nichts},
      {"surrogatAlsUtf8", "\"\xED\xA0\x80\"", nichts},
      {"ueber10FFFF", "\"\xF4\x90\x80\x80\"", nichts},
      {"schluesselMitUngueltigemUtf8", "{\"\xFF\":1}", nichts},
      {"tiefe64Leer", verschachtelt(64, ""), geschachtelt(63, L{})},
      {"tiefe65Leer", verschachtelt(65, ""), nichts},
      {"tiefe64MitZahl", verschachtelt(64, "1"), nichts},
      {"tiefe63MitZahl", verschachtelt(63, "1"), geschachtelt(63, 1)},
      {"zweiWerte", "{} {}", nichts},
      {"wertDannMuell", "[] x", nichts},
      {"zweiZahlen", "1 2", nichts},
      {"nulByteNachWert", std::string("[]\0", 3), nichts},
  };
}

TEST(JSONWertParse, Faelle) {
  for (const auto& f : faelle()) {
    SCOPED_TRACE(f.name);
    const auto w = JSONWert::parse(f.eingabe);
    ASSERT_EQ(w.has_value(), f.erwartet.has_value());
    if (w) {
      EXPECT_EQ(*w, *f.erwartet);
    }
  }
}

TEST(JSONWertParse, ObjekteZaehlenWieListen) {
  std::string objekte;
  for (int i = 0; i < 63; ++i) objekte += R"({"a":)";
  objekte += "{}" + std::string(63, '}');
  EXPECT_TRUE(JSONWert::parse(objekte));
  EXPECT_FALSE(JSONWert::parse(R"({"a":)" + objekte + "}"));
}

TEST(JSONWertParse, SehrTiefeEingabeEndetOhneStapelUeberlauf) {
  EXPECT_FALSE(JSONWert::parse(std::string(1'000'000, '[')));
  EXPECT_FALSE(JSONWert::parse(verschachtelt(100'000, "")));
}

TEST(JSONWert, ZugriffOhneUmwandlung) {
  const auto w = *JSONWert::parse(R"({"t":"5","z":5.0,"g":5,"b":true,"l":[1],"o":{"x":null}})");
  EXPECT_EQ(w["t"]->textWert(), "5");
  EXPECT_EQ(w["t"]->ganzWert(), std::nullopt);
  EXPECT_EQ(w["z"]->ganzWert(), std::nullopt);
  EXPECT_EQ(w["z"]->zahlWert(), 5.0);
  EXPECT_EQ(w["g"]->ganzWert(), 5);
  EXPECT_EQ(w["g"]->zahlWert(), std::nullopt);
  EXPECT_EQ(w["b"]->boolWert(), true);
  EXPECT_EQ(w["b"]->ganzWert(), std::nullopt);
  EXPECT_EQ(w["l"]->listeWert()->size(), 1u);
  EXPECT_EQ(w["o"]->objektWert()->size(), 1u);
  EXPECT_EQ((*w["o"])["x"]->art(), JSONWert::Art::null);
  EXPECT_FALSE(w["fehlt"]);
  EXPECT_EQ(w.finde("fehlt"), nullptr);
  EXPECT_FALSE((*w["l"])["t"]);
  EXPECT_FALSE(JSONWert("x")["x"]);
  EXPECT_FALSE(w.textWert());
  EXPECT_FALSE(w.listeWert());
}

TEST(JSONWert, WertsemantikKopienSindUnabhaengig) {
  JSONWert a(O{{"l", L{1, 2}}});
  JSONWert b = a;
  b.alsObjekt()->at("l").alsListe()->push_back(3);
  EXPECT_EQ(a.finde("l")->alsListe()->size(), 2u);
  EXPECT_FALSE(a == b);
}

TEST(JSONWert, Gleichheit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct G {
    const char* name;
    JSONWert a, b;
    bool gleich;
  };
  const std::vector<G> faelle = {
      {"ganzGegenZahl", JSONWert(1), JSONWert(1.0), false},
      {"nullGegenMinusNull", JSONWert(0.0), JSONWert(-0.0), true},
      {"nanNieGleich", JSONWert(nan), JSONWert(nan), false},
      {"textGegenGanz", JSONWert("1"), JSONWert(1), false},
      {"nullGleichNull", JSONWert(), JSONWert(nullptr), true},
      {"boolVerschieden", JSONWert(true), JSONWert(false), false},
      {"textKanonischGleich", JSONWert("caf\xC3\xA9"), JSONWert("cafe\xCC\x81"), true},
      {"textVerschieden", JSONWert("cafe"), JSONWert("caf\xC3\xA9"), false},
      {"listeReihenfolgeZaehlt", JSONWert(L{1, 2}), JSONWert(L{2, 1}), false},
      {"listeLaenge", JSONWert(L{1}), JSONWert(L{1, 1}), false},
      {"listeMitTexten", JSONWert(L{"\xC3\xA9"}), JSONWert(L{"e\xCC\x81"}), true},
      {"objektSchluesselKanonisch", JSONWert(O{{"\xC3\xA9", 1}, {"a", 2}}),
       JSONWert(O{{"e\xCC\x81", 1}, {"a", 2}}), true},
      {"objektWertVerschieden", JSONWert(O{{"a", 1}}), JSONWert(O{{"a", 2}}), false},
      {"objektSchluesselVerschieden", JSONWert(O{{"a", 1}}), JSONWert(O{{"b", 1}}), false},
      {"objektGroesse", JSONWert(O{{"a", 1}}), JSONWert(O{{"a", 1}, {"b", 1}}), false},
      {"objektGegenListe", JSONWert(O{}), JSONWert(L{}), false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.a == f.b, f.gleich);
    EXPECT_EQ(f.b == f.a, f.gleich);
  }
  EXPECT_EQ(*JSONWert::parse(R"({"a":1,"b":[true]})"), *JSONWert::parse(R"({"b":[true],"a":1})"));
}

// A server answer may have up to 16 MiB; the value read from it holds at most 32 bytes per input
// byte, whatever its shape. The dearest shapes put a container in every few bytes: a list of one
// element is its vector and the element's slot, two blocks of 32 bytes for the two bytes "[]"; an
// object of one member is its map and the member's node, 64 and 96 bytes for the five bytes
// `{"":}`. Nested to the depth bound they keep that rate over the whole answer, so a 16 MiB answer
// may take 512 MiB. Measured as the heap the value holds (glibc's count), with the outer list's
// growth room both spent and at its largest (a count just past a power of two).
TEST(JSONWertParse, SpeicherBleibtEinKleinesVielfachesDerEingabe) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
  const auto tief = [](std::string_view auf, std::string_view innen, std::string_view zu) {
    std::string s;
    for (int i = 0; i < 62; ++i) s += auf;
    s += innen;
    for (int i = 0; i < 62; ++i) s += zu;
    return s;
  };
  struct Fall {
    const char* name;
    std::string element;
    double faktor;  // at most this many bytes held per input byte
  };
  const Fall faelle[] = {
      // A value is two words in its list, whose growth room may double that; an empty text or
      // container holds nothing more.
      {"nullen", "0", 17},
      {"leereTexte", "\"\"", 11},
      {"leereListen", "[]", 11},
      {"leereObjekte", "{}", 11},
      {"texte", "\"a\"", 21},
      // The dearest shapes per byte: a list or an object in every few bytes.
      {"einElementListen", "[0]", 32},
      {"objekte", "{\"a\":0}", 32},
      {"kleineObjekte", "{\"\":0}", 32},
      // Containers of one element nested to the depth bound, the innermost empty.
      {"tiefeListen", tief("[", "[]", "]"), 32},
      {"tiefeObjekte", tief("{\"\":", "{}", "}"), 32},
  };
  for (const auto& f : faelle) {
    std::size_t zweierpotenz = 1;
    while (2 * zweierpotenz * (f.element.size() + 1) <= (1u << 20)) zweierpotenz *= 2;
    for (const std::size_t anzahl : {zweierpotenz, zweierpotenz + 1}) {
      SCOPED_TRACE(std::string(f.name) + " x " + std::to_string(anzahl));
      std::string eingabe = "[";
      for (std::size_t i = 0; i < anzahl; ++i) eingabe += f.element + ",";
      eingabe.back() = ']';
      // Small blocks and those glibc maps on their own.
      const auto belegt = [] {
        const auto m = mallinfo2();
        return m.uordblks + m.hblkhd;
      };
      const std::size_t vorher = belegt();
      auto wert = JSONWert::parse(eingabe);
      const std::size_t gehalten = belegt() - vorher;
      ASSERT_TRUE(wert);
      const double jeByte = static_cast<double>(gehalten) / static_cast<double>(eingabe.size());
      EXPECT_LE(jeByte, f.faktor) << gehalten << " bytes for " << eingabe.size();
    }
  }
}

}  // namespace
}  // namespace pontivo
