/*
 * Runs one pairing on its own thread and hands the outcome to every waiting caller. The thread
 * takes an open pairing from the store or requests a new one, publishes its code, may start the
 * local server, opens the page and then polls for the status. Result or error travels back through
 * fields guarded by lock_. A run can be ended in two ways: the cancel flag makes the loop forget
 * the stored pairing, while the thread's stop token leaves it stored; both wake the wait through
 * abbruch_.
 */
#include "QuenorKern/pairing/KopplungsAblauf.h"

#include <algorithm>
#include <cmath>

#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/odoo/ZielPruefung.h"

namespace pontivo {

namespace {
constexpr std::int64_t kHoechsteGueltigkeit = 600;
}

KopplungsAblauf::KopplungsAblauf(Einstellungen e, const Sitzungen& sitzungen, Journal& journal)
    : e_(std::move(e)), journal_(journal) {
  // The normalised form replaces the given one because e_.base is also the key of the stored open
  // pairing and goes into the resulting entry.
  auto normal = OdooAdresse::normalisieren(e_.base);
  if (!normal) throw KopplungsFehler::fehler("Adresse ungültig (nur https://)");
  e_.base = std::move(*normal);
  api_.emplace(e_.base, e_.transport);
  // A wait that is no finite, non-negative number would poll the server without pause.
  if (!std::isfinite(e_.intervall) || e_.intervall < 0) e_.intervall = 3.0;
  // The cap also keeps the later conversion to whole milliseconds in range: at most 3600 s, or
  // 3,600,000 ms.
  e_.intervall = std::min(e_.intervall, 3600.0);
  wegA_ = e_.wegAErlaubt && !sitzungen.mehrereBenutzerAngemeldet();
}

KopplungsAblauf::~KopplungsAblauf() {
  // The thread uses nearly all members, so it is joined before any of them is destroyed. If
  // `ausfuehren` was never called there is no thread to stop.
  if (faden_.joinable()) {
    faden_.request_stop();
    abbruch_.request_stop();
    faden_.join();
  }
  serverEntsorgen();
}

KopplungsErgebnis KopplungsAblauf::ausfuehren() {
  std::unique_lock l(lock_);
  if (!gestartet_) {
    gestartet_ = true;
    faden_ = std::jthread([this](std::stop_token stopp) {
      std::optional<KopplungsErgebnis> ergebnis;
      std::exception_ptr fehler;
      try {
        ergebnis = lauf(stopp);
      } catch (...) {
        fehler = std::current_exception();
      }
      // The server goes before beendet_ is set, so a caller that returns from `ausfuehren` finds
      // the local server already closed.
      serverEntsorgen();
      {
        std::scoped_lock l2(lock_);
        ergebnis_ = std::move(ergebnis);
        fehler_ = fehler;
        beendet_ = true;
      }
      ende_.notify_all();
    });
  }
  // The predicate lets a caller that arrives after the end pass at once. Result and error stay in
  // their fields, so each caller gets its own copy or the same exception.
  ende_.wait(l, [this] { return beendet_; });
  if (fehler_) std::rethrow_exception(fehler_);
  return *ergebnis_;
}

void KopplungsAblauf::abbrechen() {
  {
    std::scoped_lock l(lock_);
    // The flag is set before the wait is woken; in the other order the loop could wake, find no
    // cancel and carry on.
    abgebrochen_ = true;
  }
  abbruch_.request_stop();
  serverZu();  // the page can no longer fetch the token
}

void KopplungsAblauf::stoppen() {
  std::scoped_lock l(lock_);
  if (faden_.joinable()) faden_.request_stop();  // the thread's own callback wakes the wait
}

void KopplungsAblauf::seiteZeigen(std::function<void(const std::string& url)> oeffne) {
  if (!oeffne) return;
  std::optional<std::string> code;
  {
    // Checking the code and queueing happen under one lock. `lauf` sets the code first and empties
    // the queue later, so a request is either queued in time to be collected or sees the code and
    // opens its page here.
    std::scoped_lock l(lock_);
    // Before the code is known the flow has not opened its page yet; it takes this one along.
    if (!code_) {
      nachzuholen_.push_back(std::move(oeffne));
      return;
    }
    code = code_;
  }
  if (const auto url = api_->koppelUrl(*code)) oeffne(*url);
}

std::optional<std::string> KopplungsAblauf::code() const {
  std::scoped_lock l(lock_);
  return code_;
}

std::optional<std::uint16_t> KopplungsAblauf::wegAPort() const {
  std::scoped_lock l(lock_);
  return wegAPort_;
}

bool KopplungsAblauf::istAktiv() const {
  std::scoped_lock l(lock_);
  return gestartet_ && !abgebrochen_ && !beendet_;
}

void KopplungsAblauf::serverZu() {
  std::scoped_lock l(lock_);
  if (server_) server_->schliessen();  // quick, and never calls back into us
}

void KopplungsAblauf::serverEntsorgen() {
  std::unique_ptr<LokalerKopplungsServer> server;
  {
    std::scoped_lock l(lock_);
    // Moving the pointer out under the lock makes a second call harmless: the flow's thread and
    // the destructor both come through here, and the later one finds null.
    server = std::move(server_);
  }
  // Joined outside our lock: its thread may be waiting for it inside the token callback.
  server.reset();
}

void KopplungsAblauf::offeneEntfernen() {
  if (e_.offene) e_.offene->entfernen(e_.base);
}

KopplungsErgebnis KopplungsAblauf::lauf(std::stop_token stopp) {
  OffeneKopplung offen;
  bool fortgesetzt = false;
  auto gespeichert = e_.offene ? e_.offene->fuer(e_.base) : std::nullopt;
  // An empty code would let any local program take the token; such an entry is never resumed.
  if (gespeichert && gespeichert->code.empty()) {
    offeneEntfernen();
    gespeichert.reset();
  }
  if (gespeichert) {
    journal_.info("Kopplung wird fortgesetzt (gespeicherter Code, kein neuer Start)");
    offen = std::move(*gespeichert);
    fortgesetzt = true;
  } else {
    // The same local token goes to the Odoo server with the start request and to the local server
    // below. It is stored with the open pairing, so a resumed flow can still serve it.
    const std::string lokalToken = Pv1::zufallHex(32);
    KopplungStart start;
    try {
      start = api_->start(e_.geraetName, e_.appVersion, lokalToken, stopp);
    } catch (const OdooFehler& f) {
      throw KopplungsFehler::fehler(std::string("Kopplung nicht gestartet: ") + f.what());
    }
    if (start.code.empty()) throw KopplungsFehler::fehler("Kopplung nicht gestartet: leerer Code vom Server");
    // The expiry is stored as a point in time, so resuming does not extend it. At clock value
    // 1000, an announced 120 s gives 1120, while an announced 3600 s is cut to 600 and gives 1600.
    const std::int64_t jetzt = e_.uhr->pcZeit();
    offen = {e_.base, start.code, start.pollToken, lokalToken,
             jetzt + std::min(start.laeuftAbIn, kHoechsteGueltigkeit)};
    if (e_.offene) e_.offene->setzen(offen);
  }
  {
    std::scoped_lock l(lock_);
    code_ = offen.code;
  }

  if (wegA_) {
    auto server = std::make_unique<LokalerKopplungsServer>(e_.base, offen.code, offen.lokalToken,
                                                           e_.appVersion, e_.uhr, e_.ports);
    server->setzeBeiTokenAusgegeben([this] {
      std::scoped_lock l(lock_);
      tokenAusgegeben_ = true;
    });
    const auto port = server->starten();
    bool schonAbgebrochen = false;
    {
      // `abbrechen` may have run before server_ was set and found nothing to close. Publishing the
      // server and reading the flag under one lock leaves no gap: either `abbrechen` sees the
      // server or this thread sees the cancel.
      std::scoped_lock l(lock_);
      wegAPort_ = port;
      server_ = std::move(server);
      schonAbgebrochen = abgebrochen_;
    }
    if (schonAbgebrochen) serverZu();
    // Without a port the flow still goes on; the user can confirm on the page.
    journal_.info("Weg A: Port " + (port ? std::to_string(*port) : std::string("nicht verfügbar")));
  }

  const auto url = api_->koppelUrl(offen.code);
  if (!url) throw KopplungsFehler::fehler("Koppelseite");
  if ((!fortgesetzt || e_.browserBeiFortsetzung) && e_.oeffneBrowser) e_.oeffneBrowser(*url);
  std::vector<std::function<void(const std::string&)>> nachholen;
  {
    // The queue is swapped out so that the callbacks run without the lock; one that calls back
    // into `code` or `istAktiv` would otherwise deadlock.
    std::scoped_lock l(lock_);
    nachholen.swap(nachzuholen_);
  }
  for (const auto& oeffne : nachholen) oeffne(*url);

  return warteAufBestaetigung(offen, stopp);
}

KopplungsErgebnis KopplungsAblauf::warteAufBestaetigung(const OffeneKopplung& offen,
                                                        std::stop_token stopp) {
  // Either the caller's cancel or the end of the flow's thread interrupts the wait.
  std::stop_callback weiter(stopp, [this] { abbruch_.request_stop(); });
  const auto pause = std::chrono::milliseconds(static_cast<std::int64_t>(e_.intervall * 1000.0));
  for (;;) {
    // The order of the three checks matters: expiry and cancel remove the stored pairing, a mere
    // stop does not. When cancel and stop are both set, cancel wins and the pairing is forgotten.
    if (e_.uhr->pcZeit() >= offen.ablauf) {
      offeneEntfernen();
      throw KopplungsFehler::abgelaufen();
    }
    bool abgebrochen = false;
    {
      std::scoped_lock l(lock_);
      abgebrochen = abgebrochen_;
    }
    if (abgebrochen) {
      offeneEntfernen();
      throw KopplungsFehler::abgebrochen();
    }
    // The owner is going away (the agent quits): the open pairing stays for the next start.
    if (stopp.stop_requested()) throw KopplungsFehler::abgebrochen();
    e_.uhr->warte(pause, abbruch_.get_token());  // an interrupted wait counts as finished

    KopplungsStatus status;
    try {
      status = api_->status(offen.pollToken, stopp);
    } catch (const std::exception&) {
      continue;  // the network may come back before the code expires
    }
    switch (status.art) {
      case KopplungsStatus::Art::wartend:
        continue;
      // An unusable answer is not final: the loop keeps asking until the expiry.
      case KopplungsStatus::Art::fehler:
        journal_.debug("Kopplungsstatus: " + status.fehler);
        continue;
      case KopplungsStatus::Art::abgelaufen:
        offeneEntfernen();
        throw KopplungsFehler::abgelaufen();
      case KopplungsStatus::Art::ok: {
        // Removed before the address check, so a pairing that fails the check is not resumed at
        // the next start.
        offeneEntfernen();
        const auto gemeldet = OdooAdresse::normalisieren(status.base);
        const auto eigener = ZielPruefung::ursprung(e_.base);
        // Only the origins are compared, and a missing one on either side counts as a mismatch.
        // The entry below keeps the flow's own base, not the reported one.
        if (!gemeldet || !eigener || ZielPruefung::ursprung(*gemeldet) != eigener)
          throw KopplungsFehler::fehler("Server meldet eine andere Adresse");
        bool automatisch = false;
        {
          // The token callback sets this flag from the server's thread, hence the lock.
          std::scoped_lock l(lock_);
          automatisch = tokenAusgegeben_;
        }
        return {KopplungEintrag{e_.base, status.geraetId, status.geraetName, std::nullopt},
                status.secret, automatisch ? "auto" : "klick", status.benutzer};
      }
    }
  }
}

}  // namespace pontivo
