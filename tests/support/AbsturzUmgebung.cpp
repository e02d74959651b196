/*
 * Answers a device's signed HTTP requests from an in-memory job table and records what each device
 * did, so a test can kill and restart a client and then compare. Tests register devices and queue
 * jobs, while beantworte, installed as the handler of odoo_, reads and updates the same tables.
 * lock_ guards that shared state on both sides. A job stays eligible for delivery until a result
 * is accepted or the server ends it.
 */
#include "support/AbsturzUmgebung.h"

#include <unistd.h>

#include "QuenorKern/config/JSONWert.h"

namespace pontivo::test {

namespace fs = std::filesystem;

Orte absturzOrte(const fs::path& wurzel) {
  OrteWurzeln w;
  w.datenBasis = wurzel / "daten";
  w.zustandBasis = wurzel / "zustand";
  w.konfigBasis = wurzel / "konfig";
  w.cacheBasis = wurzel / "cache";
  w.etc = wurzel / "etc";
  w.tmp = wurzel / "tmp";
  w.uid = ::geteuid();
  return Orte(std::move(w));
}

AuftragsServer::AuftragsServer(std::chrono::milliseconds leerlauf, std::chrono::milliseconds frist)
    : leerlauf_(leerlauf), frist_(frist) {
  // The handler keeps a pointer to this object, so the object must stay at its address while odoo_
  // can still call it.
  odoo_.beiAnfrage([this](const AufgezeichneteAnfrage& a) { return beantworte(a); });
}

void AuftragsServer::geraet(const std::string& id, const std::string& secret, bool strikt) {
  std::scoped_lock l(lock_);
  geraete_[id] = secret;
  strikt_[id] = strikt;
}

void AuftragsServer::auftrag(const std::string& geraet, const std::string& id, const std::string& aktion,
                             std::string dokument, const std::string& extra) {
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
  Auftrag a;
  // The text is joined without JSON escaping: id and aktion must not contain quotes or
  // backslashes, and a non-empty extra must begin with a comma because it follows the exp number
  // directly.
  a.json = R"({"job_id":")" + id + R"(","aktion":")" + aktion + R"(","ziel":")" + base() +
           "/hardware/v1/auftrag/" + id + R"(","exp":)" + std::to_string(exp) + extra + "}";
  a.stand.geraet = geraet;
  a.stand.aktion = aktion;
  a.stand.dokument = std::move(dokument);
  std::scoped_lock l(lock_);
  auftraege_[id] = std::move(a);
  // Polls walk this list from the front, which makes delivery oldest first. Each id should be
  // queued once, since a repeat would replace the table entry but appear here twice.
  reihenfolge_.push_back(id);
}

void AuftragsServer::neueRunde() {
  std::scoped_lock l(lock_);
  ++runde_;
}

void AuftragsServer::ergebnisseHalten(std::optional<bool> annehmen) {
  std::scoped_lock l(lock_);
  halten_ = annehmen;
}

std::size_t AuftragsServer::gehalten() const {
  std::scoped_lock l(lock_);
  return gehalten_;
}

void AuftragsServer::abbrechen(const std::string& id) {
  std::scoped_lock l(lock_);
  // An unknown id throws std::out_of_range.
  auftraege_.at(id).stand.abgebrochen = true;
}

std::map<std::string, AuftragsServer::Stand> AuftragsServer::staende() const {
  std::scoped_lock l(lock_);
  std::map<std::string, Stand> aus;
  for (const auto& [id, a] : auftraege_) aus[id] = a.stand;
  return aus;
}

std::vector<std::string> AuftragsServer::offene() const {
  std::scoped_lock l(lock_);
  std::vector<std::string> aus;
  for (const auto& id : reihenfolge_)
    if (const auto& s = auftraege_.at(id).stand; !s.ergebnis && !s.abgebrochen) aus.push_back(id);
  return aus;
}

std::size_t AuftragsServer::unsigniert() const {
  std::scoped_lock l(lock_);
  return unsigniert_;
}

std::size_t AuftragsServer::polls(const std::string& geraet) const {
  std::scoped_lock l(lock_);
  auto it = polls_.find(geraet);
  return it == polls_.end() ? 0 : it->second;
}

std::optional<FakeAntwort> AuftragsServer::beantworte(const AufgezeichneteAnfrage& a) {
  // "PV1 <device>:<signature>"
  std::string geraet = a.kopfWert("authorization");
  // For "PV1 dev7:abc" the colon is at 8, so 8 - 4 = 4 characters from position 4 give "dev7".
  // Without the prefix the name is empty.
  geraet = geraet.rfind("PV1 ", 0) == 0 ? geraet.substr(4, geraet.find(':') - 4) : std::string();

  // Held until the answer is built. The mutex is not recursive, so nothing below may call the
  // public methods that lock it.
  std::scoped_lock l(lock_);
  auto g = geraete_.find(geraet);
  if (g == geraete_.end() || !FakeOdoo::pv1Gueltig(a, geraet, g->second)) {
    ++unsigniert_;
    return FakeAntwort::json(401, R"({"code":"signatur"})");
  }
  if (a.pfad == "/hardware/v1/warten") {
    ++polls_[geraet];
    // Begins with a comma because it is appended inside an already open JSON object.
    const std::string quittung = strikt_[geraet] ? R"(,"proto":"2.3","features":{"quittung":1})" : "";
    const auto jetzt = std::chrono::steady_clock::now();
    for (const auto& id : reihenfolge_) {
      Auftrag& auf = auftraege_.at(id);
      if (auf.stand.geraet != geraet || auf.stand.ergebnis || auf.stand.abgebrochen) continue;
      // With frist_ at 500 ms, a job delivered 200 ms ago is skipped, but after neueRunde its
      // stored round differs and it goes out at once.
      if (auf.geliefert && auf.runde == runde_ && jetzt - *auf.geliefert < frist_) continue;
      auf.geliefert = jetzt;
      auf.runde = runde_;
      ++auf.stand.lieferungen;
      return FakeAntwort::json(200, R"({"auftrag":)" + auf.json + R"(,"naechster_aufruf_in":0)" + quittung + "}");
    }
    FakeAntwort leer = FakeAntwort::json(200, R"({"naechster_aufruf_in":0)" + quittung + "}");
    // The idle wait travels as a field of the answer instead of a sleep here, which would block
    // every other user of lock_.
    leer.verzoegerung = leerlauf_;
    return leer;
  }
  if (a.pfad == "/hardware/v1/geraete-info") return FakeAntwort::json(200, "{}");

  // "/hardware/v1/auftrag/<id>/<what>"
  const std::string vorn = "/hardware/v1/auftrag/";
  if (a.pfad.rfind(vorn, 0) != 0) return std::nullopt;
  // The prefix has 21 characters, so in "/hardware/v1/auftrag/j1/status" the slash is found at 23,
  // the id is "j1" and the rest is "status".
  const auto schnitt = a.pfad.find('/', vorn.size());
  if (schnitt == std::string::npos) return std::nullopt;
  auto it = auftraege_.find(a.pfad.substr(vorn.size(), schnitt - vorn.size()));
  // A job of another device gets the same 404 as an unknown id.
  if (it == auftraege_.end() || it->second.stand.geraet != geraet) return FakeAntwort::json(404, R"({"code":"unbekannt"})");
  Stand& s = it->second.stand;
  const std::string was = a.pfad.substr(schnitt + 1);
  if (was == "dokument") {
    ++s.dokumentAbrufe;
    FakeAntwort d;
    d.body = s.dokument;
    d.inhaltstyp = "application/octet-stream";
    return d;
  }
  if (was == "status") {
    const auto body = JSONWert::parse(a.body);
    const JSONWert* state = body ? body->finde("state") : nullptr;
    // Recorded even when the answer is 409; a body without a textual "state" is kept raw.
    s.starts.push_back(state && state->alsText() ? *state->alsText() : a.body);
    const bool zu = s.ergebnis || s.abgebrochen;
    return zu ? FakeAntwort::json(409, R"({"code":"beendet"})") : FakeAntwort::json(200, "{}");
  }
  if (was == "zustand") {
    ++s.zustandFragen;
    if (s.abgebrochen) return FakeAntwort::json(200, R"({"zustand":"abgebrochen"})");
    return FakeAntwort::json(200, s.ergebnis ? R"({"zustand":"fertig"})" : R"({"zustand":"laeuft"})");
  }
  if (was == "ergebnis") {
    // Fixed before ergebnis is written below, otherwise the first report would already count as a
    // repeat.
    const int status = s.ergebnis || s.abgebrochen ? 409 : 200;
    // Tests whether holding is on; the value inside decides acceptance. With true, a first report
    // is stored as 200 although the client sees no reply, so its retry gets 409. With false, it is
    // logged as 0 and the job stays open.
    if (halten_) {
      ++gehalten_;
      s.meldungen.push_back({*halten_ ? status : 0, a.body});
      if (*halten_ && status == 200) s.ergebnis = a.body;
      FakeAntwort nichts;
      nichts.halten = true;
      nichts.ohneAntwort = true;
      return nichts;
    }
    s.meldungen.push_back({status, a.body});
    if (status == 200) s.ergebnis = a.body;
    return FakeAntwort::json(status, status == 200 ? "{}" : R"({"code":"beendet"})");
  }
  return std::nullopt;
}

std::string absturzProgramm() { return std::string(PONTIVO_BAU) + "/tests/pontivo_absturz"; }

}  // namespace pontivo::test
