// The agent's tray and Qt's own dialogs as a desktop meets them, on a real X server: the menu,
// tooltip and title a StatusNotifierItem host reads over D-Bus, the windows' X11 class, the symbol
// docked into an XEmbed tray on a light and on a dark panel, and a file dialog in German.
//
// Each test sets up the process's display and session bus before the first Qt object exists, so
// it needs a process of its own (ctest runs every test alone); run together in one process, the
// later ones skip.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Anwendung.h"
#include "SorvanePontivo/Kennzeichen.h"
#include "SorvanePontivo/MenueTests.h"
#include "SorvanePontivo/Modell.h"
#include "SorvanePontivo/TraySymbol.h"
#include "support/KonfigUmgebung.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

bool eigenerProzess() { return QCoreApplication::instance() == nullptr; }

// A core with rows the test sets; its change callback is kept so the test can raise it.
class ZeilenKern final : public AnwendungsKern {
 public:
  std::vector<KopplungsAnzeige> anzeige;
  std::function<void()> geaendert;

  void setzeOcrDienst(std::shared_ptr<OcrDienst>) override {}
  void setzeScanVorschau(VorschauHaken) override {}
  void beiAenderung(std::function<void()> f) override { geaendert = std::move(f); }
  void beiMeldung(std::function<void(const std::string&)>) override {}
  void beiGespeichert(std::function<void(const std::filesystem::path&)>) override {}
  void starten() override {}
  void stoppen(std::chrono::milliseconds) override {}
  ErstStart ersteinrichtung() override { return {}; }
  ErstStartLage lage(const std::string&) override { return {}; }
  std::vector<KopplungsAnzeige> zeilen() override { return anzeige; }
  KopplungsAnschluss kopplung() override { return {}; }
  void entfernen(const KopplungEintrag&) override {}
  void trennen(const KopplungEintrag&, std::stop_token) override {}
  std::optional<UpdateInfo> updateAngebot() override { return std::nullopt; }
  void beiUpdate(std::function<void(const UpdateInfo&)>) override {}
  std::filesystem::path updateHerunterladen(const UpdateInfo&, std::stop_token) override { return {}; }
};

// A StatusNotifierWatcher with a host, as a desktop's panel runs it: Qt only exports its tray
// icon over D-Bus when one is there. It lives on a thread of its own, because Qt asks it with
// blocking calls from the GUI thread.
class Waechter : public QDBusVirtualObject {
 public:
  QStringList eintraege() const {
    std::scoped_lock l(lock_);
    return eintraege_;
  }
  QString introspect(const QString&) const override {
    return R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>
)";
  }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() == "org.freedesktop.DBus.Properties") {
      const QVariantMap alle{{"IsStatusNotifierHostRegistered", true},
                             {"ProtocolVersion", 0},
                             {"RegisteredStatusNotifierItems", eintraege()}};
      if (m.member() == "GetAll") return bus.send(m.createReply(QVariant::fromValue(alle)));
      const QString name = m.arguments().value(1).toString();
      if (m.member() != "Get" || !alle.contains(name)) return false;
      return bus.send(m.createReply(QVariant::fromValue(QDBusVariant(alle.value(name)))));
    }
    if (m.member() == "RegisterStatusNotifierItem") {
      {
        std::scoped_lock l(lock_);
        eintraege_ << m.arguments().value(0).toString();
      }
      return bus.send(m.createReply());
    }
    if (m.member() == "RegisterStatusNotifierHost") return bus.send(m.createReply());
    return false;
  }

 private:
  mutable std::mutex lock_;
  QStringList eintraege_;  // guarded by lock_
};

// One entry of a com.canonical.dbusmenu layout.
struct Eintrag {
  QString titel;
  bool aktiv = true;
  bool trenner = false;
  std::vector<Eintrag> unter;
};

Eintrag lies(const QDBusArgument& a) {
  Eintrag e;
  int id = 0;
  QVariantMap eigenschaften;
  a.beginStructure();
  a >> id >> eigenschaften;
  a.beginArray();
  while (!a.atEnd()) {
    QDBusVariant kind;
    a >> kind;
    e.unter.push_back(lies(qvariant_cast<QDBusArgument>(kind.variant())));
  }
  a.endArray();
  a.endStructure();
  e.titel = eigenschaften.value("label").toString();
  e.aktiv = eigenschaften.value("enabled", true).toBool();
  e.trenner = eigenschaften.value("type").toString() == "separator";
  return e;
}

// The menu as text, as a host would show it: "[aus]" for disabled entries, submenus indented.
void alsText(const Eintrag& e, const QString& einzug, QStringList& aus) {
  for (const Eintrag& k : e.unter) {
    aus << einzug + (k.trenner ? QString("---") : k.titel + (k.aktiv ? "" : " [aus]"));
    alsText(k, einzug + "  ", aus);
  }
}

class SniTray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!eigenerProzess()) GTEST_SKIP() << "needs a process of its own";
    const QByteArray anzeige = qgetenv("PONTIVO_XVFB_DISPLAY");
    if (anzeige.isEmpty()) GTEST_SKIP() << "no X server (PONTIVO_XVFB_DISPLAY is not set)";
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(ordner_.isValid());
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                                  "--address=unix:path=" + ordner_.filePath("bus")});
    ASSERT_TRUE(daemon_.waitForStarted());
    ASSERT_TRUE(daemon_.waitForReadyRead(20000));
    const QByteArray adresse = daemon_.readLine().trimmed();
    // The agent's session bus is this private one, with a panel's watcher on it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", adresse);
    qputenv("DISPLAY", anzeige);
    qputenv("QT_QPA_PLATFORM", "xcb");
    waechter_ = new Waechter;
    waechter_->moveToThread(&faden_);
    faden_.start();
    QDBusConnection panel = QDBusConnection::connectToBus(QString::fromUtf8(adresse), "panel");
    ASSERT_TRUE(panel.isConnected());
    ASSERT_TRUE(panel.registerVirtualObject("/StatusNotifierWatcher", waechter_));
    ASSERT_TRUE(panel.registerService("org.kde.StatusNotifierWatcher"));
    test::qtApp();
    Texte::setzeSprache("de");
  }
  void TearDown() override {
    if (faden_.isRunning()) {
      QDBusConnection::disconnectFromBus("panel");
      faden_.quit();
      faden_.wait();
      delete waechter_;
    }
    daemon_.terminate();
    daemon_.waitForFinished();
    Journal::gemeinsam().festlegen(std::nullopt);
    Texte::setzeSprache("auto");
  }

  // A call to the tray icon as the host makes it; the GUI thread keeps running meanwhile.
  QDBusMessage rufe(const QString& pfad, const QString& schnittstelle, const QString& methode, const QVariantList& argumente) {
    QDBusMessage m = QDBusMessage::createMethodCall(dienst_, pfad, schnittstelle, methode);
    m.setArguments(argumente);
    QDBusPendingCall antwort = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "panel")
                                   .asyncCall(m);
    EXPECT_TRUE(test::warteBis([&] { return antwort.isFinished(); }));
    return antwort.reply();
  }
  QStringList menue() {
    const QDBusMessage a = rufe("/MenuBar", "com.canonical.dbusmenu", "GetLayout", {0, -1, QStringList()});
    EXPECT_EQ(a.type(), QDBusMessage::ReplyMessage) << a.errorMessage().toStdString();
    if (a.arguments().size() < 2) return {};
    QStringList aus;
    alsText(lies(qvariant_cast<QDBusArgument>(a.arguments().at(1))), "", aus);
    return aus;
  }
  QString tooltip() {
    const QDBusMessage a = rufe("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                {"org.kde.StatusNotifierItem", "ToolTip"});
    EXPECT_EQ(a.type(), QDBusMessage::ReplyMessage) << a.errorMessage().toStdString();
    if (a.arguments().isEmpty()) return {};
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(a.arguments().at(0).value<QDBusVariant>().variant());
    QString symbol, titel, text;
    arg.beginStructure();
    arg >> symbol;
    arg.beginArray();
    while (!arg.atEnd()) {
      int breite = 0, hoehe = 0;
      QByteArray bild;
      arg.beginStructure();
      arg >> breite >> hoehe >> bild;
      arg.endStructure();
    }
    arg.endArray();
    arg >> titel >> text;
    arg.endStructure();
    return titel;
  }

  // A text property of the item, as the host reads it.
  QString eigenschaft(const QString& name) {
    const QDBusMessage a = rufe("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                {"org.kde.StatusNotifierItem", name});
    EXPECT_EQ(a.type(), QDBusMessage::ReplyMessage) << a.errorMessage().toStdString();
    if (a.arguments().isEmpty()) return {};
    return a.arguments().at(0).value<QDBusVariant>().variant().toString();
  }

  QTemporaryDir ordner_;
  QProcess daemon_;
  QThread faden_;
  Waechter* waechter_ = nullptr;
  QString dienst_;
};

// What a StatusNotifierItem host reads over D-Bus without ever announcing an opening: a menu
// whose entries work from the start, and menu and tooltip that follow the core's changes.
TEST_F(SniTray, MenueUndTooltipUeberDBusVonAnfangAnUndNachJederAenderung) {
  test::KonfigUmgebung u;
  test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(PlistWert::Dict{{"Language", "de"}}));
  ZeilenKern* kern = nullptr;
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  o.melden = [](const std::string&) {};
  o.kernFabrik = [&](const KernBauteile&) {
    auto k = std::make_unique<ZeilenKern>();
    kern = k.get();
    return k;
  };
  Anwendung anwendung(u.orte(), o);
  anwendung.hochfahren();
  ASSERT_NE(kern, nullptr);
  ASSERT_TRUE(test::warteBis([&] { return !waechter_->eintraege().isEmpty(); })) << "the tray icon did not register";
  dienst_ = waechter_->eintraege().front();

  const std::string produkt = Texte::produkt() + " " + anwendung.modell()->version();
  EXPECT_EQ(menue().join("\n").toStdString(),
            QStringList({"Einstellungen …", "Info", "Kopplungen", "  Nicht gekoppelt [aus]", "  ---",
                         "  Kopplung hinzufügen … [aus]", "Letzte Dateien", "  Keine [aus]", "---", "Test drucken",
                         "Testscan …", "Protokolldatei öffnen", "---", "Beenden"})
                .join("\n")
                .toStdString());
  EXPECT_EQ(tooltip().toStdString(), produkt + "\nNicht gekoppelt\nLetzte Aktivität: keine");

  // A pairing appears on the core's side: menu and tooltip show it, unopened.
  const KopplungEintrag a{"https://odoo.firma.example", "17", "Computer", std::nullopt};
  kern->anzeige = {{a, a.base, "<b>Firma</b> Nord", true, LaufArt::verbunden(), std::nullopt}};
  std::thread([&] { kern->geaendert(); }).join();
  QStringList nachher;
  ASSERT_TRUE(test::warteBis([&] {
    nachher = menue();
    return nachher.contains("  ● <b>Firma</b> Nord: verbunden");
  })) << nachher.join("\n").toStdString();
  EXPECT_TRUE(nachher.contains("    Trennen"));
  EXPECT_TRUE(nachher.contains("Beenden"));
  EXPECT_EQ(tooltip().toStdString(), produkt + "\n<b>Firma</b> Nord: verbunden\nLetzte Aktivität: keine");
  anwendung.beenden();
}

// What a tray host and a task bar read of the agent started as its main starts it: the item's
// title is the product's name, as the desktop entry's Name, the tooltip and every alert say; the
// windows keep the desktop entry's name as their X11 class, so task bars still find the entry.
TEST_F(SniTray, TitelIstDerProduktnameUndDieFensterklasseDerDesktopEintrag) {
  anwendungKennzeichnen();
  test::KonfigUmgebung u;
  test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(PlistWert::Dict{{"Language", "de"}}));
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  o.melden = [](const std::string&) {};
  o.kernFabrik = [&](const KernBauteile&) { return std::make_unique<ZeilenKern>(); };
  Anwendung anwendung(u.orte(), o);
  anwendung.hochfahren();
  ASSERT_TRUE(test::warteBis([&] { return !waechter_->eintraege().isEmpty(); })) << "the tray icon did not register";
  dienst_ = waechter_->eintraege().front();

  const QString produkt = QString::fromStdString(Texte::produkt());
  EXPECT_EQ(eigenschaft("Title"), produkt);
  EXPECT_EQ(eigenschaft("Id"), produkt);  // Qt gives the application name as both

  QWidget fenster;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* c = x11->connection();
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> klasse(
      xcb_get_property_reply(c, xcb_get_property(c, 0, static_cast<xcb_window_t>(fenster.winId()), XCB_ATOM_WM_CLASS,
                                                 XCB_ATOM_STRING, 0, 256),
                             nullptr),
      &std::free);
  ASSERT_TRUE(klasse);
  // "instance\0class\0"
  const QList<QByteArray> teile =
      QByteArray(static_cast<const char*>(xcb_get_property_value(klasse.get())), xcb_get_property_value_length(klasse.get()))
          .split('\0');
  ASSERT_GE(teile.size(), 2);
  EXPECT_EQ(QString::fromUtf8(teile[1]), desktopName);
  anwendung.beenden();
}

// An X server of its own: the tray on it must not dock the icons of other tests. Its display
// number is one whose socket does not exist yet (Xvfb takes over a socket file it finds, so
// letting it choose could steal the shared server's display); like the shared one it listens on
// its socket file only.
class EigenesX {
 public:
  EigenesX() {
    for (int n = 100 + static_cast<int>(QCoreApplication::applicationPid() % 500); n < 1000; ++n) {
      if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QString("/tmp/.X%1-lock").arg(n))) continue;
      nummer_ = n;
      break;
    }
    prozess_.start("Xvfb", {":" + QString::number(nummer_), "-screen", "0", "640x200x24", "-nolisten", "tcp", "-nolisten",
                            "local"});
    prozess_.waitForStarted();
  }
  ~EigenesX() {
    prozess_.terminate();
    prozess_.waitForFinished();
  }
  // ":N" once the server listens, else empty.
  QString anzeige() {
    const bool da = test::warteBis([&] {
      return QFile::exists(QString("/tmp/.X11-unix/X%1").arg(nummer_)) || prozess_.state() == QProcess::NotRunning;
    });
    return da && prozess_.state() == QProcess::Running ? ":" + QString::number(nummer_) : QString();
  }

 private:
  int nummer_ = 0;
  QProcess prozess_;
};

// The symbol as an XEmbed tray shows it, on a light and on a dark panel: in the colour the tray
// announces, or light in a dark rim when it announces none. Checked on the screen's pixels.
TEST(XEmbedTray, SymbolHebtSichVomPanelAb) {
  if (!eigenerProzess()) GTEST_SKIP() << "needs a process of its own";
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  EigenesX x;
  const QString anzeige = x.anzeige();
  ASSERT_FALSE(anzeige.isEmpty()) << "Xvfb did not start";
  qputenv("DISPLAY", anzeige.toUtf8());
  qputenv("QT_QPA_PLATFORM", "xcb");
  // No StatusNotifierItem watcher: the icon goes into the X tray.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  test::qtApp();
  Journal journal;

  struct Fall { const char* name; QColor panel; std::optional<QColor> vordergrund; };
  const QColor hell(242, 242, 242), dunkel(36, 36, 36);
  const Fall faelle[] = {
      {"hellMitTrayfarbe", hell, QColor(46, 52, 54)},
      {"dunkelMitTrayfarbe", dunkel, QColor(238, 238, 236)},
      {"hellOhneAngabe", hell, std::nullopt},
      {"dunkelOhneAngabe", dunkel, std::nullopt},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    QProcess tray;
    QStringList args{"--panel", f.panel.name().mid(1)};
    if (f.vordergrund) args << "--vordergrund" << f.vordergrund->name().mid(1);
    tray.start(PONTIVO_BAU "/tests/pontivo_xembed_tray", args);
    ASSERT_TRUE(tray.waitForStarted());
    ASSERT_TRUE(test::warteBis([&] { return tray.canReadLine(); }));
    ASSERT_EQ(tray.readLine().trimmed(), "bereit");
    {
      MenueStand stand;
      TraySymbol symbol([&] { return stand; }, journal);
      symbol.symbolAktualisieren({}, "1.0.0");
      ASSERT_TRUE(test::warteBis([&] { return tray.canReadLine(); })) << "the icon did not dock";
      QPoint oben;
      // Qt docks a new icon window when it sees the tray appear after the first one: the icon
      // is where the latest one went.
      auto folgen = [&] {
        while (tray.canReadLine()) {
          const QList<QByteArray> ort = tray.readLine().trimmed().split(' ');
          if (ort.size() == 3 && ort[0] == "angedockt") oben = QPoint(ort[1].toInt(), ort[2].toInt());
        }
      };
      folgen();
      ASSERT_FALSE(oben.isNull()) << "the tray did not say where the icon went";
      // The form lies left of the mark (the mark's red reads on every panel and is left out).
      auto abgehoben = [&] {
        folgen();
        const QImage bild = QGuiApplication::primaryScreen()->grabWindow(0, oben.x(), oben.y(), 14, 24).toImage();
        auto hell = [](QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
        int n = 0;
        for (int y = 0; y < bild.height(); ++y)
          for (int x = 0; x < bild.width(); ++x) n += std::abs(hell(bild.pixelColor(x, y)) - hell(f.panel)) >= 100;
        return n;
      };
      // Legible: a good part of the form's place stands out (a 16-point form leaves far more).
      int n = 0;
      test::warteBis([&] { return (n = abgehoben()) >= 40; });
      EXPECT_GE(n, 40);
    }
    tray.closeWriteChannel();
    ASSERT_TRUE(tray.waitForFinished(20000));
  }
}

// Qt's own dialogs in the language the agent shows: German labels and buttons in the file dialog
// of the menu's test scan, English ones after switching to English.
TEST(QtTexte, DateidialogInDerGewaehltenSprache) {
  if (!eigenerProzess()) GTEST_SKIP() << "needs a process of its own";
  const QByteArray anzeige = qgetenv("PONTIVO_XVFB_DISPLAY");
  if (anzeige.isEmpty()) GTEST_SKIP() << "no X server (PONTIVO_XVFB_DISPLAY is not set)";
  qputenv("DISPLAY", anzeige);
  qputenv("QT_QPA_PLATFORM", "xcb");
  test::qtApp();
  test::KonfigUmgebung u;
  test::KonfigUmgebung::lege(u.orte().benutzerEbene(), test::KonfigUmgebung::xml(PlistWert::Dict{{"Language", "de"}}));
  Anwendung::Optionen o;
  o.programm = u.ordner() / "sorvane-pontivo";
  o.melden = [](const std::string&) {};
  Anwendung anwendung(u.orte(), o);
  anwendung.hochfahren();

  struct Fall { const char* sprache; std::string suchenIn, dateiname, abbrechen; };
  const Fall faelle[] = {
      {"de", "Suchen in:", "Datei&name:", "Abbrechen"},
      {"en", "Look in:", "File &name:", "Cancel"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.sprache);
    // The settings window switches the language this way.
    Texte::setzeSprache(f.sprache);
    anwendung.modell()->aenderungMelden();
    QString suchenIn, dateiname, abbrechen;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (auto* l = dialog->findChild<QLabel*>("lookInLabel")) suchenIn = l->text();
      if (auto* l = dialog->findChild<QLabel*>("fileNameLabel")) dateiname = l->text();
      if (auto* k = dialog->findChild<QDialogButtonBox*>("buttonBox"))
        if (QPushButton* b = k->button(QDialogButtonBox::Cancel)) abbrechen = b->text();
      dialog->reject();
    });
    QtTestOberflaeche ui;
    EXPECT_FALSE(ui.speicherOrt("Testscan.pdf"));
    EXPECT_EQ(suchenIn.toStdString(), f.suchenIn);
    EXPECT_EQ(dateiname.toStdString(), f.dateiname);
    EXPECT_EQ(abbrechen.toStdString(), f.abbrechen);
  }
  anwendung.beenden();
  Journal::gemeinsam().festlegen(std::nullopt);
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
