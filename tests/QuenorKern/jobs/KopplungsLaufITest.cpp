// The run loop against the fake Odoo server over real TLS, with the real transport and client; the
// executor is a recording fake so the tests see exactly what the run hands it and when.
#include "QuenorKern/jobs/KopplungsLauf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <atomic>
#include <thread>

#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorKern/jobs/AusfuehrerAnschluss.h"
#include "QuenorKern/jobs/GeraeteInfo.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/Pv1.h"
#include "fakes/FakeLaufAusfuehrer.h"
#include "fakes/FakeUhr.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/FakeOdoo.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"
#include "support/Warten.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
using test::FakeAntwort;
using test::FakeOdoo;

const std::string warten = "/hardware/v1/warten";
const std::string bericht = "/hardware/v1/geraete-info";

class FesteQuelle : public KonfigQuelle {
 public:
  explicit FesteQuelle(PlistWert::Dict wurzel) : wurzel_(std::move(wurzel)) {}
  KonfigRang rang() const override { return KonfigRang::benutzer; }
  KonfigLesung lesen() const override { return {wurzel_, std::nullopt}; }
  std::string beschreibung() const override { return "fest"; }

 private:
  PlistWert::Dict wurzel_;
};

using test::warteBis;

// An idle server: holds the long poll until the test ends.
FakeAntwort gehalten() {
  FakeAntwort a = FakeAntwort::json(200, "{}");
  a.halten = true;
  return a;
}

std::string pollBody(const std::string& stand, const std::string& features =
                                                   R"("quittung","druckoptionen","rohdruck","puffer")") {
  return R"({"betriebsart":"tray","faehigkeiten_stand":")" + stand + R"(","features":[)" + features +
         R"(],"proto":"2.3"})";
}

std::vector<std::chrono::milliseconds> sekunden(std::initializer_list<int> s) {
  std::vector<std::chrono::milliseconds> aus;
  for (int x : s) aus.push_back(std::chrono::seconds(x));
  return aus;
}

class KopplungsLaufTest : public ::testing::Test {
 protected:
  KopplungsLaufTest() {
    journal_.setzeStufe(LogStufe::debug);
    odoo_.standard(warten, gehalten());
    odoo_.standard(bericht, FakeAntwort::json(200, "{}"));
    odoo_.beiAnfrage([this](const test::AufgezeichneteAnfrage& a) -> std::optional<FakeAntwort> {
      std::scoped_lock l(ersteLock_);
      for (auto it = erste_.begin(); it != erste_.end(); ++it) {
        if (a.pfad != warten || a.kopfWert("authorization").rfind(std::string("PV1 ").append(it->first).append(":"), 0) != 0) continue;
        FakeAntwort antwort = it->second;
        erste_.erase(it);
        return antwort;
      }
      return std::nullopt;
    });
  }
  ~KopplungsLaufTest() override {
    for (auto& l : laeufe_) {
      l->stoppen();
      EXPECT_TRUE(l->warteAufEnde(10s));
    }
  }

  std::shared_ptr<KopplungsLauf> neuerLauf(std::optional<std::string> base = std::nullopt,
                                           PlistWert::Dict konfig = {}, std::string geraetId = "g1",
                                           std::shared_ptr<ScanDienst> scan = nullptr) {
    auto klient = std::make_shared<OdooKlient>(base.value_or(odoo_.base()), geraetId, Geheimnis("s"), transport_, odooUhr_);
    auto k = std::make_shared<Konfiguration>(Konfiguration::Quellen{std::make_shared<FesteQuelle>(std::move(konfig))});
    auto lauf = std::make_shared<KopplungsLauf>(KopplungEintrag{klient->base(), geraetId, "Büro", std::nullopt}, klient,
                                                k, ausfuehrer_, druck_, scan ? scan : scan_, "1.0.0", journal_, uhr_,
                                                jetzt_);
    lauf->setzeBeiAenderung([this] { ++aenderungen_; });
    lauf->setzeBeiGetrennt([this] { ++getrennt_; });
    lauf->setzeZufall([] { return 0.0; });  // the pauses without their random extra
    laeufe_.push_back(lauf);
    return lauf;
  }

  std::vector<std::string> zeilen(std::string_view teil) const {
    std::vector<std::string> aus;
    for (auto& z : journal_.letzteZeilen())
      if (z.find(teil) != std::string::npos) aus.push_back(z);
    return aus;
  }
  bool pollsErreicht(std::size_t n) {
    return warteBis([&] { return odoo_.treffer(warten) >= n; });
  }
  // The first poll of the device `geraetId` gets `antwort`. Runs one after another on one server
  // tell their requests apart by device, since a stopped run's last request may still arrive late.
  void ersteAntwortFuer(const std::string& geraetId, FakeAntwort antwort) {
    std::scoped_lock l(ersteLock_);
    erste_.emplace(geraetId, std::move(antwort));
  }
  std::vector<test::AufgezeichneteAnfrage> anfragenVon(const std::string& geraetId, const std::string& pfad) const {
    std::vector<test::AufgezeichneteAnfrage> aus;
    for (auto& a : odoo_.anfragen(pfad))
      if (a.kopfWert("authorization").rfind(std::string("PV1 ").append(geraetId).append(":"), 0) == 0) aus.push_back(a);
    return aus;
  }
  std::vector<std::string> pfade() const {
    std::vector<std::string> aus;
    for (auto& a : odoo_.anfragen()) aus.push_back(a.pfad);
    return aus;
  }

  FakeOdoo odoo_;
  std::shared_ptr<test::FakeUhr> uhr_ = std::make_shared<test::FakeUhr>();
  // The wall clock of new runs' states; empty: the system clock.
  KopplungsLauf::Jetzt jetzt_;
  std::shared_ptr<OdooUhr> odooUhr_ = std::make_shared<OdooUhr>(uhr_);
  std::shared_ptr<HTTPTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, odoo_.caDatei());
  std::shared_ptr<test::FakeLaufAusfuehrer> ausfuehrer_ = std::make_shared<test::FakeLaufAusfuehrer>();
  std::shared_ptr<test::FesterDruckDienst> druck_ = std::make_shared<test::FesterDruckDienst>();
  std::shared_ptr<test::FesterScanDienst> scan_ =
      std::make_shared<test::FesterScanDienst>(std::vector<ScannerInfo>{{"s1", "Flachbett", false, false, true}});
  Journal journal_;
  std::atomic<int> aenderungen_{0};
  std::atomic<int> getrennt_{0};
  std::vector<std::shared_ptr<KopplungsLauf>> laeufe_;
  std::mutex ersteLock_;
  std::map<std::string, FakeAntwort> erste_;  // guarded by ersteLock_
};

TEST_F(KopplungsLaufTest, PollBerichtUndFingerabdruck) {
  druck_->setze({DruckerInfo{"Laser", true, true, false, {"Fach 1"}, {"A4"}, {}}});
  odoo_.antworte(warten, FakeAntwort::json(200, "{}"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"naechster_aufruf_in":0})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"geraete_info_anfordern":true,"naechster_aufruf_in":7})"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(4));

  // A report after the first good answer (none accepted yet) and when the server asks for one.
  EXPECT_EQ(pfade(), (std::vector<std::string>{warten, bericht, warten, warten, bericht, warten}));
  const auto polls = odoo_.anfragen(warten);
  const auto berichte = odoo_.anfragen(bericht);
  const std::string stand = Pv1::sha256Hex(berichte.at(0).body);
  EXPECT_EQ(polls[0].body, pollBody(""));
  EXPECT_EQ(polls[1].body, pollBody(stand));
  EXPECT_EQ(polls[3].body, pollBody(stand));  // same content, same fingerprint
  EXPECT_EQ(berichte[0].body,
            GeraeteInfo::body(druck_->drucker(), scan_->scanner(), false, "1.0.0", lauf->faehigkeiten()));
  EXPECT_EQ(berichte[0].kopfWert("content-type"), "application/json");
  for (const auto& a : odoo_.anfragen()) EXPECT_TRUE(FakeOdoo::pv1Gueltig(a, "g1", "s")) << a.pfad;
  // Polls and reports ride one kept connection: one TLS handshake for the whole run.
  for (const auto& a : odoo_.anfragen()) EXPECT_EQ(a.verbindung, 1u) << a.pfad;
  EXPECT_EQ(odoo_.verbindungen(), 1u);

  // Interval 3 when absent, at least 1 second, else as announced.
  EXPECT_EQ(uhr_->wartezeiten(), sekunden({3, 1, 7}));
  const LaufZustand z = lauf->zustand();
  EXPECT_EQ(z.art, LaufArt::verbunden());
  EXPECT_EQ(z.naechsterAufrufIn, 7);
  EXPECT_TRUE(lauf->verbunden(*z.letzterErfolg));
  EXPECT_EQ(aenderungen_, 3);  // every good answer is a change
}

TEST_F(KopplungsLaufTest, FeaturesNachScanVorschauUndOcr) {
  struct Fall {
    bool vorschau, ocr;
    std::string features;
  };
  const std::vector<Fall> faelle = {
      {false, false, R"("quittung","druckoptionen","rohdruck","puffer")"},
      {true, false, R"("quittung","druckoptionen","rohdruck","puffer","scan_bearbeiten")"},
      {false, true, R"("quittung","druckoptionen","rohdruck","puffer","ocr")"},
      {true, true, R"("quittung","druckoptionen","rohdruck","puffer","scan_bearbeiten","ocr")"},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string id = std::string("g").append(std::to_string(i));
    auto lauf = neuerLauf(std::nullopt, {}, id);
    lauf->setzeFaehigkeiten(KopplungsLauf::faehigkeitenFuer(faelle[i].vorschau, faelle[i].ocr));
    lauf->starten();
    ASSERT_TRUE(warteBis([&] { return !anfragenVon(id, warten).empty(); }));
    EXPECT_EQ(anfragenVon(id, warten).at(0).body, pollBody("", faelle[i].features));
    lauf->stoppen();
    ASSERT_TRUE(lauf->warteAufEnde(10s));
  }
}

TEST_F(KopplungsLaufTest, BerichtsfehlerAendernNurDieBerichte) {
  odoo_.antworte(bericht, FakeAntwort::json(500, R"({"code":"intern"})"));
  odoo_.antworte(bericht, FakeAntwort::json(200, "{}"));
  odoo_.antworte(bericht, FakeAntwort::json(403, R"({"code":"getrennt"})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"naechster_aufruf_in":60})"));  // report refused with 500
  odoo_.antworte(warten, FakeAntwort::json(200, "{}"));   // none accepted yet and its pause is over: accepted
  odoo_.antworte(warten, FakeAntwort::json(200, "{}"));   // no report
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"geraete_info_anfordern":true})"));  // getrennt
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(5));

  const auto polls = odoo_.anfragen(warten);
  const auto berichte = odoo_.anfragen(bericht);
  ASSERT_EQ(berichte.size(), 3u);
  const std::string stand = Pv1::sha256Hex(berichte[1].body);
  EXPECT_EQ(polls[1].body, pollBody(""));
  EXPECT_EQ(polls[2].body, pollBody(stand));
  EXPECT_EQ(polls[4].body, pollBody(stand));  // a failed report keeps the accepted fingerprint
  EXPECT_EQ(zeilen("FEHLER geraete-info nicht angenommen (HTTP 500)").size(), 1u);
  EXPECT_EQ(zeilen("DEBUG geraete-info: getrennt").size(), 1u);
  // A disconnection seen by the report is left to the next poll.
  EXPECT_EQ(getrennt_, 0);
  EXPECT_EQ(lauf->zustand().art, LaufArt::verbunden());
}

// At which polls device reports go out, for scripted poll answers (every 10 s; "?" asks for a
// report) and report outcomes in order (then accepted). A report the server asks for goes out at
// the poll that asks, whatever pause the run keeps for its own repeats of a refused report (30 s,
// 60 s ...); a report that fails on the way (a clock complaint, a disconnection) starts no pause.
TEST_F(KopplungsLaufTest, BerichteJePollNachAntwortUndErgebnis) {
  const FakeAntwort ok = FakeAntwort::json(200, "{}");
  const FakeAntwort abgelehnt = FakeAntwort::json(500, R"({"code":"intern"})");
  const FakeAntwort zeit = FakeAntwort::json(401, R"({"code":"zeit"})");
  const FakeAntwort getrennt = FakeAntwort::json(403, R"({"code":"getrennt"})");
  struct Fall {
    const char* name;
    std::string polls;  // one character per poll: "." quiet, "?" asks for a report
    std::vector<FakeAntwort> berichte;
    std::vector<int> erwartet;
  };
  const std::vector<Fall> faelle = {
      {"angenommen, abgelehnt, wieder verlangt", ".??........", {ok, abgelehnt, ok}, {1, 2, 3}},
      {"eigene Wiederholungen mit wachsender Pause", "............", {abgelehnt, abgelehnt, ok}, {1, 4, 10}},
      {"verlangt in der Pause", ".?......", {abgelehnt, ok}, {1, 2}},
      {"verlangt in der Pause und wieder abgelehnt", ".?..........", {abgelehnt, abgelehnt, ok}, {1, 2, 8}},
      {"verlangt bei jedem Poll", "?????", {abgelehnt, abgelehnt, abgelehnt, ok}, {1, 2, 3, 4, 5}},
      {"Uhrbeschwerde startet keine Pause", "....", {zeit, ok}, {1, 2}},
      {"getrennt startet keine Pause", "....", {getrennt, ok}, {1, 2}},
      {"Uhrbeschwerde in der Pause verlaengert sie nicht", ".?......", {abgelehnt, zeit, ok}, {1, 2, 4}},
  };
  struct Skript {
    std::deque<FakeAntwort> polls, berichte;
  };
  std::mutex mu;
  std::map<std::string, Skript> skripte;  // by device id, guarded by mu
  odoo_.beiAnfrage([&](const test::AufgezeichneteAnfrage& a) -> std::optional<FakeAntwort> {
    const std::string auth = a.kopfWert("authorization");
    const std::string id = auth.substr(4, auth.find(':') - 4);
    std::scoped_lock l(mu);
    auto it = skripte.find(id);
    if (it == skripte.end()) return std::nullopt;
    auto& schlange = a.pfad == warten ? it->second.polls : it->second.berichte;
    if (schlange.empty()) return std::nullopt;  // the defaults: a held poll, an accepted report
    FakeAntwort antwort = schlange.front();
    schlange.pop_front();
    return antwort;
  });
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const Fall& f = faelle[i];
    SCOPED_TRACE(f.name);
    const std::string id = std::string("b").append(std::to_string(i));
    {
      std::scoped_lock l(mu);
      Skript& s = skripte[id];
      for (char c : f.polls)
        s.polls.push_back(FakeAntwort::json(
            200, c == '?' ? R"({"naechster_aufruf_in":10,"geraete_info_anfordern":true})" : R"({"naechster_aufruf_in":10})"));
      s.berichte.assign(f.berichte.begin(), f.berichte.end());
    }
    auto lauf = neuerLauf(std::nullopt, {}, id);
    lauf->starten();
    // The poll after the last scripted one is held: every report of the script has been answered.
    ASSERT_TRUE(warteBis([&] { return anfragenVon(id, warten).size() > f.polls.size(); }));
    lauf->stoppen();
    ASSERT_TRUE(lauf->warteAufEnde(10s));

    std::vector<test::AufgezeichneteAnfrage> eigene;
    for (const auto& a : odoo_.anfragen())
      if (a.kopfWert("authorization").rfind("PV1 " + id + ":", 0) == 0) eigene.push_back(a);
    std::vector<int> nachPoll;
    int polls = 0;
    for (const auto& a : eigene) {
      if (a.pfad == warten) ++polls;
      if (a.pfad == bericht) nachPoll.push_back(polls);
    }
    EXPECT_EQ(nachPoll, f.erwartet);
    EXPECT_EQ(lauf->zustand().art, LaufArt::verbunden());
  }
  EXPECT_EQ(getrennt_, 0);
}

// The report carries exactly its six members, also when the scan helper is missing: a broken
// installation shows on this computer, and no local path goes to the server.
TEST_F(KopplungsLaufTest, BerichtHatGenauSechsMitglieder) {
  const test::TempOrdner ordner;
  const std::vector<std::pair<const char*, std::shared_ptr<ScanDienst>>> faelle = {
      {"mit Scanhelfer", scan_},
      {"ohne Scanhelfer", std::make_shared<SaneScanDienst>(ordner / "fehlt/pontivo-scan", ordner / "tmp")},
  };
  const std::vector<std::string> mitglieder = {"app_version", "drucker", "faehigkeiten", "os", "scan_nur_lokal", "scanner"};
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    SCOPED_TRACE(faelle[i].first);
    const std::string id = std::string("m").append(std::to_string(i));
    ersteAntwortFuer(id, FakeAntwort::json(200, "{}"));
    auto lauf = neuerLauf(std::nullopt, {}, id, faelle[i].second);
    lauf->starten();
    ASSERT_TRUE(warteBis([&] { return anfragenVon(id, warten).size() >= 2; }));
    lauf->stoppen();
    ASSERT_TRUE(lauf->warteAufEnde(10s));
    const std::string body = anfragenVon(id, bericht).at(0).body;
    const auto json = JSONWert::parse(body);
    ASSERT_TRUE(json && json->alsObjekt()) << body;
    std::vector<std::string> namen;
    for (const auto& [name, wert] : *json->alsObjekt()) namen.push_back(name);
    EXPECT_EQ(namen, mitglieder) << body;
    EXPECT_EQ(body.find(ordner.pfad().string()), std::string::npos) << body;
  }
}

TEST_F(KopplungsLaufTest, ScanNurLokalUndUnlesbareDruckerliste) {
  struct Fall {
    bool kopie, nurLokal, druckVersagt;
    const char* erwartet;
  };
  druck_->setze({DruckerInfo{"Laser"}});
  const std::vector<Fall> faelle = {
      {false, false, false, R"("scan_nur_lokal":false)"},
      {false, true, false, R"("scan_nur_lokal":false)"},
      {true, false, false, R"("scan_nur_lokal":false)"},
      {true, true, false, R"("scan_nur_lokal":true)"},
      {true, true, true, R"("drucker":[])"},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    SCOPED_TRACE(i);
    druck_->versagt = faelle[i].druckVersagt;
    const std::string id = std::string("g").append(std::to_string(i));
    ersteAntwortFuer(id, FakeAntwort::json(200, "{}"));
    auto lauf = neuerLauf(std::nullopt, PlistWert::Dict{{"Scan", PlistWert::Dict{{"Copy", faelle[i].kopie},
                                                                                  {"OnlyLocal", faelle[i].nurLokal}}}},
                          id);
    lauf->starten();
    // The next poll comes only after the report has been answered.
    ASSERT_TRUE(warteBis([&] { return anfragenVon(id, warten).size() >= 2; }));
    const std::string body = anfragenVon(id, bericht).at(0).body;
    EXPECT_NE(body.find(faelle[i].erwartet), std::string::npos) << body;
    lauf->stoppen();
    ASSERT_TRUE(lauf->warteAufEnde(10s));
  }
  EXPECT_TRUE(zeilen("geraete-info").empty());
}

TEST_F(KopplungsLaufTest, QuittungsmodusJeAntwort) {
  const std::vector<std::pair<const char*, const char*>> faelle = {
      {R"({"features":{"quittung":1}})", "quittung 0"},
      {R"({"proto":"2.3","features":{"quittung":1}})", "quittung 1"},
      {R"({"proto":"2.3"})", "quittung 0"},
      {R"({"proto":"2.2","features":{"quittung":true}})", "quittung 1"},
      {R"({"proto":2,"features":{"quittung":1}})", "quittung 0"},
      {R"({"proto":"2.3","features":{"quittung":2}})", "quittung 0"},
  };
  std::vector<std::string> erwartet;
  for (auto& [antwort, zeile] : faelle) {
    odoo_.antworte(warten, FakeAntwort::json(200, antwort));
    erwartet.push_back(zeile);
  }
  neuerLauf()->starten();
  ASSERT_TRUE(pollsErreicht(faelle.size() + 1));
  EXPECT_EQ(ausfuehrer_->aufrufe("quittung"), erwartet);
}

TEST_F(KopplungsLaufTest, AbbruecheVorDemAuftragUndAusgangskorbJeDurchgang) {
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"abgebrochen":["a1",7,"x"],"auftrag":{"job_id":"a1"}})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"auftrag":null,"abgebrochen":[]})"));
  neuerLauf()->starten();
  ASSERT_TRUE(pollsErreicht(3));
  ASSERT_TRUE(ausfuehrer_->warteAufZeile("ende a1"));
  // Each cycle asks the outbox thread for a pass; asks that come while one runs share the next.
  ASSERT_TRUE(ausfuehrer_->warteAufZeile("ausgangskorb"));

  std::vector<std::string> a;
  for (const auto& z : ausfuehrer_->aufrufe())
    if (z != "ausgangskorb") a.push_back(z);
  const auto stelle = [&](const std::string& z) { return std::find(a.begin(), a.end(), z) - a.begin(); };
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 3),
            (std::vector<std::string>{"wiederanlauf", "quittung 0", "abbrechen a1,x"}));
  EXPECT_LT(stelle("abbrechen a1,x"), stelle("start a1"));
  EXPECT_EQ(ausfuehrer_->aufrufe().front(), "wiederanlauf");  // the outbox goes out after recovery
  EXPECT_EQ(ausfuehrer_->aufrufe("abbrechen").size(), 1u);  // an empty list is not passed on
  EXPECT_EQ(ausfuehrer_->aufrufe("start").size(), 1u);      // null brings no job
  EXPECT_LE(ausfuehrer_->aufrufe("ausgangskorb").size(), 3u);
}

TEST_F(KopplungsLaufTest, AuftraegeNacheinanderWaehrendWeitergepolltWird) {
  ausfuehrer_->halte("j1");
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"auftrag":{"job_id":"j1"}})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"auftrag":{"job_id":"j2"}})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"abgebrochen":["j1"]})"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(4));
  ASSERT_TRUE(ausfuehrer_->warteAufZeile("start j1"));
  // Polling went on while j1 runs; j2 waits behind it; the cancellation reached the executor now.
  EXPECT_TRUE(ausfuehrer_->aufrufe("start j2").empty());
  EXPECT_TRUE(ausfuehrer_->aufrufe("ende").empty());
  EXPECT_EQ(ausfuehrer_->aufrufe("abbrechen"), std::vector<std::string>{"abbrechen j1"});
  EXPECT_FALSE(lauf->zustand().letzteAktivitaet);

  ausfuehrer_->freigeben("j1");
  ASSERT_TRUE(ausfuehrer_->warteAufZeile("ende j2"));
  EXPECT_EQ(ausfuehrer_->aufrufe("start"), (std::vector<std::string>{"start j1", "start j2"}));
  EXPECT_EQ(ausfuehrer_->aufrufe("ende"), (std::vector<std::string>{"ende j1", "ende j2"}));
  EXPECT_EQ(ausfuehrer_->hoechstensGleichzeitig(), 1);
  EXPECT_TRUE(warteBis([&] { return lauf->zustand().letzteAktivitaet.has_value(); }));
  EXPECT_TRUE(ausfuehrer_->gestoppteAuftraege().empty());
}

// The outbox pass never holds off polling: while a pass hangs on a result endpoint that does not
// answer, the run goes on polling and running jobs.
TEST_F(KopplungsLaufTest, HaengenderAusgangskorbHaeltKeinenPollAuf) {
  ausfuehrer_->halteAusgangskorb(true);
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"auftrag":{"job_id":"j1"}})"));
  odoo_.antworte(warten, FakeAntwort::json(200, "{}"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(ausfuehrer_->warteAufZeile("ausgangskorb"));
  EXPECT_TRUE(pollsErreicht(3));
  EXPECT_TRUE(ausfuehrer_->warteAufZeile("ende j1"));
  EXPECT_EQ(lauf->zustand().art, LaufArt::verbunden());
  ausfuehrer_->halteAusgangskorb(false);
}

TEST_F(KopplungsLaufTest, GetrenntBeendetDenLauf) {
  odoo_.antworte(warten, FakeAntwort::json(403, R"({"code":"getrennt"})"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(warteBis([&] { return getrennt_ == 1; }));
  ASSERT_TRUE(lauf->warteAufEnde(10s));

  EXPECT_EQ(lauf->zustand().art, LaufArt::getrennt());
  EXPECT_EQ(aenderungen_, 1);
  EXPECT_EQ(journal_.letzteZeilen().size(), 1u);
  EXPECT_EQ(zeilen("INFO Kopplung " + odoo_.base() + "/g1: getrennt").size(), 1u);
  EXPECT_EQ(odoo_.treffer(warten), 1u);
  EXPECT_TRUE(uhr_->wartezeiten().empty());  // ends without a wait

  lauf->starten();  // an ended run stays ended
  EXPECT_TRUE(lauf->warteAufEnde(10s));
  EXPECT_EQ(ausfuehrer_->aufrufe("wiederanlauf").size(), 1u);
  EXPECT_EQ(getrennt_, 1);
}

TEST_F(KopplungsLaufTest, FehlschlaegeWerdenZustaende) {
  struct Fall {
    const char* name;
    std::optional<FakeAntwort> antwort;  // nothing: no server listens
    std::optional<LaufArt> art;          // nothing: serverNichtErreichbar with a network message
    bool zeile;
  };
  const std::vector<Fall> faelle = {
      {"intern", FakeAntwort::json(500, R"({"code":"intern"})"),
       LaufArt::serverNichtErreichbar(R"(abgelehnt(status: 500, code: "intern"))"), true},
      {"keinJSON", FakeAntwort::text(200, "<html>"), LaufArt::serverNichtErreichbar(R"(abgelehnt(status: 200, code: ""))"), true},
      {"andererCode", FakeAntwort::json(403, R"({"code":"verboten"})"),
       LaufArt::serverNichtErreichbar(R"(abgelehnt(status: 403, code: "verboten"))"), true},
      {"zeitUngeheilt", FakeAntwort::json(401, R"({"code":"zeit"})"), LaufArt::uhrPruefen(), false},
      {"keinServer", std::nullopt, std::nullopt, true},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const Fall& f = faelle[i];
    SCOPED_TRACE(f.name);
    const std::string id = std::string("g").append(std::to_string(i));
    const auto wartenVorher = uhr_->wartezeiten().size();
    const auto zeilenVorher = zeilen("DEBUG warten: ").size();
    aenderungen_ = 0;
    std::optional<std::string> base;
    if (f.antwort)
      ersteAntwortFuer(id, *f.antwort);
    else
      base = std::string("https://127.0.0.1:").append(std::to_string(test::geschlossenerPort()));
    auto lauf = neuerLauf(base, {}, id);
    lauf->starten();
    // The back-off wait comes after the state change and the log line.
    ASSERT_TRUE(warteBis([&] { return uhr_->wartezeiten().size() > wartenVorher; }));
    lauf->stoppen();
    ASSERT_TRUE(lauf->warteAufEnde(10s));

    const LaufZustand z = lauf->zustand();
    if (f.art) {
      EXPECT_EQ(z.art, *f.art);
    } else {
      EXPECT_EQ(z.art.fall(), LaufArt::Fall::serverNichtErreichbar);
      EXPECT_FALSE(z.art.meldung().empty());
      EXPECT_EQ(z.art.meldung().rfind("netz(", 0), std::string::npos);  // the transport's own words
    }
    EXPECT_EQ(aenderungen_, 1);  // a repeated identical failure is no change
    EXPECT_EQ(uhr_->wartezeiten().at(wartenVorher), 2s);
    const auto neu = zeilen("DEBUG warten: ");
    if (f.zeile) {
      ASSERT_GT(neu.size(), zeilenVorher);
      EXPECT_EQ(neu[zeilenVorher].substr(neu[zeilenVorher].find("warten: ") + 8), z.art.meldung());
    } else {
      EXPECT_EQ(neu.size(), zeilenVorher);
    }
  }
}

TEST_F(KopplungsLaufTest, RueckzugVerdoppeltBisSechzig) {
  auto lauf = neuerLauf(std::string("https://127.0.0.1:").append(std::to_string(test::geschlossenerPort())));
  lauf->starten();
  ASSERT_TRUE(warteBis([&] { return uhr_->wartezeiten().size() >= 8; }));
  lauf->stoppen();
  ASSERT_TRUE(lauf->warteAufEnde(10s));
  const auto w = uhr_->wartezeiten();
  EXPECT_EQ(std::vector<std::chrono::milliseconds>(w.begin(), w.begin() + 8), sekunden({2, 4, 8, 16, 32, 60, 60, 60}));
  EXPECT_EQ(aenderungen_, 1);
  EXPECT_GE(zeilen("DEBUG warten: ").size(), 8u);
  EXPECT_EQ(ausfuehrer_->aufrufe("wiederanlauf").size(), 1u);
}

// Every pause after a failure carries its random extra, so agents that lost the same server do
// not come back in lock-step; with the largest extra the source can draw, no pause exceeds 60 s.
TEST_F(KopplungsLaufTest, RueckzugMitStreuung) {
  auto lauf = neuerLauf(std::string("https://127.0.0.1:").append(std::to_string(test::geschlossenerPort())));
  lauf->setzeZufall([] { return std::nextafter(1.0, 0.0); });
  lauf->starten();
  ASSERT_TRUE(warteBis([&] { return uhr_->wartezeiten().size() >= 8; }));
  lauf->stoppen();
  ASSERT_TRUE(lauf->warteAufEnde(10s));
  const auto w = uhr_->wartezeiten();
  using std::chrono::milliseconds;
  EXPECT_EQ(std::vector<milliseconds>(w.begin(), w.begin() + 8),
            (std::vector<milliseconds>{milliseconds(2399), milliseconds(4799), milliseconds(9599), milliseconds(19199),
                                       milliseconds(38399), milliseconds(48001), milliseconds(48001),
                                       milliseconds(48001)}));
  EXPECT_LE(*std::max_element(w.begin(), w.end()), 60s);
}

TEST_F(KopplungsLaufTest, GuteAntwortSetztRueckzugZurueck) {
  for (int i = 0; i < 3; ++i) odoo_.antworte(warten, FakeAntwort::json(500, R"({"code":"intern"})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"naechster_aufruf_in":5})"));
  odoo_.antworte(warten, FakeAntwort::json(502, "Bad Gateway"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(6));
  EXPECT_EQ(uhr_->wartezeiten(), sekunden({2, 4, 8, 5, 2}));
  const LaufZustand z = lauf->zustand();
  EXPECT_EQ(z.art, LaufArt::serverNichtErreichbar(R"(abgelehnt(status: 502, code: ""))"));
  // A failure keeps what the last good answer set.
  EXPECT_TRUE(z.letzterErfolg);
  EXPECT_EQ(z.naechsterAufrufIn, 5);
  EXPECT_FALSE(lauf->verbunden(*z.letzterErfolg));
}

// A server that holds each poll (here 40 s) after announcing an interval of 3 s: the run counts
// as connected through the held poll up to its 45 s limit, though the window after the last good
// answer (15 s) ran out long before; a failure ends it at once. Time is the fake clock's.
TEST_F(KopplungsLaufTest, VerbundenWaehrendDerServerDenPollHaelt) {
  jetzt_ = [uhr = uhr_] { return Zeitpunkt(std::chrono::milliseconds(uhr->monotonMs())); };
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"naechster_aufruf_in":3})"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(2));  // the second poll, 3 s after the answer, is held
  const Zeitpunkt t0 = *lauf->zustand().letzterErfolg;
  const auto nach = [&](double s) {
    return t0 + std::chrono::duration_cast<Zeitpunkt::duration>(std::chrono::duration<double>(s));
  };
  // Seconds after the good answer, one character each: connected or not.
  const auto verlauf = [&](std::initializer_list<double> zeiten) {
    std::string v;
    for (double s : zeiten) v += lauf->verbunden(nach(s)) ? '1' : '0';
    return v;
  };
  EXPECT_EQ(verlauf({0, 10, 15, 15.5, 20, 30, 40, 43, 48, 48.5, 60}), "11111111100");

  // The answer comes 40 s into the poll (interval 3 again); the next poll, from 46 s, is held too.
  uhr_->vorstellen(40s);
  odoo_.freigeben();
  ASSERT_TRUE(pollsErreicht(3));
  EXPECT_EQ(*lauf->zustand().letzterErfolg, nach(43));
  EXPECT_EQ(verlauf({43, 58, 70, 91, 91.5}), "11110");

  // Answered 10 s into it; the poll after that fails: not connected, though the next poll (after
  // the back-off) is under way within its limit.
  odoo_.antworte(warten, FakeAntwort::json(500, R"({"code":"intern"})"));
  uhr_->vorstellen(10s);
  odoo_.freigeben();
  ASSERT_TRUE(pollsErreicht(5));
  ASSERT_EQ(lauf->zustand().art, LaufArt::serverNichtErreichbar(R"(abgelehnt(status: 500, code: "intern"))"));
  EXPECT_EQ(*lauf->zustand().letzterErfolg, nach(56));
  EXPECT_EQ(verlauf({56, 59, 61, 70}), "0000");
}

TEST_F(KopplungsLaufTest, StoppWaehrendGehaltenemPollEndetSofortOhneZustandswechsel) {
  odoo_.antworte(warten, FakeAntwort::json(200, "{}"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(2));
  const LaufZustand vorher = lauf->zustand();
  const int aenderungenVorher = aenderungen_;
  const auto zeilenVorher = journal_.letzteZeilen();

  lauf->stoppen();
  // The held request would last 45 seconds; only breaking it off ends the loop this soon.
  ASSERT_TRUE(lauf->warteAufEnde(10s));
  EXPECT_EQ(lauf->zustand(), vorher);
  EXPECT_EQ(aenderungen_, aenderungenVorher);
  EXPECT_EQ(journal_.letzteZeilen(), zeilenVorher);
  EXPECT_LE(ausfuehrer_->aufrufe("ausgangskorb").size(), 2u);
  EXPECT_EQ(uhr_->wartezeiten(), sekunden({3}));
}

TEST_F(KopplungsLaufTest, StoppBrichtLaufendenAbUndVerwirftWartende) {
  ausfuehrer_->halte("j1");
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"auftrag":{"job_id":"j1"}})"));
  odoo_.antworte(warten, FakeAntwort::json(200, R"({"auftrag":{"job_id":"j2"}})"));
  auto lauf = neuerLauf();
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(3));  // j2 is queued behind the held j1
  ASSERT_TRUE(ausfuehrer_->warteAufZeile("start j1"));

  lauf->stoppen();
  ASSERT_TRUE(lauf->warteAufEnde(10s));
  EXPECT_EQ(ausfuehrer_->gestoppteAuftraege(), std::set<std::string>{"j1"});
  EXPECT_EQ(ausfuehrer_->aufrufe("start"), std::vector<std::string>{"start j1"});
  EXPECT_TRUE(lauf->zustand().letzteAktivitaet);  // the cancelled job still counts as finished

  const auto anfragen = odoo_.anfragen().size();
  lauf->starten();  // a stopped run cannot be started again
  EXPECT_TRUE(lauf->warteAufEnde(10s));
  EXPECT_EQ(ausfuehrer_->aufrufe("wiederanlauf").size(), 1u);
  EXPECT_EQ(odoo_.anfragen().size(), anfragen);
}

TEST_F(KopplungsLaufTest, VorDemStartGestopptTutNichts) {
  auto lauf = neuerLauf();
  lauf->stoppen();
  lauf->starten();
  EXPECT_TRUE(lauf->warteAufEnde(10s));
  EXPECT_TRUE(ausfuehrer_->aufrufe().empty());
  EXPECT_EQ(lauf->zustand(), LaufZustand{});
}

TEST_F(KopplungsLaufTest, LaeufeVerschiedenerKopplungenUnabhaengig) {
  // One run blocks on its held poll; another, on a dead server, still goes through its failures.
  auto wartend = neuerLauf();
  wartend->starten();
  ASSERT_TRUE(pollsErreicht(1));
  auto tot = neuerLauf(std::string("https://127.0.0.1:").append(std::to_string(test::geschlossenerPort())));
  tot->starten();
  ASSERT_TRUE(warteBis([&] { return uhr_->wartezeiten().size() >= 3; }));
  EXPECT_EQ(wartend->zustand().art, LaufArt::start());
  EXPECT_EQ(tot->zustand().art.fall(), LaufArt::Fall::serverNichtErreichbar);
}

TEST_F(KopplungsLaufTest, MitDemEchtenAusfuehrer) {
  auto klient = std::make_shared<OdooKlient>(odoo_.base(), "g1", Geheimnis("s"), transport_, odooUhr_);
  auto konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{});
  auto korb = std::make_shared<Ausgangskorb>(std::nullopt, uhr_);
  korb->ablegen("a0", "/hardware/v1/auftrag/a0/ergebnis", R"({"state":"fertig"})");
  auto echt = std::make_shared<AuftragsAusfuehrer>(klient, konfig, druck_, scan_, std::make_shared<JtiMerker>(std::nullopt),
                                                   "k", journal_, std::make_shared<AuftragsJournal>(std::nullopt, uhr_),
                                                   korb, uhr_);
  const std::string job = R"({"job_id":"j9","aktion":"druck","ziel":")" + odoo_.base() +
                          R"(/hardware/v1/auftrag/j9","exp":)" + std::to_string(uhr_->pcZeit() + 600) + "}";
  odoo_.antworte(warten, FakeAntwort::json(
                             200, R"({"proto":"2.3","features":{"quittung":1},"abgebrochen":["j9"],"auftrag":)" + job + "}"));
  auto lauf = std::make_shared<KopplungsLauf>(KopplungEintrag{klient->base(), "g1", "Büro", std::nullopt}, klient, konfig,
                                              std::make_shared<AusfuehrerAnschluss>(echt), druck_, scan_, "1.0.0",
                                              journal_, uhr_);
  laeufe_.push_back(lauf);
  lauf->starten();
  ASSERT_TRUE(pollsErreicht(2));
  ASSERT_TRUE(warteBis([&] { return lauf->zustand().letzteAktivitaet.has_value(); }));

  // The outbox entry went out beside the first poll; the job the server cancelled was dropped.
  ASSERT_TRUE(warteBis([&] { return korb->alle().empty(); }));
  const auto p = pfade();
  EXPECT_EQ(std::count(p.begin(), p.end(), "/hardware/v1/auftrag/a0/ergebnis"), 1);
  EXPECT_TRUE(std::none_of(p.begin(), p.end(), [](const std::string& x) { return x.find("j9") != std::string::npos; }));
  EXPECT_TRUE(echt->serverQuittung());
}

}  // namespace
}  // namespace pontivo
