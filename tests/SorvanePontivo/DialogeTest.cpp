#include "SorvanePontivo/Dialoge.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cmath>

#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/MenueTests.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

struct Gesehen {
  std::string titel;
  std::string text;
  int zeilen = 0;  // lines the text takes
};

// Runs a modal alert and looks at it while it is open, then closes it.
Gesehen zeige(const std::function<void()>& alarm) {
  Gesehen g;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    g.titel = box->windowTitle().toStdString();
    if (auto* info = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
      g.text = info->text().toStdString();
      // Lines as the label lays them out: its height beyond that of a single line.
      const int einzeilig = info->heightForWidth(100000);
      g.zeilen = 1 + static_cast<int>(std::lround(static_cast<double>(info->height() - einzeilig) / info->fontMetrics().lineSpacing()));
    }
    box->done(0);
  });
  alarm();
  return g;
}

// Every alert carries the product name as its title and is wide enough for a sentence: a
// message of one line's length is not broken after every other word.
TEST(Alarme, ProduktnameAlsTitelUndLesbareBreite) {
  test::qtApp();
  Texte::setzeSprache("de");
  const std::string text = Texte::t("test.fehler", {"druckFehler: lp: Ziel „Empfang“ nimmt keine Aufträge an"});
  QtDialoge dialoge;
  QtTestOberflaeche test;
  QtUpdateOberflaeche update;
  struct Fall { const char* name; std::function<void()> alarm; };
  const Fall faelle[] = {
      {"kopplung", [&] { dialoge.fehler(text); }},
      {"menuetest", [&] { test.hinweis(text); }},
      {"update", [&] { update.melden(text); }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const Gesehen g = zeige(f.alarm);
    EXPECT_EQ(g.titel, Texte::produkt());
    EXPECT_EQ(g.text, text);
    EXPECT_GE(g.zeilen, 1);
    EXPECT_LE(g.zeilen, 2) << "a sentence of about 80 characters";
  }
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
