/*
 * Drives the info window over a real Modell and checks when its update row appears. The row is
 * absent while the offer callback returns nothing and shows up in the same window once the model
 * reports a change. The fixture builds the model on a test configuration with the language set to
 * German; further tests cover a missing install callback and closing with Return.
 */
#include "SorvanePontivo/InfoFenster.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Autostart.h"
#include "SorvanePontivo/Modell.h"
#include "support/KonfigUmgebung.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

class NullAnmeldung : public Anmeldeobjekt {
 public:
  bool registriert() const override { return false; }
  void registrieren() override {}
  void abmelden() override {}
};

class InfoFensterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    Texte::setzeSprache("de");
  }
  void TearDown() override { Texte::setzeSprache("auto"); }

  test::KonfigUmgebung u_;
  NullAnmeldung anmeldung_;
  Journal journal_;
  // Has to stay the last member: its initialiser uses u_, anmeldung_ and journal_, and members are
  // built in declaration order.
  Modell m_{Konfiguration::system(u_.orte(), {}, u_.verwalter()), anmeldung_, journal_, "1.0.0", "1"};
};

TEST_F(InfoFensterTest, UpdateZeileErscheintMitDemAngebotOhneNeuesFenster) {
  std::optional<std::string> angebot;
  int installiert = 0;
  InfoFenster f(m_, {[&] { return angebot; }, [&] { ++installiert; }});
  EXPECT_EQ(f.updateKnopf(), nullptr);
  EXPECT_EQ(f.findChild<QLabel*>("update"), nullptr);
  EXPECT_NE(f.findChild<QLabel*>("logo"), nullptr) << "the logo travels in the executable";

  angebot = "1.1.0";
  // Assigning angebot changes just the local that the callback reads; this call tells the window
  // to ask again.
  m_.aenderungMelden();
  ASSERT_NE(f.updateKnopf(), nullptr);
  EXPECT_EQ(f.findChild<QLabel*>("update")->text(), "Neue Version verfügbar: 1.1.0");
  EXPECT_TRUE(f.updateKnopf()->isEnabled());
  f.updateKnopf()->click();
  EXPECT_EQ(installiert, 1);
}

TEST_F(InfoFensterTest, OhneInstallerIstDerKnopfAus) {
  // An empty install callback does not hide the offer: the button exists but is disabled.
  InfoFenster f(m_, {[] { return std::optional<std::string>("2.0.0"); }, {}});
  ASSERT_NE(f.updateKnopf(), nullptr);
  EXPECT_FALSE(f.updateKnopf()->isEnabled());
}

TEST_F(InfoFensterTest, ReturnSchliesst) {
  InfoFenster f(m_, {});
  f.show();
  ASSERT_TRUE(f.isVisible());
  QKeyEvent taste(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&f, &taste);
  EXPECT_FALSE(f.isVisible());
}

}  // namespace
}  // namespace pontivo
