/*
 * Runs the notifier against a notification service faked in this process and reached over a
 * private dbus-daemon started for each test. A message leaves on the client connection, crosses
 * the daemon and arrives on a second connection of the same process, so both ends need the event
 * loop and results from the bus are awaited with warteBis. Where the service is absent, refuses or
 * has no bus, the text has to land in the fallback list instead.
 */
#include "SorvanePontivo/Meldungsdienst.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

// A notification service as the desktop offers it, on a private bus: answers its capabilities and
// records every message.
class Benachrichtigungsdienst : public QDBusVirtualObject {
 public:
  QStringList faehigkeiten;
  // Makes Notify answer with an error; a refused message is not recorded in erhalten.
  bool ablehnen = false;
  std::vector<QList<QVariant>> erhalten;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.member() == "GetCapabilities") {
      bus.send(m.createReply(QVariant::fromValue(faehigkeiten)));
      return true;
    }
    if (m.member() == "Notify") {
      if (ablehnen) {
        bus.send(m.createErrorReply(QDBusError::AccessDenied, "nein"));
        return true;
      }
      erhalten.push_back(m.arguments());
      // The reply carries the notification's id as an unsigned int. The message is stored first,
      // so ids start at 1 and never are 0.
      bus.send(m.createReply(QVariant::fromValue(static_cast<uint>(erhalten.size()))));
      return true;
    }
    return false;
  }
};

class MeldungsdienstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // TearDown runs after a skip too, then with klient_ still null and no daemon started.
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(ordner_.isValid());
    // Without forking, the daemon stays the direct child of daemon_, so terminate in TearDown
    // reaches it.
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                                  "--address=unix:path=" + ordner_.filePath("bus")});
    ASSERT_TRUE(daemon_.waitForStarted());
    ASSERT_TRUE(test::warteBis([&] { return daemon_.canReadLine(); }));
    adresse_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    klient_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(adresse_, "klient"));
    ASSERT_TRUE(klient_->isConnected());
  }
  void TearDown() override {
    klient_.reset();
    // Qt keeps connections by name: without this, the next test would get the old one, bound to a
    // daemon that has ended.
    QDBusConnection::disconnectFromBus("klient");
    QDBusConnection::disconnectFromBus("dienst");
    daemon_.terminate();
    daemon_.waitForFinished();
  }
  void dienstAnmelden() {
    QDBusConnection dienst = QDBusConnection::connectToBus(adresse_, "dienst");
    // The object comes before the name, so a client that finds the service also finds the object.
    ASSERT_TRUE(dienst.registerVirtualObject("/org/freedesktop/Notifications", &fake_));
    ASSERT_TRUE(dienst.registerService("org.freedesktop.Notifications"));
  }

  QTemporaryDir ordner_;
  QProcess daemon_;
  QString adresse_;
  std::unique_ptr<QDBusConnection> klient_;
  Benachrichtigungsdienst fake_;
  std::vector<std::pair<QString, QString>> ersatz_;
  Meldungsdienst::Ersatz ersatz() {
    return [this](const QString& t, const QString& x) { ersatz_.emplace_back(t, x); };
  }
};

TEST_F(MeldungsdienstTest, TextGehtAlsKlartextMitOderOhneMarkup) {
  dienstAnmelden();
  struct Fall { const char* name; QStringList faehigkeiten; QString koerper; };
  const QString text = "Gekoppelt mit <b>Firma</b> & Co";
  const Fall faelle[] = {
      {"markup", {"body", "body-markup"}, "Gekoppelt mit &lt;b&gt;Firma&lt;/b&gt; &amp; Co"},
      {"ohneMarkup", {"body"}, text},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    fake_.faehigkeiten = f.faehigkeiten;
    fake_.erhalten.clear();
    // A new notifier is built after the capabilities are set, so nothing learned in the previous
    // case carries over.
    Meldungsdienst dienst(*klient_, "Sorvane Pontivo", ersatz());
    dienst.melden("Titel <i>", text);
    // Sent before the event loop runs again, so the order of two waiting messages is checked as
    // well.
    dienst.melden("zweite", "x");
    ASSERT_TRUE(test::warteBis([&] { return fake_.erhalten.size() == 2; }));
    const auto& a = fake_.erhalten[0];
    // Index 1 is the id of a message to replace, 0 for none; index 7 is the timeout, where -1
    // leaves it to the service.
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a[0].toString(), "Sorvane Pontivo");
    EXPECT_EQ(a[1].toUInt(), 0u);
    EXPECT_EQ(a[3].toString(), "Titel <i>");  // the summary is never markup
    EXPECT_EQ(a[4].toString(), f.koerper);
    EXPECT_EQ(a[7].toInt(), -1);
    EXPECT_EQ(fake_.erhalten[1][3].toString(), "zweite");
    EXPECT_TRUE(ersatz_.empty());
  }
}

TEST_F(MeldungsdienstTest, OhneDienstZeigtDasTrayDieMeldung) {
  Meldungsdienst dienst(*klient_, "Sorvane Pontivo", ersatz());
  dienst.melden("Titel", "Text");
  ASSERT_TRUE(test::warteBis([&] { return !ersatz_.empty(); }));
  EXPECT_EQ(ersatz_, (std::vector<std::pair<QString, QString>>{{"Titel", "Text"}}));
}

TEST_F(MeldungsdienstTest, AbgelehnteMeldungGehtAnDenErsatz) {
  fake_.faehigkeiten = {"body"};
  fake_.ablehnen = true;
  dienstAnmelden();
  Meldungsdienst dienst(*klient_, "Sorvane Pontivo", ersatz());
  dienst.melden("Titel", "Text");
  ASSERT_TRUE(test::warteBis([&] { return !ersatz_.empty(); }));
  EXPECT_EQ(ersatz_.at(0).second, "Text");
}

TEST_F(MeldungsdienstTest, OhneBusSofortErsatz) {
  // A name that was never connected gives an unconnected bus. The fallback must then be called
  // inside melden itself, as the check follows without a wait.
  Meldungsdienst dienst(QDBusConnection("nie-verbunden"), "Sorvane Pontivo", ersatz());
  dienst.melden("Titel", "Text");
  EXPECT_EQ(ersatz_.size(), 1u);
}

}  // namespace
}  // namespace pontivo
