// The central object end to end against the fake Odoo server over real TLS with the real
// transport: interactive pairing through the local pairing server, the run it starts, a
// disconnection by the server, re-pairing, unpairing, a restart in the middle of a pairing, and
// the silent company pairing.
#include "QuenorKern/pairing/Pontivo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "QuenorKern/odoo/CurlTransport.h"
#include "fakes/FakeSitzungen.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/FakeOdoo.h"
#include "support/LokaleAnfrage.h"
#include "support/TempOrdner.h"
#include "support/Warten.h"
#include "QuenorKern/config/Uhr.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
using test::FakeAntwort;
using test::FakeOdoo;
using D = PlistWert::Dict;
using test::FakeSitzungen;
using test::FesterDruckDienst;
using test::FesterScanDienst;

const std::string kWarten = "/hardware/v1/warten";
const std::string kBericht = "/hardware/v1/geraete-info";
const std::string kStart = "/hardware/v1/kopplung/start";
const std::string kStatus = "/hardware/v1/kopplung/status";
const std::string kFirma = "/hardware/v1/kopplung/firma";
const std::string kTrennen = "/hardware/v1/trennen";
const std::string kBestaetigen = "/test/bestaetigen";  // the fake server's confirmation page

class FesteQuelle final : public KonfigQuelle {
 public:
  FesteQuelle(KonfigRang rang, D wurzel) : rang_(rang), wurzel_(std::move(wurzel)) {}
  KonfigRang rang() const override { return rang_; }
  KonfigLesung lesen() const override { return {wurzel_, std::nullopt}; }
  std::string beschreibung() const override { return "test"; }

 private:
  KonfigRang rang_;
  D wurzel_;
};

using test::warteBis;

std::string wert(const std::string& json, const std::string& schluessel) {
  const auto w = JSONWert::parse(json);
  if (!w) return {};
  const auto* t = w->finde(schluessel);
  return t && t->alsText() ? *t->alsText() : std::string();
}

// A fake Odoo server that knows the pairing protocol: it remembers the local token of the start,
// confirms when the browser brings the same token, and then hands out device `geraetId_`.
class PontivoTest : public ::testing::Test {
 protected:
  PontivoTest() {
    journal_.setzeStufe(LogStufe::debug);
    journal_.setzeBeiZeile([this](const std::string& z) {
      std::scoped_lock l(mu_);
      zeilen_.push_back(z);
    });
    FakeAntwort poll = FakeAntwort::json(200, "{}");
    poll.verzoegerung = 200ms;
    odoo_.standard(kWarten, poll);
    odoo_.standard(kBericht, FakeAntwort::json(200, "{}"));
    odoo_.standard(kTrennen, FakeAntwort::json(200, "{}"));
    odoo_.beiAnfrage([this](const test::AufgezeichneteAnfrage& a) -> std::optional<FakeAntwort> {
      std::scoped_lock l(mu_);
      if (a.pfad == kStart) {
        lokalToken_ = wert(a.body, "lokal_token");
        bestaetigt_ = false;
        return FakeAntwort::json(200, R"({"code":"AB 12","poll_token":"pt","expires_in":600})");
      }
      if (a.pfad == kBestaetigen) {
        bestaetigt_ = !lokalToken_.empty() && wert(a.body, "lokal_token") == lokalToken_;
        return FakeAntwort::json(bestaetigt_ ? 200 : 403, "{}");
      }
      if (a.pfad == kStatus) {
        if (!bestaetigt_) return FakeAntwort::json(200, R"({"state":"wartend"})");
        return FakeAntwort::json(200, R"({"state":"ok","geraet_id":")" + geraetId_ +
                                          R"(","geraet_secret":"sek-)" + geraetId_ +
                                          R"(","geraet_name":"Büro-PC","base":")" + odoo_.base() + R"("})");
      }
      if (a.pfad == kWarten && getrennt_) return FakeAntwort::json(401, R"({"code":"getrennt"})");
      if (a.pfad == kWarten && !abgelehntesSecret_.empty() && FakeOdoo::pv1Gueltig(a, geraetId_, abgelehntesSecret_))
        return FakeAntwort::json(401, R"({"code":"signatur"})");
      return std::nullopt;
    });
  }
  ~PontivoTest() override {
    if (!pontivo_) return;
    for (const auto& e : pontivo_->liste()->alle()) merken(pontivo_->lauf(e.id()));
    pontivo_->stoppen();
    // The runs' threads use the journal and the server of this fixture: let them end first.
    for (const auto& l : laeufe_) EXPECT_TRUE(l->warteAufEnde(20s));
  }
  void merken(std::shared_ptr<KopplungsLauf> l) {
    if (l) laeufe_.push_back(std::move(l));
  }

  // A process that began pairing with the fake server and quit while the user had not confirmed:
  // the open pairing stays in the files for the next start.
  void offeneKopplungHinterlassen() {
    auto erster = neu(std::make_shared<SecretsImRam>());
    auto ablauf = erster->neueKopplung(odoo_.base(), "Büro-PC", [](const std::string&) {});
    std::thread t([&] { EXPECT_THROW(ablauf->ausfuehren(), KopplungsFehler); });
    const bool gefragt = warteBis([&] { return odoo_.treffer(kStatus) >= 1; });
    ablauf->stoppen();
    t.join();
    ASSERT_TRUE(gefragt);
  }

  std::shared_ptr<Pontivo> neu(std::shared_ptr<SecretSpeicher> secrets, D verwaltet = {},
                               Pontivo::PfadeEinrichten pfade = {}) {
    Pontivo::Dienste d;
    d.konfig = std::make_shared<Konfiguration>(
        Konfiguration::Quellen{std::make_shared<FesteQuelle>(KonfigRang::verwaltetGeraet, std::move(verwaltet))});
    d.transport = transport_;
    d.secrets = std::move(secrets);
    d.liste = std::make_shared<KopplungsListe>(ordner_.pfad() / "kopplungen.json");
    d.druck = druck_;
    d.scan = scan_;
    d.appVersion = "1.0.0";
    d.jtiDatei = ordner_.pfad() / "auftraege.json";
    d.offene = std::make_shared<OffeneKopplungen>(ordner_.pfad() / "offene-kopplungen.json", std::make_shared<SystemUhr>());
    d.autoKopplung = std::make_shared<AutoKopplungsMerker>(ordner_.pfad() / "autokopplung.json");
    d.sitzungen = sitzungen_;
    d.kopplungsPorts = {0};
    d.rechnerName = "rechner";
    d.pfadeEinrichten = std::move(pfade);
    auto p = Pontivo::erstellen(std::move(d), journal_);
    p->setzeBeiMeldung([this](const std::string& t) {
      std::scoped_lock l(mu_);
      meldungen_.push_back(t);
    });
    return p;
  }

  // The browser on the confirmation page: fetches the token from this computer's pairing server
  // with the server's Origin and hands it to the server.
  std::function<void(const std::string&)> browser(const std::shared_ptr<KopplungsAblauf>* ablauf) {
    return [this, ablauf](const std::string&) {
      const auto antwort = test::browserAnfrage((*ablauf)->wegAPort().value_or(0), "POST", "/pv/v1/koppeln",
                                                odoo_.base(), R"({"code":"AB 12"})");
      const auto koerper = antwort.substr(antwort.find("\r\n\r\n") + 4);
      HTTPAnfrage a;
      a.methode = "POST";
      a.url = odoo_.base() + kBestaetigen;
      a.body = R"({"lokal_token":")" + wert(koerper, "lokal_token") + R"("})";
      a.kopf = {{"Content-Type", "application/json"}};
      browserStatus_ = transport_->senden(a, {}).status;
    };
  }

  KopplungsErgebnis interaktivKoppeln() {
    auto ablauf = std::make_shared<std::shared_ptr<KopplungsAblauf>>();
    *ablauf = pontivo_->neueKopplung(odoo_.base(), "Büro-PC", browser(ablauf.get()));
    auto r = (*ablauf)->ausfuehren();
    EXPECT_EQ(browserStatus_.load(), 200);
    EXPECT_EQ(r.weg, "auto");
    return r;
  }

  bool geloggt(const std::string& teil) {
    std::scoped_lock l(mu_);
    for (const auto& z : zeilen_)
      if (z.find(teil) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> meldungen() {
    std::scoped_lock l(mu_);
    return meldungen_;
  }
  std::size_t signiertePolls(const std::string& geraetId, const std::string& secret) {
    std::size_t n = 0;
    for (const auto& a : odoo_.anfragen(kWarten)) n += FakeOdoo::pv1Gueltig(a, geraetId, secret) ? 1 : 0;
    return n;
  }

  FakeOdoo odoo_;
  std::shared_ptr<CurlTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, odoo_.caDatei());
  test::TempOrdner ordner_;
  std::shared_ptr<FesterDruckDienst> druck_ = std::make_shared<FesterDruckDienst>();
  std::shared_ptr<FesterScanDienst> scan_ = std::make_shared<FesterScanDienst>();
  std::shared_ptr<FakeSitzungen> sitzungen_ = std::make_shared<FakeSitzungen>(false);
  Journal journal_;
  std::atomic<int> browserStatus_{0};
  std::atomic<bool> getrennt_{false};
  std::mutex mu_;
  std::string lokalToken_;   // guarded by mu_
  bool bestaetigt_ = false;  // guarded by mu_
  std::string geraetId_ = "7";
  std::string abgelehntesSecret_;  // guarded by mu_; polls signed with it are refused
  std::vector<std::string> zeilen_;     // guarded by mu_
  std::vector<std::string> meldungen_;  // guarded by mu_
  std::vector<std::shared_ptr<KopplungsLauf>> laeufe_;
  std::shared_ptr<Pontivo> pontivo_;
};

TEST_F(PontivoTest, KoppelnBetreibenGetrenntNeuKoppelnTrennen) {
  std::shared_ptr<SecretSpeicher> secrets = std::make_shared<SecretsImRam>();
  if (std::getenv("PONTIVO_SECRET_SERVICE") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    secrets = std::make_shared<SchluesselbundSecrets>("com.sorvane.pontivo.test-pontivo");
  pontivo_ = neu(secrets);
  pontivo_->starten();

  // The code and the open pairing are stored while the user has not confirmed yet.
  std::shared_ptr<KopplungsAblauf> ablauf;
  std::optional<OffeneKopplung> offen;
  ablauf = pontivo_->neueKopplung(odoo_.base(), "Büro-PC", [&](const std::string& url) {
    EXPECT_EQ(url, odoo_.base() + "/hardware/v1/koppeln?c=AB%2012");
    offen = OffeneKopplungen(ordner_.pfad() / "offene-kopplungen.json", std::make_shared<SystemUhr>()).fuer(odoo_.base());
    browser(&ablauf)(url);
  });
  const auto r = ablauf->ausfuehren();
  ASSERT_TRUE(offen);
  EXPECT_EQ(offen->code, "AB 12");
  EXPECT_EQ(browserStatus_.load(), 200);
  EXPECT_EQ(r.weg, "auto");
  EXPECT_EQ(pontivo_->uebernehmen(r), std::nullopt);
  // A second caller of the same flow changes nothing.
  EXPECT_TRUE(pontivo_->kopplungUebernehmen(r));

  const KopplungEintrag e{odoo_.base(), "7", "Büro-PC", std::nullopt};
  EXPECT_EQ(pontivo_->liste()->alle(), std::vector<KopplungEintrag>{e});
  ASSERT_TRUE(secrets->lesen(e.schluesselbundKonto()));
  EXPECT_EQ(secrets->lesen(e.schluesselbundKonto())->offenlegen(), "sek-7");
  ASSERT_TRUE(pontivo_->lauf(e.id()));
  ASSERT_TRUE(warteBis([&] { return signiertePolls("7", "sek-7") >= 2; }));
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(kBericht) >= 1; }));
  EXPECT_TRUE(FakeOdoo::pv1Gueltig(odoo_.anfragen(kBericht).front(), "7", "sek-7"));
  ASSERT_TRUE(warteBis([&] { return pontivo_->anzeigen().size() == 1 && pontivo_->anzeigen()[0].verbunden; }));
  EXPECT_EQ(pontivo_->anzeigen()[0].art, LaufArt::verbunden());
  EXPECT_FALSE(OffeneKopplungen(ordner_.pfad() / "offene-kopplungen.json", std::make_shared<SystemUhr>()).fuer(odoo_.base()));

  // The server ends the pairing.
  getrennt_ = true;
  ASSERT_TRUE(warteBis([&] { return !meldungen().empty(); }));
  EXPECT_EQ(meldungen(), std::vector<std::string>{"Kopplung getrennt: Büro-PC (" + odoo_.base() + ")"});
  EXPECT_EQ(pontivo_->lauf(e.id())->zustand().art, LaufArt::getrennt());
  EXPECT_EQ(pontivo_->anzeigen()[0].art, LaufArt::getrennt());

  // Pairing again under the same id stores the new secret and replaces the stopped run.
  getrennt_ = false;
  const auto alterLauf = pontivo_->lauf(e.id());
  merken(alterLauf);
  const auto r2 = interaktivKoppeln();
  EXPECT_EQ(pontivo_->uebernehmen(r2), std::nullopt);
  EXPECT_NE(pontivo_->lauf(e.id()), alterLauf);
  const auto polls = odoo_.treffer(kWarten);
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(kWarten) > polls + 1; }));

  // Unpairing: a signed request, then secret, entry and run are gone, and no notice follows.
  merken(pontivo_->lauf(e.id()));
  pontivo_->trennen(e);
  ASSERT_EQ(odoo_.treffer(kTrennen), 1u);
  EXPECT_TRUE(FakeOdoo::pv1Gueltig(odoo_.anfragen(kTrennen).front(), "7", "sek-7"));
  EXPECT_FALSE(secrets->lesen(e.schluesselbundKonto()));
  EXPECT_TRUE(pontivo_->liste()->alle().empty());
  EXPECT_FALSE(pontivo_->lauf(e.id()));
  EXPECT_TRUE(pontivo_->anzeigen().empty());
  EXPECT_EQ(meldungen().size(), 1u);
}

TEST_F(PontivoTest, NeustartMittenInDerKopplungSetztSieFort) {
  ASSERT_NO_FATAL_FAILURE(offeneKopplungHinterlassen());
  EXPECT_EQ(odoo_.treffer(kStart), 1u);
  auto secrets = std::make_shared<SecretsImRam>();
  pontivo_ = neu(secrets);
  pontivo_->starten();
  {
    // The user confirms the code in the browser after the restart.
    std::scoped_lock l(mu_);
    bestaetigt_ = true;
  }
  ASSERT_TRUE(warteBis([&] { return pontivo_->liste()->alle().size() == 1; }));
  EXPECT_EQ(odoo_.treffer(kStart), 1u);
  EXPECT_EQ(wert(odoo_.anfragen(kStatus).back().body, "poll_token"), "pt");
  ASSERT_TRUE(warteBis([&] { return meldungen().size() == 1; }));
  EXPECT_EQ(meldungen()[0], "Gekoppelt mit " + odoo_.base());
  EXPECT_TRUE(secrets->lesen(pontivo_->liste()->alle()[0].schluesselbundKonto()));
  ASSERT_TRUE(warteBis([&] { return signiertePolls("7", "sek-7") >= 1; }));
}

TEST_F(PontivoTest, StilleFirmenKopplungOhneDialog) {
  odoo_.standard(kFirma, FakeAntwort::json(200, R"({"geraet_secret":"firma-sek","geraet_id":55,"geraet_name":"Kasse","base":")" +
                                                    odoo_.base() + R"("})"));
  auto secrets = std::make_shared<SecretsImRam>();
  const D verwaltet{{"RolloutKey", PlistWert("rk-1")},
                    {"Servers", PlistWert(PlistWert::Array{PlistWert(D{{"BaseUrl", PlistWert(odoo_.base())},
                                                                        {"Name", PlistWert("Firma")}})})}};
  pontivo_ = neu(secrets, verwaltet);
  EXPECT_EQ(pontivo_->ersteinrichtung(), (Pontivo::Ersteinrichtung{Pontivo::Ersteinrichtung::Art::adresseVorgegeben,
                                                                   odoo_.base(), true, true}));
  pontivo_->starten();
  const auto ergebnis = pontivo_->stilleFirmenKopplung(odoo_.base());
  ASSERT_EQ(ergebnis.art, StilleKopplungErgebnis::Art::gekoppelt);
  const KopplungEintrag e{odoo_.base(), "55", "Kasse", std::nullopt};
  EXPECT_EQ(pontivo_->liste()->alle(), std::vector<KopplungEintrag>{e});
  EXPECT_EQ(secrets->lesen(e.schluesselbundKonto())->offenlegen(), "firma-sek");
  EXPECT_EQ(odoo_.treffer(kStart), 0u);
  ASSERT_TRUE(warteBis([&] { return signiertePolls("55", "firma-sek") >= 1; }));
  EXPECT_EQ(wert(odoo_.anfragen(kFirma).front().body, "rollout_key"), "rk-1");
  EXPECT_FALSE(geloggt("rk-1"));
  EXPECT_EQ(pontivo_->ersteinrichtung().art, Pontivo::Ersteinrichtung::Art::nichtNoetig);
}

// A keyring that cannot be asked is not a missing secret: the pairing is not shown as "getrennt",
// the log and the rows say "Schlüsselbund nicht erreichbar", and the run starts by itself as soon
// as the keyring answers. Only a secret that is really absent means "getrennt".
TEST_F(PontivoTest, SchluesselbundNichtErreichbarWirdWiederholt) {
  auto secrets = std::make_shared<SecretsImRam>();
  const KopplungEintrag e{odoo_.base(), "1", "PC", std::nullopt};
  const KopplungEintrag ohne{odoo_.localhostBase(), "2", "PC", std::nullopt};
  secrets->schreiben(e.schluesselbundKonto(), Geheimnis("s1"));
  {
    KopplungsListe liste(ordner_.pfad() / "kopplungen.json");
    liste.hinzufuegen(e);
    liste.hinzufuegen(ohne);
  }
  secrets->setzeErreichbar(false);
  pontivo_ = neu(secrets);
  pontivo_->starten();
  EXPECT_FALSE(pontivo_->lauf(e.id()));
  EXPECT_TRUE(geloggt("FEHLER Kopplung " + e.base + "/1: Schlüsselbund nicht erreichbar"));
  EXPECT_FALSE(geloggt("Secret fehlt"));
  for (const auto& z : pontivo_->anzeigen()) EXPECT_TRUE(z.schluesselbundNichtErreichbar) << z.base;

  secrets->setzeErreichbar(true);
  ASSERT_TRUE(warteBis([&] { return signiertePolls("1", "s1") >= 1; }));
  merken(pontivo_->lauf(e.id()));
  ASSERT_TRUE(warteBis([&] { return geloggt("Kopplung " + ohne.base + "/2: Secret fehlt im Schlüsselbund"); }));
  const auto zeilen = pontivo_->anzeigen();
  ASSERT_EQ(zeilen.size(), 2u);
  EXPECT_FALSE(zeilen[0].schluesselbundNichtErreichbar);
  EXPECT_FALSE(zeilen[1].schluesselbundNichtErreichbar);
  EXPECT_EQ(zeilen[1].art, LaufArt::getrennt());
  EXPECT_FALSE(pontivo_->lauf(ohne.id()));
}

// A store that cannot hold a secret, as a station without a keyring has one.
class OhneSchluesselbund final : public SecretSpeicher {
 public:
  std::optional<Geheimnis> lesen(std::string_view) override { return std::nullopt; }
  bool schreiben(std::string_view, const Geheimnis&) override { return false; }
  void loeschen(std::string_view) override {}
  bool bereit() { return false; }
};

// Without a keyring the company pairing registers no device on the server: the server would keep
// a device whose secret this computer could never use.
TEST_F(PontivoTest, StilleFirmenKopplungOhneSchluesselbundRegistriertNichts) {
  odoo_.standard(kFirma, FakeAntwort::json(200, R"({"geraet_secret":"firma-sek","geraet_id":55,"geraet_name":"Kasse","base":")" +
                                                    odoo_.base() + R"("})"));
  const D verwaltet{{"RolloutKey", PlistWert("rk-1")},
                    {"Servers", PlistWert(PlistWert::Array{PlistWert(D{{"BaseUrl", PlistWert(odoo_.base())}})})}};
  pontivo_ = neu(std::make_shared<OhneSchluesselbund>(), verwaltet);
  pontivo_->starten();
  for (int versuch = 0; versuch < 2; ++versuch) {
    EXPECT_EQ(pontivo_->stilleFirmenKopplung(odoo_.base()).art, StilleKopplungErgebnis::Art::nichtMoeglich);
  }
  EXPECT_EQ(odoo_.treffer(kFirma), 0u);
  EXPECT_TRUE(geloggt("Stille Kopplung " + odoo_.base() + ": Schlüsselbund nicht erreichbar"));
  EXPECT_TRUE(pontivo_->liste()->alle().empty());
}

// Pairing again while the run is not "getrennt" (here it is refused with 401 because the server
// issued a new secret) stores the new secret and restarts the run with it.
TEST_F(PontivoTest, NeuKoppelnUeberEinenAbgelehntenLauf) {
  auto secrets = std::make_shared<SecretsImRam>();
  const KopplungEintrag e{odoo_.base(), "7", "Büro-PC", std::nullopt};
  secrets->schreiben(e.schluesselbundKonto(), Geheimnis("alt"));
  KopplungsListe(ordner_.pfad() / "kopplungen.json").hinzufuegen(e);
  {
    std::scoped_lock l(mu_);
    abgelehntesSecret_ = "alt";
  }
  pontivo_ = neu(secrets);
  pontivo_->starten();
  ASSERT_TRUE(warteBis([&] {
    const auto l = pontivo_->lauf(e.id());
    return l && l->zustand().art.fall() == LaufArt::Fall::serverNichtErreichbar;
  }));
  merken(pontivo_->lauf(e.id()));

  const auto r = interaktivKoppeln();
  EXPECT_EQ(pontivo_->uebernehmen(r), std::nullopt);
  EXPECT_EQ(secrets->lesen(e.schluesselbundKonto())->offenlegen(), "sek-7");
  ASSERT_TRUE(warteBis([&] { return signiertePolls("7", "sek-7") >= 1; }));
  ASSERT_TRUE(warteBis([&] { return pontivo_->anzeigen().at(0).verbunden; }));
  // The same outcome taken a second time changes nothing.
  const auto lauf = pontivo_->lauf(e.id());
  EXPECT_EQ(pontivo_->uebernehmen(r), std::nullopt);
  EXPECT_EQ(pontivo_->lauf(e.id()), lauf);
}

// A pairing resumed at start opens no browser; a request to pair the same server while it runs
// opens its confirmation page (same code, no new start).
TEST_F(PontivoTest, KoppelnWaehrendFortgesetzterKopplungOeffnetDieSeite) {
  ASSERT_NO_FATAL_FAILURE(offeneKopplungHinterlassen());
  pontivo_ = neu(std::make_shared<SecretsImRam>());
  pontivo_->starten();
  const auto vorher = odoo_.treffer(kStatus);
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(kStatus) > vorher; }));
  std::mutex m;
  std::vector<std::string> geoeffnet;
  const auto ablauf = pontivo_->neueKopplung(odoo_.base(), "Büro-PC", [&](const std::string& url) {
    std::scoped_lock l(m);
    geoeffnet.push_back(url);
  });
  ASSERT_TRUE(warteBis([&] {
    std::scoped_lock l(m);
    return !geoeffnet.empty();
  }));
  {
    std::scoped_lock l(m);
    EXPECT_EQ(geoeffnet, std::vector<std::string>{odoo_.base() + "/hardware/v1/koppeln?c=AB%2012"});
  }
  EXPECT_EQ(odoo_.treffer(kStart), 1u);
  {
    std::scoped_lock l(mu_);
    bestaetigt_ = true;
  }
  EXPECT_EQ(ablauf->ausfuehren().eintrag.geraetId, "7");
  // The resumed flow's own task adopts the pairing.
  ASSERT_TRUE(warteBis([&] { return pontivo_->liste()->alle().size() == 1; }));
  ASSERT_TRUE(warteBis([&] { return signiertePolls("7", "sek-7") >= 1; }));
}

TEST_F(PontivoTest, UnvollstaendigeAntwortWirdNichtUebernommen) {
  pontivo_ = neu(std::make_shared<SecretsImRam>());
  for (const auto& [id, secret] : {std::pair{"", "s"}, std::pair{"9", ""}}) {
    SCOPED_TRACE(std::string(id) + "/" + secret);
    KopplungsErgebnis r{{odoo_.base(), id, "PC", std::nullopt}, Geheimnis(secret), "klick", std::nullopt};
    EXPECT_EQ(pontivo_->uebernehmen(r), "Antwort unvollständig");
  }
  EXPECT_TRUE(pontivo_->liste()->alle().empty());
}

TEST_F(PontivoTest, GespeicherteKopplungenUndNeueGeraeteIdFuerDieselbeAdresse) {
  auto secrets = std::make_shared<SecretsImRam>();
  const KopplungEintrag a{odoo_.base(), "1", "PC", std::nullopt};
  const KopplungEintrag b{odoo_.localhostBase(), "2", "PC", std::nullopt};
  const KopplungEintrag ohne{"https://127.0.0.1:1", "3", "PC", std::nullopt};
  secrets->schreiben(a.schluesselbundKonto(), Geheimnis("sa"));
  secrets->schreiben(b.schluesselbundKonto(), Geheimnis("sb"));
  {
    KopplungsListe liste(ordner_.pfad() / "kopplungen.json");
    for (const auto& e : {a, ohne, b}) liste.hinzufuegen(e);
  }
  pontivo_ = neu(secrets);
  std::atomic<int> aenderungen{0};  // runs report their state changes too
  pontivo_->setzeBeiAenderung([&] { ++aenderungen; });
  pontivo_->starten();
  EXPECT_TRUE(pontivo_->lauf(a.id()));
  EXPECT_TRUE(pontivo_->lauf(b.id()));
  EXPECT_FALSE(pontivo_->lauf(ohne.id()));
  EXPECT_NE(a.dateiSchluessel(), b.dateiSchluessel());
  EXPECT_TRUE(geloggt("Kopplung https://127.0.0.1:1/3: Secret fehlt im Schlüsselbund"));
  const auto zeilen = pontivo_->anzeigen();
  ASSERT_EQ(zeilen.size(), 3u);
  EXPECT_EQ(zeilen[1].art, LaufArt::getrennt());
  EXPECT_FALSE(zeilen[1].letzteAktivitaet);

  // A new device id for the first server replaces that pairing: run, secret and entry.
  merken(pontivo_->lauf(a.id()));
  const KopplungEintrag neu{odoo_.base(), "9", "PC", std::nullopt};
  aenderungen = 0;
  EXPECT_TRUE(pontivo_->kopplungUebernehmen({neu, Geheimnis("s9"), "klick", std::nullopt}));
  EXPECT_GE(aenderungen.load(), 2);
  EXPECT_FALSE(pontivo_->lauf(a.id()));
  EXPECT_FALSE(secrets->lesen(a.schluesselbundKonto()));
  EXPECT_TRUE(pontivo_->lauf(neu.id()));
  EXPECT_EQ(pontivo_->liste()->alle(), (std::vector<KopplungEintrag>{ohne, b, neu}));
  ASSERT_TRUE(warteBis([&] { return signiertePolls("9", "s9") >= 1 && signiertePolls("2", "sb") >= 1; }));
}

// A pairing resumed at start that the user confirms only after the agent began to quit is kept for
// the next start, but no run starts for it any more.
TEST_F(PontivoTest, FortgesetzteKopplungNachDemStoppStartetKeinenLauf) {
  ASSERT_NO_FATAL_FAILURE(offeneKopplungHinterlassen());
  auto secrets = std::make_shared<SecretsImRam>();
  pontivo_ = neu(secrets);
  pontivo_->starten();
  const auto fragen = odoo_.treffer(kStatus);
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer(kStatus) > fragen; }));  // the resumed flow waits
  pontivo_->stoppen();
  {
    std::scoped_lock l(mu_);
    bestaetigt_ = true;
  }
  ASSERT_TRUE(warteBis([&] { return meldungen().size() == 1; }));
  ASSERT_EQ(pontivo_->liste()->alle().size(), 1u);
  const KopplungEintrag e = pontivo_->liste()->alle()[0];
  EXPECT_TRUE(secrets->lesen(e.schluesselbundKonto()));
  EXPECT_FALSE(pontivo_->lauf(e.id()));
  EXPECT_EQ(signiertePolls("7", "sek-7"), 0u);
}

// Temporary files of an atomic replace that a killed process left in the support folder go at the
// next start; an outbox entry the file proves seven days old is dropped, and the log says so.
TEST_F(PontivoTest, StartRaeumtResteAufUndNenntVerworfeneErgebnisse) {
  auto secrets = std::make_shared<SecretsImRam>();
  const KopplungEintrag a{odoo_.base(), "1", "PC", std::nullopt};
  secrets->schreiben(a.schluesselbundKonto(), Geheimnis("sa"));
  KopplungsListe(ordner_.pfad() / "kopplungen.json").hinzufuegen(a);
  const std::int64_t jetzt = SystemUhr().pcZeit();
  const std::string korb = "ausgangskorb-" + a.dateiSchluessel() + ".json";
  auto posten = [](const std::string& job, std::int64_t t, std::int64_t versuche, std::int64_t letzter) {
    return R"({"job":")" + job + R"(","pfad":"/hardware/v1/auftrag/)" + job + R"(/ergebnis","body":"e30=","t":)" +
           std::to_string(t) + R"(,"versuche":)" + std::to_string(versuche) + R"(,"letzter":)" +
           std::to_string(letzter) + "}";
  };
  test::schreibeDatei(ordner_ / korb, "[" + posten("J-alt", jetzt - 8 * 86'400, 2000, jetzt - 60) + "," +
                                          posten("J-neu", jetzt - 60, 0, 0) + "]");
  const std::vector<std::string> reste{"." + korb + ".4242.0.tmp", ".kopplungen.json.Ab3dEf.tmp",
                                       ".auftraege.json.77.3.tmp"};
  const std::vector<std::string> bleiben{"notiz.tmp", ".versteckt", "x.tmp.bak"};
  for (const auto& n : reste) test::schreibeDatei(ordner_ / n, "halb");
  for (const auto& n : bleiben) test::schreibeDatei(ordner_ / n, "fremd");

  pontivo_ = neu(secrets);
  pontivo_->starten();
  for (const auto& n : reste) EXPECT_FALSE(std::filesystem::exists(ordner_ / n)) << n;
  for (const auto& n : bleiben) EXPECT_TRUE(std::filesystem::exists(ordner_ / n)) << n;
  EXPECT_TRUE(geloggt("FEHLER Ausgangskorb: Ergebnis für Auftrag J-alt"));
  EXPECT_FALSE(geloggt("Auftrag J-neu"));
}

// A job that waits inside the hand-over of a run the server disconnected; released by the test.
struct HaltePfad : AuftragsPfad {
  std::mutex mu;
  std::condition_variable cv;
  bool drin = false, frei = false;
  std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::stop_token stopp) override {
    const auto u = a.uebergeben(
        auftrag,
        [&](std::stop_token) -> std::optional<std::string> {
          std::unique_lock l(mu);
          drin = true;
          cv.notify_all();
          cv.wait(l, [&] { return frei; });
          return "p-1";
        },
        stopp);
    if (!u.erfolgt) return u.fehler;
    AuftragsErgebnis e;
    e.seiten = 1;
    return e;
  }
};

// A run that is replaced while its job is inside the hand-over is awaited before the new run's
// restart recovery reads the journal: the job is not taken for cut off, and its one report is its
// real outcome.
TEST_F(PontivoTest, ErsetzterLaufWirdVorDemWiederanlaufAbgewartet) {
  auto secrets = std::make_shared<SecretsImRam>();
  const KopplungEintrag e{odoo_.base(), "1", "PC", std::nullopt};
  secrets->schreiben(e.schluesselbundKonto(), Geheimnis("sa"));
  KopplungsListe(ordner_.pfad() / "kopplungen.json").hinzufuegen(e);
  const std::string ziel = odoo_.base() + "/hardware/v1/auftrag/J1";
  odoo_.antworte(kWarten, FakeAntwort::json(200, R"({"auftrag":{"job_id":"J1","aktion":"druck","ziel":")" + ziel +
                                                     R"(","exp":)" + std::to_string(SystemUhr().pcZeit() + 600) + "}}"));
  odoo_.standard("/hardware/v1/auftrag/J1/ergebnis", FakeAntwort::json(200, "{}"));
  odoo_.standard("/hardware/v1/auftrag/J1/zustand", FakeAntwort::json(200, R"({"zustand":"laeuft"})"));
  auto pfad = std::make_shared<HaltePfad>();
  pontivo_ = neu(secrets, {}, [pfad](AuftragsAusfuehrer& a, const std::shared_ptr<OrdnerAufloeser>&) {
    a.setzePfad(Auftrag::Aktion::druck, pfad);
  });
  pontivo_->starten();
  const auto alt = pontivo_->lauf(e.id());
  merken(alt);
  ASSERT_TRUE(warteBis([&] {
    std::scoped_lock l(pfad->mu);
    return pfad->drin;
  }));
  getrennt_ = true;
  ASSERT_TRUE(warteBis([&] { return alt->zustand().art == LaufArt::getrennt(); }));
  getrennt_ = false;

  ASSERT_TRUE(pontivo_->kopplungUebernehmen({e, Geheimnis("sa2"), "klick", std::nullopt}));
  merken(pontivo_->lauf(e.id()));
  // Without waiting, the new run would now settle J1 as cut off.
  EXPECT_FALSE(warteBis([&] { return odoo_.treffer("/hardware/v1/auftrag/J1/zustand") > 0; }, 2s));
  {
    std::scoped_lock l(pfad->mu);
    pfad->frei = true;
  }
  pfad->cv.notify_all();
  ASSERT_TRUE(warteBis([&] { return odoo_.treffer("/hardware/v1/auftrag/J1/ergebnis") >= 1 && signiertePolls("1", "sa2") >= 1; }));
  EXPECT_EQ(odoo_.treffer("/hardware/v1/auftrag/J1/zustand"), 0u);
  for (const auto& b : odoo_.anfragen("/hardware/v1/auftrag/J1/ergebnis")) EXPECT_EQ(b.body, R"({"seiten":1,"state":"fertig"})");
}

}  // namespace
}  // namespace pontivo
