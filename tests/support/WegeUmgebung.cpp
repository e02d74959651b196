/*
 * Wires an executor to a fake Odoo server and to real print, scan and recognition services, with
 * its files below one temporary folder. A test changes settings through the in-memory source,
 * queues a document answer, builds a job's JSON and runs it. It then checks the outcome from two
 * sides: the requests the server received, and the executor's own journal. Thin wrappers around
 * the queue lookups and the scan service let a test step in while the real calls still happen.
 */
#include "support/WegeUmgebung.h"

#include <unistd.h>

#include <cstdlib>

#include "QuenorGeraete/CupsDruck.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorKern/documents/OrdnerAufloeser.h"
#include "QuenorKern/jobs/AuftragsWege.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"

namespace pontivo::test {
namespace {

// The runtime root is `wurzel` itself, while the other roots are subfolders, so two environments
// with different folders share none of these places.
Orte testOrte(const std::filesystem::path& wurzel) {
  OrteWurzeln w;
  w.datenBasis = wurzel / "daten";
  w.zustandBasis = wurzel / "zustand";
  w.konfigBasis = wurzel / "konfig";
  w.cacheBasis = wurzel / "cache";
  w.laufzeitBasis = wurzel;
  w.tmp = wurzel / "tmp";
  w.uid = ::geteuid();
  return Orte(w);
}

}  // namespace

KonfigLesung VeraenderlicheQuelle::lesen() const {
  std::scoped_lock l(lock_);
  return {wurzel_, std::nullopt};
}

void VeraenderlicheQuelle::setze(const std::string& schluessel, PlistWert wert) {
  std::scoped_lock l(lock_);
  PlistWert::Dict* d = &wurzel_;
  std::size_t anfang = 0;
  // Each pass goes one dictionary deeper: "Print.rechnung.Mode" finds dots at 5 and 14, enters
  // "Print" and "rechnung", and leaves "Mode" to be set after the loop. A key without a dot is set
  // at the top level.
  for (std::size_t punkt; (punkt = schluessel.find('.', anfang)) != std::string::npos; anfang = punkt + 1) {
    PlistWert& teil = (*d)[schluessel.substr(anfang, punkt - anfang)];
    // A missing step or one holding another kind of value becomes an empty dictionary, so setting
    // "A.B" discards a plain value stored under "A".
    if (!teil.alsDict()) teil = PlistWert::Dict{};
    d = teil.alsDict();
  }
  (*d)[schluessel.substr(anfang)] = std::move(wert);
}

namespace {

class Scanweiche final : public ScanDienst {
 public:
  Scanweiche(std::shared_ptr<ScanDienst> ziel, const WegeUmgebung* u) : ziel_(std::move(ziel)), u_(u) {}
  std::vector<ScannerInfo> scanner(std::stop_token stopp) override { return ziel_->scanner(stopp); }
  std::vector<std::string> scannen(const ScanAuftrag& auftrag, std::stop_token stopp) override {
    // The scan runs even when its pages will be replaced, so its duration and its exceptions still
    // reach the caller.
    auto seiten = ziel_->scannen(auftrag, stopp);
    return u_->seitenStatt ? *u_->seitenStatt : seiten;
  }
  std::optional<std::string> stoerung() const override { return ziel_->stoerung(); }

 private:
  const std::shared_ptr<ScanDienst> ziel_;
  // Not owned: the environment must outlive every scan made through this object.
  const WegeUmgebung* const u_;
};

}  // namespace

// Both variables must be set, although only the second one's path is returned; without a server
// setting, printing would not be aimed at the private cupsd.
std::optional<std::filesystem::path> WegeUmgebung::cupsFang() {
  const char* server = std::getenv("CUPS_SERVER");
  const char* fang = std::getenv("PONTIVO_CUPS_FANG");
  if (!server || !fang) return std::nullopt;
  return std::filesystem::path(fang);
}

std::filesystem::path WegeUmgebung::scanHelfer() {
  return std::filesystem::path(PONTIVO_BAU) / "QuenorGeraete/pontivo-scan";
}

bool WegeUmgebung::saneDa() {
  const char* konfig = std::getenv("SANE_CONFIG_DIR");
  return konfig && std::filesystem::exists(std::filesystem::path(konfig) / "dll.conf") &&
         std::filesystem::exists(scanHelfer());
}

WegeUmgebung::WegeUmgebung() : WegeUmgebung(CupsDruck::Werkzeuge{}.merkfrist) {}

// Members are initialised in the order the header declares them, not the order written here.
// `odoo`, `ordner`, `quelle` and `uhr` must stay declared before the members built from them, and
// `orte` before `tempDruck`.
WegeUmgebung::WegeUmgebung(std::chrono::milliseconds merkfrist)
    : transport(std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei())),
      uhr(std::make_shared<SystemUhr>()),
      konfig(std::make_shared<Konfiguration>(Konfiguration::Quellen{quelle})),
      speicher(ordner / "auftraege.json", uhr),
      orte(testOrte(ordner.pfad())),
      tempDruck(orte.tempWurzel() / "QuenorPV") {
  odoo.standardFuerAlle(FakeAntwort::json(200, "{}"));
  auto klient = std::make_shared<OdooKlient>(odoo.base(), "g1", Geheimnis("geheim"), transport,
                                             std::make_shared<OdooUhr>(uhr));
  // A local copy of the pointer lets the raw-printer lambda below share ownership of the
  // configuration instead of reaching it through `this`.
  auto k = konfig;
  // One temporary root for printing and scanning, as in the application.
  CupsDruck::Werkzeuge werkzeuge = CupsDruck::systemWerkzeuge();
  // The hook is looked up at each call, so a test can set or clear it after construction. It runs
  // before the real query, and an empty one is skipped.
  werkzeuge.warteschlangen = [this](std::stop_token s) {
    if (beimListen) beimListen();
    return CupsDruck::warteschlangen(s);
  };
  werkzeuge.warteschlange = [this](const std::string& name, std::stop_token s) {
    if (beimListen) beimListen();
    return CupsDruck::warteschlange(name, s);
  };
  werkzeuge.merkfrist = merkfrist;
  auto druck = std::make_shared<CupsDruck>([k] { return k->rohdruckDrucker(); }, CupsDruck::rohOrdnerIn(orte),
                                           std::move(werkzeuge));
  auto scan = std::make_shared<Scanweiche>(std::make_shared<SaneScanDienst>(scanHelfer(), orte.tempWurzel()), this);
  // The executor, its journal and its outbox are all given this same key.
  const std::string schluessel = "0123456789abcdef";
  ausfuehrer = std::make_shared<AuftragsAusfuehrer>(klient, konfig, druck, scan, speicher.jti(), schluessel, log,
                                                    speicher.journal(schluessel), speicher.ausgangskorb(schluessel),
                                                    uhr);
  // Recognition as the application runs it: in its helper process.
  ausfuehrer->ocrDienst =
      std::make_shared<OcrHelfer>(std::filesystem::path(PONTIVO_BAU) / "QuenorGeraete/pontivo-ocr", orte.tempWurzel());
  ausfuehrer->beiGespeichert = [this](const std::filesystem::path& p) { gespeichert.push_back(p); };
  AuftragsWege::einsetzen(*ausfuehrer, std::make_shared<OrdnerAufloeser>(konfig, false), TempDruckDatei::ordnerIn(orte));
}

std::string WegeUmgebung::ziel(const std::string& id) const { return odoo.base() + "/hardware/v1/auftrag/" + id; }

// With the clock at 1000 and `extra` = ",\"drucker\":\"X\"", the object ends in
// "exp":1600,"drucker":"X"}. `extra` therefore needs its own leading comma, and since nothing is
// escaped, the arguments must already be valid inside JSON strings.
std::string WegeUmgebung::job(const std::string& id, const std::string& aktion, const std::string& extra) const {
  return R"({"job_id":")" + id + R"(","aktion":")" + aktion + R"(","ziel":")" + ziel(id) +
         R"(","exp":)" + std::to_string(uhr->pcZeit() + 600) + extra + "}";
}

void WegeUmgebung::dokument(const std::string& id, FakeAntwort antwort) {
  odoo.antworte("/hardware/v1/auftrag/" + id + "/dokument", std::move(antwort));
}

void WegeUmgebung::dokument(const std::string& id, std::string bytes) {
  FakeAntwort a;
  a.body = std::move(bytes);
  a.inhaltstyp = "application/octet-stream";
  dokument(id, std::move(a));
}

void WegeUmgebung::ausfuehren(const std::string& json, std::stop_token stopp) {
  auto wert = JSONWert::parse(json);
  // Text that does not parse still reaches the executor, as a default JSONWert, so malformed jobs
  // can be run too.
  ausfuehrer->ausfuehren(wert ? *wert : JSONWert(), stopp);
}

std::vector<std::string> WegeUmgebung::ergebnisse(const std::string& id) const {
  std::vector<std::string> aus;
  for (const auto& a : odoo.anfragen(OdooEndpunkte::ergebnisPfad(id))) aus.push_back(a.body);
  return aus;
}

std::vector<std::string> WegeUmgebung::starts(const std::string& id) const {
  std::vector<std::string> aus;
  for (const auto& a : odoo.anfragen("/hardware/v1/auftrag/" + id + "/status")) {
    auto j = JSONWert::parse(a.body);
    const JSONWert* s = j ? j->finde("state") : nullptr;
    // A body that is not JSON or has no textual "state" is listed raw, so there is one entry per
    // request and an unexpected post shows up in a comparison.
    aus.push_back(s && s->alsText() ? *s->alsText() : a.body);
  }
  return aus;
}

std::vector<AuftragsJournal::Zustand> WegeUmgebung::zustaende(const std::string& id) const {
  std::vector<AuftragsJournal::Zustand> z;
  for (const auto& e : ausfuehrer->auftragsJournal().eintraege())
    if (e.job == id) z.push_back(e.z);
  return z;
}

// The first journal entry of the job that carries a spool value decides; later ones are not looked
// at.
std::optional<std::string> WegeUmgebung::spool(const std::string& id) const {
  for (const auto& e : ausfuehrer->auftragsJournal().eintraege())
    if (e.job == id && e.spool) return e.spool;
  return std::nullopt;
}

}  // namespace pontivo::test
