/*
 * Reveals a file over D-Bus without waiting for the reply, and opens its folder instead when there
 * is no bus or the call fails. Both ways go through the same opener, which callers can replace.
 */
#include "SorvanePontivo/DateiAnzeige.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace pontivo {

namespace {
QUrl alsUrl(const std::filesystem::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }
}  // namespace

void dateiZeigen(const std::filesystem::path& datei, QDBusConnection bus, std::function<void(const QUrl&)> oeffnen) {
  if (!oeffnen) oeffnen = [](const QUrl& u) { QDesktopServices::openUrl(u); };
  const QUrl ordner = alsUrl(datei.parent_path());
  if (!bus.isConnected()) {
    oeffnen(ordner);
    return;
  }
  QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
  // The interface expects encoded URIs, so a space travels as %20; the second argument is the
  // startup id, left empty.
  m << QStringList{alsUrl(datei).toString(QUrl::FullyEncoded)} << QString();
  auto* beobachter = new QDBusPendingCallWatcher(bus.asyncCall(m));
  // The reply arrives after this function has returned, so folder and opener are captured by
  // value. The watcher has no parent and must release itself, deferred because it is still
  // emitting.
  QObject::connect(beobachter, &QDBusPendingCallWatcher::finished, [ordner, oeffnen](QDBusPendingCallWatcher* w) {
    if (w->isError()) oeffnen(ordner);
    w->deleteLater();
  });
}

void dateiOeffnen(const std::filesystem::path& datei) { QDesktopServices::openUrl(alsUrl(datei)); }

}  // namespace pontivo
