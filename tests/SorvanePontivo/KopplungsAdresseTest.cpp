/*
 * Checks how the address of a server to pair with is obtained, and when it is remembered as the
 * first server. Each table case writes a user configuration, scripts the dialog answers and calls
 * kopplungsAdresse(); the test then compares the returned address, the exact sequence of dialogs
 * and what was stored. A typed address is normalised, checked against the allowed ones and then
 * confirmed, while one handed in by the caller skips both questions. Separate tests call
 * erstenServerMerken() with settings that cannot be saved and check the example address.
 */
#include "SorvanePontivo/KopplungsAdresse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QuenorKern/config/Journal.h"

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/pairing/AutoKopplungsMerker.h"
#include "QuenorKern/pairing/KopplungsListe.h"
#include "SorvanePontivo/Dialoge.h"
#include "support/KonfigUmgebung.h"

namespace pontivo {
namespace {

using D = PlistWert::Dict;
using A = PlistWert::Array;

// Answers as scripted and writes down every question and alert.
class SkriptDialoge : public Dialoge {
 public:
  // Empty stands for a cancelled question.
  std::optional<std::string> eingabe;
  bool bestaetigen = true;
  // Holds the calls in order, so a comparison also reveals a missing, additional or misplaced
  // dialog.
  std::vector<std::string> protokoll;

  std::optional<std::string> adresseAbfragen(const std::string& vorschlag) override {
    protokoll.push_back("frage " + vorschlag);
    return eingabe;
  }
  bool adresseBestaetigen(const std::string& base) override {
    protokoll.push_back("bestaetigen " + base);
    return bestaetigen;
  }
  void fehler(const std::string& meldung) override { protokoll.push_back("fehler " + meldung); }
};

// The table fills these fields by position, so a new or moved field means changing every entry.
struct Fall {
  std::string name;
  D konfig;                          // the user level
  bool gekoppelt = false;            // one stored pairing
  std::optional<std::string> base;   // handed in by the caller
  std::optional<std::string> eingabe;
  bool bestaetigen = true;
  // Empty when no address may come back, be it cancelled, invalid, not allowed or declined.
  std::optional<std::string> ergebnis;
  std::vector<std::string> protokoll;
  bool ersterServer = false;         // remembered as the first server
};

// Failure lines name the case, not its bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class KopplungsAdresseTest : public ::testing::TestWithParam<Fall> {
 protected:
  // The expected error messages are German, so the language is fixed; TearDown sets the static
  // choice back to "auto".
  void SetUp() override { Texte::setzeSprache("de"); }
  void TearDown() override { Texte::setzeSprache("auto"); }
};

// Runs one case in an environment of its own, so nothing stored by one case reaches the next.
TEST_P(KopplungsAdresseTest, Schritte) {
  const Fall& f = GetParam();
  test::KonfigUmgebung u;
  test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(f.konfig));
  auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
  KopplungsListe liste;
  // With a pairing already stored, a newly typed address no longer counts as the first server.
  if (f.gekoppelt) liste.hinzufuegen({"https://alt.example", "1", "Computer", std::nullopt});
  AutoKopplungsMerker merker;
  SkriptDialoge dialoge;
  dialoge.eingabe = f.eingabe;
  dialoge.bestaetigen = f.bestaetigen;
  KopplungsAdressUmgebung umgebung{*konfig, liste, merker, dialoge,
                                   [&](const std::string& b) { return konfig->erlaubteAdressen().erlaubt(b); }};

  const auto ziel = kopplungsAdresse(f.base, umgebung);
  // Compared separately so that a missing or surplus result fails here, and the values are read
  // only when both exist.
  EXPECT_EQ(ziel.has_value(), f.ergebnis.has_value());
  if (ziel && f.ergebnis) {
    EXPECT_EQ(ziel->base, *f.ergebnis);
    EXPECT_EQ(ziel->ersterServer, f.ersterServer);
  }
  EXPECT_EQ(dialoge.protokoll, f.protokoll);
  // The first server typed is remembered as soon as it is confirmed, whatever its pairing does
  // afterwards; nothing else is written.
  const auto odoo = Konfiguration::system(u.orte(), {}, u.verwalter())->text("OdooAddress");
  // odoo comes from a configuration loaded anew from the same places, so a value found here was
  // really written and not just held in memory by konfig.
  if (f.ersterServer) {
    ASSERT_TRUE(odoo);
    EXPECT_EQ(odoo->wert, *f.ergebnis);
    EXPECT_TRUE(merker.enthaelt(*f.ergebnis));
  } else {
    // The setting may exist only if the case itself put it there.
    EXPECT_EQ(odoo.has_value(), f.konfig.count("OdooAddress") > 0);
    EXPECT_TRUE(merker.alle().empty());
  }
}

const std::string ungueltig = "fehler Ungültige Adresse. Erlaubt ist nur https://…";
const std::string nichtErlaubt = "fehler Diese Adresse ist nach der Konfiguration Ihrer Organisation nicht erlaubt.";

INSTANTIATE_TEST_SUITE_P(
    Faelle, KopplungsAdresseTest,
    ::testing::Values(
        Fall{"abbrechenIstStill", {}, false, std::nullopt, std::nullopt, true, std::nullopt, {"frage https://"}, false},
        Fall{"httpWirdAbgelehnt", {}, false, std::nullopt, "http://odoo.example.com", true, std::nullopt,
             {"frage https://", ungueltig}, false},
        Fall{"unsinnWirdAbgelehnt", {}, false, std::nullopt, "kein server", true, std::nullopt,
             {"frage https://", ungueltig}, false},
        Fall{"ausserhalbDerErlaubten", D{{"AllowedBaseUrls", A{"https://erlaubt.example"}}}, true, std::nullopt,
             "https://anders.example", true, std::nullopt, {"frage https://", nichtErlaubt}, false},
        Fall{"normalisiertUndBestaetigtIstErsterServer", {}, false, std::nullopt, "  HTTPS://Odoo.Example.COM  ",
             true, "https://odoo.example.com", {"frage https://", "bestaetigen https://odoo.example.com"}, true},
        Fall{"ablehnenIstStill", {}, false, std::nullopt, "https://odoo.example.com", false, std::nullopt,
             {"frage https://", "bestaetigen https://odoo.example.com"}, false},
        Fall{"mitKopplungKeinErsterServer", {}, true, std::nullopt, "https://neu.example", true, "https://neu.example",
             {"frage https://", "bestaetigen https://neu.example"}, false},
        Fall{"vorgabeIstVorschlagUndKeinErsterServer", D{{"OdooAddress", "https://vorgabe.example"}}, false,
             std::nullopt, "https://vorgabe.example", true, "https://vorgabe.example",
             {"frage https://vorgabe.example", "bestaetigen https://vorgabe.example"}, false},
        Fall{"uebergebeneAdresseOhneFragen", {}, false, "https://Lager.Example:443", std::nullopt, true,
             "https://lager.example", {}, false},
        Fall{"uebergebeneAdresseNichtErlaubt", D{{"AllowedBaseUrls", A{"https://erlaubt.example"}}}, false,
             "https://lager.example", std::nullopt, true, std::nullopt, {nichtErlaubt}, false}),
    [](const auto& info) { return info.param.name; });

// Counts lines of the log shared by the whole process, so lines from earlier tests may be
// included.
std::size_t zeilenMit(const std::string& text) {
  const auto zeilen = Journal::gemeinsam().letzteZeilen();
  return static_cast<std::size_t>(
      std::count_if(zeilen.begin(), zeilen.end(), [&](const std::string& z) { return z.find(text) != std::string::npos; }));
}

// The first server is remembered in any case; when the settings store cannot keep the address the
// application's log says why, while a managed level that locks it stays silent.
TEST(ErstenServerMerken, NichtGespeichertWirdProtokolliertGesperrtNicht) {
  struct Fall {
    const char* name;
    bool gesperrt;
  };
  // Both cases make the settings file unwritable; they differ only in whether a managed level also
  // sets OdooAddress.
  for (const Fall f : {Fall{"gesperrt", true}, Fall{"Ordner ist eine Datei", false}}) {
    SCOPED_TRACE(f.name);
    test::KonfigUmgebung u;
    const auto datei = u.orte().benutzerEbene();
    // Puts a plain file where the folder of the settings file belongs, so reaching the file fails
    // with ENOTDIR.
    test::KonfigUmgebung::lege(datei.parent_path(), "kein Ordner");
    if (f.gesperrt)
      u.legeVerwaltet(u.orte().verwaltetGeraet(), test::KonfigUmgebung::xml(D{{"OdooAddress", "https://vorgabe.example"}}));
    auto konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
    KopplungsListe liste;
    AutoKopplungsMerker merker;
    SkriptDialoge dialoge;
    KopplungsAdressUmgebung umgebung{*konfig, liste, merker, dialoge, [](const std::string&) { return true; }};
    // Taken before the call, because the shared log may already hold such lines.
    const std::size_t vorher = zeilenMit("Einstellung OdooAddress nicht gespeichert");
    erstenServerMerken("https://odoo.example.com", umgebung);
    // Holds in both cases: the list of remembered servers does not depend on the settings being
    // saved.
    EXPECT_TRUE(merker.enthaelt("https://odoo.example.com"));
    EXPECT_TRUE(dialoge.protokoll.empty());
    if (f.gesperrt) {
      EXPECT_EQ(zeilenMit("Einstellung OdooAddress nicht gespeichert"), vorher);
    } else {
      // The text includes the path of this run's settings file, so an absolute count works here,
      // and it proves the failure is logged once.
      EXPECT_EQ(zeilenMit(" FEHLER Einstellung OdooAddress nicht gespeichert: " + datei.string() + ": nicht lesbar (" +
                          std::strerror(ENOTDIR) + ")"),
                1u);
    }
  }
}

TEST(BeispielAdresse, StehtAmEndeDesAdresstextes) {
  Texte::setzeSprache("en");
  // A prefix check, since rfind from position 0 can match only there.
  EXPECT_EQ(beispielAdresse().rfind("https://", 0), 0u);
  // Ties the dialog text to the example: if one changes without the other, this fails. The example
  // may stand anywhere in the text.
  EXPECT_NE(Texte::t("kopp.adresseText").find(beispielAdresse()), std::string::npos);
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
