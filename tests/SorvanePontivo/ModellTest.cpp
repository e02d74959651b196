/*
 * Tests how a change made through the model reaches the configuration, the change counter, the
 * signal and the journal, and how the folder choice and the login start behave. Each test builds
 * its own model on a new fixture with its own settings environment, login object and journal, so
 * no state carries over. Managed settings and the blocked folder are laid down before the model is
 * built.
 */
#include "SorvanePontivo/Modell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "QuenorKern/config/Journal.h"
#include "SorvanePontivo/Autostart.h"
#include "support/KonfigUmgebung.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using D = PlistWert::Dict;

// Keeps the registration in memory and counts registering and removing in one counter, so a
// needless call of either kind shows.
class FakeAnmeldung : public Anmeldeobjekt {
 public:
  bool ist = false;
  int aufrufe = 0;
  bool registriert() const override { return ist; }
  void registrieren() override { ++aufrufe, ist = true; }
  void abmelden() override { ++aufrufe, ist = false; }
};

class ModellTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  std::shared_ptr<Konfiguration> konfig() { return Konfiguration::system(u_.orte(), {}, u_.verwalter()); }

  test::KonfigUmgebung u_;
  FakeAnmeldung anmeldung_;
  Journal journal_;
};

TEST_F(ModellTest, SetzenWirktSofortUndNichtsEntfernt) {
  Modell m(konfig(), anmeldung_, journal_, "1.0.0", "7");
  int signale = 0;
  QObject::connect(&m, &Modell::geaendert, [&] { ++signale; });
  m.setze("Language", PlistWert("en"));
  EXPECT_EQ(m.konfig().sprache(), "en");
  // An empty value removes the key, and the language falls back to "auto".
  m.setze("Language", std::nullopt);
  EXPECT_EQ(m.konfig().sprache(), "auto");
  EXPECT_EQ(m.aenderung(), 2u);
  EXPECT_EQ(signale, 2);
}

TEST_F(ModellTest, VerwalteterSchluesselBleibtUndZaehlerWaechstTrotzdem) {
  u_.legeVerwaltet(u_.orte().verwaltetGeraet(), test::KonfigUmgebung::xml(D{{"Language", "de"}}));
  Modell m(konfig(), anmeldung_, journal_, "1.0.0", "7");
  m.setze("Language", PlistWert("en"));
  EXPECT_EQ(m.konfig().sprache(), "de");
  // The attempt counts although the effective value stays "de".
  EXPECT_EQ(m.aenderung(), 1u);
}

// A save the settings store refuses is logged with the key and the reason, and kept for the
// window; a locked key's refusal is not (the views keep such keys from being edited).
TEST_F(ModellTest, NichtGespeichertWirdProtokolliertGesperrtNicht) {
  u_.legeVerwaltet(u_.orte().verwaltetGeraet(), test::KonfigUmgebung::xml(D{{"Autostart", false}}));
  // The user file's folder is a file: nothing can be stored under it.
  const std::filesystem::path datei = u_.orte().benutzerEbene();
  test::KonfigUmgebung::lege(datei.parent_path(), "kein Ordner");
  Modell m(konfig(), anmeldung_, journal_, "1.0.0", "7");
  // The reason is built with strerror, as its wording depends on the system. ENOTDIR arises
  // because a plain file stands where the path needs a folder.
  const std::string grund = datei.string() + ": nicht lesbar (" + std::strerror(ENOTDIR) + ")";

  m.setze("Autostart", PlistWert(true));
  EXPECT_TRUE(journal_.letzteZeilen().empty());
  EXPECT_FALSE(m.nichtGespeichert());
  EXPECT_FALSE(m.konfig().autostart());

  m.setze("Language", PlistWert("en"));
  EXPECT_EQ(m.konfig().sprache(), "auto");
  // Both attempts count, the locked key and the failed save, while only the second leaves a
  // journal line.
  EXPECT_EQ(m.aenderung(), 2u);
  const auto zeilen = journal_.letzteZeilen();
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_NE(zeilen[0].find(" FEHLER Einstellung Language nicht gespeichert: " + grund), std::string::npos)
      << zeilen[0];
  EXPECT_EQ(m.nichtGespeichert(), (NichtGespeichert{"Language", grund}));
}

TEST_F(ModellTest, OrdnerWahlSchreibtDenPfadAbbruchNichtsAberStartordnerEntsteht) {
  Modell m(konfig(), anmeldung_, journal_, "1.0.0", "7");
  const auto start = u_.ordner() / "Dokumente/Sorvane/Rechnungen";
  std::optional<std::filesystem::path> gefragtAb;
  m.ordnerWaehlen("Print.rechnung.Folder", start, [&](const auto& s) {
    gefragtAb = s;
    // An empty answer is a cancelled dialog. The start folder must exist even so, but no setting
    // is written and the counter stays 0.
    return std::nullopt;
  });
  EXPECT_EQ(gefragtAb, start);
  EXPECT_TRUE(std::filesystem::is_directory(start));
  EXPECT_EQ(m.aenderung(), 0u);
  EXPECT_FALSE(m.konfig().druckAblage("rechnung").ordner);

  m.ordnerWaehlen("Print.rechnung.Folder", start, [&](const auto&) { return u_.ordner() / "Ablage"; });
  EXPECT_EQ(m.konfig().druckAblage("rechnung").ordner, (u_.ordner() / "Ablage").string());
  EXPECT_EQ(m.aenderung(), 1u);
}

TEST_F(ModellTest, AutostartNurWennNoetig) {
  Modell m(konfig(), anmeldung_, journal_, "1.0.0", "7");
  m.autostartAnwenden(true);
  m.autostartAnwenden(true);
  // The second call finds the wanted state already there and must not register again: one call
  // after two requests, two after all four.
  EXPECT_EQ(anmeldung_.aufrufe, 1);
  m.autostartAnwenden(false);
  m.autostartAnwenden(false);
  EXPECT_EQ(anmeldung_.aufrufe, 2);
}

}  // namespace
}  // namespace pontivo
