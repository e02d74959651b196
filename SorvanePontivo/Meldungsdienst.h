#pragma once
// User notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). When there is no such service, or it refuses a message, the message goes to
// the fallback (the tray icon's balloon). Never blocks: every bus call is asynchronous.
// GUI thread only.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pontivo {

// Escapes a body for services that render markup, so a server's text shows as it is.
QString markupMaskieren(const QString& text);

class Meldungsdienst : public QObject {
  Q_OBJECT
 public:
  using Ersatz = std::function<void(const QString& titel, const QString& text)>;

  // `programm` is the application name the service shows with each message.
  Meldungsdienst(QDBusConnection bus, QString programm, Ersatz ersatz, QObject* eltern = nullptr);

  // One message with its title; shown at once, no actions, the service's default duration.
  void melden(const QString& titel, const QString& text);

 private:
  void faehigkeitenErfragen();
  void senden(const QString& titel, const QString& text);

  QDBusConnection bus_;
  QString programm_;
  Ersatz ersatz_;
  std::optional<bool> markup_;  // unknown until the service answered its capabilities
  bool frageLaeuft_ = false;
  std::vector<std::pair<QString, QString>> wartend_;
};

}  // namespace pontivo
