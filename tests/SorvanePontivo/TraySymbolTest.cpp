/*
 * Checks the tray menu as text and by its actions, without a desktop: a test fills a menu state,
 * builds the menu from it and compares the flattened entries or triggers single ones. The tray
 * gets the state through a callback, so an edit to the fixture's state reaches the menu at the
 * next update call. Handlers decide which entries are enabled. The first update call must come
 * before any entry is looked up, because setting handlers alone builds nothing.
 */
#include "SorvanePontivo/TraySymbol.h"

#include <gtest/gtest.h>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

// The menu as text: title, "[aus]" when disabled, submenus indented.
void zeichne(const QMenu& m, const QString& einzug, QStringList& aus) {
  for (QAction* a : m.actions()) {
    if (a->isSeparator()) {
      aus << einzug + "---";
      continue;
    }
    aus << einzug + a->text() + (a->isEnabled() ? "" : " [aus]");
    // Each level adds two spaces, so an action of a pairing, two submenus deep, is indented by
    // four.
    if (a->menu()) zeichne(*a->menu(), einzug + "  ", aus);
  }
}

// Depth-first search for the first exact match; an entry is compared before its own submenu. The
// text is the raw action text, so an ampersand in a title must be given doubled.
QAction* finde(const QMenu& m, const QString& text) {
  for (QAction* a : m.actions()) {
    if (a->text() == text) return a;
    if (a->menu()) {
      if (QAction* t = finde(*a->menu(), text)) return t;
    }
  }
  return nullptr;
}

// The application object must exist before a test creates menus, and the expected titles are
// German, so the language is fixed first. The language is shared by the whole process and is
// therefore put back afterwards.
class TraySymbolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    Texte::setzeSprache("de");
  }
  void TearDown() override { Texte::setzeSprache("auto"); }

  const KopplungEintrag a_{"https://a.example", "1", "Computer", std::nullopt};
  MenueStand stand_;
  Journal journal_;
};

TEST(TrayTexte, TitelUndTooltipSindKlartext) {
  // Qt takes a single ampersand in an action's text as a mnemonic marker; doubled, it shows as one
  // character.
  EXPECT_EQ(menueTitel("Müller & Söhne").toStdString(), "Müller && Söhne");
  // Plain text: StatusNotifierItem hosts show markup literally.
  EXPECT_EQ(tooltipText({"Sorvane Pontivo 1.0", "<b>Firma</b> & Co: verbunden"}).toStdString(),
            "Sorvane Pontivo 1.0\n<b>Firma</b> & Co: verbunden");
}

TEST_F(TraySymbolTest, MenueZeigtDasModellUndAktionenOhneHandlerSindAus) {
  stand_.zeilen = {{a_, a_.base, "<i>Firma</i> & Co", true, LaufArt::verbunden(), std::nullopt}};
  TraySymbol tray([&] { return stand_; }, journal_);
  tray.setzeAktion(MenueAktion::beenden, [](const auto&) {});
  tray.setzeAktion(MenueAktion::trennen, [](const auto&) {});
  tray.menueAktualisieren();
  QStringList menue;
  zeichne(*tray.menue(), "", menue);
  EXPECT_EQ(menue, (QStringList{"Einstellungen … [aus]", "Info [aus]", "Kopplungen", "  ● <i>Firma</i> && Co: verbunden",
                                "    Trennen", "    Entfernen (nur hier) [aus]", "  ---",
                                "  Kopplung hinzufügen … [aus]", "Letzte Dateien", "  Keine [aus]", "---",
                                "Test drucken [aus]", "Testscan … [aus]", "Protokolldatei öffnen [aus]", "---",
                                "Beenden"}))
      << menue.join("\n").toStdString();
}

TEST_F(TraySymbolTest, WahlRuftDenHandlerMitDenDatenDerZeile) {
  // A separated pairing is what offers "Neu koppeln …" next to "Trennen".
  stand_.zeilen = {{a_, a_.base, "A", false, LaufArt::getrennt(), std::nullopt}};
  TraySymbol tray([&] { return stand_; }, journal_);
  std::vector<std::string> gerufen;
  tray.setzeAktion(MenueAktion::trennen, [&](const MenueEintrag::Daten& d) {
    gerufen.push_back("trennen " + std::get<KopplungEintrag>(d).id());
  });
  tray.setzeAktion(MenueAktion::neuKoppeln, [&](const MenueEintrag::Daten& d) {
    // The two actions carry different data: re-pairing gets the base address as a string,
    // disconnecting gets the whole entry. std::get throws if the variant holds the other type.
    gerufen.push_back("neu " + std::get<std::string>(d));
  });
  tray.menueAktualisieren();
  finde(*tray.menue(), "Neu koppeln …")->trigger();
  finde(*tray.menue(), "Trennen")->trigger();
  EXPECT_EQ(gerufen, (std::vector<std::string>{"neu https://a.example", "trennen https://a.example/1"}));
}

// The menu exists only with its handlers, and follows every change of state and handlers; the
// same state leaves the built menu untouched (a tray host that reads it is not sent a new layout).
TEST_F(TraySymbolTest, MenueFolgtZustandUndHandlern) {
  TraySymbol tray([&] { return stand_; }, journal_);
  tray.setzeAktion(MenueAktion::beenden, [](const auto&) {});
  EXPECT_TRUE(tray.menue()->actions().isEmpty()) << "not built before its owner says so";
  tray.menueAktualisieren();
  ASSERT_NE(finde(*tray.menue(), "Beenden"), nullptr);
  EXPECT_TRUE(finde(*tray.menue(), "Beenden")->isEnabled());
  EXPECT_NE(finde(*tray.menue(), "Nicht gekoppelt"), nullptr);

  // Pointer identity is the proof here: a rebuild would create new actions even when all texts
  // stayed equal.
  QAction* vorher = finde(*tray.menue(), "Beenden");
  tray.menueAktualisieren();
  EXPECT_EQ(finde(*tray.menue(), "Beenden"), vorher) << "same state, same menu";

  stand_.zeilen = {{a_, a_.base, "Neu", true, LaufArt::verbunden(), std::nullopt}};
  tray.menueAktualisieren();
  EXPECT_EQ(finde(*tray.menue(), "Nicht gekoppelt"), nullptr);
  EXPECT_NE(finde(*tray.menue(), "● Neu: verbunden"), nullptr);

  // A handler set later enables its entry at once; removing it disables the entry again.
  EXPECT_FALSE(finde(*tray.menue(), "Info")->isEnabled());
  // No update call follows, and the entry is looked up again each time because a rebuild may have
  // replaced the action.
  tray.setzeAktion(MenueAktion::info, [](const auto&) {});
  EXPECT_TRUE(finde(*tray.menue(), "Info")->isEnabled());
  tray.setzeAktion(MenueAktion::info, {});
  EXPECT_FALSE(finde(*tray.menue(), "Info")->isEnabled());

  // Old submenus do not pile up with every rebuild.
  for (int i = 0; i < 5; ++i) {
    // Every round changes the state and so forces a rebuild; five leftover pairs would add ten
    // submenus to the count below.
    stand_.letzteDateien.push_back("/tmp/datei-" + std::to_string(i) + ".pdf");
    tray.menueAktualisieren();
  }
  // No event loop runs in this test, so objects released with deleteLater go only when these
  // events are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tray.menue()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 2) << "Kopplungen, Letzte Dateien";
}

TEST_F(TraySymbolTest, OhneInfobereichWirdEinmalProtokolliertUndTooltipGesetzt) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "runs on the offscreen platform";
  TraySymbol tray([&] { return stand_; }, journal_);
  // The second call must add no further line; the journal belongs to this test's fixture, so the
  // count starts at zero.
  tray.symbolAktualisieren({}, "1.0.0");
  tray.symbolAktualisieren({}, "1.0.0");
  const auto zeilen = journal_.letzteZeilen();
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_NE(zeilen[0].find("Kein Infobereich"), std::string::npos);
  EXPECT_EQ(tray.icon()->toolTip().toStdString(), Texte::produkt() + " 1.0.0\nNicht gekoppelt\nLetzte Aktivität: keine");
  EXPECT_FALSE(tray.icon()->icon().isNull());
}

}  // namespace
}  // namespace pontivo
