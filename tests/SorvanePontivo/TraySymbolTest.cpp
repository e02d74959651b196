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
    if (a->menu()) zeichne(*a->menu(), einzug + "  ", aus);
  }
}

QAction* finde(const QMenu& m, const QString& text) {
  for (QAction* a : m.actions()) {
    if (a->text() == text) return a;
    if (a->menu()) {
      if (QAction* t = finde(*a->menu(), text)) return t;
    }
  }
  return nullptr;
}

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
  EXPECT_EQ(menueTitel("Müller & Söhne"), "Müller && Söhne");
  EXPECT_EQ(tooltipText({"Sorvane Pontivo 1.0", "<b>Firma</b> & Co: verbunden"}),
            "<qt>Sorvane Pontivo 1.0<br/>&lt;b&gt;Firma&lt;/b&gt; &amp; Co: verbunden</qt>");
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
  stand_.zeilen = {{a_, a_.base, "A", false, LaufArt::getrennt(), std::nullopt}};
  TraySymbol tray([&] { return stand_; }, journal_);
  std::vector<std::string> gerufen;
  tray.setzeAktion(MenueAktion::trennen, [&](const MenueEintrag::Daten& d) {
    gerufen.push_back("trennen " + std::get<KopplungEintrag>(d).id());
  });
  tray.setzeAktion(MenueAktion::neuKoppeln, [&](const MenueEintrag::Daten& d) {
    gerufen.push_back("neu " + std::get<std::string>(d));
  });
  tray.menueAktualisieren();
  finde(*tray.menue(), "Neu koppeln …")->trigger();
  finde(*tray.menue(), "Trennen")->trigger();
  EXPECT_EQ(gerufen, (std::vector<std::string>{"neu https://a.example", "trennen https://a.example/1"}));
}

TEST_F(TraySymbolTest, MenueWirdBeimOeffnenNeuGebaut) {
  TraySymbol tray([&] { return stand_; }, journal_);
  EXPECT_NE(finde(*tray.menue(), "Nicht gekoppelt"), nullptr);
  stand_.zeilen = {{a_, a_.base, "Neu", true, LaufArt::verbunden(), std::nullopt}};
  emit tray.menue()->aboutToShow();
  EXPECT_EQ(finde(*tray.menue(), "Nicht gekoppelt"), nullptr);
  EXPECT_NE(finde(*tray.menue(), "● Neu: verbunden"), nullptr);
}

TEST_F(TraySymbolTest, OhneInfobereichWirdEinmalProtokolliertUndTooltipGesetzt) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "runs on the offscreen platform";
  TraySymbol tray([&] { return stand_; }, journal_);
  tray.symbolAktualisieren({}, "1.0.0");
  tray.symbolAktualisieren({}, "1.0.0");
  const auto zeilen = journal_.letzteZeilen();
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_NE(zeilen[0].find("Kein Infobereich"), std::string::npos);
  EXPECT_EQ(tray.icon()->toolTip(),
            "<qt>" + QString::fromStdString(Texte::produkt()).toHtmlEscaped() +
                " 1.0.0<br/>Nicht gekoppelt<br/>Letzte Aktivität: keine</qt>");
  EXPECT_FALSE(tray.icon()->icon().isNull());
}

}  // namespace
}  // namespace pontivo
