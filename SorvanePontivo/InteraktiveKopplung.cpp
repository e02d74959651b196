/*
 * Carries one pairing from the request to its outcome while the GUI thread stays free.
 * kopplungStarten settles the address and the keyring, gets a flow, shows its window and starts a
 * thread that blocks in ausfuehren. That thread touches no member state: it posts result or
 * exception back as a queued call to beendet, which adopts, reports and removes the entry. laeufe_
 * holds one entry per started flow, while aktiv_ and fenster_ point at the newest. browserOeffnen
 * is the default way to open the page, and a failure there only changes the window's hint.
 */
#include "SorvanePontivo/InteraktiveKopplung.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <chrono>

#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Dialoge.h"

namespace pontivo {

// Only the `fehler` case is wrapped, so a message of timeout becomes fehler("timeout"); other
// errors pass their what() through unchanged.
std::string fehlerText(const std::exception& f) {
  if (const auto* k = dynamic_cast<const KopplungsFehler*>(&f); k && k->art() == KopplungsFehlerArt::fehler) {
    return std::string("fehler(\"") + k->what() + "\")";
  }
  return f.what();
}

void browserOeffnen(const std::string& url, std::function<void(bool)> geoeffnet) {
  const QString handler = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (handler.isEmpty()) {
    // Without the desktop's handler Qt looks for a browser itself.
    const bool ok = QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    if (geoeffnet) geoeffnet(ok);
    return;
  }
  // QDesktopServices counts a handler that started as success; whether it found a browser only
  // its exit status tells.
  auto* prozess = new QProcess(qApp);
  prozess->setProgram(handler);
  prozess->setArguments({QString::fromStdString(url)});
  prozess->setStandardInputFile(QProcess::nullDevice());
  prozess->setStandardOutputFile(QProcess::nullDevice());
  prozess->setStandardErrorFile(QProcess::nullDevice());
  // Shared by the copies of `sagen` in the three callbacks below, so the first answer wins. A
  // handler that runs past five seconds and then exits with 1 has already been reported as opened,
  // and its exit says nothing more.
  auto gesagt = std::make_shared<bool>(false);
  auto sagen = [gesagt, geoeffnet](bool ok) {
    if (*gesagt) return;
    *gesagt = true;
    if (geoeffnet) geoeffnet(ok);
  };
  QObject::connect(prozess, &QProcess::errorOccurred, prozess, [prozess, sagen](QProcess::ProcessError e) {
    // Qt emits `finished` after the other process errors, a crash included, but not after a failed
    // start. Only this case must answer and clean up here.
    if (e != QProcess::FailedToStart) return;
    sagen(false);
    prozess->deleteLater();
  });
  QObject::connect(prozess, &QProcess::finished, prozess, [prozess, sagen](int code, QProcess::ExitStatus status) {
    sagen(status == QProcess::NormalExit && code == 0);
    prozess->deleteLater();
  });
  // The process is the timer's context: once it is deleted, the timer no longer fires. Running out
  // of time neither stops the handler nor deletes the object; `finished` still does that later.
  QTimer::singleShot(std::chrono::seconds(5), prozess, [sagen] { sagen(true); });
  // Started last, so that a start which fails at once already finds its handlers connected.
  prozess->start();
}

void InteraktiveKopplung::protokoll(LogStufe stufe, const std::string& base, const std::string& text) const {
  if (kern_.journal) kern_.journal->schreibe(stufe, [&] { return "Kopplung " + base + ": " + text; });
}

InteraktiveKopplung::InteraktiveKopplung(KopplungsAdressUmgebung umgebung, Kern kern, std::string geraetName,
                                         QObject* eltern)
    : QObject(eltern), umgebung_(std::move(umgebung)), kern_(std::move(kern)), geraetName_(std::move(geraetName)) {
  if (!kern_.browser) kern_.browser = browserOeffnen;
}

InteraktiveKopplung::~InteraktiveKopplung() {
  // All flows are cancelled before the first join, so they wind down side by side instead of one
  // after the other.
  for (Lauf& l : laeufe_) l.ablauf->abbrechen();
  for (Lauf& l : laeufe_) {
    // The threads use `this` to post their result, so they must end while the object still exists.
    // A beendet call still queued then is dropped by Qt together with its receiver.
    if (l.faden.joinable()) l.faden.join();
    if (l.fenster) delete l.fenster.data();
  }
}

void InteraktiveKopplung::kopplungStarten(const std::optional<std::string>& eingabe) {
  const auto ziel = kopplungsAdresse(eingabe, umgebung_);
  if (!ziel) return;
  const std::string& base = ziel->base;
  // A secret that cannot be kept leaves the server with a registered device that no agent holds a
  // secret for: the keyring is asked before the server hears of this pairing.
  if (kern_.schluesselbund) {
    // A value here is the reason for a refusal; an empty optional lets the pairing go on.
    if (const auto grund = kern_.schluesselbund()) {
      protokoll(LogStufe::fehler, base, "Schlüsselbund nicht erreichbar: " + *grund);
      umgebung_.dialoge.fehler(Texte::t("kopp.schluesselbund", {*grund}));
      return;
    }
  }
  // The window that tells whether the browser opened; it is made once the flow exists.
  auto fensterFuerBrowser = std::make_shared<QPointer<KopplungsFenster>>();
  std::shared_ptr<LaufendeKopplung> ablauf;
  try {
    // The flow opens the page from its own thread; the browser is started on the GUI thread.
    ablauf = kern_.neueKopplung(base, geraetName_, [this, fensterFuerBrowser, base](const std::string& url) {
      // Queued, so the flow's thread does not wait for the browser. The call runs from the event
      // loop, normally after kopplungStarten has filled in the window pointer.
      QMetaObject::invokeMethod(this, [this, fensterFuerBrowser, base, url] {
        if (!kern_.browser) return;
        // The browser's answer can come seconds later, when this object or the window may be gone;
        // both are therefore held by QPointer and checked before use.
        QPointer<InteraktiveKopplung> selbst(this);
        kern_.browser(url, [selbst, fensterFuerBrowser, base, url](bool geoeffnet) {
          if (geoeffnet || !selbst) return;
          selbst->protokoll(LogStufe::info, base, "Browser nicht geöffnet");
          if (*fensterFuerBrowser) (*fensterFuerBrowser)->browserNichtGeoeffnet(url);
        });
      }, Qt::QueuedConnection);
    });
  } catch (const std::exception& f) {
    protokoll(LogStufe::fehler, base, "fehlgeschlagen: " + fehlerText(f));
    umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {fehlerText(f)}));
    return;
  }
  if (!ablauf) return;

  // A std::list keeps its elements in place when others are added or removed. The pointer handed
  // to the thread below relies on that.
  Lauf& lauf = laeufe_.emplace_back();
  lauf.ablauf = ablauf;
  // The window's cancel acts on its own flow only.
  auto* fenster = new KopplungsFenster(
      base, [ablauf] { return ablauf->code(); }, [ablauf] { ablauf->abbrechen(); });
  // Qt runs slots in the order they were connected: the window's constructor connected the cancel
  // first, so the flow is told to stop before the window closes.
  QObject::connect(fenster->abbrechenKnopf(), &QPushButton::clicked, fenster, &QWidget::close);
  lauf.fenster = fenster;
  *fensterFuerBrowser = fenster;
  aktiv_ = ablauf;
  fenster_ = fenster;  // a window of an earlier pairing stays open
  fenster->show();
  fenster->raise();
  fenster->activateWindow();

  Lauf* zeiger = &lauf;
  lauf.faden = std::jthread([this, zeiger, ablauf, b = base] {
    std::optional<KopplungsErgebnis> ergebnis;
    std::exception_ptr fehler;
    // An exception leaving the thread function would terminate the program, so it is carried to
    // the GUI thread as an exception_ptr.
    try {
      ergebnis = ablauf->ausfuehren();
    } catch (...) {
      fehler = std::current_exception();
    }
    QMetaObject::invokeMethod(this, [this, zeiger, b, ergebnis, fehler] { beendet(zeiger, b, ergebnis, fehler); },
                              Qt::QueuedConnection);
  });
}

void InteraktiveKopplung::beendet(Lauf* lauf, const std::string& base, std::optional<KopplungsErgebnis> ergebnis,
                                  std::exception_ptr fehler) {
  // Closed before any alert, so the user does not see a pairing still in progress behind its
  // result.
  if (lauf->fenster) lauf->fenster->close();
  if (ergebnis) {
    // A value means failure. With no `uebernehmen` set, the empty string stands in as the reason,
    // so a result that nobody adopts is reported as failed and not as paired.
    if (const auto grund = kern_.uebernehmen ? kern_.uebernehmen(*ergebnis) : std::optional<std::string>("")) {
      protokoll(LogStufe::fehler, base, "fehlgeschlagen: " + *grund);
      umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {*grund}));
    } else {
      protokoll(LogStufe::info, base, "gekoppelt (" + ergebnis->weg + ")");
      if (kern_.melden) {
        if (ergebnis->weg == "auto") {
          // User anna gives "anna@" followed by the base; a missing or empty user leaves the base
          // alone.
          const std::string wer =
              ergebnis->benutzer && !ergebnis->benutzer->empty() ? *ergebnis->benutzer + "@" + base : base;
          kern_.melden(Texte::t("kopp.automatisch", {wer}));
        } else {
          kern_.melden(Texte::t("kopp.erfolg", {base}));
        }
      }
    }
  } else if (fehler) {
    // Rethrown only to sort it by type. KopplungsFehler derives from std::exception, so it must be
    // caught first, or a cancel would raise an alert.
    try {
      std::rethrow_exception(fehler);
    } catch (const KopplungsFehler& f) {
      if (f.art() == KopplungsFehlerArt::abgebrochen) {
        protokoll(LogStufe::info, base, "abgebrochen");
      } else {
        protokoll(LogStufe::fehler, base, "fehlgeschlagen: " + fehlerText(f));
        umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {fehlerText(f)}));
      }
    } catch (const std::exception& f) {
      protokoll(LogStufe::fehler, base, "fehlgeschlagen: " + fehlerText(f));
      umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {fehlerText(f)}));
    } catch (...) {
      protokoll(LogStufe::fehler, base, "fehlgeschlagen");
      umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {"?"}));
    }
  }
  // Only the flow that ended is forgotten; a newer pairing keeps its place.
  if (aktiv_ == lauf->ablauf) aktiv_.reset();
  if (lauf->faden.joinable()) lauf->faden.join();  // it has posted its result and is ending
  if (lauf->fenster) lauf->fenster->deleteLater();
  // Must stay last: it destroys the entry `lauf` points to.
  laeufe_.remove_if([&](const Lauf& l) { return &l == lauf; });
}

}  // namespace pontivo
