#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "QuenorKern/config/JSONWert.h"
#include "support/JSONDruck.h"

namespace pontivo {
namespace {

using O = JSONWert::Objekt;
using L = JSONWert::Liste;

TEST(JSONSchreiber, GoldeneBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  struct G {
    const char* name;
    JSONWert wert;
    std::string bytes;
  };
  const std::vector<G> faelle = {
      {"schluesselSortiert", O{{"b", 1}, {"a", L{true, false, nullptr}}}, R"({"a":[true,false,null],"b":1})"},
      {"schluesselNachBytes", O{{"\xC3\xA4", 1}, {"z", 2}, {"Z", 3}}, "{\"Z\":3,\"z\":2,\"\xC3\xA4\":1}"},
      {"leer", O{}, "{}"},
      {"leereListe", L{}, "[]"},
      {"schraegstrichBleibt", L{"https://a/b"}, R"(["https://a/b"])"},
      {"steuerzeichen", L{std::string("\"\\\b\f\n\r\t\x01\x1f\x7f\0", 11)},
       R"(["\"\\\b\f\n\r\t\u0001\u001f)" "\x7f" R"(\u0000"])"},
      {"nichtAsciiRoh", L{"\xC3\xA9\xF0\x9F\x98\x80"}, "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"},
      {"ungueltigesUtf8", L{"a\xFF" "b"}, "[\"a\xEF\xBF\xBD" "b\"]"},
      {"abgeschnittenEinErsatz", L{"\xE2\x82"}, "[\"\xEF\xBF\xBD\"]"},
      {"ungueltigerSchluessel", O{{"\xFE", 2}, {"\xFF", 1}}, "{\"\xEF\xBF\xBD\":2}"},
      {"ganz", L{std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int64_t>::max()},
       "[-9223372036854775808,0,9223372036854775807]"},
      {"zahlKuerzeste", L{0.1, 2.5, 1e300, 5e-324, 1.0 / 3}, "[0.1,2.5,1e+300,5e-324,0.3333333333333333]"},
      {"zahlGanzzahligBleibtZahl", L{100.0, -0.0}, "[100.0,-0.0]"},
      {"nichtEndlichWirdNull", L{inf, -inf, std::nan("")}, "[null,null,null]"},
      {"obenText", JSONWert("x"), "{}"},
      {"obenGanz", JSONWert(1), "{}"},
      {"obenZahl", JSONWert(1.5), "{}"},
      {"obenBool", JSONWert(true), "{}"},
      {"obenNull", JSONWert(), "{}"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(JSONSchreiber::daten(f.wert), f.bytes);
  }
}

// Random trees of every case, with texts that need escaping and non-ASCII characters.
class Erzeuger {
 public:
  explicit Erzeuger(std::uint64_t saat) : zufall_(saat) {}

  JSONWert wert(int tiefe) {
    const int art = zahl(0, tiefe >= 5 ? 4 : 6);
    switch (art) {
      case 0: return text();
      case 1: return JSONWert(static_cast<std::int64_t>(zufall_()));
      case 2: return JSONWert(endlicheZahl());
      case 3: return JSONWert(zahl(0, 1) == 1);
      case 4: return JSONWert();
      case 5: {
        L l;
        for (int i = zahl(0, 4); i > 0; --i) l.push_back(wert(tiefe + 1));
        return l;
      }
      default: {
        O o;
        for (int i = zahl(0, 4); i > 0; --i) o.insert_or_assign(text(), wert(tiefe + 1));
        return o;
      }
    }
  }

  std::string text() {
    static const std::vector<std::string> teile = {"a", "Z", "/", "\"", "\\", "\n", "\t", std::string(1, '\0'),
                                                   "\x01", "\x7f", "\xC3\xA9", "e\xCC\x81", "\xE2\x80\xA6",
                                                   "\xF0\x9F\x98\x80", " ", "0", "\xEF\xBF\xBD"};
    std::string t;
    for (int i = zahl(0, 8); i > 0; --i) t += teile[static_cast<std::size_t>(zahl(0, static_cast<int>(teile.size()) - 1))];
    return t;
  }

  int zahl(int von, int bis) { return std::uniform_int_distribution<int>(von, bis)(zufall_); }
  std::mt19937_64& zufall() { return zufall_; }

 private:
  double endlicheZahl() {
    if (zahl(0, 1) == 0) return std::uniform_real_distribution<double>(-1e6, 1e6)(zufall_);
    for (;;) {
      const std::uint64_t bits = zufall_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  }

  std::mt19937_64 zufall_;
};

TEST(JSONSchreiber, RundreiseUeberErzeugteWerte) {
  Erzeuger e(20240601);
  for (int i = 0; i < 2000; ++i) {
    const JSONWert w = e.zahl(0, 1) ? JSONWert(L{e.wert(0)}) : JSONWert(O{{e.text(), e.wert(0)}});
    const std::string bytes = JSONSchreiber::daten(w);
    SCOPED_TRACE(bytes);
    const auto zurueck = JSONWert::parse(bytes);
    ASSERT_TRUE(zurueck);
    EXPECT_EQ(*zurueck, w);
    EXPECT_EQ(JSONSchreiber::daten(*zurueck), bytes);
  }
}

// The parser must survive any damage to its input; whatever it accepts must write and read back.
TEST(JSONWertParse, UeberstehtAbgeschnitteneUndVeraenderteEingaben) {
  Erzeuger e(7);
  std::vector<std::string> korpus = {
      R"({"a":[1,-2.5e3,true,false,null],"b":"\u00e9\ud83d\ude00\n","c":{}})",
      R"([.5,1.,007,-0,1E+2,"\/\\\"",[[[]]]])",
  };
  for (int i = 0; i < 60; ++i) korpus.push_back(JSONSchreiber::daten(L{e.wert(0), e.wert(0)}));
  const auto pruefe = [](const std::string& eingabe) {
    const auto w = JSONWert::parse(eingabe);
    if (!w) return;
    const std::string geschrieben = JSONSchreiber::daten(L{*w});
    const auto wieder = JSONWert::parse(geschrieben);
    ASSERT_TRUE(wieder) << geschrieben;
    EXPECT_EQ(JSONSchreiber::daten(*wieder), geschrieben);
  };
  static const std::string besondere = "{}[],:\"\\u0e+-. \x80\xBF\xC3\xED\xF0\xFF";
  for (const auto& text : korpus) {
    SCOPED_TRACE(text);
    for (std::size_t n = 0; n <= text.size(); ++n) pruefe(text.substr(0, n));
    for (int m = 0; m < 300; ++m) {
      std::string t = text;
      for (int k = e.zahl(1, 4); k > 0 && !t.empty(); --k) {
        const auto pos = static_cast<std::size_t>(e.zahl(0, static_cast<int>(t.size()) - 1));
        const char neu = e.zahl(0, 1) ? besondere[static_cast<std::size_t>(e.zahl(0, static_cast<int>(besondere.size()) - 1))]
                                      : static_cast<char>(e.zahl(0, 255));
        switch (e.zahl(0, 3)) {
          case 0: t[pos] = neu; break;
          case 1: t.insert(t.begin() + static_cast<std::ptrdiff_t>(pos), neu); break;
          case 2: t.erase(pos, 1); break;
          default: t.insert(pos, t.substr(pos, static_cast<std::size_t>(e.zahl(1, 8)))); break;
        }
      }
      pruefe(t);
    }
  }
}

}  // namespace
}  // namespace pontivo
