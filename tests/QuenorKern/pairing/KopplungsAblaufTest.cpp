/*
 * Drives the complete pairing flow against a fake server, clock and session query. A flow asks for
 * a code, stores it as an open pairing, opens the confirmation page and polls the status until it
 * is confirmed, expires or is cancelled. If path A is allowed, a local server can also hand the
 * page a token, which changes the reported way from "klick" to "auto". The fixture's transport,
 * store and journal are shared by every flow a test creates, so counts and log lines add up unless
 * a test resets or replaces them.
 */
#include "QuenorKern/pairing/KopplungsAblauf.h"

#include <gtest/gtest.h>

#include <future>

#include "fakes/FakeSitzungen.h"
#include "fakes/FakeTransport.h"
#include "fakes/FakeUhr.h"
#include "support/LokaleAnfrage.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::FakeSitzungen;
using test::FakeTransport;
using test::FakeUhr;

constexpr std::int64_t kJetzt = 1'700'000'000;
const std::string kBase = "https://odoo.example";

// Matches by the end of the URL; both predicates have the plain function type that anzahl() takes.
bool istStatus(const HTTPAnfrage& a) { return a.url.ends_with("/kopplung/status"); }
bool istStart(const HTTPAnfrage& a) { return a.url.ends_with("/kopplung/start"); }

// The delimiter j is needed because the device name ends in a parenthesis followed by a quote,
// which would end an ordinary raw string.
std::string okBody(const std::string& base = kBase) {
  return R"j({"state":"ok","geraet_id":17,"geraet_secret":"s3cr3t","geraet_name":"PC (anna)","base":")j" +
         base + R"j(","benutzer":"Anna"})j";
}

class KopplungsAblaufTest : public ::testing::Test {
 protected:
  // Unusable status answers are logged at debug level only, and one test looks for such a line.
  KopplungsAblaufTest() { journal_.setzeStufe(LogStufe::debug); }

  // Builds a flow from the fixture's current members, so a test that replaces offene_ or
  // transport_ must do so before calling this. It may throw, because the address is checked on
  // construction.
  std::unique_ptr<KopplungsAblauf> ablauf(bool wegA = false, bool browserBeiFortsetzung = false,
                                          std::string base = kBase) {
    KopplungsAblauf::Einstellungen e;
    e.base = std::move(base);
    e.geraetName = "PC";
    e.appVersion = "1.0.0";
    e.transport = transport_;
    e.wegAErlaubt = wegA;
    // In seconds: the fake clock records each wait as 3000 ms.
    e.intervall = 3.0;
    e.offene = offene_;
    e.browserBeiFortsetzung = browserBeiFortsetzung;
    e.uhr = uhr_;
    // browser_ runs while mu_ is held, so a test's callback must not call geoeffnet(), which would
    // lock the same mutex again.
    e.oeffneBrowser = [this](const std::string& url) {
      std::scoped_lock l(mu_);
      geoeffnet_.push_back(url);
      if (browser_) browser_(url);
    };
    // Port 0 lets the system pick a free port, so tests do not collide; the real one comes from
    // wegAPort().
    e.ports = {0};
    return std::make_unique<KopplungsAblauf>(std::move(e), sitzungen_, journal_);
  }
  // Start answers with this code; status answers come from `status` (by request number, from 1).
  void skript(std::int64_t expiresIn, std::function<std::string(int)> status) {
    transport_->beiAnfrage([this, expiresIn, status](const HTTPAnfrage& a) -> std::optional<FakeTransport::Schritt> {
      if (istStart(a))
        return FakeTransport::json(200, R"({"code":"AB 12","poll_token":"pt","expires_in":)" +
                                            std::to_string(expiresIn) + "}");
      // The number passed on is the fixture-wide counter, which a new script does not reset; tests
      // that run several flows set it to 0 themselves.
      if (istStatus(a)) return FakeTransport::json(200, status(++statusAnfragen_));
      return std::nullopt;
    });
  }
  // Counts over everything the current transport has seen, including requests of earlier flows in
  // the same test.
  std::size_t anzahl(bool (*welche)(const HTTPAnfrage&)) const {
    const auto alle = transport_->anfragen();
    return static_cast<std::size_t>(std::count_if(alle.begin(), alle.end(), welche));
  }
  bool geloggt(const std::string& zeile) const {
    for (const auto& z : journal_.letzteZeilen())
      if (z.find(zeile) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> geoeffnet() {
    std::scoped_lock l(mu_);
    return geoeffnet_;
  }

  // Must be declared before offene_, whose initialiser uses it.
  std::shared_ptr<FakeUhr> uhr_ = std::make_shared<FakeUhr>(kJetzt);
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  // Created without a file; the restart test swaps in a store that has one.
  std::shared_ptr<OffeneKopplungen> offene_ = std::make_shared<OffeneKopplungen>(std::nullopt, uhr_);
  FakeSitzungen sitzungen_{false};
  Journal journal_;
  std::atomic<int> statusAnfragen_{0};
  std::mutex mu_;
  std::vector<std::string> geoeffnet_;  // guarded by mu_
  std::function<void(const std::string&)> browser_;
  // Lets a browser_ callback reach the running flow, so it has to be set before ausfuehren().
  KopplungsAblauf* aktuell_ = nullptr;
};

TEST_F(KopplungsAblaufTest, NeueKopplungBisZurBestaetigung) {
  std::optional<OffeneKopplung> waehrenddessen;
  skript(900, [&](int n) {
    // Looked up during the first poll, because the entry is removed once the pairing is confirmed.
    if (n == 1) waehrenddessen = offene_->fuer(kBase);
    // Two answers say "wartend" and the third confirms. Its base is spelled differently but has
    // the same origin as kBase, so it is accepted, and the entry keeps the spelling of kBase.
    return n < 3 ? R"({"state":"wartend"})" : okBody("HTTPS://ODOO.example:443");
  });
  auto a = ablauf();
  const auto e = a->ausfuehren();
  EXPECT_EQ(e.eintrag, (KopplungEintrag{kBase, "17", "PC (anna)", std::nullopt}));
  EXPECT_EQ(e.secret.offenlegen(), "s3cr3t");
  EXPECT_EQ(e.weg, "klick");
  EXPECT_EQ(e.benutzer, "Anna");
  EXPECT_EQ(a->code(), "AB 12");
  // The space in the code must be escaped in the query, giving AB%2012.
  EXPECT_EQ(geoeffnet(), std::vector<std::string>{kBase + "/hardware/v1/koppeln?c=AB%2012"});
  // The code was stored with at most 600 s and is gone after the confirmation.
  ASSERT_TRUE(waehrenddessen);
  // The server offered 900 s, so the cap applies: 1,700,000,000 + 600.
  EXPECT_EQ(waehrenddessen->ablauf, kJetzt + 600);
  EXPECT_EQ(waehrenddessen->code, "AB 12");
  EXPECT_EQ(waehrenddessen->lokalToken.size(), 64u);
  EXPECT_FALSE(offene_->fuer(kBase));
  EXPECT_EQ(anzahl(istStart), 1u);
  EXPECT_EQ(anzahl(istStatus), 3u);
  // There are as many waits as status requests, all of the configured interval.
  EXPECT_EQ(uhr_->wartezeiten(), std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(3000)));
  EXPECT_FALSE(geloggt("Weg A"));
  EXPECT_EQ(sitzungen_.abfragen(), 0);  // path A not allowed: nobody asked
  EXPECT_FALSE(a->istAktiv());
}

// Each way a flow can end without success, with the number of polls it takes. A lifetime of 0 or
// -5 seconds expires before any poll; 30 seconds at an interval of 3 allows 10. A confirmation
// from another port or over http ends the flow at once, since it names a different origin.
TEST_F(KopplungsAblaufTest, Enden) {
  struct Fall {
    const char* name;
    std::int64_t expiresIn;
    std::function<std::string(int)> status;
    KopplungsFehler fehler;
    int statusAnfragen;
  };
  const std::vector<Fall> faelle{
      {"nullSekunden", 0, [](int) { return "{}"; }, KopplungsFehler::abgelaufen(), 0},
      {"negativ", -5, [](int) { return "{}"; }, KopplungsFehler::abgelaufen(), 0},
      {"serverAbgelaufen", 600, [](int) { return R"({"state":"expired"})"; }, KopplungsFehler::abgelaufen(), 1},
      // Unusable answers only write a debug line; polling goes on until the code expires.
      {"nurFehler", 30, [](int) { return R"({"state":"ok"})"; }, KopplungsFehler::abgelaufen(), 10},
      {"andereAdresse", 600, [](int) { return okBody("https://odoo.example:8443"); },
       KopplungsFehler::fehler("Server meldet eine andere Adresse"), 1},
      {"ungueltigeAdresse", 600, [](int) { return okBody("http://odoo.example"); },
       KopplungsFehler::fehler("Server meldet eine andere Adresse"), 1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    statusAnfragen_ = 0;
    // A leftover entry would make the next case resume instead of starting anew.
    offene_->entfernen(kBase);
    skript(f.expiresIn, f.status);
    auto a = ablauf();
    try {
      a->ausfuehren();
      // Reached only if the flow returned normally, which would otherwise pass unnoticed.
      ADD_FAILURE();
    } catch (const KopplungsFehler& e) {
      EXPECT_EQ(e, f.fehler) << e.what();
    }
    EXPECT_EQ(statusAnfragen_, f.statusAnfragen);
    EXPECT_FALSE(offene_->fuer(kBase));
  }
  // Comes from the case nurFehler, whose "ok" answer lacks the device fields.
  EXPECT_TRUE(geloggt("Kopplungsstatus: Antwort unvollständig"));
}

// A failed start must leave no trace, whether the server refuses with a status or the connection
// itself fails. The cause is carried in the message, including the server's code.
TEST_F(KopplungsAblaufTest, StartFehlerSpeichertNichts) {
  transport_->antworteJSON(403, R"({"code":"gesperrt"})");
  auto a = ablauf();
  try {
    a->ausfuehren();
    ADD_FAILURE();
  } catch (const KopplungsFehler& e) {
    EXPECT_EQ(e, KopplungsFehler::fehler(R"(Kopplung nicht gestartet: abgelehnt(status: 403, code: "gesperrt"))"));
  }
  EXPECT_TRUE(offene_->alle().empty());
  EXPECT_TRUE(geoeffnet().empty());
  transport_->antworte(TransportFehler::netz("Verbindung abgelehnt"));
  try {
    ablauf()->ausfuehren();
    ADD_FAILURE();
  } catch (const KopplungsFehler& e) {
    EXPECT_EQ(e, KopplungsFehler::fehler(R"(Kopplung nicht gestartet: netz("Verbindung abgelehnt"))"));
  }
}

// An empty code would let any local program fetch the token without knowing anything.
TEST_F(KopplungsAblaufTest, LeererCodeWirdAbgewiesen) {
  std::string seite;
  // Acts as a probe: it runs only if the page is opened, and would then ask for the token without
  // sending a code.
  browser_ = [&](const std::string&) {
    seite = test::browserAnfrage(aktuell_->wegAPort().value_or(0), "POST", "/pv/v1/koppeln", kBase, "{}");
  };
  transport_->beiAnfrage([](const HTTPAnfrage& a) -> std::optional<FakeTransport::Schritt> {
    if (istStart(a)) return FakeTransport::json(200, R"({"code":"","poll_token":"pt"})");
    return FakeTransport::json(200, okBody());
  });
  auto a = ablauf(true);
  aktuell_ = a.get();
  try {
    a->ausfuehren();
    ADD_FAILURE();
  } catch (const KopplungsFehler& e) {
    EXPECT_EQ(e, KopplungsFehler::fehler("Kopplung nicht gestartet: leerer Code vom Server"));
  }
  EXPECT_TRUE(geoeffnet().empty());
  EXPECT_EQ(seite.find("lokal_token"), std::string::npos) << seite;
  // Path A is allowed here, yet no port is reported, because the empty code ends the flow first.
  EXPECT_FALSE(a->wegAPort());
  EXPECT_TRUE(offene_->alle().empty());
  EXPECT_EQ(anzahl(istStatus), 0u);

  // One stored with an empty code (by an older version) is not resumed: a new code is asked for.
  offene_->setzen({kBase, "", "pt-alt", "lt-alt", kJetzt + 100});
  skript(600, [](int) { return okBody(); });
  const auto e = ablauf()->ausfuehren();
  EXPECT_EQ(e.eintrag.geraetId, "17");
  // The refused flow above made the first start request and this one the second, as both use the
  // same transport.
  EXPECT_EQ(anzahl(istStart), 2u);
  // The poll carries the new token, not the stored pt-alt.
  EXPECT_EQ(*transport_->anfragen().back().body, R"({"poll_token":"pt"})");
}

TEST_F(KopplungsAblaufTest, AdresseMussHttpsSein) {
  try {
    // The constructor already throws, so ausfuehren() is not needed.
    ablauf(false, false, "http://odoo.example");
    ADD_FAILURE();
  } catch (const KopplungsFehler& e) {
    EXPECT_EQ(e, KopplungsFehler::fehler("Adresse ungültig (nur https://)"));
  }
}

TEST_F(KopplungsAblaufTest, AlleAufruferBekommenDasEineErgebnis) {
  std::promise<void> freigabe;
  // Shared, because the handler may wait on it more than once, which a plain future does not
  // permit.
  auto freigegeben = freigabe.get_future().share();
  transport_->beiAnfrage([&](const HTTPAnfrage& a) -> std::optional<FakeTransport::Schritt> {
    if (istStart(a)) return FakeTransport::json(200, R"({"code":"C","poll_token":"pt"})");
    // Holds back the confirmation until the test has seen the flow active; otherwise it could
    // finish before the loop below looks.
    freigegeben.wait();
    return FakeTransport::json(200, okBody());
  });
  auto a = ablauf();
  EXPECT_FALSE(a->istAktiv());
  auto erster = std::async(std::launch::async, [&] { return a->ausfuehren(); });
  auto zweiter = std::async(std::launch::async, [&] { return a->ausfuehren(); });
  while (!a->istAktiv()) std::this_thread::yield();
  freigabe.set_value();
  const auto e1 = erster.get();
  // It does not matter whether the second caller joins the running flow or arrives after its end:
  // both get the same result from a single start.
  EXPECT_EQ(e1, zweiter.get());
  EXPECT_EQ(a->ausfuehren(), e1);  // after the end: the same result at once
  EXPECT_EQ(anzahl(istStart), 1u);
  EXPECT_FALSE(a->istAktiv());
}

TEST_F(KopplungsAblaufTest, AbbrechenEntferntDieOffeneKopplung) {
  // The script needs the flow before it exists, so the pointer is captured by reference and filled
  // in below.
  KopplungsAblauf* a = nullptr;
  skript(600, [&](int n) {
    // Cancels from inside the second poll, so its "wartend" answer still arrives but no third
    // request may follow.
    if (n == 2) a->abbrechen();
    return std::string(R"({"state":"wartend"})");
  });
  auto besitz = ablauf(true);
  a = besitz.get();
  try {
    a->ausfuehren();
    ADD_FAILURE();
  } catch (const KopplungsFehler& e) {
    EXPECT_EQ(e, KopplungsFehler::abgebrochen());
  }
  EXPECT_EQ(statusAnfragen_, 2);  // the answer in flight is still awaited, then the flow ends
  EXPECT_FALSE(offene_->fuer(kBase));
  EXPECT_FALSE(a->istAktiv());
}

// A cancellation before the start is not lost. The start request is still sent and the page
// opened, but the flow ends before its first poll.
TEST_F(KopplungsAblaufTest, AbbrechenVorDemStartEndetBeimErstenPruefen) {
  skript(600, [](int) { return std::string("{}"); });
  auto a = ablauf();
  a->abbrechen();
  EXPECT_THROW(a->ausfuehren(), KopplungsFehler);
  EXPECT_EQ(anzahl(istStart), 1u);
  EXPECT_EQ(geoeffnet().size(), 1u);
  EXPECT_EQ(statusAnfragen_, 0);
}

TEST_F(KopplungsAblaufTest, FortsetzungOhneNeuenStart) {
  for (const bool browser : {false, true}) {
    SCOPED_TRACE(browser);
    // Still valid for 100 s on the fake clock, so the flow takes up this code and its poll token.
    offene_->setzen({kBase, "ALT-1", "pt-alt", "lt-alt", kJetzt + 100});
    statusAnfragen_ = 0;
    {
      std::scoped_lock l(mu_);
      geoeffnet_.clear();
    }
    skript(600, [](int) { return okBody(); });
    const auto e = ablauf(false, browser)->ausfuehren();
    EXPECT_EQ(e.eintrag.geraetId, "17");
    // Holds over both rounds, since the transport keeps its requests between them.
    EXPECT_EQ(anzahl(istStart), 0u);
    EXPECT_EQ(*transport_->anfragen().back().body, R"({"poll_token":"pt-alt"})");
    // On resuming, the page is opened only if the setting asks for it.
    EXPECT_EQ(geoeffnet(), browser ? std::vector<std::string>{kBase + "/hardware/v1/koppeln?c=ALT-1"}
                                   : std::vector<std::string>{});
  }
  EXPECT_TRUE(geloggt("Kopplung wird fortgesetzt (gespeicherter Code, kein neuer Start)"));
}

TEST_F(KopplungsAblaufTest, NachNeustartWirdDieOffeneKopplungFortgesetzt) {
  test::TempOrdner ordner;
  const auto datei = ordner / "offene-kopplungen.json";
  // Backed by a file, so that a second store object can later read what the first one wrote.
  offene_ = std::make_shared<OffeneKopplungen>(datei, uhr_);
  transport_->beiAnfrage([](const HTTPAnfrage& a) -> std::optional<FakeTransport::Schritt> {
    if (istStart(a)) return FakeTransport::json(200, R"({"code":"C-1","poll_token":"pt-1"})");
    return FakeTransport::Halten{};  // the agent quits while this status request hangs
  });
  {
    // Shared with the lambda, which keeps the flow alive for as long as the other thread runs it.
    std::shared_ptr<KopplungsAblauf> a = ablauf();
    auto warten = std::async(std::launch::async, [a] {
      try {
        a->ausfuehren();
        ADD_FAILURE();
      } catch (const KopplungsFehler& e) {
        EXPECT_EQ(e, KopplungsFehler::abgebrochen());
      }
    });
    while (anzahl(istStatus) == 0) std::this_thread::yield();
    // Ends the waiting caller with the same error as abbrechen(), but keeps the open pairing,
    // which abbrechen() removes. The resumption below depends on this difference.
    a->stoppen();  // the agent quits
    warten.get();
  }
  // The next start finds the code on disk and goes on with it.
  offene_ = std::make_shared<OffeneKopplungen>(datei, uhr_);
  // A fresh transport starts with no recorded requests, so the count of 0 below concerns the
  // resumed flow alone.
  transport_ = std::make_shared<FakeTransport>();
  transport_->antworteJSON(200, okBody());
  const auto e = ablauf()->ausfuehren();
  EXPECT_EQ(e.eintrag.geraetId, "17");
  EXPECT_EQ(anzahl(istStart), 0u);
  // The very first request is already a poll with the token read from disk.
  EXPECT_EQ(*transport_->anfragen().at(0).body, R"({"poll_token":"pt-1"})");
  EXPECT_TRUE(offene_->alle().empty());
}

// Plays the browser's part: when the page is opened, the callback posts the code to the local
// server and gets the token. As this happens before the server confirms, the result reports
// "auto".
TEST_F(KopplungsAblaufTest, WegAGibtDasTokenAusUndMeldetAuto) {
  std::string seite;
  browser_ = [&](const std::string&) {
    // The confirmation page in the browser asks this computer for the token.
    seite = test::browserAnfrage(aktuell_->wegAPort().value_or(0), "POST", "/pv/v1/koppeln", kBase,
                                 R"({"code":"AB 12"})");
  };
  skript(600, [](int) { return okBody(); });
  auto a = ablauf(true);
  aktuell_ = a.get();
  const auto e = a->ausfuehren();
  // 15 is the length of the expected status line without its line end.
  EXPECT_EQ(seite.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(seite.find("\"lokal_token\":\""), std::string::npos);
  EXPECT_EQ(e.weg, "auto");
  ASSERT_TRUE(a->wegAPort());
  // The port was chosen by the system, so the log is compared with the port the flow reports.
  EXPECT_TRUE(geloggt("Weg A: Port " + std::to_string(*a->wegAPort())));
  EXPECT_EQ(sitzungen_.abfragen(), 1);
  // Closed at the end of the flow.
  EXPECT_TRUE(test::browserAnfrage(*a->wegAPort(), "GET", "/pv/v1/ping", kBase).empty());
}

// With several users, path A stays closed even though the settings allow it: no port, no log line,
// and the pairing still succeeds by "klick".
TEST_F(KopplungsAblaufTest, MehrereBenutzerOhneWegA) {
  sitzungen_.setzeMehrere(true);
  skript(600, [](int) { return okBody(); });
  auto a = ablauf(true);
  EXPECT_EQ(a->ausfuehren().weg, "klick");
  EXPECT_FALSE(a->wegAPort());
  EXPECT_FALSE(geloggt("Weg A"));
}

}  // namespace
}  // namespace pontivo
