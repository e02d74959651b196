/*
 * Runs dateiZeigen against a private D-Bus daemon and checks both ways it can go. While nobody
 * owns the file manager's name, the folder reaches the open callback; once the fake service is
 * registered, it gets the file's address and no further folder opens. The daemon prints its
 * address, and two named connections, one for the caller and one for the service, join through it.
 */
#include "SorvanePontivo/DateiAnzeige.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

// The desktop's file manager on a private bus: records what it was asked to show.
class Dateimanager : public QDBusVirtualObject {
 public:
  std::vector<QList<QVariant>> gezeigt;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    // Returning false leaves other calls unhandled, and Qt answers them with an error.
    if (m.member() != "ShowItems") return false;
    gezeigt.push_back(m.arguments());
    bus.send(m.createReply());
    return true;
  }
};

TEST(DateiAnzeige, DateimanagerZeigtDieDateiSonstDerOrdner) {
  test::qtApp();
  if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  QTemporaryDir ordner;
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                               "--address=unix:path=" + ordner.filePath("bus")});
  ASSERT_TRUE(daemon.waitForStarted());
  ASSERT_TRUE(test::warteBis([&] { return daemon.canReadLine(); }));
  // The line ends in a newline, which is not part of the address.
  const QString adresse = QString::fromUtf8(daemon.readLine()).trimmed();
  {
    // The connection objects live in this block, so they are gone before the names are
    // disconnected below.
    QDBusConnection klient = QDBusConnection::connectToBus(adresse, "klient");
    ASSERT_TRUE(klient.isConnected());
    const std::filesystem::path datei = "/home/anna/Belege/Rechnung 7 & Co.pdf";
    std::vector<QUrl> geoeffnet;
    auto oeffnen = [&](const QUrl& u) { geoeffnet.push_back(u); };

    // No file manager on the bus: the folder opens instead.
    dateiZeigen(datei, klient, oeffnen);
    ASSERT_TRUE(test::warteBis([&] { return !geoeffnet.empty(); }));
    EXPECT_EQ(geoeffnet.front(), QUrl::fromLocalFile("/home/anna/Belege"));

    Dateimanager fm;
    QDBusConnection dienst = QDBusConnection::connectToBus(adresse, "dienst");
    ASSERT_TRUE(dienst.registerVirtualObject("/org/freedesktop/FileManager1", &fm));
    ASSERT_TRUE(dienst.registerService("org.freedesktop.FileManager1"));
    dateiZeigen(datei, klient, oeffnen);
    ASSERT_TRUE(test::warteBis([&] { return !fm.gezeigt.empty(); }));
    ASSERT_EQ(fm.gezeigt.front().size(), 2);
    EXPECT_EQ(fm.gezeigt.front()[0].toStringList(),
              QStringList{"file:///home/anna/Belege/Rechnung%207%20&%20Co.pdf"});
    // Still the one folder from the first call.
    EXPECT_EQ(geoeffnet.size(), 1u);
    // fm dies with this block while the named connection lives on, so the bus must forget the
    // object first.
    dienst.unregisterObject("/org/freedesktop/FileManager1");
  }
  QDBusConnection::disconnectFromBus("klient");
  QDBusConnection::disconnectFromBus("dienst");
  daemon.terminate();
  daemon.waitForFinished();
}

}  // namespace
}  // namespace pontivo
