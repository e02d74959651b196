#include "SorvanePontivo/AktualisiertAuf.h"

#include <gtest/gtest.h>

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
    if (f.wert) benutzer.emplace(aktualisiertAufSchluessel, *f.wert);
    test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(benutzer));
    auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
    EXPECT_EQ(aktualisiertAufUebernehmen(*konfig, "1.4.0"), f.ergebnis);
    EXPECT_FALSE(konfig->treffer(aktualisiertAufSchluessel)) << "gone after the first start";
    EXPECT_EQ(konfig->sprache(), "de") << "the other keys stay";
    EXPECT_EQ(aktualisiertAufUebernehmen(*konfig, "1.4.0"), std::nullopt);
  }
}

}  // namespace
}  // namespace pontivo
