// The update schedule of the central object with a clock the test steps by hand, against fake
// Odoo servers over real TLS with the real transport: first check after the first wait, then one
// per interval, the first offer of a pass wins, only a new version is announced, and stopping ends
// a wait at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/pairing/Pontivo.h"
#include "QuenorKern/update/UpdateFehler.h"
#include "fakes/FakeSitzungen.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/FakeOdoo.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
using test::FakeAntwort;
using test::FakeOdoo;
using D = PlistWert::Dict;

const std::string kUpdate = "/hardware/v1/update";
const std::string kSumme(64, 'a');

// A clock whose waits last until the test releases them one by one (or stop is requested).
class TaktUhr final : public Uhr {
 public:
  std::int64_t pcZeit() const override { return system_.pcZeit(); }
  std::int64_t monoton() const override { return system_.monoton(); }
  bool warte(std::chrono::milliseconds dauer, std::stop_token stopp) const override {
    std::unique_lock l(mu_);
    wartezeiten_.push_back(dauer);
    const std::size_t nummer = wartezeiten_.size();
    cv_.notify_all();
    return cv_.wait(l, stopp, [&] { return freigegeben_ >= nummer; });
  }
  void freigeben() {
    std::scoped_lock l(mu_);
    ++freigegeben_;
    cv_.notify_all();
  }
  // Waits until n waits have begun.
  bool warteAufWarten(std::size_t n) const {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 20s, [&] { return wartezeiten_.size() >= n; });
  }
  std::vector<std::chrono::milliseconds> wartezeiten() const {
    std::scoped_lock l(mu_);
    return wartezeiten_;
  }

 private:
  SystemUhr system_;
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable std::vector<std::chrono::milliseconds> wartezeiten_;  // guarded by mu_
  std::size_t freigegeben_ = 0;                                 // guarded by mu_
};

// A managed level the test may change; the configuration sees it at its next reload.
class TestQuelle final : public KonfigQuelle {
 public:
  explicit TestQuelle(D wurzel) : wurzel_(std::move(wurzel)) {}
  KonfigRang rang() const override { return KonfigRang::verwaltetGeraet; }
  KonfigLesung lesen() const override {
    std::scoped_lock l(mu_);
    return {wurzel_, std::nullopt};
  }
  std::string beschreibung() const override { return "test"; }
  void setzen(D wurzel) {
    std::scoped_lock l(mu_);
    wurzel_ = std::move(wurzel);
  }

 private:
  mutable std::mutex mu_;
  D wurzel_;  // guarded by mu_
};

FakeAntwort angebot(const std::string& version, const std::string& summe = kSumme) {
  return FakeAntwort::json(200, R"({"version":")" + version + R"(","datei":"/dl/p.deb","sha256":")" + summe + R"("})");
}

class PontivoUpdateTest : public ::testing::Test {
 protected:
  PontivoUpdateTest() {
    FakeAntwort poll = FakeAntwort::json(200, "{}");
    poll.verzoegerung = 200ms;
    a_.standard("/hardware/v1/warten", poll);
    a_.standard("/hardware/v1/geraete-info", FakeAntwort::json(200, "{}"));
    a_.standard(kUpdate, FakeAntwort::json(200, "{}"));
    journal_.setzeBeiZeile([this](const std::string& z) {
      std::scoped_lock l(mu_);
      zeilen_.push_back(z);
    });
  }
  ~PontivoUpdateTest() override {
    if (!p_) return;
    std::vector<std::shared_ptr<KopplungsLauf>> laeufe;
    for (const auto& e : p_->liste()->alle())
      if (auto l = p_->lauf(e.id())) laeufe.push_back(l);
    p_->stoppen();
    p_.reset();
    for (const auto& l : laeufe) EXPECT_TRUE(l->warteAufEnde(20s));
  }

  // A central object paired with the fake server under the given device ids (one run each, in this
  // order in the run table), not yet started.
  void erstellen(const std::vector<std::string>& geraete, D konfig = {}) {
    auto secrets = std::make_shared<SecretsImRam>();
    auto liste = std::make_shared<KopplungsListe>(ordner_.pfad() / "kopplungen.json");
    for (const auto& g : geraete) {
      const KopplungEintrag e{a_.base(), g, "PC", std::nullopt};
      secrets->schreiben(e.schluesselbundKonto(), Geheimnis("sek"));
      liste->hinzufuegen(e);
    }
    Pontivo::Dienste d;
    quelle_ = std::make_shared<TestQuelle>(std::move(konfig));
    d.konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{quelle_});
    d.transport = transport_;
    d.secrets = secrets;
    d.liste = liste;
    d.druck = std::make_shared<test::FesterDruckDienst>();
    d.scan = std::make_shared<test::FesterScanDienst>();
    d.appVersion = "1.0.0";
    d.offene = std::make_shared<OffeneKopplungen>(ordner_.pfad() / "offene-kopplungen.json", std::make_shared<SystemUhr>());
    d.autoKopplung = std::make_shared<AutoKopplungsMerker>(ordner_.pfad() / "autokopplung.json");
    d.sitzungen = std::make_shared<test::FakeSitzungen>(false);
    d.kopplungsPorts = {0};
    d.rechnerName = "rechner";
    d.uhr = uhr_;
    d.updateOrdner = ordner_.pfad() / "cache" / "QuenorUpdate";
    p_ = Pontivo::erstellen(std::move(d), journal_);
    p_->setzeBeiUpdate([this](const UpdateInfo& u) {
      std::scoped_lock l(mu_);
      angekuendigt_.push_back(u.version);
    });
    p_->setzeBeiAenderung([this] { ++aenderungen_; });
  }
  std::vector<std::string> angekuendigt() {
    std::scoped_lock l(mu_);
    return angekuendigt_;
  }
  std::vector<std::string> zeilenMit(const std::string& teil) {
    std::scoped_lock l(mu_);
    std::vector<std::string> aus;
    for (const auto& z : zeilen_)
      if (z.find(teil) != std::string::npos) aus.push_back(z.substr(z.find(teil)));
    return aus;
  }
  // Releases the current wait and waits until the loop has begun its next one.
  void naechsterDurchgang() {
    const std::size_t n = uhr_->wartezeiten().size();
    uhr_->freigeben();
    ASSERT_TRUE(uhr_->warteAufWarten(n + 1));
  }

  FakeOdoo a_;
  std::shared_ptr<TaktUhr> uhr_ = std::make_shared<TaktUhr>();
  std::shared_ptr<CurlTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, a_.caDatei());
  test::TempOrdner ordner_;
  Journal journal_;
  std::mutex mu_;
  std::vector<std::string> zeilen_;       // guarded by mu_
  std::vector<std::string> angekuendigt_; // guarded by mu_
  std::atomic<int> aenderungen_{0};
  std::shared_ptr<TestQuelle> quelle_;
  std::shared_ptr<Pontivo> p_;
};

TEST_F(PontivoUpdateTest, ErsteAbfrageNachZweiMinutenDannTaeglichNurNeueVersionenAngekuendigt) {
  erstellen({"g1"});
  a_.antworte(kUpdate, angebot("1.1"));
  a_.antworte(kUpdate, angebot("1.1", std::string(64, 'b')));
  a_.antworte(kUpdate, FakeAntwort::json(200, R"({"version":"1.0"})"));
  a_.antworte(kUpdate, angebot("1.2"));
  p_->starten();

  ASSERT_TRUE(uhr_->warteAufWarten(1));
  EXPECT_EQ(uhr_->wartezeiten(), std::vector<std::chrono::milliseconds>{120s});
  EXPECT_EQ(a_.treffer(kUpdate), 0u);
  EXPECT_FALSE(p_->verfuegbaresUpdate());

  // First check: the offer is stored and announced once, with a log line and a change.
  naechsterDurchgang();
  EXPECT_EQ(uhr_->wartezeiten().back(), 86'400s);
  EXPECT_EQ(a_.treffer(kUpdate), 1u);
  EXPECT_TRUE(FakeOdoo::pv1Gueltig(a_.anfragen(kUpdate).at(0), "g1", "sek"));
  ASSERT_TRUE(p_->verfuegbaresUpdate());
  EXPECT_EQ(*p_->verfuegbaresUpdate(), (UpdateInfo{"1.1", a_.base() + "/dl/p.deb", kSumme, a_.base(), std::nullopt}));
  EXPECT_EQ(angekuendigt(), std::vector<std::string>{"1.1"});
  EXPECT_EQ(zeilenMit("Update verfügbar: "), std::vector<std::string>{"Update verfügbar: 1.1"});
  const int aenderungen = aenderungen_.load();
  EXPECT_GE(aenderungen, 1);

  // The same version with another checksum replaces the offer silently.
  naechsterDurchgang();
  EXPECT_EQ(p_->verfuegbaresUpdate()->sha256, std::string(64, 'b'));
  EXPECT_EQ(angekuendigt(), std::vector<std::string>{"1.1"});
  EXPECT_EQ(zeilenMit("Update verfügbar: ").size(), 1u);

  // A pass without an offer keeps the stored one.
  naechsterDurchgang();
  EXPECT_EQ(p_->verfuegbaresUpdate()->version, "1.1");

  // A newer version is announced again.
  naechsterDurchgang();
  EXPECT_EQ(p_->verfuegbaresUpdate()->version, "1.2");
  EXPECT_EQ(angekuendigt(), (std::vector<std::string>{"1.1", "1.2"}));
  EXPECT_EQ(a_.treffer(kUpdate), 4u);
  EXPECT_EQ(uhr_->wartezeiten().size(), 5u);

  // Stopping ends the wait in progress: no further check, no further wait.
  p_->stoppen();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(uhr_->wartezeiten().size(), 5u);
  EXPECT_EQ(a_.treffer(kUpdate), 4u);
  // The offer outlives the loop.
  EXPECT_EQ(p_->verfuegbaresUpdate()->version, "1.2");
}

TEST_F(PontivoUpdateTest, EineSchleifeAuchBeiZweitemStartUndStoppenImErstenWarten) {
  erstellen({"g1"});
  p_->setzeUpdateWartezeiten(0.25, 3.5);
  p_->starten();
  p_->updateSchleifeStarten();
  ASSERT_TRUE(uhr_->warteAufWarten(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(uhr_->wartezeiten(), std::vector<std::chrono::milliseconds>{250ms});

  p_->stoppen();
  p_.reset();  // joins the loop: returns only because stop ended the wait
  EXPECT_EQ(a_.treffer(kUpdate), 0u);
  EXPECT_EQ(uhr_->wartezeiten().size(), 1u);
}

TEST_F(PontivoUpdateTest, DasLetzteLoslassenBeendetDieSchleife) {
  erstellen({"g1"});
  p_->starten();
  ASSERT_TRUE(uhr_->warteAufWarten(1));
  std::vector<std::shared_ptr<KopplungsLauf>> laeufe;
  for (const auto& e : p_->liste()->alle()) laeufe.push_back(p_->lauf(e.id()));
  for (const auto& l : laeufe) l->stoppen();
  const std::weak_ptr<Pontivo> schwach = p_;
  p_.reset();  // the waiting loop does not keep the object: it goes, and its destructor ends the loop
  EXPECT_TRUE(schwach.expired());
  for (const auto& l : laeufe) EXPECT_TRUE(l->warteAufEnde(20s));
  EXPECT_EQ(a_.treffer(kUpdate), 0u);
}

TEST_F(PontivoUpdateTest, OhneUpdateCheckKeineSchleifeUndKeineAnfrage) {
  erstellen({"g1"}, D{{"UpdateCheck", PlistWert(false)}});
  a_.standard(kUpdate, angebot("9.0"));
  p_->starten();
  p_->updateSchleifeStarten();
  EXPECT_EQ(p_->updatePruefenJetzt(), std::nullopt);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(uhr_->wartezeiten().empty());
  EXPECT_EQ(a_.treffer(kUpdate), 0u);
}

TEST_F(PontivoUpdateTest, SpaeterAbgeschaltetLaeuftDieSchleifeOhneAnfragenWeiter) {
  erstellen({"g1"});
  a_.standard(kUpdate, angebot("9.0"));
  p_->starten();
  ASSERT_TRUE(uhr_->warteAufWarten(1));
  quelle_->setzen(D{{"UpdateCheck", PlistWert(false)}});
  p_->konfig()->neuLaden();
  naechsterDurchgang();
  naechsterDurchgang();
  EXPECT_EQ(a_.treffer(kUpdate), 0u);
  EXPECT_FALSE(p_->verfuegbaresUpdate());

  quelle_->setzen({});
  p_->konfig()->neuLaden();
  naechsterDurchgang();
  EXPECT_EQ(a_.treffer(kUpdate), 1u);
  EXPECT_EQ(p_->verfuegbaresUpdate()->version, "9.0");
}

TEST_F(PontivoUpdateTest, OhneKopplungenKeineAnfrage) {
  erstellen({});
  p_->starten();
  EXPECT_EQ(p_->updatePruefenJetzt(), std::nullopt);
  EXPECT_TRUE(a_.anfragen().empty());
}

TEST_F(PontivoUpdateTest, ErsterServerMitAngebotZaehltFehlerWerdenGeloggt) {
  erstellen({"g1", "g2"});
  p_->starten();
  auto geraetDerAnfrage = [&](std::size_t i) {
    const auto a = a_.anfragen(kUpdate).at(i);
    return FakeOdoo::pv1Gueltig(a, "g1", "sek") ? "g1" : FakeOdoo::pv1Gueltig(a, "g2", "sek") ? "g2" : "?";
  };

  // Both would offer: the first run's server is asked, the second is not.
  a_.standard(kUpdate, angebot("3.0"));
  a_.antworte(kUpdate, angebot("2.0"));
  EXPECT_EQ(p_->updatePruefenJetzt()->version, "2.0");
  ASSERT_EQ(a_.treffer(kUpdate), 1u);
  EXPECT_STREQ(geraetDerAnfrage(0), "g1");

  // A failing server is logged with its base and error, and the next one is still asked.
  a_.antworte(kUpdate, FakeAntwort::json(500, "{}"));
  EXPECT_EQ(p_->updatePruefenJetzt()->version, "3.0");
  ASSERT_EQ(a_.treffer(kUpdate), 3u);
  EXPECT_STREQ(geraetDerAnfrage(1), "g1");
  EXPECT_STREQ(geraetDerAnfrage(2), "g2");
  EXPECT_EQ(zeilenMit("Update-Abfrage "), std::vector<std::string>{"Update-Abfrage " + a_.base() + ": abgelehnt(500)"});
  EXPECT_EQ(angekuendigt(), (std::vector<std::string>{"2.0", "3.0"}));

  // Nobody offers anything: the stored offer stays.
  a_.standard(kUpdate, FakeAntwort::json(200, "{}"));
  EXPECT_EQ(p_->updatePruefenJetzt(), std::nullopt);
  EXPECT_EQ(p_->verfuegbaresUpdate()->version, "3.0");
}

TEST_F(PontivoUpdateTest, HerunterladenDesGespeichertenAngebots) {
  erstellen({"g1"});
  p_->starten();
  try {
    p_->updateHerunterladen();
    ADD_FAILURE() << "kein Fehler";
  } catch (const UpdateFehler& f) {
    EXPECT_EQ(f, UpdateFehler::antwortUngueltig());
  }
  const std::string paket = "paketbytes";
  a_.antworte(kUpdate, angebot("1.5", Pv1::sha256Hex(paket)));
  a_.standard("/dl/p.deb", FakeAntwort::text(200, paket));
  ASSERT_TRUE(p_->updatePruefenJetzt());
  const auto datei = p_->updateHerunterladen();
  EXPECT_EQ(datei, ordner_.pfad() / "cache" / "QuenorUpdate" / "Odoo-Pontivo-1.5.deb");
  EXPECT_EQ(test::leseDatei(datei), paket);
  EXPECT_EQ(p_->updateOrdner(), ordner_.pfad() / "cache" / "QuenorUpdate");

  // An offer the caller holds is downloaded as it is, whatever is stored now.
  const std::string anderes = "andere paketbytes";
  a_.standard("/dl/q.deb", FakeAntwort::text(200, anderes));
  const UpdateInfo gehalten{"1.4", a_.base() + "/dl/q.deb", Pv1::sha256Hex(anderes), a_.base(), std::nullopt};
  const auto andereDatei = p_->updateHerunterladen(gehalten);
  EXPECT_EQ(andereDatei, ordner_.pfad() / "cache" / "QuenorUpdate" / "Odoo-Pontivo-1.4.deb");
  EXPECT_EQ(test::leseDatei(andereDatei), anderes);
  EXPECT_EQ(p_->verfuegbaresUpdate()->version, "1.5");
}

TEST(PontivoUpdateWartezeiten, NurEndlichUndNichtNegativ) {
  Journal journal;
  Pontivo::Dienste d;
  d.konfig = std::make_shared<Konfiguration>(Konfiguration::Quellen{});
  d.liste = std::make_shared<KopplungsListe>(std::nullopt);
  auto p = Pontivo::erstellen(std::move(d), journal);
  for (double falsch : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(p->setzeUpdateWartezeiten(falsch, 1), std::invalid_argument);
    EXPECT_THROW(p->setzeUpdateWartezeiten(1, falsch), std::invalid_argument);
  }
  EXPECT_NO_THROW(p->setzeUpdateWartezeiten(0, 1e300));
}

}  // namespace
}  // namespace pontivo
