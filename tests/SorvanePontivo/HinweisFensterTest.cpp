/*
 * Checks the small notice windows stacked at the top right of the screen. The first test covers
 * the pure calculation of their positions. The others show real panels and follow the shared list
 * of open ones through repeated texts, clicks and time limits; as that list outlives a test, the
 * fixture closes what is left.
 */
#include "SorvanePontivo/HinweisFenster.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

TEST(HinweisAnordnung, StapeltVonObenRechtsNachUnten) {
  struct Fall {
    const char* name;
    QRect sichtbar, voll;
    std::vector<QSize> groessen;
    std::vector<QPoint> orte;
  };
  // The right edge lies 10 inside the visible area: 1000 - 10 - 300 = 690. The top is the larger
  // of the full top + 30 and the visible top, plus 6: 36 without a bar, 46 with a bar of 40.
  // Further panels follow with a gap of 4: 36 + 50 + 4 = 90, then 90 + 70 + 4 = 164.
  const Fall faelle[] = {
      {"ohneLeiste", {0, 0, 1000, 800}, {0, 0, 1000, 800}, {{300, 50}}, {{690, 36}}},
      {"leisteNiedrigerAls30", {0, 20, 1000, 780}, {0, 0, 1000, 800}, {{300, 50}}, {{690, 36}}},
      {"leisteHoeherAls30", {0, 40, 1000, 760}, {0, 0, 1000, 800}, {{300, 50}}, {{690, 46}}},
      {"leisteRechtsAmRand", {0, 0, 960, 800}, {0, 0, 1000, 800}, {{300, 50}}, {{650, 36}}},
      {"zweiterSchirm", {1920, 100, 1280, 1000}, {1920, 100, 1280, 1024}, {{292, 60}}, {{2898, 136}}},
      {"dreiUntereinander",
       {0, 0, 1000, 800},
       {0, 0, 1000, 800},
       {{300, 50}, {400, 70}, {292, 40}},
       {{690, 36}, {590, 90}, {698, 164}}},
      {"keine", {0, 0, 1000, 800}, {0, 0, 1000, 800}, {}, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(HinweisFenster::anordnung(f.sichtbar, f.voll, f.groessen), f.orte);
  }
}

class HinweisFensterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  void TearDown() override {
    for (auto& [panel, text] : HinweisFenster::offen()) HinweisFenster::schliessen(panel);
  }
  static std::vector<QString> texte() {
    std::vector<QString> t;
    for (const auto& e : HinweisFenster::offen()) t.push_back(e.second);
    return t;
  }
  // The index follows the order in which the notices were shown, 0 being the topmost.
  static QPoint ort(int i) { return HinweisFenster::offen().at(i).first->pos(); }
};

TEST_F(HinweisFensterTest, GleicherTextNurEinmal) {
  HinweisFenster::zeigen("Update wird geladen", std::nullopt, false);
  const auto erstes = HinweisFenster::offen().at(0).first;
  // A different second line and flag do not make it a new notice; the first text alone decides.
  HinweisFenster::zeigen("Update wird geladen", QString("anders"), true);
  ASSERT_EQ(HinweisFenster::offen().size(), 1u);
  EXPECT_EQ(HinweisFenster::offen().at(0).first, erstes);
  EXPECT_TRUE(erstes->isVisible());
}

TEST_F(HinweisFensterTest, KlickSchliesstUndDieAnderenRueckenNach) {
  for (const char* t : {"eins", "zwei", "drei"}) HinweisFenster::zeigen(t);
  ASSERT_EQ(texte(), (std::vector<QString>{"eins", "zwei", "drei"}));
  const QPoint obenVorher = ort(0);
  EXPECT_LT(ort(0).y(), ort(1).y());
  EXPECT_LT(ort(1).y(), ort(2).y());
  // Becomes null once the panel is deleted, which the last line of this test waits for.
  QPointer<HinweisPanel> oben = HinweisFenster::offen().at(0).first;
  QMouseEvent klick(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // Delivered before the call returns, so the list can be checked at once; the panel itself is
  // deleted later.
  QCoreApplication::sendEvent(oben, &klick);
  EXPECT_EQ(texte(), (std::vector<QString>{"zwei", "drei"}));
  // Only the height is compared, since panels are aligned on the right and x depends on the width
  // of each.
  EXPECT_EQ(ort(0), QPoint(ort(0).x(), obenVorher.y()));
  ASSERT_TRUE(test::warteBis([&] { return oben.isNull(); }));  // closed panels are released
}

TEST_F(HinweisFensterTest, FristSchliesstNurIhrenHinweis) {
  HinweisFenster::zeigen("kurz", std::nullopt, false, std::chrono::milliseconds(50));
  HinweisFenster::zeigen("lang", std::nullopt, false, std::chrono::hours(1));
  ASSERT_TRUE(test::warteBis([] { return HinweisFenster::offen().size() == 1; }));
  EXPECT_EQ(texte(), std::vector<QString>{"lang"});
}

TEST_F(HinweisFensterTest, FristNachKlickTutNichtsUndTextKannWiederkommen) {
  HinweisFenster::zeigen("einmal", std::nullopt, false, std::chrono::milliseconds(100));
  HinweisFenster::schliessen(HinweisFenster::offen().at(0).first);
  HinweisFenster::zeigen("einmal", std::nullopt, false, std::chrono::hours(1));
  const auto zweites = HinweisFenster::offen().at(0).first;
  // The first notice's time limit passes; it must not close the new one with the same text.
  QPointer<QObject> marke = new QObject;
  // Fires after 300 ms, well past the 100 ms limit of the first notice, so a late close would have
  // happened by then.
  QTimer::singleShot(300, marke, &QObject::deleteLater);
  ASSERT_TRUE(test::warteBis([&] { return marke.isNull(); }));
  ASSERT_EQ(HinweisFenster::offen().size(), 1u);
  EXPECT_EQ(HinweisFenster::offen().at(0).first, zweites);
}

TEST_F(HinweisFensterTest, ErsterHinweisObenRechtsAufDemSchirm) {
  HinweisFenster::zeigen("oben rechts", QString("zweite Zeile"));
  const QScreen* schirm = QGuiApplication::primaryScreen();
  ASSERT_NE(schirm, nullptr);
  const auto panel = HinweisFenster::offen().at(0).first;
  const QRect v = schirm->availableGeometry();
  // The same rule as in the table, now on the real screen. The sum is used because QRect::right()
  // is one less than x + width.
  EXPECT_EQ(panel->x() + panel->width(), v.x() + v.width() - 10);
  EXPECT_EQ(panel->y(), std::max(schirm->geometry().top() + 30, v.top()) + 6);
  EXPECT_GE(panel->width(), 292);
  // A notice must not take the keyboard focus from the window the user is working in.
  EXPECT_FALSE(panel->isActiveWindow());
}

}  // namespace
}  // namespace pontivo
