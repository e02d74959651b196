#include "SorvanePontivo/InteraktiveKopplung.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QPushButton>

#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Dialoge.h"

namespace pontivo {

std::string fehlerText(const std::exception& f) {
  if (const auto* k = dynamic_cast<const KopplungsFehler*>(&f); k && k->art() == KopplungsFehlerArt::fehler) {
    return std::string("fehler(\"") + k->what() + "\")";
  }
  return f.what();
}

void browserOeffnen(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

InteraktiveKopplung::InteraktiveKopplung(KopplungsAdressUmgebung umgebung, Kern kern, std::string geraetName,
                                         QObject* eltern)
    : QObject(eltern), umgebung_(std::move(umgebung)), kern_(std::move(kern)), geraetName_(std::move(geraetName)) {
  if (!kern_.browser) kern_.browser = browserOeffnen;
}

InteraktiveKopplung::~InteraktiveKopplung() {
  for (Lauf& l : laeufe_) l.ablauf->abbrechen();
  for (Lauf& l : laeufe_) {
    if (l.faden.joinable()) l.faden.join();
    if (l.fenster) delete l.fenster.data();
  }
}

void InteraktiveKopplung::kopplungStarten(const std::optional<std::string>& eingabe) {
  const auto ziel = kopplungsAdresse(eingabe, umgebung_);
  if (!ziel) return;
  const std::string& base = ziel->base;
  std::shared_ptr<LaufendeKopplung> ablauf;
  try {
    // The flow opens the page from its own thread; the browser is started on the GUI thread.
    ablauf = kern_.neueKopplung(base, geraetName_, [this](const std::string& url) {
      QMetaObject::invokeMethod(this, [this, url] {
        if (kern_.browser) kern_.browser(url);
      }, Qt::QueuedConnection);
    });
  } catch (const std::exception& f) {
    umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {fehlerText(f)}));
    return;
  }
  if (!ablauf) return;

  Lauf& lauf = laeufe_.emplace_back();
  lauf.ablauf = ablauf;
  lauf.ersterServer = ziel->ersterServer;
  // The window's cancel acts on its own flow only.
  auto* fenster = new KopplungsFenster(
      base, [ablauf] { return ablauf->code(); }, [ablauf] { ablauf->abbrechen(); });
  QObject::connect(fenster->abbrechenKnopf(), &QPushButton::clicked, fenster, &QWidget::close);
  lauf.fenster = fenster;
  aktiv_ = ablauf;
  fenster_ = fenster;  // a window of an earlier pairing stays open
  fenster->show();
  fenster->raise();
  fenster->activateWindow();

  Lauf* zeiger = &lauf;
  lauf.faden = std::jthread([this, zeiger, ablauf, b = base] {
    std::optional<KopplungsErgebnis> ergebnis;
    std::exception_ptr fehler;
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
  if (lauf->fenster) lauf->fenster->close();
  if (ergebnis) {
    if (const auto grund = kern_.uebernehmen ? kern_.uebernehmen(*ergebnis) : std::optional<std::string>("")) {
      umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {*grund}));
    } else {
      if (lauf->ersterServer) erstenServerMerken(base, umgebung_);
      if (kern_.melden) {
        if (ergebnis->weg == "auto") {
          const std::string wer =
              ergebnis->benutzer && !ergebnis->benutzer->empty() ? *ergebnis->benutzer + "@" + base : base;
          kern_.melden(Texte::t("kopp.automatisch", {wer}));
        } else {
          kern_.melden(Texte::t("kopp.erfolg", {base}));
        }
      }
    }
  } else if (fehler) {
    try {
      std::rethrow_exception(fehler);
    } catch (const KopplungsFehler& f) {
      if (f.art() != KopplungsFehlerArt::abgebrochen) umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {fehlerText(f)}));
    } catch (const std::exception& f) {
      umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {fehlerText(f)}));
    } catch (...) {
      umgebung_.dialoge.fehler(Texte::t("kopp.fehlgeschlagen", {"?"}));
    }
  }
  // Only the flow that ended is forgotten; a newer pairing keeps its place.
  if (aktiv_ == lauf->ablauf) aktiv_.reset();
  if (lauf->faden.joinable()) lauf->faden.join();  // it has posted its result and is ending
  if (lauf->fenster) lauf->fenster->deleteLater();
  laeufe_.remove_if([&](const Lauf& l) { return &l == lauf; });
}

}  // namespace pontivo
