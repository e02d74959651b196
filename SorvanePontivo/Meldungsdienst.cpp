/*
 * Hands a title and a text to the desktop's notification service over D-Bus and falls back to a
 * callback when that fails. The first message waits in a queue while the service is asked for its
 * capabilities, because the answer decides whether the body must be escaped. Later messages go out
 * directly, until a failed send discards that answer and the next message asks again.
 */
#include "SorvanePontivo/Meldungsdienst.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace pontivo {

namespace {

const QString dienst = QStringLiteral("org.freedesktop.Notifications");
const QString pfad = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

// One pass over the input, so an inserted ampersand is never escaped again: "a<b&c" becomes
// "a&lt;b&amp;c".
QString markupMaskieren(const QString& text) {
  QString aus;
  aus.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'&') aus += QStringLiteral("&amp;");
    else if (c == u'<') aus += QStringLiteral("&lt;");
    else if (c == u'>') aus += QStringLiteral("&gt;");
    else aus += c;
  }
  return aus;
}

Meldungsdienst::Meldungsdienst(QDBusConnection bus, QString programm, Ersatz ersatz, QObject* eltern)
    : QObject(eltern), bus_(std::move(bus)), programm_(std::move(programm)), ersatz_(std::move(ersatz)) {}

void Meldungsdienst::melden(const QString& titel, const QString& text) {
  if (!bus_.isConnected()) {
    if (ersatz_) ersatz_(titel, text);
    return;
  }
  // Tests whether the answer is known, not what it is: a service without markup also takes this
  // path.
  if (markup_) {
    senden(titel, text);
    return;
  }
  wartend_.emplace_back(titel, text);
  faehigkeitenErfragen();
}

void Meldungsdienst::faehigkeitenErfragen() {
  if (frageLaeuft_) return;
  frageLaeuft_ = true;
  const auto frage = QDBusMessage::createMethodCall(dienst, pfad, dienst, QStringLiteral("GetCapabilities"));
  auto* beobachter = new QDBusPendingCallWatcher(bus_.asyncCall(frage), this);
  connect(beobachter, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    frageLaeuft_ = false;
    const QDBusPendingReply<QStringList> antwort = *w;
    // The queue is emptied before anything is delivered, so a fallback that calls melden() again
    // starts a new queue and does not change the list being walked.
    auto liste = std::exchange(wartend_, {});
    if (antwort.isError()) {
      // No service now; ask again next time, one may have started meanwhile.
      for (const auto& [titel, text] : liste) {
        if (ersatz_) ersatz_(titel, text);
      }
      return;
    }
    markup_ = antwort.value().contains(QStringLiteral("body-markup"));
    for (const auto& [titel, text] : liste) senden(titel, text);
  });
}

// Needs markup_ to be set, since it is dereferenced here; both callers make sure of that.
void Meldungsdienst::senden(const QString& titel, const QString& text) {
  auto nachricht = QDBusMessage::createMethodCall(dienst, pfad, dienst, QStringLiteral("Notify"));
  // The summary is never markup; the body is where the service may render it.
  nachricht << programm_ << 0u << QString() << titel << (*markup_ ? markupMaskieren(text) : text)
            << QStringList() << QVariantMap() << -1;
  auto* beobachter = new QDBusPendingCallWatcher(bus_.asyncCall(nachricht), this);
  connect(beobachter, &QDBusPendingCallWatcher::finished, this, [this, titel, text](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) {
      markup_.reset();  // the service went away or changed; ask again for the next message
      if (ersatz_) ersatz_(titel, text);
    }
  });
}

}  // namespace pontivo
