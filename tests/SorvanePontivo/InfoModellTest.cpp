/*
 * Checks infoStand against a table of language, offer and installability, then checks in each row
 * that contacts and pages are present with the expected address schemes. The language is global
 * state in Texte, so it is set before each call and put back to "auto" at the end.
 */
#include "SorvanePontivo/InfoModell.h"

#include <gtest/gtest.h>

#include "QuenorKern/config/Texte.h"

namespace pontivo {
namespace {

struct Fall {
  const char* sprache;
  std::optional<std::string> angebot;
  bool installierbar;
  std::string version;
  std::optional<std::string> update;
  std::string schliessen;
};

TEST(InfoModell, Tabelle) {
  const std::vector<Fall> faelle = {
      {"de", std::nullopt, true, "Version 1.0.0 (Build 1)", std::nullopt, "Schließen"},
      {"en", std::nullopt, false, "Version 1.0.0 (build 1)", std::nullopt, "Close"},
      {"de", "1.1.0", true, "Version 1.0.0 (Build 1)", "Neue Version verfügbar: 1.1.0", "Schließen"},
      {"en", "1.1.0", false, "Version 1.0.0 (build 1)", "New version available: 1.1.0", "Close"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(f.sprache) + " " + f.angebot.value_or("-"));
    Texte::setzeSprache(f.sprache);
    const InfoStand s = infoStand("1.0.0", "1", f.angebot, f.installierbar);
    EXPECT_EQ(s.version, f.version);
    EXPECT_EQ(s.update, f.update);
    // The flag follows installierbar alone: the first row has no offer and no update text, yet
    // expects true.
    EXPECT_EQ(s.updateKnopfAktiv, f.installierbar);
    EXPECT_EQ(s.schliessen, f.schliessen);
    EXPECT_EQ(s.produkt, Texte::produkt());
    EXPECT_FALSE(s.kontakte.empty());
    EXPECT_FALSE(s.seiten.empty());
    for (const auto& v : s.kontakte) EXPECT_TRUE(v.adresse.starts_with("mailto:") || v.adresse.starts_with("tel:")) << v.adresse;
    for (const auto& v : s.seiten) EXPECT_TRUE(v.adresse.starts_with("https://")) << v.adresse;
  }
  Texte::setzeSprache("en");
  // The trademark notice is compared word for word in English, after the loop, because the last
  // row's language should not decide it.
  EXPECT_EQ(infoStand("1.0.0", "1", std::nullopt, false).odoo,
            "Odoo is a trademark of Odoo S.A.; this application is not a product of Odoo S.A.");
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
