/*
 * Checks a one-time marker in the user's settings: taking it over returns its text only if it
 * equals the running version, and removes the key either way. The first test walks through the
 * marker's possible values, the second makes the write-back fail and looks for the reason in the
 * shared journal.
 */
#include "SorvanePontivo/AktualisiertAuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QuenorKern/config/Journal.h"
#include "support/FeindlichePlists.h"

#include "QuenorKern/config/Konfiguration.h"
#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {

using D = PlistWert::Dict;

TEST(AktualisiertAuf, SchluesselWirdEntferntUndZaehltNurFuerDieLaufendeVersion) {
  struct Fall { const char* name; std::optional<PlistWert> wert; std::optional<std::string> ergebnis; };
  const Fall faelle[] = {
      {"fehlt", std::nullopt, std::nullopt},
      {"laufendeVersion", PlistWert("1.4.0"), "1.4.0"},
      {"andereVersion", PlistWert("1.3.9"), std::nullopt},
      {"keinText", PlistWert(140), std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    test::KonfigUmgebung u;
    D benutzer{{"Language", "de"}};
    // Without a value the key stays out of the file, which is a different case from a value of the
    // wrong type.
    if (f.wert) benutzer.emplace(aktualisiertAufSchluessel, *f.wert);
    test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(benutzer));
    auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
    EXPECT_EQ(aktualisiertAufUebernehmen(*konfig, "1.4.0"), f.ergebnis);
    EXPECT_FALSE(konfig->treffer(aktualisiertAufSchluessel)) << "gone after the first start";
    EXPECT_EQ(konfig->sprache(), "de") << "the other keys stay";
    // The marker is used up: even the matching 1.4.0 yields nothing the second time.
    EXPECT_EQ(aktualisiertAufUebernehmen(*konfig, "1.4.0"), std::nullopt);
  }
}

// The key cannot be removed when the settings store refuses to write the user file back (a date
// another program put there that XML cannot hold): the application's log says why.
TEST(AktualisiertAuf, NichtEntferntWirdProtokolliert) {
  using namespace std::string_literals;
  // NaN names no point in time, so XML has no text for it, yet the binary form can carry its bits.
  const double nan = std::nan("");
  std::uint64_t bits;
  std::memcpy(&bits, &nan, sizeof bits);
  // In a binary property list 0x33 announces a date of 2^3 = 8 bytes, a double with its highest
  // byte first, hence the loop from shift 56 down to 0.
  std::string datum = "\x33"s;
  for (int i = 7; i >= 0; --i) datum += static_cast<char>((bits >> (8 * i)) & 0xFF);
  test::KonfigUmgebung u;
  // {"Fremd": date, "QuenorAktualisiertAuf": "1.4.0"}
  test::KonfigUmgebung::lege(u.orte().benutzerEbene(),
                             test::FeindlichePlists::binaer({"\xD2\x01\x02\x03\x04"s, "\x55" "Fremd"s,
                                                             "\x5F\x10\x15QuenorAktualisiertAuf"s, datum,
                                                             "\x55" "1.4.0"s},
                                                            1));
  auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
  const std::string zeile = " FEHLER Einstellung QuenorAktualisiertAuf nicht gespeichert: Fremd: Datum nicht als XML schreibbar";
  auto zaehlen = [&] {
    const auto zeilen = Journal::gemeinsam().letzteZeilen();
    return std::count_if(zeilen.begin(), zeilen.end(), [&](const std::string& z) { return z.find(zeile) != std::string::npos; });
  };
  // The journal is shared across the process and may already hold such a line, so only the
  // increase counts.
  const auto vorher = zaehlen();
  // The version is still reported although the removal could not be saved.
  EXPECT_EQ(aktualisiertAufUebernehmen(*konfig, "1.4.0"), "1.4.0");
  EXPECT_EQ(zaehlen(), vorher + 1);
}

}  // namespace
}  // namespace pontivo
