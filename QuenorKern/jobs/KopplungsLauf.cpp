#include "QuenorKern/jobs/KopplungsLauf.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "QuenorKern/jobs/Auftrag.h"
#include "QuenorKern/jobs/GeraeteInfo.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"
#include "QuenorKern/odoo/Pv1.h"

namespace pontivo {

namespace {

constexpr std::string_view protokoll = "2.3";
constexpr std::string_view betriebsart = "tray";

// The "code" text of a JSON object body, else empty.
std::string codeAus(const std::optional<JSONWert>& json) {
  if (!json) return {};
  const JSONWert* code = json->finde("code");
  return code != nullptr && code->alsText() != nullptr ? *code->alsText() : std::string();
}

}  // namespace

std::vector<std::string> KopplungsLauf::faehigkeitenFuer(bool scanVorschau, bool ocr) {
  std::vector<std::string> f = {"quittung", "druckoptionen", "rohdruck", "puffer"};
  if (scanVorschau) f.emplace_back("scan_bearbeiten");
  if (ocr) f.emplace_back("ocr");
  return f;
}

KopplungsLauf::KopplungsLauf(KopplungEintrag eintrag, std::shared_ptr<OdooKlient> klient,
                             std::shared_ptr<Konfiguration> konfig, std::shared_ptr<LaufAusfuehrer> ausfuehrer,
                             std::shared_ptr<DruckDienst> druck, std::shared_ptr<ScanDienst> scan,
                             std::string appVersion, Journal& journal, std::shared_ptr<const Uhr> uhr, Jetzt jetzt)
    : eintrag_(std::move(eintrag)),
      klient_(std::move(klient)),
      konfig_(std::move(konfig)),
      ausfuehrer_(std::move(ausfuehrer)),
      druck_(std::move(druck)),
      scan_(std::move(scan)),
      appVersion_(std::move(appVersion)),
      journal_(journal),
      uhr_(uhr ? std::move(uhr) : std::make_shared<SystemUhr>()),
      jetzt_(jetzt ? std::move(jetzt) : Jetzt([] { return std::chrono::system_clock::now(); })),
      faehigkeiten_(faehigkeitenFuer(false, false)) {}

KopplungsLauf::~KopplungsLauf() {
  stopp_.request_stop();
  // No other reference exists now, so nobody else touches the thread handles. A thread that held
  // the last reference is running this destructor itself and cannot join itself.
  for (std::jthread* faden : {&schleifenFaden_, &kettenFaden_, &korbFaden_}) {
    if (!faden->joinable()) continue;
    if (faden->get_id() == std::this_thread::get_id())
      faden->detach();
    else
      faden->join();
  }
}

void KopplungsLauf::setzeZufall(const Rueckzug::Zufall& zufall) {
  rueckzug_ = Rueckzug(ersterRueckzug, laengsterRueckzug, zufall);
  berichtRueckzug_ = Rueckzug(ersterBerichtRueckzug, laengsterBerichtRueckzug, zufall);
}

void KopplungsLauf::starten() {
  std::scoped_lock l(lock_);
  if (gestartet_ || gestoppt_) return;
  gestartet_ = true;
  schleifenFaden_ = faden(&KopplungsLauf::schleife);
}

std::jthread KopplungsLauf::faden(void (KopplungsLauf::*arbeit)(std::stop_token)) {
  {
    std::scoped_lock l(faeden_->lock);
    ++faeden_->lebend;
  }
  const auto beendet = [](const std::shared_ptr<Faeden>& faeden) {
    std::scoped_lock l(faeden->lock);
    --faeden->lebend;
    faeden->ende.notify_all();
  };
  try {
    return std::jthread([selbst = shared_from_this(), arbeit, beendet]() mutable {
      ((*selbst).*arbeit)(selbst->stopp_.get_token());
      const std::shared_ptr<Faeden> faeden = selbst->faeden_;
      selbst.reset();  // may end the run on this thread; its destructor then lets this thread go
      beendet(faeden);
    });
  } catch (...) {
    beendet(faeden_);
    throw;
  }
}

void KopplungsLauf::stoppen() {
  {
    std::scoped_lock l(lock_);
    gestoppt_ = true;
    // Never begun, so the server delivers them again; a removed pairing must not print them.
    warteschlange_.clear();
  }
  // Outside the lock: the stop callbacks reach into the transport.
  stopp_.request_stop();
}

void KopplungsLauf::setzeVorgaenger(std::shared_ptr<KopplungsLauf> vorgaenger) {
  std::scoped_lock l(lock_);
  vorgaenger_ = std::move(vorgaenger);
}

bool KopplungsLauf::warteAufEnde(std::chrono::milliseconds hoechstens) const {
  const auto ende = std::chrono::steady_clock::now() + hoechstens;
  {
    std::unique_lock l(faeden_->lock);
    if (!faeden_->ende.wait_for(l, hoechstens, [this] { return faeden_->lebend == 0; })) return false;
  }
  std::shared_ptr<KopplungsLauf> vorgaenger;
  {
    std::scoped_lock l(lock_);
    vorgaenger = vorgaenger_;
  }
  if (!vorgaenger) return true;
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now());
  return vorgaenger->warteAufEnde(std::max(rest, std::chrono::milliseconds(0)));
}

LaufZustand KopplungsLauf::zustand() const {
  std::scoped_lock l(lock_);
  return zustand_;
}

bool KopplungsLauf::verbunden(Zeitpunkt jetzt) const { return zustand().verbunden(jetzt); }

void KopplungsLauf::aendern(const std::function<void(LaufZustand&)>& ereignis) {
  bool geaendert = false;
  {
    std::scoped_lock l(lock_);
    const LaufZustand vorher = zustand_;
    ereignis(zustand_);
    geaendert = !(vorher == zustand_);
  }
  if (geaendert && beiAenderung_) beiAenderung_();
}

void KopplungsLauf::schleife(std::stop_token stopp) {
  // A run stopped before it began settles nothing: its successor does that.
  if (stopp.stop_requested()) return;
  std::shared_ptr<KopplungsLauf> vorgaenger;
  {
    std::scoped_lock l(lock_);
    vorgaenger = vorgaenger_;
  }
  if (vorgaenger) {
    // Its job may still be inside a hand-over; recovery must see how that ended.
    while (!vorgaenger->warteAufEnde(std::chrono::milliseconds(200)))
      if (stopp.stop_requested()) return;
    std::scoped_lock l(lock_);
    vorgaenger_.reset();
  }
  ausfuehrer_->wiederanlauf(stopp);
  // However the loop ends, the outbox thread ends with it.
  struct Ende {
    KopplungsLauf& lauf;
    ~Ende() { lauf.korbBeenden(); }
  } ende{*this};
  while (!stopp.stop_requested()) {
    korbAnstossen();
    std::chrono::milliseconds pause{};
    try {
      const std::int64_t intervall = warten(stopp);
      rueckzug_.zuruecksetzen();
      pause = std::chrono::seconds(std::max<std::int64_t>(1, intervall));
    } catch (...) {
      if (!fehlschlag(std::current_exception())) return;
      pause = rueckzug_.naechste();
    }
    if (!uhr_->warte(pause, stopp)) return;
  }
}

bool KopplungsLauf::fehlschlag(const std::exception_ptr& fehler) {
  std::string meldung;
  std::string ursache;  // for the log only: the state keeps the user's short text
  try {
    std::rethrow_exception(fehler);
  } catch (const OdooFehler& f) {
    switch (f.art()) {
      case OdooFehlerArt::getrennt:
        journal_.info([&] { return "Kopplung " + eintrag_.base + "/" + eintrag_.geraetId + ": getrennt"; });
        aendern([](LaufZustand& z) { z.fehlschlag(LaufArt::getrennt()); });
        if (beiGetrennt_) beiGetrennt_();
        return false;
      case OdooFehlerArt::abgebrochen:
        return false;
      case OdooFehlerArt::zeit:
        aendern([](LaufZustand& z) { z.fehlschlag(LaufArt::uhrPruefen()); });
        ursacheMelden({});
        return true;
      case OdooFehlerArt::netz:
        meldung = f.meldung();
        ursache = f.ursache();
        break;
      case OdooFehlerArt::abgelehnt:
      case OdooFehlerArt::antwortUngueltig:
      case OdooFehlerArt::adresseUngueltig:
        meldung = f.text();
        break;
    }
  } catch (const std::exception& e) {
    meldung = e.what();
  } catch (...) {
    meldung = "unbekannter Fehler";
  }
  // A request broken off by stoppen() may surface as a network failure; it changes nothing.
  if (stopp_.stop_requested()) return false;
  aendern([&](LaufZustand& z) { z.fehlschlag(LaufArt::serverNichtErreichbar(meldung)); });
  journal_.debug([&] { return "warten: " + meldung + (ursache.empty() ? "" : " (" + ursache + ")"); });
  ursacheMelden(ursache);
  return true;
}

void KopplungsLauf::ursacheMelden(const std::string& ursache) {
  if (ursache == gemeldeteUrsache_) return;
  gemeldeteUrsache_ = ursache;
  if (ursache.empty()) return;
  journal_.info([&] {
    return "Kopplung " + eintrag_.base + "/" + eintrag_.geraetId + ": Server nicht erreichbar (" + ursache + ")";
  });
}

std::int64_t KopplungsLauf::warten(std::stop_token stopp) {
  // Not a change of the state (no callback): only whether the run counts as connected.
  {
    std::scoped_lock l(lock_);
    zustand_.pollSeit = jetzt_();
  }
  struct PollEnde {
    KopplungsLauf& lauf;
    ~PollEnde() {
      std::scoped_lock l(lauf.lock_);
      lauf.zustand_.pollSeit.reset();
    }
  } pollEnde{*this};
  JSONWert::Liste features(faehigkeiten_.begin(), faehigkeiten_.end());
  const JSONWert::Objekt body{{"betriebsart", betriebsart},
                              {"faehigkeiten_stand", infoStand_.value_or("")},
                              {"features", JSONWert(std::move(features))},
                              {"proto", protokoll}};
  const HTTPAntwort antwort = klient_->postJSON(OdooEndpunkte::warten, body, pollZeitlimit, stopp);
  const std::optional<JSONWert> json = antwort.json();
  if (!OdooEndpunkte::istErfolg(antwort.status) || !json) throw OdooFehler::abgelehnt(antwort.status, codeAus(json));

  const WartenAntwort w = WartenAntwort::lesen(*json);
  const auto quittung = w.features.find("quittung");
  ausfuehrer_->setzeServerQuittung(w.proto.has_value() && quittung != w.features.end() && quittung->second == 1);
  aendern([&](LaufZustand& z) { z.guteAntwort(jetzt_(), w.naechsterAufrufIn); });
  ursacheMelden({});
  // The server's request is answered at once; only the run's own repeats wait out their pause.
  const bool berichtPause = berichtAbMs_ && uhr_->monotonMs() < *berichtAbMs_;
  if (w.geraeteInfoAnfordern || (infoMuss_ && !berichtPause)) geraeteInfoSenden(stopp);
  // Cancellations first, so the executor knows them before this answer's job is queued.
  if (!w.abgebrochen.empty()) ausfuehrer_->abbrechen(w.abgebrochen);
  if (w.auftrag) auftragEinreihen(*w.auftrag);
  return w.naechsterAufrufIn;
}

void KopplungsLauf::auftragEinreihen(JSONWert job) {
  std::jthread beendet;
  {
    std::scoped_lock l(lock_);
    if (gestoppt_) return;
    warteschlange_.push_back(std::move(job));
    if (ketteLaeuft_) return;
    beendet = std::move(kettenFaden_);
    // Without a thread the job stays queued and the next job tries again.
    kettenFaden_ = faden(&KopplungsLauf::kette);
    ketteLaeuft_ = true;
  }
  // The previous chain thread has already given up its work under the lock; this only reaps it.
  if (beendet.joinable()) beendet.join();
}

void KopplungsLauf::kette(std::stop_token stopp) {
  for (;;) {
    JSONWert job;
    {
      std::scoped_lock l(lock_);
      if (gestoppt_ || stopp.stop_requested()) warteschlange_.clear();
      if (warteschlange_.empty()) {
        ketteLaeuft_ = false;
        return;
      }
      job = std::move(warteschlange_.front());
      warteschlange_.pop_front();
    }
    try {
      ausfuehrer_->ausfuehren(job, stopp);
    } catch (const std::exception& e) {
      // The executor reports every failure itself; this keeps one faulty job from ending the agent.
      journal_.fehler([&] { return std::string("Auftrag: unerwarteter Fehler: ") + e.what(); });
    }
    aendern([&](LaufZustand& z) { z.auftragBeendet(jetzt_()); });
  }
}

void KopplungsLauf::korbAnstossen() {
  std::scoped_lock l(lock_);
  if (gestoppt_ || korbEnde_) return;
  korbBitte_ = true;
  try {
    if (!korbFaden_.joinable()) korbFaden_ = faden(&KopplungsLauf::korb);
  } catch (const std::system_error&) {
    return;  // no thread now: the next cycle asks again
  }
  korbWecker_.notify_all();
}

void KopplungsLauf::korbBeenden() {
  std::scoped_lock l(lock_);
  korbEnde_ = true;
  korbWecker_.notify_all();
}

void KopplungsLauf::korb(std::stop_token stopp) {
  for (;;) {
    {
      std::unique_lock l(lock_);
      korbWecker_.wait(l, stopp, [this] { return korbBitte_ || korbEnde_; });
      if (stopp.stop_requested() || !korbBitte_) return;
      korbBitte_ = false;
    }
    // Requests asked for while this pass runs are met by the next one.
    ausfuehrer_->ausgangskorbSenden(stopp);
  }
}

std::string KopplungsLauf::geraeteInfoBody(std::stop_token stopp) {
  std::vector<DruckerInfo> drucker;
  try {
    drucker = druck_->drucker(stopp);
  } catch (...) {
    // An unreadable printer list is reported as no printers.
  }
  const std::vector<ScannerInfo> scanner = scan_->scanner(stopp);
  const Konfiguration::ScanAblage ablage = konfig_->scanAblage();
  return GeraeteInfo::body(drucker, scanner, ablage.kopie && ablage.nurLokal, appVersion_, faehigkeiten_);
}

void KopplungsLauf::geraeteInfoSenden(std::stop_token stopp) {
  // Nothing of the report may fail the poll that asked for it.
  try {
    const std::string body = geraeteInfoBody(stopp);
    const HTTPAntwort antwort =
        klient_->anfrage("POST", OdooEndpunkte::geraeteInfo, body, std::nullopt, berichtZeitlimit, stopp);
    if (OdooEndpunkte::istErfolg(antwort.status)) {
      infoStand_ = Pv1::sha256Hex(body);
      infoMuss_ = false;
      berichtRueckzug_.zuruecksetzen();
      berichtAbMs_.reset();
      return;
    }
    journal_.fehler([&] { return "geraete-info nicht angenommen (HTTP " + std::to_string(antwort.status) + ")"; });
    // Refused: a server that refuses reports must not get one with every poll.
    berichtAbMs_ = uhr_->monotonMs() + berichtRueckzug_.naechste().count();
  } catch (const OdooFehler& f) {
    // Failed on the way: the next good poll tries again, as before any refusal.
    journal_.debug([&] { return "geraete-info: " + f.text(); });
  } catch (const std::exception& e) {
    journal_.debug([&] { return std::string("geraete-info: ") + e.what(); });
  }
}

}  // namespace pontivo
