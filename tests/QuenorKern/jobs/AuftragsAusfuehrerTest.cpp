// The executor against the fake Odoo HTTPS server on 127.0.0.1 with the real transport and client.
// Waits go through a FakeUhr, so no test sleeps.
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorGeraete/ScanKennung.h"
#include "QuenorKern/documents/OrdnerAufloeser.h"
#include "QuenorKern/jobs/AuftragsSpeicher.h"
#include "QuenorKern/jobs/ScanPfad.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "fakes/FakeUhr.h"
#include "support/FakeOdoo.h"
#include "support/Dateigrenze.h"
#include "support/JSONDruck.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;
using test::FakeUhr;
using Z = AuftragsJournal::Zustand;
using namespace std::chrono_literals;

// The fixture's fake clock starts here and returns here after seeding. Several cases write times
// derived from it as plain digits, such as 1700000060 (60 s later), 1700003599 (one second short
// of an hour later) and 1699999999 (one second earlier), so a new value here means changing those
// literals too.
constexpr std::int64_t kJetzt = 1'700'000'000;

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "x" + std::to_string(i).
std::string nummeriert(std::string_view vor, long long i) {
  std::string s(vor);
  s += std::to_string(i);
  return s;
}

// Key under which the fixture's stores keep replay memory, journal and outbox. It is also part of
// the file names on disk ("ausgangskorb-" and "auftragsjournal-" plus this key), which some tests
// open directly to see what a restarted process would find.
const std::string kSchluessel = "0123456789abcdef";

// A path that records its calls and returns what the test set; it may ask for the start first.
struct FakePfad : AuftragsPfad {
  // A default result is reported as {"state":"fertig"}; nullopt makes the executor report nothing
  // at all.
  std::optional<AuftragsErgebnis> ergebnis = AuftragsErgebnis{};
  // Off by default, so the frame tests see no request to "/status" and no start_bestaetigt in the
  // journal.
  bool mitStartFreigabe = false;
  std::vector<std::string> aufrufe;
  std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::stop_token stopp) override {
    // Recorded before the start is asked for, so a job whose start is refused still counts as one
    // call.
    aufrufe.push_back(auftrag.jobId);
    // A refused or stopped start ends the path with nullopt rather than an error, which is why no
    // result goes to the server afterwards.
    if (mitStartFreigabe && !a.startFreigabe(auftrag, stopp)) return std::nullopt;
    return ergebnis;
  }
};

// Wires a real client and transport to the fake server, with stores in a temporary folder and one
// fake clock under all of them. Tests act through ausfuehrer_ and then compare three traces: the
// requests the server recorded, the journal's states and the log lines.
class Ausfuehrung : public ::testing::Test {
 protected:
  // Any request without an answer of its own gets 200 and "{}", so a test sets up just the
  // reactions it is about. Answers queued with antworte come first; once they are used up, this
  // default applies again.
  Ausfuehrung() { odoo_.standardFuerAlle(FakeAntwort::json(200, "{}")); }

  // Each executor built here shares the stores, the clocks, the log and the path with the earlier
  // ones. A second one therefore behaves like a new run over the same data, and a different base
  // lets it talk to a dead port while the outbox stays the same.
  std::shared_ptr<AuftragsAusfuehrer> neuerAusfuehrer(std::string base) {
    auto klient = std::make_shared<OdooKlient>(base, "g1", Geheimnis("geheim"), transport_, odooUhr_);
    auto a = std::make_shared<AuftragsAusfuehrer>(klient, nullptr, std::make_shared<KeinDruckDienst>(),
                                                  std::make_shared<KeinScanDienst>(), speicher_.jti(), kSchluessel,
                                                  log_, speicher_.journal(kSchluessel),
                                                  speicher_.ausgangskorb(kSchluessel), uhr_);
    // One fake path serves all three actions, so pfad_->aufrufe is a single list of the jobs that
    // got through the frame, whatever their action.
    for (auto art : {Auftrag::Aktion::druck, Auftrag::Aktion::scan, Auftrag::Aktion::rohdruck}) a->setzePfad(art, pfad_);
    return a;
  }

  // The target must lie under the client's base address, or the executor refuses the job as
  // foreign to the pairing; hence it is built from the fake server's own base.
  std::string ziel(const std::string& id) const { return odoo_.base() + "/hardware/v1/auftrag/" + id; }
  // extra is pasted in unchanged behind exp, so it has to bring its own leading comma, as in
  // ,"auftrag_nr":"SO-7".
  std::string job(const std::string& id, const std::string& extra = "", std::int64_t exp = kJetzt + 60) const {
    return R"({"job_id":")" + id + R"(","aktion":"druck","ziel":")" + ziel(id) + R"(","exp":)" + std::to_string(exp) + extra + "}";
  }
  Auftrag auftrag(const std::string& id, std::int64_t exp = kJetzt + 60) const { return Auftrag::lesen(*JSONWert::parse(job(id, "", exp))); }

  // The executor was built with the journal from this same call, and the tests rely on seeing its
  // lines here right after it wrote them.
  AuftragsJournal& journal() { return *speicher_.journal(kSchluessel); }
  // Writes the entries with their own times through the pairing's journal.
  void saeen(const std::vector<AuftragsJournal::Eintrag>& eintraege) {
    for (const auto& e : eintraege) {
      // schreiben takes no time, the entry gets the clock's. The clock is therefore moved to each
      // entry's time, backwards too if the list demands it. List order is file order, and the last
      // line of a job is its current state.
      uhr_->setzeSekunden(e.t);
      journal().schreiben(e.job, e.nr, e.z, e.spool, e.anr);
    }
    // Without the way back, expiry checks and outbox waits of the test proper would run at the
    // time of the last seeded entry.
    uhr_->setzeSekunden(kJetzt);
  }
  Ausgangskorb& korb() { return *speicher_.ausgangskorb(kSchluessel); }
  // Returns the job's whole history in journal order, not just its last state, so a line too many
  // or in the wrong order fails a comparison as well. Entries are picked by job id alone.
  std::vector<Z> zustaende(const std::string& id) {
    std::vector<Z> z;
    for (const auto& e : journal().eintraege())
      if (e.job == id) z.push_back(e.z);
    return z;
  }
  // POSTs other than start confirmations and state questions, as "path body".
  std::vector<std::string> berichte() const {
    std::vector<std::string> b;
    // Each attempt is an entry of its own, in order of arrival: a report sent three times appears
    // three times, which is how repeated sending is checked.
    for (const auto& a : odoo_.anfragen())
      if (a.pfad.ends_with("/ergebnis")) b.push_back(a.pfad + " " + a.body);
    return b;
  }
  bool geloggt(const std::string& stufe, const std::string& text) const {
    // Matches the level with a space on both sides and then the text as a part of the line. An
    // expected text may thus stop early, as "…wird erneut versucht: netz(" does to leave the exact
    // network error open.
    for (const auto& z : log_.letzteZeilen())
      if (z.find(" " + stufe + " " + text) != std::string::npos) return true;
    return false;
  }
  std::string logText() const {
    std::string t;
    for (const auto& z : log_.letzteZeilen()) t += z + "\n";
    return t;
  }

  // The members below are built in this order and depend on it: the transport needs the server's
  // CA file, the server clock needs uhr_, the store needs the folder, and ausfuehrer_ comes last
  // because its initializer uses nearly everything above it. Moving it up would hand it members
  // that do not exist yet.
  FakeOdoo odoo_;
  std::shared_ptr<CurlTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, odoo_.caDatei());
  std::shared_ptr<FakeUhr> uhr_ = std::make_shared<FakeUhr>(kJetzt);
  // Server time as an offset on top of uhr_. The client and the executor's expiry check follow it,
  // so moving it shifts what counts as expired without touching the local clock.
  std::shared_ptr<OdooUhr> odooUhr_ = std::make_shared<OdooUhr>(uhr_);
  test::TempOrdner ordner_;
  // The journal and outbox files lie in the same folder as this file. Opening a second store or a
  // bare journal on that folder is how the tests imitate a restart.
  AuftragsSpeicher speicher_{ordner_ / "auftraege.json", uhr_};
  Journal log_;
  std::shared_ptr<FakePfad> pfad_ = std::make_shared<FakePfad>();
  std::shared_ptr<AuftragsAusfuehrer> ausfuehrer_ = neuerAusfuehrer(odoo_.base());
};

// ---------------------------------------------------------------------------------------------
// The frame: seeded journal and replay memory, cancelled ids, server clock offset.

struct RahmenFall {
  std::string name;
  // A third marker, "{jetzt}", becomes the current server time, that is kJetzt + versatz.
  std::string json;  // "{job}" is a valid print job J-1; "{ziel}" its target
  std::vector<AuftragsJournal::Eintrag> journal;  // seeded before
  bool bekannt = false;                           // replay memory holds J-1
  std::vector<std::string> abgebrochen;
  std::int64_t versatz = 0;                       // server clock ahead of ours
  std::vector<std::string> berichte;              // "path body", "{erg}" = J-1's result path
  std::vector<Z> zustaende;                       // J-1's journal afterwards (seed included)
  std::string log;                                // "STUFE text" expected among the lines
  bool laeuft = false;                            // the path ran
  // nullopt stands for a path that ended without anything to report; the case then expects no
  // report.
  std::optional<AuftragsErgebnis> pfadErgebnis = AuftragsErgebnis{};
};

// Failure lines name the case, not its bytes.
void PrintTo(const RahmenFall& f, std::ostream* os) { *os << f.name; }

std::string ersetzt(std::string s, const std::string& was, const std::string& durch) {
  // The search starts again from the beginning after each replacement, so all occurrences go, but
  // durch must not contain was: the loop would never end.
  for (std::size_t p; (p = s.find(was)) != std::string::npos;) s.replace(p, was.size(), durch);
  return s;
}

class Rahmen : public Ausfuehrung, public ::testing::WithParamInterface<RahmenFall> {};

// Runs one case through the whole frame: seed the stores, hand the job over once, then compare
// reports, journal, log and whether the path was called. Checking all of them in each case catches
// a job that is refused correctly but also printed, or reported but not noted.
TEST_P(Rahmen, Ausgang) {
  const RahmenFall& f = GetParam();
  saeen(f.journal);
  // Replay memory and journal are seeded separately because they can disagree.
  // "wiederholtOhneJournal" has the id only here and is ignored; "vergessenAberUebergeben" has it
  // only in the journal and is still not printed again.
  if (f.bekannt) speicher_.jti()->vormerken(kSchluessel, "J-1");
  // setzen takes the server's absolute time, not the offset. With 3600 the server clock reads
  // 1700003600 while uhr_ stays at 1700000000.
  if (f.versatz) odooUhr_->setzen(uhr_->pcZeit() + f.versatz);
  pfad_->ergebnis = f.pfadErgebnis;
  // The cancellation arrives before the job does, so the executor has to remember ids it has not
  // seen yet.
  ausfuehrer_->abbrechen(f.abgebrochen);

  std::string json = ersetzt(f.json, "{job}", job("J-1"));
  json = ersetzt(json, "{ziel}", ziel("J-1"));
  json = ersetzt(json, "{jetzt}", std::to_string(kJetzt + f.versatz));
  ausfuehrer_->ausfuehren(*JSONWert::parse(json), {});

  std::vector<std::string> erwartet;
  for (const auto& b : f.berichte) erwartet.push_back(ersetzt(b, "{erg}", "/hardware/v1/auftrag/J-1/ergebnis"));
  EXPECT_EQ(berichte(), erwartet);
  EXPECT_EQ(zustaende("J-1"), f.zustaende);
  // The expected line splits at its first space: "INFO Auftrag J-1 → fertig" becomes the level
  // "INFO" and the text "Auftrag J-1 → fertig".
  const auto trenner = f.log.find(' ');
  EXPECT_TRUE(geloggt(f.log.substr(0, trenner), f.log.substr(trenner + 1))) << logText();
  EXPECT_EQ(pfad_->aufrufe.size(), f.laeuft ? 1u : 0u);
  // The fake server accepts every report in these cases, so nothing may be left waiting in the
  // outbox.
  EXPECT_TRUE(korb().alle().empty());
  // Holds the executor to remembering the id just for the cases built on "{job}". Those that write
  // their own JSON pass through the second half, as some of them are rejected before there is a
  // valid job to remember.
  EXPECT_TRUE(speicher_.jti()->kennt(kSchluessel, "J-1") || f.json.find("{job}") == std::string::npos);
  EXPECT_FALSE(ausfuehrer_->istAbgebrochen("J-1"));  // dealt with: forgotten
}

// Exact bytes of the plain success report. They double as the stored outbox body in later tests,
// where the same bytes have to arrive at the server.
const std::string kFertig = R"({"state":"fertig"})";
// A seeded journal line, five seconds old, with number 1 and no spool id. The order number is set
// just where a case needs one for the duplicate check.
AuftragsJournal::Eintrag e(std::string job, Z z, std::optional<std::string> anr = std::nullopt) {
  return {std::move(job), 1, z, kJetzt - 5, std::nullopt, std::move(anr)};
}

// A repeated job is judged by its last journal state: erhalten runs, uebergabe_begonnen is
// reported as unclear, uebergeben as done, quittiert and verworfen stay silent. Expiry uses server
// time: at offset 3600 it is 1700003600, so exp 1700003600 still runs and 1700003599 is refused.
// gueltig_bis is a limit of its own and can refuse a job whose exp is fine. A printed order number
// blocks a print job but not a scan. Reports without a hand-over or success behind them leave the
// journal at erhalten, without ergebnis_gesendet.
INSTANTIATE_TEST_SUITE_P(
    Faelle, Rahmen,
    ::testing::Values(
        RahmenFall{"neuLaeuft", "{job}", {}, false, {}, 0, {"{erg} " + kFertig},
                   {Z::erhalten, Z::ergebnis_gesendet, Z::quittiert}, "INFO Auftrag J-1 → fertig", true},
        RahmenFall{"unlesbarMitId", R"({"job_id":"J-1"})", {}, false, {}, 0,
                   {R"({erg} {"code":"intern","detail":"Auftrag ungültig","state":"fehler"})"}, {},
                   R"(FEHLER Auftrag verworfen: ungültig (ungueltig("aktion")))"},
        RahmenFall{"unlesbarOhneGueltigeId", R"({"job_id":"J.1","aktion":"druck"})", {}, false, {}, 0, {}, {},
                   R"(FEHLER Auftrag verworfen: ungültig (ungueltig("job_id")))"},
        RahmenFall{"auftragNrSchonGedruckt", R"({"job_id":"J-1","aktion":"druck","ziel":"{ziel}","exp":1700000060,"auftrag_nr":"SO-7"})",
                   {e("X", Z::uebergeben, "SO-7")}, false, {}, 0,
                   {R"({erg} {"code":"journal_doppelt","detail":"Auftrag SO-7 wurde auf diesem Gerät schon gedruckt","state":"fehler"})"},
                   {Z::erhalten, Z::abgewiesen}, "INFO Auftrag J-1: auftrag_nr SO-7 schon gedruckt, nicht noch einmal"},
        RahmenFall{"auftragNrBeimScanEgal",
                   R"({"job_id":"J-1","aktion":"scan","ziel":"{ziel}","exp":1700000060,"auftrag_nr":"SO-7"})",
                   {e("X", Z::quittiert, "SO-7")}, false, {}, 0, {"{erg} " + kFertig},
                   {Z::erhalten, Z::ergebnis_gesendet, Z::quittiert}, "INFO Auftrag J-1 scan sonstiges", true},
        RahmenFall{"wiederholtErhalten", "{job}", {e("J-1", Z::erhalten)}, true, {}, 0, {"{erg} " + kFertig},
                   {Z::erhalten, Z::ergebnis_gesendet, Z::quittiert},
                   "INFO Auftrag J-1 erneut zugestellt, noch nichts übergeben: wird ausgeführt", true},
        RahmenFall{"wiederholtBegonnen", "{job}", {e("J-1", Z::uebergabe_begonnen)}, true, {}, 0,
                   {R"({erg} {"code":"intern","detail":"ergebnis_unklar: Bitte Ausgabe prüfen","state":"fehler"})"},
                   {Z::uebergabe_begonnen, Z::ergebnis_gesendet, Z::quittiert},
                   "INFO Auftrag J-1 erneut zugestellt, Übergabe unklar: nicht neu gedruckt"},
        RahmenFall{"wiederholtUebergeben", "{job}", {e("J-1", Z::uebergeben)}, true, {}, 0, {"{erg} " + kFertig},
                   {Z::uebergeben, Z::ergebnis_gesendet, Z::quittiert},
                   "INFO Auftrag J-1 erneut zugestellt, schon übergeben: nicht neu gedruckt, Ergebnis wird gemeldet"},
        RahmenFall{"wiederholtQuittiert", "{job}", {e("J-1", Z::quittiert)}, true, {}, 0, {}, {Z::quittiert},
                   "INFO Auftrag J-1 schon gesehen, ignoriert"},
        RahmenFall{"wiederholtVerworfen", "{job}", {e("J-1", Z::verworfen)}, true, {}, 0, {}, {Z::verworfen},
                   "INFO Auftrag J-1 schon gesehen, ignoriert"},
        RahmenFall{"wiederholtOhneJournal", "{job}", {}, true, {}, 0, {}, {},
                   "INFO Auftrag J-1 schon gesehen, ignoriert"},
        // The replay memory forgot the id, but the journal knows the job was printed.
        RahmenFall{"vergessenAberUebergeben", "{job}", {e("J-1", Z::uebergeben)}, false, {}, 0,
                   {"{erg} " + kFertig}, {Z::uebergeben, Z::ergebnis_gesendet, Z::quittiert},
                   "INFO Auftrag J-1 erneut zugestellt, schon übergeben: nicht neu gedruckt, Ergebnis wird gemeldet"},
        RahmenFall{"abgebrochen", "{job}", {}, false, {"J-1"}, 0, {}, {Z::erhalten},
                   "INFO Auftrag J-1 von Odoo abgebrochen, nicht ausgeführt"},
        RahmenFall{"fremdesZiel", R"({"job_id":"J-1","aktion":"druck","ziel":"https://andere.example/hardware/v1/auftrag/J-1","exp":1700000060})",
                   {}, false, {}, 0,
                   {R"({erg} {"code":"intern","detail":"ziel passt nicht zur Kopplung","state":"fehler"})"}, {Z::erhalten},
                   "FEHLER Auftrag J-1 verworfen: ziel gehört nicht zur Kopplung"},
        RahmenFall{"expGenauJetztInServerzeit", R"({"job_id":"J-1","aktion":"druck","ziel":"{ziel}","exp":{jetzt}})", {}, false,
                   {}, 3600, {"{erg} " + kFertig}, {Z::erhalten, Z::ergebnis_gesendet, Z::quittiert},
                   "INFO Auftrag J-1 druck sonstiges", true},
        RahmenFall{"expEineSekundeZuFrueh", R"({"job_id":"J-1","aktion":"druck","ziel":"{ziel}","exp":1700003599})", {},
                   false, {}, 3600, {R"({erg} {"code":"abgelaufen","state":"fehler"})"}, {Z::erhalten},
                   "INFO Auftrag J-1 abgelaufen, nicht ausgeführt"},
        RahmenFall{"gueltigBisVorbei", R"({"job_id":"J-1","aktion":"druck","ziel":"{ziel}","exp":1700000060,"gueltig_bis":1699999999})", {}, false, {}, 0,
                   {R"({erg} {"code":"abgelaufen","state":"fehler"})"}, {Z::erhalten},
                   "INFO Auftrag J-1 über gueltig_bis hinaus, nicht ausgeführt"},
        RahmenFall{"pfadMeldetFehler", "{job}", {}, false, {}, 0,
                   {R"({erg} {"code":"kein_drucker","state":"fehler"})"}, {Z::erhalten},
                   "INFO Auftrag J-1 → fehler kein_drucker", true, AuftragsErgebnis::fehler("kein_drucker")},
        RahmenFall{"pfadMeldetNichts", "{job}", {}, false, {}, 0, {}, {Z::erhalten}, "INFO Auftrag J-1 druck sonstiges",
                   true, std::nullopt}),
    [](const auto& i) { return i.param.name; });

// The newest 256 ids survive. Of c0 to c299 these are c44 to c299, since 300 - 256 = 44, so c43 is
// the last one pushed out and "a", older still, is gone too.
TEST_F(Ausfuehrung, AbbruchlisteHaeltHoechstens256) {
  std::vector<std::string> ids{"bad id", "a", "a"};
  for (int i = 0; i < 300; ++i) ids.push_back(nummeriert("c", i));
  ausfuehrer_->abbrechen(ids);
  EXPECT_FALSE(ausfuehrer_->istAbgebrochen("a"));
  EXPECT_FALSE(ausfuehrer_->istAbgebrochen("c43"));
  EXPECT_TRUE(ausfuehrer_->istAbgebrochen("c44"));
  EXPECT_TRUE(ausfuehrer_->istAbgebrochen("c299"));
  ausfuehrer_->abbruchVergessen("c299");
  EXPECT_FALSE(ausfuehrer_->istAbgebrochen("c299"));
}

// A job refused as a repeated order stays refused: when its report did not get through and the
// server hands the job out again, also after a restart, nothing is printed and the same report goes
// out once more.
TEST_F(Ausfuehrung, AbgewiesenerDoppelauftragBleibtAbgewiesen) {
  // The order number was printed under another job id, X. That makes J-1 a repeated order, not a
  // redelivery.
  saeen({e("X", Z::uebergeben, "SO-7")});
  const std::string pfad = "/hardware/v1/auftrag/J-1/ergebnis";
  const std::string doppelt = job("J-1", R"(,"auftrag_nr":"SO-7")");
  // Just the first report fails; the later attempts meet the fixture's default 200, and so the
  // outbox can be empty at the end.
  odoo_.antworte(pfad, FakeAntwort::json(503, "{}"));
  ausfuehrer_->ausfuehren(*JSONWert::parse(doppelt), {});
  ausfuehrer_->ausfuehren(*JSONWert::parse(doppelt), {});

  // Opened after both runs, so it loads what they left on disk. From here on nothing but the files
  // carries the refusal over to the new executor.
  AuftragsSpeicher neustart(ordner_ / "auftraege.json", uhr_);
  auto klient = std::make_shared<OdooKlient>(odoo_.base(), "g1", Geheimnis("geheim"), transport_, odooUhr_);
  AuftragsAusfuehrer danach(klient, nullptr, std::make_shared<KeinDruckDienst>(), std::make_shared<KeinScanDienst>(),
                            neustart.jti(), kSchluessel, log_, neustart.journal(kSchluessel),
                            neustart.ausgangskorb(kSchluessel), uhr_);
  danach.setzePfad(Auftrag::Aktion::druck, pfad_);
  danach.ausfuehren(*JSONWert::parse(doppelt), {});

  EXPECT_TRUE(pfad_->aufrufe.empty());
  const std::string bericht =
      pfad + R"( {"code":"journal_doppelt","detail":"Auftrag SO-7 wurde auf diesem Gerät schon gedruckt","state":"fehler"})";
  // One report for each time the job was handed out, with identical bytes. A plain "fertig" or a
  // fresh error among them would mean the refusal had been forgotten.
  EXPECT_EQ(berichte(), (std::vector<std::string>{bericht, bericht, bericht}));
  EXPECT_TRUE(neustart.ausgangskorb(kSchluessel)->alle().empty());
}

// A job whose full result waits in the outbox (the process died before the journal noted the
// report) keeps that result when the server hands it out again: pages, printer and duration are
// not replaced by a bare "fertig".
TEST_F(Ausfuehrung, NeuzustellungNachUebergabeBehaeltDasVolleErgebnis) {
  const std::string pfad = "/hardware/v1/auftrag/J-1/ergebnis";
  const std::string voll = R"({"dauer_ms":40,"drucker":"Buero","seiten":2,"seiten_gedruckt":2,"state":"fertig"})";
  // The journal stops at uebergeben, without ergebnis_gesendet, while the outbox already holds the
  // report. That is the gap a process leaves when it dies between filing the report and noting it.
  saeen({e("J-1", Z::erhalten), e("J-1", Z::start_bestaetigt), e("J-1", Z::uebergabe_begonnen), e("J-1", Z::uebergeben)});
  speicher_.jti()->vormerken(kSchluessel, "J-1");
  korb().ablegen("J-1", pfad, voll);

  ausfuehrer_->ausfuehren(*JSONWert::parse(job("J-1")), {});
  // The outbox pass is there to provoke a second report. The redelivery alone must already have
  // delivered and removed the stored one, so this pass finds nothing to send.
  ausfuehrer_->ausgangskorbSenden({});

  EXPECT_TRUE(pfad_->aufrufe.empty());
  EXPECT_EQ(berichte(), std::vector<std::string>{pfad + " " + voll});
  EXPECT_TRUE(korb().alle().empty());
  EXPECT_EQ(journal().stand("J-1", 1)->z, Z::quittiert);
}

// The same redelivery while that result waits out a long pause of the outbox (seven failed
// attempts: 300 s): it goes out at once, with the redelivered job, not at the outbox's next due
// time; delivered, it leaves the outbox, and a failed attempt is counted like one of the outbox's.
TEST_F(Ausfuehrung, NeuzustellungNachUebergabeSendetWartendesErgebnisSofort) {
  const std::string voll = R"({"dauer_ms":40,"drucker":"Buero","seiten":2,"seiten_gedruckt":2,"state":"fertig"})";
  struct Fall {
    const char* name;
    int status;
    std::size_t bleiben;  // entries left in the outbox
    Z zustand;            // J-1's last journal state afterwards
  };
  for (const Fall& f : {Fall{"angenommen", 200, 0, Z::quittiert}, Fall{"Server gestoert", 503, 1, Z::uebergeben}}) {
    SCOPED_TRACE(f.name);
    const std::string id = std::string("J-").append(std::to_string(f.status));
    const std::string p = "/hardware/v1/auftrag/" + id + "/ergebnis";
    saeen({e(id, Z::erhalten), e(id, Z::start_bestaetigt), e(id, Z::uebergabe_begonnen), e(id, Z::uebergeben)});
    speicher_.jti()->vormerken(kSchluessel, id);
    korb().ablegen(id, p, voll);
    for (int i = 0; i < 7; ++i) korb().versucht(p);
    // Makes sure the pause is really in force. Were the entry due anyway, sending it at once would
    // prove nothing about the redelivery.
    ASSERT_TRUE(korb().faellig(20).empty());
    odoo_.antworte(p, FakeAntwort::json(f.status, "{}"));

    ausfuehrer_->ausfuehren(*JSONWert::parse(job(id)), {});

    EXPECT_TRUE(pfad_->aufrufe.empty());
    const auto gesendet = odoo_.anfragen(p);
    ASSERT_EQ(gesendet.size(), 1u);
    EXPECT_EQ(gesendet[0].body, voll);
    // The early send has to be signed for this pairing like any other request, here with the id
    // "g1" and the secret "geheim".
    EXPECT_TRUE(FakeOdoo::pv1Gueltig(gesendet[0], "g1", "geheim"));
    const auto rest = korb().alle();
    ASSERT_EQ(rest.size(), f.bleiben);
    if (f.bleiben) {
      // Seven attempts noted above plus the failed one just now.
      EXPECT_EQ(rest[0].versuche, 8);
    }
    // After the 503 the journal still ends at uebergeben: the failed attempt is kept in the
    // outbox's count and leaves no line here.
    EXPECT_EQ(journal().stand(id, 1)->z, f.zustand);
    // No second, bare report follows.
    ausfuehrer_->ausgangskorbSenden({});
    EXPECT_EQ(odoo_.anfragen(p).size(), 1u);
    // Clears the entry the failing case leaves behind, so the outbox count of another case would
    // not include it.
    korb().erledigt(p);
  }
}

// A scan job on an installation without its scan helper: "kein_scanner" with a detail of its own,
// without the local path of the missing helper.
TEST_F(Ausfuehrung, ScanOhneScanhelferOhneLokalenPfad) {
  auto klient = std::make_shared<OdooKlient>(odoo_.base(), "g1", Geheimnis("geheim"), transport_, odooUhr_);
  auto konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{});
  // No file is ever created at this path, which is what makes the service report a fault from the
  // start.
  auto scan = std::make_shared<SaneScanDienst>(ordner_ / "libexec/pontivo-scan", ordner_ / "tmp");
  ASSERT_TRUE(scan->stoerung());
  // A separate executor is needed because the fixture's own has no scan service, no configuration
  // and the fake path. It still uses the fixture's stores and log, so the helpers above see what
  // it does.
  AuftragsAusfuehrer a(klient, konfig, std::make_shared<KeinDruckDienst>(), scan, speicher_.jti(), kSchluessel, log_,
                       speicher_.journal(kSchluessel), speicher_.ausgangskorb(kSchluessel), uhr_);
  a.setzePfad(Auftrag::Aktion::scan, std::make_shared<ScanPfad>(std::make_shared<OrdnerAufloeser>(konfig, false)));
  a.ausfuehren(*JSONWert::parse(R"({"job_id":"S-1","aktion":"scan","ziel":")" + ziel("S-1") + R"(","exp":)" +
                                std::to_string(kJetzt + 60) + "}"),
               {});
  // Comparing the whole body also shows that no path slipped into it: the detail consists of these
  // two words and nothing else.
  EXPECT_EQ(berichte(), std::vector<std::string>{
                            R"(/hardware/v1/auftrag/S-1/ergebnis {"code":"kein_scanner","detail":"Scanhelfer fehlt","state":"fehler"})"});
}

// A scan job whose scan cannot make its private folder (something of ours that is no folder
// stands where it belongs): "scanner_fehler" with a detail that names no local path; the log keeps
// the folder and the reason.
TEST_F(Ausfuehrung, ScanOhneScanordnerOhneLokalenPfad) {
  auto klient = std::make_shared<OdooKlient>(odoo_.base(), "g1", Geheimnis("geheim"), transport_, odooUhr_);
  auto konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{});
  const auto helfer = ordner_ / "pontivo-scan";
  // A stand-alone shell script plays the helper. It prints tab-separated lines: first the tag of
  // this build, without which the service would ask for a restart instead, then one device, then
  // the end mark.
  test::schreibeDatei(helfer, "#!/bin/sh\nprintf 'kennung\\t%s\\n' '" + ScanKennung::eigene() +
                                  "'\nprintf 'geraet\\ttest:0\\tTestscanner\\t1\\t0\\t1\\n'; printf 'ende\\n'\n");
  // The script is started as a program, so it needs the execute bit.
  std::filesystem::permissions(helfer, std::filesystem::perms::owner_all);
  const auto basis = ordner_ / "tmp";
  // A regular file where the base folder belongs, so the scan's private folder cannot be made
  // below it.
  test::schreibeDatei(basis, "kein Ordner");
  auto scan = std::make_shared<SaneScanDienst>(helfer, basis);
  // Helper and listing have to work first. Otherwise the job would fail for want of a scanner and
  // never reach the step that makes the folder.
  ASSERT_FALSE(scan->stoerung());
  ASSERT_EQ(scan->scanner().size(), 1u);
  AuftragsAusfuehrer a(klient, konfig, std::make_shared<KeinDruckDienst>(), scan, speicher_.jti(), kSchluessel, log_,
                       speicher_.journal(kSchluessel), speicher_.ausgangskorb(kSchluessel), uhr_);
  a.setzePfad(Auftrag::Aktion::scan, std::make_shared<ScanPfad>(std::make_shared<OrdnerAufloeser>(konfig, false)));
  a.ausfuehren(*JSONWert::parse(R"({"job_id":"S-2","aktion":"scan","ziel":")" + ziel("S-2") + R"(","exp":)" +
                                std::to_string(kJetzt + 60) + "}"),
               {});
  EXPECT_EQ(berichte(), std::vector<std::string>{R"(/hardware/v1/auftrag/S-2/ergebnis )"
                                                 R"({"code":"scanner_fehler","detail":"Scanordner nicht anlegbar","state":"fehler"})"});
  // The temporary folder's path is the local detail that could leak through an error text; the
  // next check wants the same path in the log.
  for (const auto& b : berichte()) EXPECT_EQ(b.find(ordner_.pfad().string()), std::string::npos) << b;
  EXPECT_TRUE(geloggt("FEHLER", "Scan S-2: Scanordner nicht anlegbar: Ordner " + basis.string() + " ist kein Ordner"))
      << logText();
}

// An update replaced the scan helper under the running agent: a scan job tells the server that a
// restart is needed, with the same code and detail whether the listing or only the scan meets the
// helper of the other build. The station never claims to have no scanner.
TEST_F(Ausfuehrung, ScanMitHelferEinesAnderenBausVerlangtNeustart) {
  struct Fall {
    const char* name;
    std::string kennung;  // announced first; empty: none (a helper older than the tag)
    // With true, the helper changes between the two calls: the listing gets this build's tag, and
    // the mismatch shows up when the scan starts.
    bool listeEigen;      // the listing still meets this build's helper
  };
  const Fall faelle[] = {
      {"listing meets another build", "9.9.9+1/1", false},
      {"listing meets a helper without a tag", "", false},
      {"only the scan meets another build", "9.9.9+1/1", true},
  };
  auto konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{});
  int nr = 0;
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each case gets its own job id and its own script file. The number is raised here and reused
    // for the script's name just below, so the order of the two lines matters.
    const std::string id = nummeriert("S-N", ++nr);
    const auto helfer = ordner_ / nummeriert("pontivo-scan-", nr);
    // An empty tag leaves out the whole line, so the script's output begins directly with the
    // device line, not with an empty tag.
    const std::string fremd = f.kennung.empty() ? "" : "printf 'kennung\\t%s\\n' '" + f.kennung + "'\n";
    const std::string eigen = "printf 'kennung\\t%s\\n' '" + ScanKennung::eigene() + "'\n";
    // Would list and scan if it were read on.
    const std::string rumpf =
        "printf 'geraet\\ttest:0\\tTestscanner\\t1\\t0\\t1\\nende\\n'\n"
        "printf 'offen\\ttest:0\\neinheit\\tflachbett\\nfertig\\n'\n";
    // With listeEigen the script looks at its first argument: "liste" prints this build's tag,
    // anything else the foreign one. Without it the foreign tag, or none, comes first on each
    // call. The same device and scan lines follow in all cases, so a service that ignored the tag
    // would succeed and fail the test.
    test::schreibeDatei(helfer, "#!/bin/sh\n" +
                                    (f.listeEigen ? "if [ \"$1\" = liste ]; then " + eigen + "else " + fremd + "fi\n"
                                                  : fremd) +
                                    rumpf);
    std::filesystem::permissions(helfer, std::filesystem::perms::owner_all);
    auto klient = std::make_shared<OdooKlient>(odoo_.base(), "g1", Geheimnis("geheim"), transport_, odooUhr_);
    auto scan = std::make_shared<SaneScanDienst>(helfer, ordner_ / "tmp");
    AuftragsAusfuehrer a(klient, konfig, std::make_shared<KeinDruckDienst>(), scan, speicher_.jti(), kSchluessel,
                         log_, speicher_.journal(kSchluessel), speicher_.ausgangskorb(kSchluessel), uhr_);
    a.setzePfad(Auftrag::Aktion::scan, std::make_shared<ScanPfad>(std::make_shared<OrdnerAufloeser>(konfig, false)));
    a.ausfuehren(*JSONWert::parse(R"({"job_id":")" + id + R"(","aktion":"scan","ziel":")" + ziel(id) +
                                  R"(","exp":)" + std::to_string(kJetzt + 60) + "}"),
                 {});
    std::vector<std::string> erwartet{"/hardware/v1/auftrag/" + id + R"(/ergebnis {"code":"scanner_fehler","detail":")" +
                                      scanNeustartNoetig + R"(","state":"fehler"})"};
    std::vector<std::string> gesendet;
    // The server's record grows over all three cases, so just the reports of this case's id are
    // compared.
    for (const auto& b : berichte())
      if (b.starts_with("/hardware/v1/auftrag/" + id + "/")) gesendet.push_back(b);
    EXPECT_EQ(gesendet, erwartet);
  }
}

// A job arriving during shutdown is noted as erhalten and then left alone. That state lets a
// redelivery run it later, so neither an error nor a success may be reported for it now.
TEST_F(Ausfuehrung, StopVorDerUebergabeEndetOhneMeldung) {
  std::stop_source stopp;
  stopp.request_stop();
  ausfuehrer_->ausfuehren(*JSONWert::parse(job("J-1")), stopp.get_token());
  EXPECT_TRUE(pfad_->aufrufe.empty());
  EXPECT_TRUE(berichte().empty());
  EXPECT_EQ(zustaende("J-1"), (std::vector<Z>{Z::erhalten}));
}

// ---------------------------------------------------------------------------------------------
// Start confirmation.

struct StartFall {
  std::string name;
  // In strict mode "angenommen" and then "laeuft" must both be accepted before the start is free.
  // In lenient mode "laeuft" alone is sent, once, and a failure to get through does not hold the
  // job up; a refusal still does.
  bool strikt;
  std::vector<FakeAntwort> antworten;  // for "<target>/status", in order
  std::int64_t exp = kJetzt + 60;
  std::vector<std::string> gesendet;   // states posted, in order
  // Pauses between attempts as asked of the fake clock, which notes them and moves on instead of
  // sleeping.
  std::vector<std::chrono::milliseconds> wartezeiten;
  bool frei;
  std::vector<Z> journal;  // after erhalten
  std::string log;         // "" or "STUFE text"
};

// Failure lines name the case, not its bytes.
void PrintTo(const StartFall& f, std::ostream* os) { *os << f.name; }

class StartFreigabe : public Ausfuehrung, public ::testing::WithParamInterface<StartFall> {};

// Calls startFreigabe directly, without the frame. The frame's own checks, such as expiry, would
// otherwise stop some of these jobs before the start was ever asked for.
TEST_P(StartFreigabe, Folge) {
  const StartFall& f = GetParam();
  for (const auto& a : f.antworten) odoo_.antworte("/hardware/v1/auftrag/J-1/status", a);
  // Stands in for the line the frame writes before a path runs; the expected states below start
  // with it.
  journal().schreiben("J-1", 1, Z::erhalten);
  ausfuehrer_->setzeServerQuittung(f.strikt);
  EXPECT_EQ(ausfuehrer_->startFreigabe(auftrag("J-1", f.exp), {}), f.frei);
  std::vector<std::string> gesendet;
  for (const auto& a : odoo_.anfragen("/hardware/v1/auftrag/J-1/status")) {
    EXPECT_TRUE(FakeOdoo::pv1Gueltig(a, "g1", "geheim"));
    auto body = JSONWert::parse(a.body);
    // The body has to be an object with the state as its one member. The check is an ASSERT
    // because the next line reads that member without looking.
    ASSERT_TRUE(body && body->alsObjekt() && body->alsObjekt()->size() == 1) << a.body;
    gesendet.push_back(*(*body)["state"]->textWert());
  }
  EXPECT_EQ(gesendet, f.gesendet);
  // The full list of pauses is compared, so an extra wait after the last attempt fails too: three
  // attempts have two pauses.
  EXPECT_EQ(uhr_->wartezeiten(), f.wartezeiten);
  std::vector<Z> erwartet{Z::erhalten};
  erwartet.insert(erwartet.end(), f.journal.begin(), f.journal.end());
  EXPECT_EQ(zustaende("J-1"), erwartet);
  if (!f.log.empty()) {
    const auto t = f.log.find(' ');
    EXPECT_TRUE(geloggt(f.log.substr(0, t), f.log.substr(t + 1))) << logText();
  }
}

FakeAntwort status(int s) { return FakeAntwort::json(s, "{}"); }
// Common beginning of the refusal line. The cases append the state that was being confirmed, which
// shows at which of the two steps it ended.
const std::string kNichtErteilt = "INFO Auftrag J-1: Startfreigabe (";

// Failures (503, 429, 302, "getrennt") are retried in strict mode after 1 s and 2 s, and after
// three attempts the job stays erhalten. Refusals (404, 409, 410) end at once with verworfen in
// either mode. In "striktFristLaeuftImWartenAb" exp equals now, so the first attempt is still
// allowed; the 1 s pause moves the clock to kJetzt + 1, past exp, and the job is discarded without
// a second request. With exp already past, lenient mode starts and strict mode refuses, both
// without asking the server.
INSTANTIATE_TEST_SUITE_P(
    Faelle, StartFreigabe,
    ::testing::Values(
        StartFall{"striktBeideAngenommen", true, {status(200), status(201)}, kJetzt + 60, {"angenommen", "laeuft"}, {}, true,
                  {Z::start_bestaetigt}, ""},
        StartFall{"nachsichtigEinmal", false, {status(200)}, kJetzt + 60, {"laeuft"}, {}, true, {Z::start_bestaetigt}, ""},
        StartFall{"nachsichtig503StartetTrotzdem", false, {status(503)}, kJetzt + 60, {"laeuft"}, {}, true,
                  {Z::start_bestaetigt}, "FEHLER Meldung nicht angenommen (HTTP 503)"},
        // Failures only: no "verworfen", the job stays "erhalten" for a redelivery.
        StartFall{"strikt503DreimalOhneJournal", true, {status(503), status(503), status(503)}, kJetzt + 60,
                  {"angenommen", "angenommen", "angenommen"}, {1000ms, 2000ms}, false, {},
                  kNichtErteilt + "angenommen) von Odoo nicht erteilt, nicht gedruckt"},
        StartFall{"strikt409BeimLaufen", true, {status(200), status(409)}, kJetzt + 60, {"angenommen", "laeuft"}, {}, false,
                  {Z::verworfen}, "INFO Meldung: Auftrag wurde abgebrochen (409)"},
        StartFall{"strikt404SofortAbgelehnt", true, {status(404)}, kJetzt + 60, {"angenommen"}, {}, false, {Z::verworfen},
                  "FEHLER Meldung nicht angenommen (HTTP 404)"},
        StartFall{"nachsichtig410Abgelehnt", false, {status(410)}, kJetzt + 60, {"laeuft"}, {}, false, {Z::verworfen},
                  kNichtErteilt + "laeuft) von Odoo nicht erteilt, nicht gedruckt"},
        StartFall{"strikt429Wiederholt", true, {status(429), status(200), status(200)}, kJetzt + 60,
                  {"angenommen", "angenommen", "laeuft"}, {1000ms}, true, {Z::start_bestaetigt}, ""},
        StartFall{"nachsichtig408NichtWiederholt", false, {status(408)}, kJetzt + 60, {"laeuft"}, {}, true,
                  {Z::start_bestaetigt}, ""},
        StartFall{"striktUmleitungIstFehler", true, {status(302), status(200), status(200)}, kJetzt + 60,
                  {"angenommen", "angenommen", "laeuft"}, {1000ms}, true, {Z::start_bestaetigt}, ""},
        StartFall{"striktGetrenntIstFehler", true,
                  {FakeAntwort::json(401, R"({"code":"getrennt"})"), FakeAntwort::json(401, R"({"code":"getrennt"})"),
                   FakeAntwort::json(401, R"({"code":"getrennt"})")},
                  kJetzt + 60, {"angenommen", "angenommen", "angenommen"}, {1000ms, 2000ms}, false, {},
                  "FEHLER Meldung nicht gesendet: getrennt"},
        StartFall{"striktFristLaeuftImWartenAb", true, {status(503)}, kJetzt, {"angenommen"}, {1000ms}, false,
                  {Z::verworfen}, kNichtErteilt + "angenommen) von Odoo nicht erteilt, nicht gedruckt"},
        StartFall{"nachsichtigFristVorbeiStartet", false, {}, kJetzt - 1, {}, {}, true, {Z::start_bestaetigt}, ""},
        StartFall{"striktFristVorbei", true, {}, kJetzt - 1, {}, {}, false, {Z::verworfen}, ""}),
    [](const auto& i) { return i.param.name; });

TEST_F(Ausfuehrung, StartFreigabeOhnePfadOderNachStop) {
  journal().schreiben("J-1", 1, Z::erhalten);
  Auftrag fremd = auftrag("J-1");
  // Changed after parsing, so the job is valid in every respect but its target. The secret-signed
  // confirmation must not go to an address outside the pairing.
  fremd.ziel = "https://andere.example/hardware/v1/auftrag/J-1";
  EXPECT_FALSE(ausfuehrer_->startFreigabe(fremd, {}));
  std::stop_source stopp;
  stopp.request_stop();
  // Even lenient mode, which starts despite failures, must not start once a stop was requested. No
  // journal line is added either, so the job can still be redelivered.
  for (bool strikt : {false, true}) {
    ausfuehrer_->setzeServerQuittung(strikt);
    EXPECT_FALSE(ausfuehrer_->startFreigabe(auftrag("J-1"), stopp.get_token()));
  }
  EXPECT_EQ(odoo_.anfragen().size(), 0u);
  EXPECT_EQ(zustaende("J-1"), (std::vector<Z>{Z::erhalten}));
}

// The server itself ended the job with 409, so it needs no report. The verworfen line is what
// makes the second hand-out end early; the path was called once, for the first.
TEST_F(Ausfuehrung, VerworfenerStartMeldetNichtsUndIgnoriertDieWiederholung) {
  pfad_->mitStartFreigabe = true;
  odoo_.antworte("/hardware/v1/auftrag/J-1/status", status(409));
  ausfuehrer_->ausfuehren(*JSONWert::parse(job("J-1")), {});
  ausfuehrer_->ausfuehren(*JSONWert::parse(job("J-1")), {});
  EXPECT_TRUE(berichte().empty());
  EXPECT_EQ(zustaende("J-1"), (std::vector<Z>{Z::erhalten, Z::verworfen}));
  EXPECT_EQ(pfad_->aufrufe.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Result delivery: each reaction of the server, for a recorded report (after a hand-over) and an
// unrecorded one (an error before any hand-over).

struct ZustellFall {
  std::string name;
  std::vector<FakeAntwort> antworten;  // for the result path
  // Also decides the journal: a recorded report that stays gets no quittiert until a later pass
  // delivers it.
  bool spaeter;                        // stays in the outbox
  std::string log;                     // "" or "STUFE text"
};

// Failure lines name the case, not its bytes.
void PrintTo(const ZustellFall& f, std::ostream* os) { *os << f.name; }

class Zustellen : public Ausfuehrung, public ::testing::WithParamInterface<ZustellFall> {};

// Sends one report directly and checks outbox and journal together, since the two must agree: a
// report that left the outbox is settled in the journal, and one still waiting is not.
TEST_P(Zustellen, AusgangskorbUndJournal) {
  const ZustellFall& f = GetParam();
  const std::string pfad = "/hardware/v1/auftrag/J-1/ergebnis";
  for (bool verbucht : {true, false}) {
    SCOPED_TRACE(verbucht ? "recorded" : "unrecorded");
    // Separate ids keep the journal lines and queued answers of the two rounds apart. The outbox
    // is shared, so each round must leave it empty for the next one's counts.
    const std::string id = verbucht ? "J-1" : "J-2";
    const std::string pfadHier = verbucht ? pfad : "/hardware/v1/auftrag/J-2/ergebnis";
    for (const auto& a : f.antworten) odoo_.antworte(pfadHier, a);
    journal().schreiben(id, 1, verbucht ? Z::uebergeben : Z::erhalten);
    const JSONWert::Objekt bericht =
        verbucht ? JSONWert::Objekt{{"state", "fertig"}} : AuftragsErgebnis::fehler("kein_drucker").json();
    ausfuehrer_->ergebnisSenden(id, pfadHier, bericht, {});

    std::vector<Z> erwartet{verbucht ? Z::uebergeben : Z::erhalten};
    // Written for the recorded report whatever the server answers, as it notes the sending and not
    // the acceptance. An error before any hand-over adds no line, which keeps the job at erhalten
    // and open to a redelivery.
    if (verbucht) erwartet.push_back(Z::ergebnis_gesendet);
    if (verbucht && !f.spaeter) erwartet.push_back(Z::quittiert);
    EXPECT_EQ(zustaende(id), erwartet);
    const auto liegt = korb().alle();
    if (f.spaeter) {
      ASSERT_EQ(liegt.size(), 1u);
      EXPECT_EQ(liegt[0].pfad, pfadHier);
      EXPECT_EQ(liegt[0].body, JSONSchreiber::daten(JSONWert(bericht)));
      // The first, direct attempt is not counted as one of the outbox's. The entry is therefore
      // due at once, and the pass below sends it without the clock being moved.
      EXPECT_EQ(liegt[0].versuche, 0);
      EXPECT_EQ(liegt[0].body, odoo_.anfragen(pfadHier).back().body);  // the same bytes
      // A later pass that gets through settles it.
      odoo_.antworte(pfadHier, status(200));
      ausfuehrer_->ausgangskorbSenden({});
      EXPECT_TRUE(korb().alle().empty());
      if (verbucht) erwartet.push_back(Z::quittiert);
      EXPECT_EQ(zustaende(id), erwartet);
    } else {
      EXPECT_TRUE(liegt.empty());
    }
    if (!f.log.empty()) {
      const auto t = f.log.find(' ');
      EXPECT_TRUE(geloggt(f.log.substr(0, t), f.log.substr(t + 1))) << logText();
    }
  }
}

// A report stays for another attempt after 500, 503, 408, 429 and a clock complaint without a
// server time. The other answers settle it, even refusals such as 404 or a redirect, because
// repeating the same bytes would not change them. This differs from the start confirmation, where
// a 302 or "getrennt" is tried again in strict mode.
INSTANTIATE_TEST_SUITE_P(
    Faelle, Zustellen,
    ::testing::Values(ZustellFall{"ok200", {status(200)}, false, ""},
                      ZustellFall{"ok204", {FakeAntwort::text(204, "")}, false, ""},
                      ZustellFall{"abgebrochen409", {status(409)}, false,
                                  "INFO Ergebnis: Auftrag wurde abgebrochen oder ist schon beendet (409)"},
                      ZustellFall{"fehlt404", {status(404)}, false, "FEHLER Ergebnis nicht angenommen (HTTP 404)"},
                      ZustellFall{"verweigert401", {FakeAntwort::json(401, R"({"code":"anders"})")}, false,
                                  "FEHLER Ergebnis nicht angenommen (HTTP 401)"},
                      ZustellFall{"umleitung302", {status(302)}, false, "FEHLER Ergebnis nicht angenommen (HTTP 302)"},
                      ZustellFall{"getrennt", {FakeAntwort::json(403, R"({"code":"getrennt"})")}, false, ""},
                      ZustellFall{"server500", {status(500)}, true,
                                  "FEHLER Ergebnis nicht angenommen (HTTP 500), wird erneut versucht"},
                      ZustellFall{"server503", {status(503)}, true, ""},
                      ZustellFall{"zeitlimit408", {status(408)}, true, ""},
                      ZustellFall{"zuViele429", {status(429)}, true, ""},
                      ZustellFall{"uhrFalschOhneServerzeit", {FakeAntwort::json(401, R"({"code":"zeit"})")}, true,
                                  "FEHLER Ergebnis nicht gesendet, wird erneut versucht: zeit"}),
    [](const auto& i) { return i.param.name; });

// A clock complaint that names the server's time is repaired inside the same call: take over the
// offset, sign again, send again. Without that the report would wait in the outbox although
// nothing but the time was wrong.
TEST_F(Ausfuehrung, UhrbeschwerdeKorrigiertUndSendetNochEinmal) {
  const std::string pfad = "/hardware/v1/auftrag/J-1/ergebnis";
  odoo_.antworte(pfad, FakeAntwort::json(401, R"({"code":"zeit","server_time":)" + std::to_string(kJetzt + 300) + "}"));
  odoo_.antworte(pfad, status(200));
  journal().schreiben("J-1", 1, Z::uebergeben);
  ausfuehrer_->ergebnisSenden("J-1", pfad, {{"state", "fertig"}}, {});
  EXPECT_EQ(odoo_.treffer(pfad), 2u);
  EXPECT_EQ(odooUhr_->aktuellerVersatz(), 300);
  // The second request must carry the corrected time, kJetzt + 300. Resending the first request
  // unchanged would be turned down again.
  EXPECT_EQ(odoo_.anfragen(pfad)[1].kopfWert("X-PV-Time"), std::to_string(kJetzt + 300));
  EXPECT_EQ(zustaende("J-1"), (std::vector<Z>{Z::uebergeben, Z::ergebnis_gesendet, Z::quittiert}));
}

TEST_F(Ausfuehrung, NetzfehlerImAusgangskorbZaehltDenVersuch) {
  // Filed while the server was reachable...
  odoo_.antworte("/hardware/v1/auftrag/J-1/ergebnis", status(503));
  journal().schreiben("J-1", 1, Z::uebergeben);
  ausfuehrer_->ergebnisSenden("J-1", "/hardware/v1/auftrag/J-1/ergebnis", {{"state", "fertig"}}, {});
  ASSERT_EQ(korb().alle().size(), 1u);
  // ...then the next pass finds nobody listening.
  auto tot = neuerAusfuehrer("https://127.0.0.1:" + std::to_string(test::geschlossenerPort()));
  tot->ausgangskorbSenden({});
  ASSERT_EQ(korb().alle().size(), 1u);
  // The refused first delivery does not count, so this is attempt one, stamped with the clock's
  // time.
  EXPECT_EQ(korb().alle()[0].versuche, 1);
  EXPECT_EQ(korb().alle()[0].letzter, kJetzt);
  EXPECT_TRUE(geloggt("FEHLER", "Ergebnis nicht gesendet, wird erneut versucht: netz(")) << logText();
  tot->ausgangskorbSenden({});  // not due yet: nothing sent, nothing counted
  EXPECT_EQ(korb().alle()[0].versuche, 1);
  // After one counted failure the pause is over within 5 s, and the next pass tries again and
  // counts a second failure.
  uhr_->vorstellen(5s);
  tot->ausgangskorbSenden({});
  EXPECT_EQ(korb().alle()[0].versuche, 2);
}

// One pass is limited to 20 reports, oldest first, so a long queue is worked off in portions. Of
// J0 to J24 it sends J0 to J19 and leaves five, beginning with J20.
TEST_F(Ausfuehrung, EinDurchlaufSendetZwanzigInGespeicherterReihenfolge) {
  for (int i = 0; i < 25; ++i)
    korb().ablegen(nummeriert("J", i), nummeriert("/hardware/v1/auftrag/J", i) + "/ergebnis", kFertig);
  ausfuehrer_->ausgangskorbSenden({});
  const auto b = berichte();
  ASSERT_EQ(b.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b[i], nummeriert("/hardware/v1/auftrag/J", i) + "/ergebnis " + kFertig);
  ASSERT_EQ(korb().alle().size(), 5u);
  EXPECT_EQ(korb().alle()[0].job, "J20");
  // A body the journal cannot judge is settled as recorded.
  EXPECT_EQ(zustaende("J0"), (std::vector<Z>{Z::quittiert}));
}

// A report is on disk before its first attempt: a process killed while it is on the wire still
// delivers it after the restart.
TEST_F(Ausfuehrung, BerichtLiegtVorDemErstenVersuchImAusgangskorb) {
  const std::string pfad = "/hardware/v1/auftrag/J-1/ergebnis";
  FakeAntwort gehalten = status(200);
  // The server receives the request but keeps its answer back until freigeben. This freezes the
  // sender between sending and settling, the moment the test wants to look at.
  gehalten.halten = true;
  odoo_.antworte(pfad, gehalten);
  journal().schreiben("J-1", 1, Z::uebergeben);
  std::thread job([&] { ausfuehrer_->ergebnisSenden("J-1", pfad, {{"state", "fertig"}}, {}); });
  ASSERT_TRUE(odoo_.warteAufAnfragen(1));
  {
    // A second outbox object reads the file as a restarted process would, without help from the
    // memory of the running one. The report must already be there and be due at once.
    Ausgangskorb nachNeustart(ordner_ / ("ausgangskorb-" + kSchluessel + ".json"), uhr_);
    ASSERT_EQ(nachNeustart.faellig(20).size(), 1u);
    EXPECT_EQ(nachNeustart.faellig(20)[0].body, kFertig);
    AuftragsJournal journalNachNeustart(ordner_ / ("auftragsjournal-" + kSchluessel + ".jsonl"), uhr_);
    // The journal, too, noted the sending before the answer came.
    EXPECT_EQ(journalNachNeustart.stand("J-1", 1)->z, Z::ergebnis_gesendet);
  }
  // Meanwhile the outbox pass of the same process leaves the report to its sender.
  ausfuehrer_->ausgangskorbSenden({});
  // Still the one request of the waiting sender: the outbox pass must skip a report that is on the
  // wire, or the server would get it twice.
  EXPECT_EQ(odoo_.treffer(pfad), 1u);
  // Has to come before join, since the sending thread is blocked until the server answers.
  odoo_.freigeben();
  job.join();
  EXPECT_TRUE(korb().alle().empty());
  EXPECT_EQ(zustaende("J-1"), (std::vector<Z>{Z::uebergeben, Z::ergebnis_gesendet, Z::quittiert}));
}

// The job chain delivers while the poll thread sends the outbox, cancels and switches the mode: no
// report is ever on the wire twice at once, and each job ends settled.
TEST_F(Ausfuehrung, JobKetteUndAbfrageGleichzeitig) {
  std::mutex mu;
  std::map<std::string, int> gesehen;
  odoo_.beiAnfrage([&](const test::AufgezeichneteAnfrage& a) -> std::optional<FakeAntwort> {
    if (!a.pfad.ends_with("/ergebnis")) return std::nullopt;
    // The handler can be reached by requests from the job thread and from the polling thread, so
    // the counters need the lock.
    std::scoped_lock sperre(mu);
    // The first failure forces each report through the outbox, where either thread may pick it up.
    // That makes the two compete for the same entries.
    return status(++gesehen[a.pfad] == 1 ? 503 : 200);  // the first attempt of each report fails
  });
  constexpr int kJobs = 12;
  std::atomic<bool> fertig{false};
  std::thread abfrage([&] {
    bool strikt = false;
    while (!fertig) {
      ausfuehrer_->ausgangskorbSenden({});
      // An id that belongs to none of the jobs: the call exercises the shared list without
      // cancelling anything the test waits for.
      ausfuehrer_->abbrechen({"fremd"});
      // The fake path does not ask for the start here, so the changing mode has no effect on the
      // expected states; what counts is that it is switched while jobs run.
      ausfuehrer_->setzeServerQuittung(strikt = !strikt);
    }
  });
  for (int i = 0; i < kJobs; ++i) ausfuehrer_->ausfuehren(*JSONWert::parse(job(nummeriert("J-", i))), {});
  fertig = true;
  abfrage.join();
  // The polling thread may have made its last pass before the last report failed. This pass, after
  // the join, collects what is left.
  ausfuehrer_->ausgangskorbSenden({});
  EXPECT_TRUE(korb().alle().empty());
  for (int i = 0; i < kJobs; ++i) {
    const std::string id = nummeriert("J-", i);
    SCOPED_TRACE(id);
    // One refused and one accepted attempt per report. A third would mean that a report went out
    // again after it had been delivered.
    EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/" + id + "/ergebnis"), 2u);
    EXPECT_EQ(zustaende(id), (std::vector<Z>{Z::erhalten, Z::ergebnis_gesendet, Z::quittiert}));
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-over to the print system.

TEST_F(Ausfuehrung, UebergabeZwischenZweiJournalzeilen) {
  Auftrag a = Auftrag::lesen(*JSONWert::parse(job("J-1", R"(,"auftrag_nr":"SO-1")")));
  journal().schreiben("J-1", 1, Z::start_bestaetigt);
  std::vector<Z> waehrend;
  const auto u = ausfuehrer_->uebergeben(
      a,
      [&](std::stop_token) {
        // The line is on disk before the print service is called.
        AuftragsJournal vonPlatte(ordner_ / ("auftragsjournal-" + kSchluessel + ".jsonl"), uhr_);
        waehrend.push_back(vonPlatte.stand("J-1", 1)->z);
        return std::optional<std::string>("cups-42");
      },
      {});
  EXPECT_TRUE(u.erfolgt);
  EXPECT_EQ(u.spool, "cups-42");
  EXPECT_FALSE(u.fehler);
  EXPECT_EQ(waehrend, (std::vector<Z>{Z::uebergabe_begonnen}));
  // The final line carries the spool id returned by the callback and the order number from the
  // job. The latter is what the check for repeated orders looks for later.
  EXPECT_EQ(journal().stand("J-1", 1), (AuftragsJournal::Eintrag{"J-1", 1, Z::uebergeben, kJetzt, "cups-42", "SO-1"}));
}

// Turns each kind of device error into the result sent to the server. A definite failure sets the
// journal back to erhalten, so a redelivery may print. An unclear one stays at uebergabe_begonnen,
// because the pages may already be out and must not be printed again.
TEST_F(Ausfuehrung, UebergabeFehlerWerdenErgebnisse) {
  struct Fall {
    GeraeteFehler fehler;
    AuftragsErgebnis ergebnis;
    // Last journal state after the error; uebergabe_begonnen means that no further line was
    // written.
    Z danach;
  } faelle[] = {
      {GeraeteFehler::druckFehler("lp: Warteschlange gestoppt"), AuftragsErgebnis::fehler("intern", "lp: Warteschlange gestoppt"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::keinDrucker), AuftragsErgebnis::fehler("kein_drucker"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::druckerFehlt), AuftragsErgebnis::fehler("drucker_fehlt"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::druckerOffline), AuftragsErgebnis::fehler("drucker_offline"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::rohdruckNichtUnterstuetzt), AuftragsErgebnis::fehler("rohdruck_nicht_unterstuetzt"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::papierfachFehlt), AuftragsErgebnis::fehler("papierfach_fehlt"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::formatFehlt), AuftragsErgebnis::fehler("format_fehlt"), Z::erhalten},
      {GeraeteFehler(GeraeteFehlerArt::scannerBelegt), AuftragsErgebnis::fehler("intern"), Z::erhalten},
      {GeraeteFehler::uebergabeUnklar("lp nach 60 s beendet"),
       AuftragsErgebnis::fehler("intern", "ergebnis_unklar: Bitte Ausgabe prüfen"), Z::uebergabe_begonnen},
  };
  int n = 0;
  for (const auto& f : faelle) {
    const std::string id = nummeriert("F", n++);
    SCOPED_TRACE(id);
    const auto u = ausfuehrer_->uebergeben(
        auftrag(id), [&](std::stop_token) -> std::optional<std::string> { throw f.fehler; }, {});
    EXPECT_FALSE(u.erfolgt);
    EXPECT_EQ(u.fehler, f.ergebnis);
    std::vector<Z> erwartet{Z::uebergabe_begonnen};
    // For most errors the history is begun and then back to erhalten; for the unclear hand-over it
    // is the single line begun.
    if (f.danach != Z::uebergabe_begonnen) erwartet.push_back(f.danach);
    EXPECT_EQ(zustaende(id), erwartet);
  }
}

TEST_F(Ausfuehrung, UebergabeOhneJournalAufDerPlatteDrucktNicht) {
  journal().schreiben("J-1", 1, Z::start_bestaetigt);
  bool gerufen = false;
  AuftragsAusfuehrer::Uebergabe u;
  {
    // Caps file size at the journal's present length, so not one more line fits. The cap ends with
    // this block, and the checks below run without it.
    test::Dateigrenze grenze(std::filesystem::file_size(ordner_ / ("auftragsjournal-" + kSchluessel + ".jsonl")));
    u = ausfuehrer_->uebergeben(auftrag("J-1"), [&](std::stop_token) {
      gerufen = true;
      return std::optional<std::string>();
    }, {});
  }
  // A job that cannot be noted must not be printed: after a crash there would be no trace of it,
  // and a redelivery would print it a second time.
  EXPECT_FALSE(gerufen);
  EXPECT_FALSE(u.erfolgt);
  EXPECT_EQ(u.fehler, AuftragsErgebnis::fehler("intern", "Auftragsjournal nicht schreibbar"));
  EXPECT_EQ(journal().stand("J-1", 1)->z, Z::erhalten);  // not handed over: a redelivery may run it
}

// A stop before the hand-over leaves everything empty: no call, no journal line and no error. The
// missing error matters, as it separates "stopped" from "failed" and keeps the caller from
// reporting a failure.
TEST_F(Ausfuehrung, UebergabeNachStopTutNichts) {
  std::stop_source stopp;
  stopp.request_stop();
  bool gerufen = false;
  const auto u = ausfuehrer_->uebergeben(auftrag("J-1"), [&](std::stop_token) {
    gerufen = true;
    return std::optional<std::string>();
  }, stopp.get_token());
  EXPECT_FALSE(gerufen);
  EXPECT_FALSE(u.erfolgt);
  EXPECT_FALSE(u.fehler);
  EXPECT_TRUE(zustaende("J-1").empty());
}

TEST_F(Ausfuehrung, DauerNieNegativ) {
  const std::int64_t start = uhr_->monotonMs();
  uhr_->vorstellen(1250ms);
  EXPECT_EQ(ausfuehrer_->dauerMsSeit(start), 1250);
  // The start lies 5000 ms ahead of the old reading, while 1250 ms have passed. The difference of
  // -3750 is raised to 0.
  EXPECT_EQ(ausfuehrer_->dauerMsSeit(start + 5000), 0);
}

// ---------------------------------------------------------------------------------------------
// Restart recovery.

struct WiederFall {
  std::string name;
  FakeAntwort antwort;  // to each state question
  bool gemeldet;        // "intern" / "ergebnis_unklar" was posted
};

// Failure lines name the case, not its bytes.
void PrintTo(const WiederFall& f, std::ostream* os) { *os << f.name; }

class Wiederanlauf : public Ausfuehrung, public ::testing::WithParamInterface<WiederFall> {};

// Restart with two unclear hand-overs and one finished one. The server is asked about each unclear
// job first, and a report goes out just where it does not already regard the job as ended.
TEST_P(Wiederanlauf, ZweiUnklareAeltesteZuerst) {
  const WiederFall& f = GetParam();
  // "neu" is written first but is the younger one (10 s against 100 s), so the expected order can
  // come from the times alone and not from the file. "fertig" reached uebergeben and must not be
  // asked about at all.
  saeen({{"neu", 1, Z::erhalten, kJetzt - 10, {}, {}},
         {"neu", 1, Z::uebergabe_begonnen, kJetzt - 10, {}, {}},
         {"alt", 1, Z::uebergabe_begonnen, kJetzt - 100, {}, {}},
         {"fertig", 1, Z::uebergabe_begonnen, kJetzt - 200, {}, {}},
         {"fertig", 1, Z::uebergeben, kJetzt - 199, "7", {}}});
  odoo_.standard("/hardware/v1/auftrag/alt/zustand", f.antwort);
  odoo_.standard("/hardware/v1/auftrag/neu/zustand", f.antwort);
  ausfuehrer_->wiederanlauf({});

  std::vector<std::string> pfade;
  for (const auto& a : odoo_.anfragen()) {
    pfade.push_back(a.pfad);
    if (a.pfad.ends_with("/zustand")) {
      EXPECT_EQ(a.body, "{}");
    }
  }
  const std::string meldung = R"({"code":"intern","detail":"ergebnis_unklar: Bitte Ausgabe prüfen","state":"fehler"})";
  // The order also shows that each job is dealt with completely, question and report, before the
  // next one begins.
  std::vector<std::string> erwartet{"/hardware/v1/auftrag/alt/zustand"};
  if (f.gemeldet) erwartet.push_back("/hardware/v1/auftrag/alt/ergebnis");
  erwartet.push_back("/hardware/v1/auftrag/neu/zustand");
  if (f.gemeldet) erwartet.push_back("/hardware/v1/auftrag/neu/ergebnis");
  EXPECT_EQ(pfade, erwartet);
  for (const std::string id : {"alt", "neu"}) {
    SCOPED_TRACE(id);
    auto z = zustaende(id);
    const std::vector<Z> ende = f.gemeldet ? std::vector<Z>{Z::ergebnis_gesendet, Z::quittiert} : std::vector<Z>{Z::quittiert};
    // Compares just the end of the history, because the seeds differ: "neu" starts with two lines,
    // "alt" with one. A job already ended at the server goes straight to quittiert without
    // ergebnis_gesendet.
    EXPECT_EQ(std::vector<Z>(z.end() - static_cast<std::ptrdiff_t>(ende.size()), z.end()), ende);
    EXPECT_TRUE(geloggt("INFO", "Wiederanlauf: Auftrag " + id +
                                    " hatte die Übergabe begonnen, Ausgang unklar; wird gemeldet, nicht neu gedruckt"));
  }
  if (f.gemeldet) {
    for (const auto& b : berichte()) EXPECT_TRUE(b.ends_with(" " + meldung)) << b;
  } else {
    EXPECT_TRUE(geloggt("INFO", "Wiederanlauf: Auftrag alt ist bei Odoo schon")) << logText();
  }
  // Nothing is left unclear whatever the server answered, so the next restart does not raise the
  // same jobs again.
  EXPECT_TRUE(journal().unklare().empty());
  EXPECT_TRUE(pfad_->aufrufe.empty());  // never printed again
}

// A job counts as ended when the status is 200 and "zustand" is exactly one of fertig, fehler,
// abgelaufen or abgebrochen. Another spelling, a number, text that is no JSON, or a 404 that says
// "fertig" does not count, and the unclear outcome is reported. In doubt the server hears once too
// often rather than never.
INSTANTIATE_TEST_SUITE_P(
    Faelle, Wiederanlauf,
    ::testing::Values(WiederFall{"fertig", FakeAntwort::json(200, R"({"zustand":"fertig","x":1})"), false},
                      WiederFall{"fehler", FakeAntwort::json(200, R"({"zustand":"fehler"})"), false},
                      WiederFall{"abgelaufen", FakeAntwort::json(200, R"({"zustand":"abgelaufen"})"), false},
                      WiederFall{"abgebrochen", FakeAntwort::json(200, R"({"zustand":"abgebrochen"})"), false},
                      WiederFall{"laeuft", FakeAntwort::json(200, R"({"zustand":"laeuft"})"), true},
                      WiederFall{"grossGeschrieben", FakeAntwort::json(200, R"({"zustand":"Fertig"})"), true},
                      WiederFall{"keinText", FakeAntwort::json(200, R"({"zustand":1})"), true},
                      WiederFall{"nichtGefunden", FakeAntwort::json(404, R"({"zustand":"fertig"})"), true},
                      WiederFall{"keinJSON", FakeAntwort::text(200, "fertig"), true},
                      WiederFall{"serverfehler", status(500), true}),
    [](const auto& i) { return i.param.name; });

TEST_F(Ausfuehrung, ZweiterStartFragtNichtNochEinmalUndSendetDenAusgangskorb) {
  journal().schreiben("J-1", 1, Z::uebergabe_begonnen);
  odoo_.standard("/hardware/v1/auftrag/J-1/ergebnis", status(503));
  ausfuehrer_->wiederanlauf({});
  EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/J-1/zustand"), 1u);
  // Filed, then tried once more by the run's first outbox pass.
  EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/J-1/ergebnis"), 1u);
  // Due without moving the clock, as the attempt made during recovery was not counted. This one
  // is, which is why the second run below needs the 5 s.
  ausfuehrer_->ausgangskorbSenden({});
  EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/J-1/ergebnis"), 2u);
  ASSERT_EQ(korb().alle().size(), 1u);

  odoo_.standard("/hardware/v1/auftrag/J-1/ergebnis", status(200));
  uhr_->vorstellen(5s);
  auto zweiter = neuerAusfuehrer(odoo_.base());  // a new run over the same stores
  zweiter->wiederanlauf({});
  // The count stays at one: the journal has moved past uebergabe_begonnen to ergebnis_gesendet, so
  // the new run sees nothing unclear. The waiting report is left to the outbox.
  EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/J-1/zustand"), 1u);
  zweiter->ausgangskorbSenden({});
  EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/J-1/ergebnis"), 3u);
  EXPECT_TRUE(korb().alle().empty());
  // ergebnis_gesendet appears once although the report went out three times: repeated attempts
  // from the outbox add no lines.
  EXPECT_EQ(zustaende("J-1"), (std::vector<Z>{Z::uebergabe_begonnen, Z::ergebnis_gesendet, Z::quittiert}));
}

// An ordinary start has to stay quiet: with an empty journal and outbox, recovery sends no request
// and writes no log line.
TEST_F(Ausfuehrung, OhneUnklareKeineAnfrage) {
  ausfuehrer_->wiederanlauf({});
  EXPECT_TRUE(odoo_.anfragen().empty());
  EXPECT_TRUE(log_.letzteZeilen().empty());
}

}  // namespace
}  // namespace pontivo
