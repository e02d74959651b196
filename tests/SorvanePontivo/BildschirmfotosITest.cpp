// Pictures of the tray menu, a notice, the scan preview, the settings and about windows and the
// status symbol on a real X server, each window drawn alone, saved under <build>/screenshots for a
// person to look at. Needs PONTIVO_XVFB_DISPLAY (the test command starts Xvfb).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <thread>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Autostart.h"
#include "SorvanePontivo/EinstellungenFenster.h"
#include "SorvanePontivo/HinweisFenster.h"
#include "SorvanePontivo/InfoFenster.h"
#include "SorvanePontivo/KopplungsFenster.h"
#include "SorvanePontivo/ScanVorschau.h"
#include "SorvanePontivo/Symbol.h"
#include "SorvanePontivo/TraySymbol.h"
#include "support/KonfigUmgebung.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

// Fixture for the pictures. A test builds its window, shows it and hands it to foto, which waits
// and passes the grabbed image to speichere. Tests whose picture holds several windows join them
// with zusammen and call speichere themselves.
class Bildschirmfotos : public ::testing::Test {
 protected:
  // The order counts: Qt reads both variables while the application object is built, so they are
  // set before qtApp() is called. Without a display the skip leaves SetUp and the test body does
  // not run.
  void SetUp() override {
    const QByteArray anzeige = qgetenv("PONTIVO_XVFB_DISPLAY");
    if (anzeige.isEmpty()) GTEST_SKIP() << "no X server (PONTIVO_XVFB_DISPLAY is not set)";
    qputenv("DISPLAY", anzeige);
    qputenv("QT_QPA_PLATFORM", "xcb");
    test::qtApp();
    // An application already running on another platform plugin would ignore the two variables. A
    // fatal failure here keeps the test body from running.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The TrayMenue test finds its submenu by the German label, so the language is part of the
    // setup and not just a matter of looks.
    Texte::setzeSprache("de");
    // Creates missing parents as well and succeeds when the folder is already there, so repeated
    // runs overwrite the old pictures.
    ASSERT_TRUE(QDir().mkpath(ordner_));
  }

  // Lets the X server draw, then saves the window as it draws itself. Taken from the window, not
  // from the screen: other tests share the X server, and their windows must not show up here.
  void foto(const QString& name, QWidget* fenster) {
    warte(300ms);
    speichere(name, fenster->grab().toImage());
  }
  void speichere(const QString& name, const QImage& bild) {
    // A fatal assertion leaves this helper, not the test that called it. A test that takes several
    // pictures therefore still tries the next ones.
    ASSERT_FALSE(bild.isNull()) << name.toStdString();
    const QString pfad = ordner_ + "/" + name + ".png";
    ASSERT_TRUE(bild.save(pfad)) << pfad.toStdString();
    // Not a blank picture: more than one colour.
    bool mehrfarbig = false;
    // Samples every third pixel in both directions against the top left corner; the condition in
    // both loop heads ends the search at the first difference.
    for (int y = 0; y < bild.height() && !mehrfarbig; y += 3) {
      for (int x = 0; x < bild.width() && !mehrfarbig; x += 3) mehrfarbig = bild.pixel(x, y) != bild.pixel(0, 0);
    }
    EXPECT_TRUE(mehrfarbig) << name.toStdString();
  }
  // Several windows of one picture (a menu with its submenu, stacked notices) where they stand
  // relative to each other, on a plain ground.
  static QImage zusammen(const std::vector<QWidget*>& fenster) {
    // Starts as a null rectangle. Uniting it with the first frame yields that frame, and later
    // ones widen it to the bounding box.
    QRect rahmen;
    for (QWidget* f : fenster) rahmen |= f->frameGeometry();
    // The 16 extra pixels give a margin of 8 on each side, matching the offset of 8 used when
    // drawing.
    QImage bild(rahmen.size() + QSize(16, 16), QImage::Format_ARGB32);
    bild.fill(QColor(90, 110, 130));
    QPainter p(&bild);
    // Screen positions become picture positions. With windows at (40, 40) and (240, 60), the
    // bounding box starts at (40, 40), so the second is drawn at 240 - 40 + 8 = 208 and 60 - 40 +
    // 8 = 28.
    for (QWidget* f : fenster) p.drawPixmap(f->frameGeometry().topLeft() - rahmen.topLeft() + QPoint(8, 8), f->grab());
    return bild;
  }
  // Waits without blocking the GUI thread: the timer asks for the marker's deletion after d, the
  // event loop carries it out, and the QPointer then turns null. A plain sleep would keep the
  // windows from painting.
  static void warte(std::chrono::milliseconds d) {
    QPointer<QObject> marke = new QObject;
    QTimer::singleShot(d, marke, &QObject::deleteLater);
    test::warteBis([&] { return marke.isNull(); });
  }

  // The build folder is joined to the rest at compile time, so PONTIVO_BAU must be defined as a
  // string literal.
  const QString ordner_ = QStringLiteral(PONTIVO_BAU "/screenshots");
  Journal journal_;
};

TEST_F(Bildschirmfotos, TrayMenue) {
  const KopplungEintrag a{"https://odoo.firma.example", "17", "Computer", std::nullopt};
  const KopplungEintrag b{"https://lager.example:8443", "4", "Computer", std::nullopt};
  MenueStand stand;
  // Three kinds of row: a connected pairing, one that is not connected, and an address without a
  // pairing. The names contain & and angle brackets, since a menu would take a bare & for a
  // shortcut mark.
  stand.zeilen = {{a, a.base, "Firma & Co", true, LaufArt::verbunden(), std::nullopt},
                  {b, b.base, "Lager <Nord>", false, LaufArt::getrennt(), std::nullopt},
                  {std::nullopt, "https://neu.example", "Neu", false, LaufArt::getrennt(), std::nullopt}};
  stand.letzteDateien = {"/home/u/Dokumente/Rechnung-2024-0001.pdf", "/home/u/Dokumente/Scan-0001.pdf"};
  stand.updateVersion = "1.3.0";
  // The callback reads stand by reference, so stand is declared before the tray and outlives it.
  TraySymbol tray([&] { return stand; }, journal_);
  for (const auto a : {MenueAktion::einstellungen, MenueAktion::info, MenueAktion::trennen, MenueAktion::entfernen,
                       MenueAktion::neuKoppeln, MenueAktion::hinzufuegen, MenueAktion::dateiZeigen,
                       MenueAktion::testDruck, MenueAktion::testScan, MenueAktion::logOeffnen, MenueAktion::beenden,
                       MenueAktion::updateInstallieren}) {
    tray.setzeAktion(a, [](const auto&) {});
  }
  tray.menueAktualisieren();
  QMenu* menue = tray.menue();
  // popup returns at once. exec would run its own loop until the menu closes, and the code below
  // would not get its turn.
  menue->popup(QPoint(40, 40));
  warte(200ms);
  // Open the pairings submenu as well.
  QMenu* unter = nullptr;
  for (QAction* a : menue->actions()) {
    if (a->menu() && a->text() == "Kopplungen") {
      // Highlights the parent entry, so the picture looks as if the user had opened the submenu
      // from it.
      menue->setActiveAction(a);
      unter = a->menu();
      // Places the submenu beside its entry. For a menu at (40, 40), 200 wide, with the entry 60
      // below its top, that is x = 40 + 200 - 1 = 239 and y = 40 + 60 = 100.
      unter->popup(menue->geometry().topRight() + QPoint(0, menue->actionGeometry(a).top()));
    }
  }
  // zusammen dereferences its pointers, so a submenu that was not found has to end the test here.
  ASSERT_NE(unter, nullptr);
  warte(300ms);
  speichere("tray-menue", zusammen({menue, unter}));
  unter->hide();
  menue->hide();
}

TEST_F(Bildschirmfotos, HinweisOben) {
  HinweisFenster::zeigen(QString::fromStdString(Texte::t("upd.laedt")), std::nullopt, false, 1h);
  HinweisFenster::zeigen("Kopplung getrennt: Lager <Nord> (https://lager.example:8443)", QString("zweite Zeile"), true, 1h);
  std::vector<QWidget*> panels;
  // Copies the panels out first, so that the closing loop at the end does not walk the list of
  // open notices while closing them.
  for (auto& [panel, text] : HinweisFenster::offen()) panels.push_back(panel);
  ASSERT_EQ(panels.size(), 2u);
  warte(300ms);
  speichere("hinweise", zusammen(panels));
  // The notices belong to no local object of this test, so they are closed by hand and do not stay
  // around for the next one.
  for (QWidget* panel : panels) HinweisFenster::schliessen(panel);
}

// Paints a page with a coloured bar, its number and grey lines standing in for text, and returns
// it as JPEG bytes. The scan preview test calls it on a worker thread, which is why it paints on a
// QImage; a QPixmap belongs to the GUI thread.
std::string seite(int nummer, QColor farbe) {
  QImage bild(850, 1100, QImage::Format_RGB32);
  bild.fill(Qt::white);
  QPainter p(&bild);
  p.fillRect(60, 60, 730, 120, farbe);
  QFont f = p.font();
  f.setPixelSize(90);
  p.setFont(f);
  p.drawText(QRect(60, 300, 730, 200), Qt::AlignCenter, QString("Seite %1").arg(nummer));
  // Line lengths repeat in threes: y = 560 gives 600 - 80 = 520, y = 600 gives 600, y = 640 gives
  // 560, then 520 again.
  for (int y = 560; y < 1000; y += 40) p.fillRect(80, y, 600 - (y % 120), 12, Qt::gray);
  // The painter must let go of the image before it is encoded.
  p.end();
  QByteArray bytes;
  QBuffer puffer(&bytes);
  puffer.open(QIODevice::WriteOnly);
  bild.save(&puffer, "JPEG", 85);
  return bytes.toStdString();
}

TEST_F(Bildschirmfotos, ScanVorschauMitDreiSeiten) {
  ScanVorschau vorschau(journal_);
  VorschauAntwort::Plan ergebnis;
  std::atomic<bool> fertig = false;
  // zeigen returns only after the choice is made, so it runs beside the GUI thread that clicks the
  // buttons. The thread is declared last: on an early return its destructor requests a stop and
  // joins while the variables it refers to still exist.
  std::jthread job([&](std::stop_token s) {
    ergebnis = vorschau.zeigen({seite(1, Qt::darkBlue), seite(2, Qt::darkRed), seite(3, Qt::darkGreen)}, s);
    // Set after ergebnis is written and read before ergebnis is compared, so the atomic flag also
    // orders access to the plain vector.
    fertig = true;
  });
  ASSERT_TRUE(test::warteBis([&] { return !vorschau.fenster().empty(); }));
  ScanVorschauFenster* f = vorschau.fenster().front();
  f->move(20, 20);
  f->seitenListe()->setCurrentRow(1);
  // Turns the page selected just before, row 1, which is the second page. That is where the 90 in
  // the expected plan comes from.
  f->knopf(ScanVorschauFenster::Knopf::rechts)->click();
  foto("scan-vorschau", f);
  // Clicked after the picture is taken, because this ends the preview and lets zeigen return.
  f->knopf(ScanVorschauFenster::Knopf::hochladen)->click();
  ASSERT_TRUE(test::warteBis([&] { return fertig.load(); }));
  EXPECT_EQ(ergebnis, (std::vector<SeitenPlan>{{0, 0}, {1, 90}, {2, 0}}));
}

TEST_F(Bildschirmfotos, KopplungsFenster) {
  KopplungsFenster f("https://odoo.firma.example", [] { return std::optional<std::string>("K7Q-2F"); }, [] {});
  f.move(30, 30);
  f.show();
  foto("kopplungsfenster", &f);
}

TEST_F(Bildschirmfotos, KopplungsFensterOhneBrowser) {
  KopplungsFenster f("https://odoo.firma.example", [] { return std::optional<std::string>("K7Q-2F"); }, [] {});
  // Told before the window is shown, so the first painting already has this state.
  f.browserNichtGeoeffnet("https://odoo.firma.example/hardware/v1/koppeln?c=K7Q-2F");
  f.move(30, 30);
  f.show();
  foto("kopplungsfenster-ohne-browser", &f);
}

// Reports no login item and ignores both requests, so these tests leave the machine's real login
// items alone.
class KeinAutostart : public Anmeldeobjekt {
 public:
  bool registriert() const override { return false; }
  void registrieren() override {}
  void abmelden() override {}
};

TEST_F(Bildschirmfotos, EinstellungenAlleReiter) {
  using D = PlistWert::Dict;
  test::KonfigUmgebung u;
  // A profile fixes the invoice mode and forbids further servers; the user chose a few things.
  u.legeVerwaltet(u.orte().verwaltetGeraet(),
                  test::KonfigUmgebung::xml(D{{"ManualServers", false}, {"Print", D{{"rechnung", D{{"Mode", "nur_speichern"}}}}}}));
  test::KonfigUmgebung::lege(u.orte().benutzerEbene(),
                             test::KonfigUmgebung::xml(D{{"Print", D{{"gutschrift", D{{"Mode", "drucken_und_speichern"},
                                                                                       {"Folder", "/home/anna/Dokumente/Sorvane/Gutschriften/Archiv 2024"},
                                                                                       {"Printer", "Buchhaltung"}}}}},
                                                         {"Scan", D{{"Copy", true}, {"DefaultScanner", "Alter Scanner"}}}}));
  KeinAutostart anmeldung;
  Modell m(Konfiguration::system(u.orte(), {}, u.verwalter()), anmeldung, journal_, "1.2.0", "42");
  const KopplungEintrag a{"https://odoo.firma.example", "17", "Computer", std::nullopt};
  const KopplungEintrag b{"https://lager.example:8443", "4", "Computer", std::nullopt};
  EinstellungenFenster::Handlungen h;
  h.zeilen = [&] {
    return std::vector<KopplungsAnzeige>{
        {a, a.base, "Firma & Co", true, LaufArt::verbunden(), std::nullopt},
        {b, b.base, "Lager <Nord>", false, LaufArt::getrennt(), std::nullopt},
        {std::nullopt, "https://neu.example", "Neu", false, LaufArt::getrennt(), std::nullopt}};
  };
  // Runs when the scan tab is chosen, the last step of the loop below. The stored default, "Alter
  // Scanner", is not among the scanners delivered here, so the picture shows that case too.
  h.scannerLaden = [&] { m.setzeScanner({{"epson2:net:10.0.0.9", "Epson DS-410"}}); };
  EinstellungenFenster f(m, h);
  f.move(20, 20);
  f.show();
  // The order must match the tab order, because the index picks both the tab and the file name.
  const char* namen[] = {"einstellungen-allgemein", "einstellungen-kopplungen", "einstellungen-pdf", "einstellungen-scan"};
  for (int i = 0; i < 4; ++i) {
    f.reiter()->setCurrentIndex(i);
    foto(namen[i], &f);
  }
}

TEST_F(Bildschirmfotos, InfoMitUpdate) {
  test::KonfigUmgebung u;
  KeinAutostart anmeldung;
  Modell m(Konfiguration::system(u.orte(), {}, u.verwalter()), anmeldung, journal_, "1.2.0", "42");
  InfoFenster f(m, {[] { return std::optional<std::string>("1.3.0"); }, [] {}});
  f.move(20, 20);
  f.show();
  foto("info", &f);
}

TEST_F(Bildschirmfotos, StatusSymbolBeideZustaende) {
  // Both states, eight times enlarged, on a light and a dark panel: in the colour the tray
  // announces (upper rows), and light in a dark rim where it announces none (lower rows).
  const QColor hell(240, 240, 240), dunkel(40, 40, 40);
  struct Zeile { QColor grund; std::optional<QColor> vordergrund; };
  const Zeile zeilen[] = {{hell, QColor(46, 52, 54)}, {dunkel, QColor(238, 238, 236)}, {hell, std::nullopt}, {dunkel, std::nullopt}};
  // A field is 192 pixels wide. Two fields with three gaps of 10 make the board 414 wide, four
  // fields with five gaps make it 818 high.
  const int feld = 24 * 8;
  QImage tafel(2 * feld + 30, 4 * feld + 50, QImage::Format_ARGB32);
  tafel.fill(Qt::white);
  QPainter p(&tafel);
  for (int z = 0; z < 4; ++z) {
    for (int s = 0; s < 2; ++s) {
      const int x = 10 + s * (feld + 10), y = 10 + z * (feld + 10);
      p.fillRect(x, y, feld, feld, zeilen[z].grund);
      // The left column holds the symbol for true, the right one for false.
      p.drawImage(x, y + 3 * 8, Symbol::statusBild(s == 0, Symbol::ton(zeilen[z].vordergrund), 8));
    }
  }
  p.end();
  ASSERT_TRUE(tafel.save(ordner_ + "/status-symbol.png"));
}

}  // namespace
}  // namespace pontivo
