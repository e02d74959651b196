// The promise under power loss and a refusing disk: the real executor with its real journal,
// outbox and replay memory runs a stream of jobs on a file system in memory that records every
// write, fsync, rename, folder fsync and unlink. For every point of that sequence, every state a
// crash may leave there (unsynced bytes lost or cut, unsynced folder changes undone in any
// selection) is loaded by a fresh executor, which settles what it finds and gets every job
// without an accepted result delivered again. Then:
//   - no job reached the printer twice (before and after the crash together);
//   - every job the server did not close has an accepted result, and it says "fertig" only for a
//     job that was printed, and for a printed job it says "fertig" or that the outcome is unclear;
//   - a file that could not be read is never lost: it is still there or kept as "<name>.defekt".
// Short sequences are checked in every state; the long stream in a seeded sample.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "QuenorKern/jobs/AuftragsAusfuehrer.h"
#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/JtiMerker.h"
#include "fakes/FakeTransport.h"
#include "fakes/FakeUhr.h"
#include "support/SpeicherDateisystem.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using test::FakeTransport;
using test::FakeUhr;
using test::SpeicherDateisystem;
using Aufruf = SpeicherDateisystem::Aufruf;
using namespace std::chrono_literals;

constexpr std::int64_t kJetzt = 1'700'000'000;
const std::string kBase = "https://odoo.test";
const std::string kSchluessel = "0123456789abcdef";
const fs::path kOrdner = "/daten/Sorvane/Pontivo";
const fs::path kJti = kOrdner / "auftraege.json";
const fs::path kJournal = kOrdner / ("auftragsjournal-" + kSchluessel + ".jsonl");
const fs::path kKorb = kOrdner / ("ausgangskorb-" + kSchluessel + ".json");

std::string jobJson(const std::string& id) {
  return R"({"job_id":")" + id + R"(","aktion":"druck","ziel":")" + kBase + "/hardware/v1/auftrag/" + id +
         R"(","exp":)" + std::to_string(kJetzt + 86400) + "}";
}

// "/hardware/v1/auftrag/<id>/<was>" → {id, was}
std::pair<std::string, std::string> auftragsPfad(const std::string& url) {
  const std::string vorn = kBase + "/hardware/v1/auftrag/";
  if (url.rfind(vorn, 0) != 0) return {};
  const std::string rest = url.substr(vorn.size());
  const auto schnitt = rest.find('/');
  if (schnitt == std::string::npos) return {};
  return {rest.substr(0, schnitt), rest.substr(schnitt + 1)};
}

std::string stateVon(const std::string& body) {
  const auto w = JSONWert::parse(body);
  const JSONWert* s = w ? w->finde("state") : nullptr;
  return s && s->alsText() ? *s->alsText() : "";
}

bool istUnklar(const std::string& body) {
  const auto w = JSONWert::parse(body);
  const JSONWert* d = w ? w->finde("detail") : nullptr;
  return stateVon(body) == "fehler" && d && d->alsText() && d->alsText()->rfind("ergebnis_unklar", 0) == 0;
}

// What the server and the printer do with one job of the stream in the recorded run.
struct Plan {
  Plan() = default;
  Plan(std::string i, bool abgelehnt = false, bool fehler = false, int fehlversuche = 0)
      : id(std::move(i)), startAbgelehnt(abgelehnt), geraetFehler(fehler), ergebnisFehlversuche(fehlversuche) {}
  std::string id;
  bool startAbgelehnt = false;  // the start is refused (409); the server closes the job
  bool geraetFehler = false;    // the printer refuses the job (drucker_offline)
  int ergebnisFehlversuche = 0; // result reports answered 503 this many times first
};

// A print path as the real ones use the executor: start confirmation, then the journalled
// hand-over, whose operation stands for `lp` and tells the test when it printed.
struct Druckpfad : AuftragsPfad {
  std::function<void(const std::string&)> gedruckt;
  std::set<std::string> verweigert;
  std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::stop_token stopp) override {
    if (!a.startFreigabe(auftrag, stopp)) return std::nullopt;
    const auto u = a.uebergeben(
        auftrag,
        [&](std::stop_token) -> std::optional<std::string> {
          if (verweigert.count(auftrag.jobId)) throw GeraeteFehler(GeraeteFehlerArt::druckerOffline);
          gedruckt(auftrag.jobId);
          return "spool-" + auftrag.jobId;
        },
        stopp);
    if (!u.erfolgt) return u.fehler;
    AuftragsErgebnis e;
    e.seiten = 1;
    e.drucker = "Buero";
    e.seitenGedruckt = 1;
    e.dauerMs = 7;
    return e;
  }
};

// One process over one file system: the three stores, the executor, a server that answers as
// `plaene` say (or always well when empty) and a printer.
struct Prozess {
  struct Server {
    std::map<std::string, Plan> plaene;
    std::map<std::string, std::string> angenommen;  // job -> accepted result
    std::set<std::string> geschlossen;              // start refused
    std::map<std::string, int> fehlversuche;
  };

  Prozess(std::shared_ptr<SpeicherDateisystem> ds, std::int64_t jetzt, Server s)
      : ds_(std::move(ds)), uhr_(std::make_shared<FakeUhr>(jetzt)), server_(std::move(s)) {
    transport_->beiAnfrage([this](const HTTPAnfrage& a) { return antworte(a); });
    jti_ = std::make_shared<JtiMerker>(kJti, ds_);
    journal_ = std::make_shared<AuftragsJournal>(kJournal, uhr_, ds_);
    korb_ = std::make_shared<Ausgangskorb>(kKorb, uhr_, ds_);
    auto klient = std::make_shared<OdooKlient>(kBase, "g1", Geheimnis("geheim"), transport_,
                                               std::make_shared<OdooUhr>(uhr_));
    ausfuehrer_ = std::make_shared<AuftragsAusfuehrer>(klient, nullptr, std::make_shared<KeinDruckDienst>(),
                                                       std::make_shared<KeinScanDienst>(), jti_, kSchluessel, log_,
                                                       journal_, korb_, uhr_);
    pfad_->gedruckt = [this](const std::string& id) {
      ++gedruckt_[id];
      ds_->ereignis("gedruckt", id);
    };
    ausfuehrer_->setzePfad(Auftrag::Aktion::druck, pfad_);
  }

  std::optional<FakeTransport::Schritt> antworte(const HTTPAnfrage& a) {
    const auto [id, was] = auftragsPfad(a.url);
    const auto plan = server_.plaene.find(id);
    if (was == "status") {
      if (plan != server_.plaene.end() && plan->second.startAbgelehnt) {
        server_.geschlossen.insert(id);
        ds_->ereignis("geschlossen", id);
        return FakeTransport::json(409, R"({"code":"beendet"})");
      }
      return FakeTransport::json(200, "{}");
    }
    if (was == "zustand") {
      const char* z = server_.angenommen.count(id) ? "fertig" : server_.geschlossen.count(id) ? "abgebrochen" : "laeuft";
      return FakeTransport::json(200, std::string(R"({"zustand":")") + z + "\"}");
    }
    if (was == "ergebnis") {
      if (server_.angenommen.count(id) || server_.geschlossen.count(id)) return FakeTransport::json(409, "{}");
      if (plan != server_.plaene.end() && server_.fehlversuche[id] < plan->second.ergebnisFehlversuche) {
        ++server_.fehlversuche[id];
        return FakeTransport::json(503, "{}");
      }
      server_.angenommen[id] = a.body.value_or("");
      ds_->ereignis("angenommen", id, a.body.value_or(""));
      return FakeTransport::json(200, "{}");
    }
    return FakeTransport::json(404, "{}");
  }

  void liefern(const std::string& id) { ausfuehrer_->ausfuehren(*JSONWert::parse(jobJson(id)), {}); }
  void korbSenden() {
    uhr_->vorstellen(400s);  // past every pause of the outbox
    ausfuehrer_->ausgangskorbSenden({});
  }

  std::shared_ptr<SpeicherDateisystem> ds_;
  std::shared_ptr<FakeUhr> uhr_;
  Server server_;
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  Journal log_;
  std::shared_ptr<JtiMerker> jti_;
  std::shared_ptr<AuftragsJournal> journal_;
  std::shared_ptr<Ausgangskorb> korb_;
  std::shared_ptr<Druckpfad> pfad_ = std::make_shared<Druckpfad>();
  std::shared_ptr<AuftragsAusfuehrer> ausfuehrer_;
  std::map<std::string, int> gedruckt_;
};

// A recorded sequence: the files at the start, what goes wrong, and the steps of one process.
struct Ablauf {
  Ablauf(std::string n, SpeicherDateisystem::Abbild a, std::vector<Plan> p = {}, std::vector<std::string> s = {})
      : name(std::move(n)), anfang(std::move(a)), plaene(std::move(p)), schritte(std::move(s)) {}
  std::string name;
  SpeicherDateisystem::Abbild anfang;
  std::vector<Plan> plaene;
  std::vector<std::string> schritte;  // a job id: deliver it; "korb": an outbox pass
  // Jobs a process before the recorded one had already handed to the printer.
  std::map<std::string, int> schonGedruckt;
  std::function<int(Aufruf, const std::string&)> stoerung;
  // A file at the start that must survive under its name or as "<name>.defekt".
  std::optional<std::string> bewahren;
  std::size_t alleBis = 64;       // selections per crash point checked in full
  std::size_t stichprobe = 0;     // 0: every state; else about this many, seeded
};

struct Befund {
  std::size_t zustaende = 0;
  std::size_t fehler = 0;
  std::string erste;
};

// Loads one crash state in a new process and checks the promise.
void pruefen(const Ablauf& ab, const SpeicherDateisystem::Absturz& a, Befund& b) {
  ++b.zustaende;
  std::vector<std::string> maengel;
  if (ab.bewahren) {
    const std::string& alt = ab.anfang.dateien.at(*ab.bewahren);
    const auto da = a.abbild.dateien.find(*ab.bewahren);
    const auto beiseite = a.abbild.dateien.find(*ab.bewahren + ".defekt");
    if (!(da != a.abbild.dateien.end() && da->second == alt) &&
        !(beiseite != a.abbild.dateien.end() && beiseite->second == alt))
      maengel.push_back(*ab.bewahren + " is lost: neither in place nor kept as .defekt");
  }

  Prozess::Server server;
  std::map<std::string, int> gedruckt = ab.schonGedruckt;
  for (const auto& e : a.ereignisse) {
    if (e.art == "angenommen") server.angenommen[e.job] = e.daten;
    if (e.art == "geschlossen") server.geschlossen.insert(e.job);
    if (e.art == "gedruckt") ++gedruckt[e.job];
  }
  auto ds = std::make_shared<SpeicherDateisystem>(a.abbild);
  ds->aufzeichnen(false);
  Prozess p(ds, kJetzt + 3600, server);
  p.log_.setzeStufe(LogStufe::fehler);  // thousands of restarts: their info lines only cost time
  p.ausfuehrer_->wiederanlauf({});
  for (const auto& plan : ab.plaene)
    if (!p.server_.angenommen.count(plan.id) && !p.server_.geschlossen.count(plan.id)) p.liefern(plan.id);
  p.korbSenden();
  for (const auto& [id, n] : p.gedruckt_) gedruckt[id] += n;

  for (const auto& plan : ab.plaene) {
    const std::string& id = plan.id;
    const int n = gedruckt.count(id) ? gedruckt.at(id) : 0;
    if (n > 1) maengel.push_back(id + " printed " + std::to_string(n) + " times");
    if (p.server_.geschlossen.count(id)) {
      if (n > 0) maengel.push_back(id + " printed although the server refused its start");
      continue;
    }
    const auto erg = p.server_.angenommen.find(id);
    if (erg == p.server_.angenommen.end()) {
      maengel.push_back(id + " has no result at the server");
      continue;
    }
    if (stateVon(erg->second) == "fertig" && n != 1) maengel.push_back(id + " reported fertig but printed " + std::to_string(n) + " times");
    if (n == 1 && stateVon(erg->second) != "fertig" && !istUnklar(erg->second))
      maengel.push_back(id + " printed, yet reported " + erg->second);
  }
  if (maengel.empty()) return;
  if (++b.fehler > 1) return;
  std::ostringstream t;
  t << "crash after step " << a.schritt << ":\n";
  for (const auto& m : maengel) t << "  " << m << "\n";
  t << "last steps:\n" << a.verlauf << "files left:\n";
  for (const auto& [pfad, inhalt] : a.abbild.dateien) t << "  " << pfad << ": " << inhalt << "\n";
  b.erste = t.str();
}

Befund durchspielen(const Ablauf& ab, std::mt19937& zufall) {
  auto ds = std::make_shared<SpeicherDateisystem>(ab.anfang);
  if (ab.stoerung) ds->stoerung(ab.stoerung);
  Prozess::Server server;
  for (const auto& p : ab.plaene) server.plaene[p.id] = p;
  {
    Prozess p(ds, kJetzt, server);
    for (const auto& p2 : ab.plaene)
      if (p2.geraetFehler) p.pfad_->verweigert.insert(p2.id);
    p.ausfuehrer_->wiederanlauf({});
    for (const auto& s : ab.schritte) {
      if (s == "korb")
        p.korbSenden();
      else
        p.liefern(s);
    }
  }
  ds->stoerung(nullptr);

  Befund b;
  if (ab.stichprobe == 0) {
    ds->abstuerze(ab.alleBis, zufall, [&](const auto& a) { pruefen(ab, a, b); });
    return b;
  }
  // A seeded sample of `stichprobe` states, each equally likely (reservoir sampling).
  std::vector<SpeicherDateisystem::Absturz> auswahl;
  std::size_t gesehen = 0;
  ds->abstuerze(ab.alleBis, zufall, [&](const auto& a) {
    if (++gesehen <= ab.stichprobe) {
      auswahl.push_back(a);
    } else if (const std::size_t platz = zufall() % gesehen; platz < ab.stichprobe) {
      auswahl[platz] = a;
    }
  });
  for (const auto& a : auswahl) pruefen(ab, a, b);
  return b;
}

SpeicherDateisystem::Abbild ordnerDa() { return {{}, {kOrdner.string()}}; }

// A failure of every write whose path starts with `pfad` (temporary files beside it included).
std::function<int(Aufruf, const std::string&)> vollBei(const fs::path& datei) {
  const std::string vorne = (datei.parent_path() / ("." + datei.filename().string())).string();
  return [datei = datei.string(), vorne](Aufruf a, const std::string& p) {
    const bool trifft = p.rfind(datei, 0) == 0 || p.rfind(vorne, 0) == 0;
    return a == Aufruf::schreiben && trifft ? ENOSPC : 0;
  };
}

// Journal lines of a previous process: J0's hand-over was cut off, and its last line is torn.
SpeicherDateisystem::Abbild vorgeschichte() {
  auto zeile = [](const std::string& job, AuftragsJournal::Zustand z) {
    return AuftragsJournal::zeile({job, 1, z, kJetzt - 60, std::nullopt, std::nullopt}) + "\n";
  };
  SpeicherDateisystem::Abbild a = ordnerDa();
  a.dateien[kJournal.string()] = zeile("J0", AuftragsJournal::Zustand::erhalten) +
                                 zeile("J0", AuftragsJournal::Zustand::start_bestaetigt) +
                                 zeile("J0", AuftragsJournal::Zustand::uebergabe_begonnen) + R"({"job":"J0","nr":1,"z":"uebe)";
  a.dateien[kJti.string()] = "[\"" + kSchluessel + ":J0\"]";
  return a;
}

// The sanitizer builds run the same paths some thirty times slower: there the streams are sampled
// thinly (the other builds check them in full) and serve to find memory errors on these paths.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStromStichprobe = 60;
#else
constexpr std::size_t kStromStichprobe = 800;
#endif

Ablauf langerStrom(unsigned saat) {
  std::mt19937 z(saat);
  Ablauf ab{"long stream (seed " + std::to_string(saat) + ")", vorgeschichte()};
  ab.plaene.push_back({"J0"});
  ab.schonGedruckt["J0"] = 1;  // nobody knows: count it as printed
  for (int i = 1; i <= 12; ++i) {
    Plan p{"J" + std::to_string(i)};
    const auto art = z() % 6;
    p.startAbgelehnt = art == 0;
    p.geraetFehler = art == 1;
    p.ergebnisFehlversuche = art >= 4 ? static_cast<int>(z() % 3) + 1 : 0;
    ab.plaene.push_back(p);
    ab.schritte.push_back(p.id);
    if (z() % 3 == 0) ab.schritte.push_back("korb");
    if (z() % 4 == 0) ab.schritte.push_back("J" + std::to_string(1 + z() % i));  // a repeated delivery
  }
  ab.schritte.push_back("korb");
  ab.schritte.push_back("korb");
  ab.alleBis = 16;
  ab.stichprobe = kStromStichprobe;
  return ab;
}

std::vector<Ablauf> ablaeufe() {
  std::vector<Ablauf> a;
  a.push_back({"one job", ordnerDa(), {{"J1"}}, {"J1"}});
  a.push_back({"a result that waits in the outbox", ordnerDa(), {{"J1", false, false, 2}}, {"J1", "korb", "korb"}});
  a.push_back({"two jobs, the second refused by the printer", ordnerDa(), {{"J1"}, {"J2", false, true}}, {"J1", "J2"}});
  // The first start: not even the support folder exists.
  a.push_back({"first start without the folder", {{}, {"/daten"}}, {{"J1"}}, {"J1"}});
  // The journal must not lean on the replay memory's folder sync.
  Ablauf merker{"replay memory not writable", ordnerDa(), {{"J1"}}, {"J1"}};
  merker.stoerung = vollBei(kJti);
  a.push_back(merker);
  // A full disk refuses the outbox while the journal still takes its short lines.
  Ablauf voll{"outbox not writable while the result waits", ordnerDa(), {{"J1", false, false, 1}}, {"J1"}};
  voll.stoerung = vollBei(kKorb);
  a.push_back(voll);
  // An outbox file that cannot be read (an I/O error) is kept, also when the first thing written
  // to the folder afterwards is the outbox itself (the report of J0 that the restart settles).
  Ablauf unlesbar{"unreadable outbox", vorgeschichte(), {{"J0"}, {"J1", false, false, 1}}, {"J1", "korb"}};
  unlesbar.schonGedruckt["J0"] = 1;
  unlesbar.anfang.dateien[kKorb.string()] = R"([{"job":"J9","pfad":"/x","body":"e30=","t":1,"versuche":0,"letzter":0}])";
  unlesbar.bewahren = kKorb.string();
  auto erstesLesen = std::make_shared<bool>(true);
  unlesbar.stoerung = [erstesLesen](Aufruf a, const std::string& p) {
    if (a != Aufruf::lesen || p != kKorb.string() || !*erstesLesen) return 0;
    *erstesLesen = false;
    return EIO;
  };
  a.push_back(unlesbar);
  for (unsigned saat : {17u, 18u, 19u}) a.push_back(langerStrom(saat));
  return a;
}

// A disk that takes the journal's short lines but not the outbox's whole file: the job must not
// count as reported, so after a restart the redelivery reports it.
TEST(Stromausfall, ErgebnisOhneGesichertenAusgangskorbGiltNichtAlsGemeldet) {
  auto ds = std::make_shared<SpeicherDateisystem>(ordnerDa());
  ds->stoerung(vollBei(kKorb));
  Prozess::Server server;
  server.plaene["J1"] = {"J1", false, false, 1};
  {
    Prozess p(ds, kJetzt, server);
    p.liefern("J1");
    std::vector<AuftragsJournal::Zustand> zustaende;
    for (const auto& e : p.journal_->eintraege()) zustaende.push_back(e.z);
    using Z = AuftragsJournal::Zustand;
    EXPECT_EQ(zustaende, (std::vector<Z>{Z::erhalten, Z::start_bestaetigt, Z::uebergabe_begonnen, Z::uebergeben}));
    bool geloggt = false;
    for (const auto& z : p.log_.letzteZeilen())
      geloggt = geloggt || z.find(" FEHLER Auftrag J1: Ergebnis nicht im Ausgangskorb gesichert") != std::string::npos;
    EXPECT_TRUE(geloggt);
    EXPECT_EQ(p.gedruckt_["J1"], 1);
  }
  // Killed now: the server hands the job out again to the next process.
  auto danach = std::make_shared<SpeicherDateisystem>(ds->nurSicher());
  Prozess p(danach, kJetzt + 60, {});
  p.ausfuehrer_->wiederanlauf({});
  p.liefern("J1");
  EXPECT_EQ(p.gedruckt_["J1"], 0);
  ASSERT_TRUE(p.server_.angenommen.count("J1"));
  EXPECT_EQ(stateVon(p.server_.angenommen["J1"]), "fertig");
}

TEST(Stromausfall, JederAbsturzzustandHaeltDasVersprechen) {
  for (const Ablauf& ab : ablaeufe()) {
    SCOPED_TRACE(ab.name);
    std::mt19937 zufall(4711);
    const auto anfang = std::chrono::steady_clock::now();
    const Befund b = durchspielen(ab, zufall);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anfang);
    EXPECT_GT(b.zustaende, 0u);
    EXPECT_EQ(b.fehler, 0u) << b.fehler << " of " << b.zustaende << " crash states break the promise; the first:\n"
                            << b.erste;
    std::cout << ab.name << ": " << b.zustaende << " crash states checked in " << ms.count() << " ms\n";
  }
}

}  // namespace
}  // namespace pontivo
