#include "SorvanePontivo/Symbol.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <set>
#include <string>

#include "SorvanePontivo/TrayFarbe.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

TEST(SymbolMaske, LuminanzBestimmtDieDeckkraft) {
  struct Fall { const char* name; int r, g, b, alpha; };
  const Fall faelle[] = {
      {"weiss", 255, 255, 255, 0},
      {"schwarz", 0, 0, 0, 255},
      {"grenzeL51", 51, 51, 51, 255},
      {"knappUeberGrenze", 52, 52, 52, 253},
      {"mittelgrau", 128, 128, 128, 158},
      {"hellgrau", 230, 230, 230, 31},
      {"reinesRot", 255, 0, 0, 223},    // L = 76.2
      {"reinesGruen", 0, 255, 0, 131},  // L = 149.7
      {"reinesBlau", 0, 0, 255, 255},   // L = 29.1: dark enough to be opaque
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Symbol::maskenAlpha(f.r, f.g, f.b), f.alpha);
  }
}

class SymbolBild : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  QTemporaryDir ordner_;

  QString svg(const QString& inhalt) {
    const QString pfad = ordner_.filePath("bild.svg");
    QFile datei(pfad);
    EXPECT_TRUE(datei.open(QIODevice::WriteOnly));
    datei.write(inhalt.toUtf8());
    return pfad;
  }
};

TEST_F(SymbolBild, SvgWirdZurMaskeMitSchwarzenPixeln) {
  // Left third black, middle grey (128), right third white.
  const auto form = Symbol::formAusSvg(svg(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128">)"
      R"(<rect x="0" y="0" width="40" height="128" fill="#000"/>)"
      R"(<rect x="44" y="0" width="40" height="128" fill="#808080"/></svg>)"));
  ASSERT_TRUE(form);
  ASSERT_EQ(form->size(), QSize(128, 128));
  struct Probe { const char* name; int x; int alpha; };
  for (const Probe& p : {Probe{"schwarz", 20, 255}, Probe{"grau", 64, 158}, Probe{"weiss", 110, 0}}) {
    SCOPED_TRACE(p.name);
    const QColor c = form->pixelColor(p.x, 64);
    EXPECT_EQ(c.alpha(), p.alpha);
    if (c.alpha() > 0) {
      EXPECT_EQ(c.rgb() & 0xFFFFFF, 0u) << "the mask is black";
    }
  }
}

TEST_F(SymbolBild, FehlendesOderKaputtesSvgGibtNichts) {
  EXPECT_FALSE(Symbol::formAusSvg(ordner_.filePath("fehlt.svg")));
  EXPECT_FALSE(Symbol::formAusSvg(svg("kein svg")));
}

TEST_F(SymbolBild, EingebautesSymbolIstKeinRing) {
  const QImage& f = Symbol::form();
  ASSERT_EQ(f.size(), QSize(128, 128));
  // The ring leaves its centre clear; the built-in artwork is dark in the middle.
  EXPECT_EQ(Symbol::ringForm().pixelColor(64, 64).alpha(), 0);
  EXPECT_EQ(f.pixelColor(64, 60).alpha(), 255);
  EXPECT_EQ(f.pixelColor(0, 0).alpha(), 0);
}

// The threads of this process now.
std::set<std::string> faeden() {
  std::set<std::string> f;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) f.insert(e.path().filename().string());
  return f;
}

// Threads started for the symbol idle on for half a minute and then wake to end: a burst of
// wake-ups in an agent that is otherwise asleep.
TEST_F(SymbolBild, DasSymbolZeichnenStartetKeinenFaden) {
  const auto vorher = faeden();
  const auto form = Symbol::formAusSvg(QStringLiteral(":/grundsymbol.svg"));
  ASSERT_TRUE(form);
  for (const int skala : {1, 2, 3}) Symbol::statusBild(false, Symbol::ton(std::nullopt), *form, skala);
  std::set<std::string> neu;
  for (const auto& f : faeden())
    if (!vorher.count(f)) neu.insert(f);
  EXPECT_TRUE(neu.empty()) << neu.size() << " new thread(s)";
}

TEST_F(SymbolBild, RingIstSchwarzAufKlarem) {
  const QImage ring = Symbol::ringForm();
  EXPECT_EQ(ring.pixelColor(64, 24).alpha(), 255);  // on the line (centre of the stroke)
  EXPECT_EQ(ring.pixelColor(64, 64).alpha(), 0);    // inside
  EXPECT_EQ(ring.pixelColor(2, 2).alpha(), 0);      // outside
}

// Pixel probes at 4 pixels per point, in image coordinates (y downward).
TEST_F(SymbolBild, BeideZustaendeZeigenFormInTextfarbeUndIhreMarke) {
  const QColor text(30, 60, 200);
  const int s = 4;
  QImage voll(128, 128, QImage::Format_ARGB32);
  voll.fill(Qt::black);  // a fully opaque form makes probes independent of the artwork
  struct Fall { const char* name; bool verbunden; };
  for (const Fall& f : {Fall{"verbunden", true}, Fall{"getrennt", false}}) {
    SCOPED_TRACE(f.name);
    const QImage bild = Symbol::statusBild(f.verbunden, Symbol::Ton{text, std::nullopt}, voll, s)
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(bild.size(), QSize(24 * s, 18 * s));
    // The form fills (1,1)–(17,17) in the text colour; outside it and the mark all is clear.
    EXPECT_EQ(bild.pixelColor(5 * s, 5 * s), text);
    EXPECT_EQ(bild.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(bild.pixelColor(23 * s, 2 * s).alpha(), 0);
    // Mark centre: the dot and the crossing point both sit at (18.5, 13.5).
    const QColor mitte = bild.pixelColor(static_cast<int>(18.5 * s), static_cast<int>(13.5 * s));
    if (f.verbunden) {
      EXPECT_GT(mitte.green(), 150);
      EXPECT_LT(mitte.red(), 100);
      // The dot is round and full: a point right of centre is green too.
      EXPECT_GT(bild.pixelColor(21 * s, static_cast<int>(13.5 * s)).green(), 150);
    } else {
      EXPECT_GT(mitte.red(), 200);
      EXPECT_LT(mitte.green(), 100);
      // Between the arms of the cross the mark is open: here the form's colour shows (x = 16 is
      // still on the form) or nothing.
      const QColor zwischen = bild.pixelColor(static_cast<int>(21 * s), static_cast<int>(13.5 * s));
      EXPECT_EQ(zwischen.alpha(), 0);
    }
  }
}

TEST_F(SymbolBild, TextfarbeBestimmtDieFormfarbe) {
  QImage voll(128, 128, QImage::Format_ARGB32);
  voll.fill(Qt::black);
  for (const QColor farbe : {QColor(Qt::white), QColor(Qt::black), QColor(200, 10, 10)}) {
    SCOPED_TRACE(farbe.name().toStdString());
    const QImage bild = Symbol::statusBild(true, Symbol::Ton{farbe, std::nullopt}, voll, 1).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(bild.pixelColor(4, 4), farbe);
  }
}

// How well the form's outline shows when the status image lies on a panel of that colour: the
// share of the form's edge pixels next to which (within two pixels) something stands out from the
// panel by a luminance of at least 100 of 255.
double abhebung(const QImage& bild, const QColor& panel) {
  QImage auf(bild.size(), QImage::Format_ARGB32);
  auf.fill(panel);
  QPainter p(&auf);
  p.drawImage(0, 0, bild);
  p.end();
  auto hell = [](QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
  // Where the bare form is, left of the mark.
  const QImage form = Symbol::statusBild(true, Symbol::Ton{Qt::black, std::nullopt}, Symbol::form(), bild.width() / 24.0)
                          .convertToFormat(QImage::Format_ARGB32);
  auto innen = [&](int x, int y) {
    return form.rect().contains(x, y) && x < form.width() * 14 / 24 && form.pixelColor(x, y).alpha() >= 128;
  };
  int rand = 0, abgehoben = 0;
  for (int y = 0; y < auf.height(); ++y) {
    for (int x = 0; x < auf.width() * 14 / 24; ++x) {
      if (!innen(x, y) || (innen(x - 1, y) && innen(x + 1, y) && innen(x, y - 1) && innen(x, y + 1))) continue;
      ++rand;
      bool hebtAb = false;
      for (int dy = -2; dy <= 2 && !hebtAb; ++dy)
        for (int dx = -2; dx <= 2 && !hebtAb; ++dx)
          if (auf.rect().contains(x + dx, y + dy)) hebtAb = std::abs(hell(auf.pixelColor(x + dx, y + dy)) - hell(panel)) >= 100;
      if (hebtAb) ++abgehoben;
    }
  }
  return rand ? static_cast<double>(abgehoben) / rand : 0;
}

// Legible on a light and on a dark panel: in the colour the tray tells, and where it tells none,
// as a light form in a dark rim. The colour of the application's own palette (dark text) is no
// guide: a tray panel has its own background.
TEST_F(SymbolBild, HebtSichVonHellemUndDunklemPanelAb) {
  const QColor hell(242, 242, 242), dunkel(36, 36, 36);
  struct Fall { const char* name; QColor panel; std::optional<QColor> trayVordergrund; };
  const Fall faelle[] = {
      {"hellesPanelMitTrayfarbe", hell, QColor(46, 52, 54)},
      {"dunklesPanelMitTrayfarbe", dunkel, QColor(238, 238, 236)},
      {"hellesPanelOhneAngabe", hell, std::nullopt},
      {"dunklesPanelOhneAngabe", dunkel, std::nullopt},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    for (bool verbunden : {true, false}) {
      const QImage bild = Symbol::statusBild(verbunden, Symbol::ton(f.trayVordergrund), 2).convertToFormat(QImage::Format_ARGB32);
      EXPECT_GE(abhebung(bild, f.panel), 0.9) << (verbunden ? "verbunden" : "getrennt");
    }
  }
  // What a dark tint on a dark panel looks like: it must not pass this probe.
  EXPECT_LT(abhebung(Symbol::statusBild(true, Symbol::Ton{QColor(30, 30, 30), std::nullopt}, 2), dunkel), 0.1);
}

// A tray announces its colour once; a panel that switches between light and dark afterwards
// without announcing again shows the symbol in the old colour on the new shade. The rim keeps it
// legible on both.
TEST_F(SymbolBild, AngesagteFarbeBleibtAufBeidenPanelToenenLesbar) {
  const QColor hell(242, 242, 242), dunkel(36, 36, 36);
  for (const QColor angesagt : {QColor(46, 52, 54), QColor(238, 238, 236)}) {
    for (const QColor panel : {hell, dunkel}) {
      SCOPED_TRACE(angesagt.name().toStdString() + " auf " + panel.name().toStdString());
      for (bool verbunden : {true, false}) {
        const QImage bild = Symbol::statusBild(verbunden, Symbol::ton(angesagt), 2).convertToFormat(QImage::Format_ARGB32);
        EXPECT_GE(abhebung(bild, panel), 0.9) << (verbunden ? "verbunden" : "getrennt");
      }
    }
    // The form itself keeps the announced colour.
    EXPECT_EQ(Symbol::ton(angesagt).form, angesagt);
  }
}

TEST(TrayFarbe, VordergrundAusDenAngesagtenFarben) {
  const std::uint32_t grau[] = {0xEEEE, 0xEEEE, 0xECEC, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0};
  EXPECT_EQ(trayVordergrundAus(grau), QColor(0xEE, 0xEE, 0xEC));
  const std::uint32_t zuKurz[] = {0, 0};
  EXPECT_FALSE(trayVordergrundAus(zuKurz));
  EXPECT_FALSE(trayVordergrundAus({}));
}

TEST_F(SymbolBild, IconIstQuadratischUndMittig) {
  const QIcon icon = Symbol::statusIcon(false, Symbol::Ton{Qt::black, std::nullopt});
  const QImage bild = icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(bild.width(), bild.height());
  const int s = bild.width() / 24;
  ASSERT_GE(s, 1);
  // The 18-point image leaves 3 points clear above and below.
  for (int x = 0; x < bild.width(); ++x) {
    EXPECT_EQ(bild.pixelColor(x, 0).alpha(), 0);
    EXPECT_EQ(bild.pixelColor(x, bild.height() - 1).alpha(), 0);
  }
  // The cross, 3 points lower than in the bare image.
  EXPECT_GT(bild.pixelColor(static_cast<int>(18.5 * s), static_cast<int>(16.5 * s)).red(), 200);
}

}  // namespace
}  // namespace pontivo
