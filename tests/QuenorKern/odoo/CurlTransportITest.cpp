// The libcurl transport against a real TLS server on 127.0.0.1 (the fake Odoo) and a recording
// proxy on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "QuenorKern/odoo/CurlTransport.h"
#include "support/AufzeichnenderProxy.h"
#include "support/FakeOdoo.h"
#include "support/Umgebungsvariable.h"

namespace pontivo {
namespace {

using test::AufzeichnenderProxy;
using test::FakeAntwort;
using test::FakeOdoo;
using namespace std::chrono_literals;

// The proxy variables of the machine must not steer these tests; each test runs in its own process.
class CurlTransportTest : public ::testing::Test {
 protected:
  static constexpr const char* proxyVariablen[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                                   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  void SetUp() override {
    for (const char* v : proxyVariablen) unsetenv(v);
  }
  void TearDown() override { SetUp(); }

  HTTPAnfrage anfrage(const std::string& pfad, std::string methode = "GET") {
    HTTPAnfrage a;
    a.methode = std::move(methode);
    a.url = odoo_.base() + pfad;
    a.zeitlimit = 20s;
    return a;
  }

  FakeOdoo odoo_;
  CurlTransport transport_{std::nullopt, odoo_.caDatei()};
};

TransportFehler fehlerVon(const std::function<void()>& f) {
  try {
    f();
  } catch (const TransportFehler& e) {
    return e;
  }
  ADD_FAILURE() << "no TransportFehler";
  return TransportFehler::netz("-");
}

struct GrenzFall {
  const char* name;
  std::int64_t grenze;  // 0: the default limit through senden(anfrage)
  bool mitLaenge;
  int ueber;  // body size = limit + ueber
};
void PrintTo(const GrenzFall& f, std::ostream* os) { *os << f.name; }

class TransportGrenze : public CurlTransportTest, public ::testing::WithParamInterface<GrenzFall> {};

TEST_P(TransportGrenze, GenauDieGrenzePasstEinByteMehrNicht) {
  const GrenzFall& f = GetParam();
  const std::int64_t grenze = f.grenze == 0 ? HTTPTransport::standardGrenze : f.grenze;
  FakeAntwort a = FakeAntwort::text(200, std::string(static_cast<std::size_t>(grenze + f.ueber), 'x'));
  a.ohneLaenge = !f.mitLaenge;
  odoo_.antworte("/gross", a);
  auto senden = [&] {
    return f.grenze == 0 ? transport_.senden(anfrage("/gross"), {}) : transport_.senden(anfrage("/gross"), grenze, {});
  };
  if (f.ueber <= 0) {
    const HTTPAntwort antwort = senden();
    EXPECT_EQ(antwort.status, 200);
    EXPECT_EQ(static_cast<std::int64_t>(antwort.body.size()), grenze + f.ueber);
  } else {
    EXPECT_EQ(fehlerVon([&] { senden(); }), TransportFehler::zuGross());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, TransportGrenze,
    ::testing::Values(GrenzFall{"StandardMitLaengeGenau", 0, true, 0}, GrenzFall{"StandardMitLaengeDrueber", 0, true, 1},
                      GrenzFall{"StandardOhneLaengeGenau", 0, false, 0},
                      GrenzFall{"StandardOhneLaengeDrueber", 0, false, 1},
                      GrenzFall{"EigeneMitLaengeGenau", 1000, true, 0}, GrenzFall{"EigeneMitLaengeDrueber", 1000, true, 1},
                      GrenzFall{"EigeneOhneLaengeGenau", 1000, false, 0},
                      GrenzFall{"EigeneOhneLaengeDrueber", 1000, false, 1}, GrenzFall{"EigeneLeer", 1000, true, -1000}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(CurlTransportTest, AngekuendigteUeberlaengeWirdAbgelehntOhneDenBodyZuLesen) {
  // The server announces one byte too many and then sends nothing: only a refusal on the announced
  // length can end this request before its idle limit.
  FakeAntwort a = FakeAntwort::text(200, "");
  a.angekuendigteLaenge = 1001;
  odoo_.antworte("/gross", a);
  HTTPAnfrage anf = anfrage("/gross");
  anf.zeitlimit = 60s;
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anf, 1000, {}); }), TransportFehler::zuGross());
}

class TransportUmleitung : public CurlTransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(TransportUmleitung, WirdZurueckgegebenNieVerfolgt) {
  FakeAntwort a = FakeAntwort::text(GetParam(), "anderswo");
  a.kopf = {{"Location", odoo_.base() + "/ziel"}};
  odoo_.antworte("/alt", a);
  for (const char* methode : {"GET", "POST"}) {
    SCOPED_TRACE(methode);
    HTTPAnfrage anf = anfrage("/alt", methode);
    if (std::string(methode) == "POST") anf.body = "{}";
    odoo_.antworte("/alt", a);
    const HTTPAntwort antwort = transport_.senden(anf, {});
    EXPECT_EQ(antwort.status, GetParam());
    EXPECT_EQ(antwort.kopf.at("location"), odoo_.base() + "/ziel");
    EXPECT_EQ(antwort.body, "anderswo");
  }
  EXPECT_EQ(odoo_.treffer("/ziel"), 0u);
  EXPECT_EQ(odoo_.treffer("/alt"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Status, TransportUmleitung, ::testing::Values(301, 302, 307, 308),
                         ::testing::PrintToStringParamName());

TEST_F(CurlTransportTest, FehlerstatusSindAntwortenUndKopfnamenKlein) {
  for (int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    FakeAntwort a = FakeAntwort::json(status, R"({"code":"x"})");
    a.kopf = {{"X-Gemischt-GROSS", "Wert Mit Gross"}};
    odoo_.antworte("/k", a);
    const HTTPAntwort antwort = transport_.senden(anfrage("/k"), {});
    EXPECT_EQ(antwort.status, status);
    EXPECT_EQ(antwort.body, R"({"code":"x"})");
    EXPECT_EQ(antwort.kopf.at("x-gemischt-gross"), "Wert Mit Gross");
    EXPECT_EQ(antwort.kopf.at("content-type"), "application/json");
    EXPECT_EQ(antwort.kopf.at("content-length"), "12");
    for (const auto& [name, wert] : antwort.kopf) EXPECT_EQ(name, [&] {
        std::string k = name;
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
      }());
  }
}

TEST_F(CurlTransportTest, SendetPfadUndKopfUnveraendert) {
  // Dot segments and escapes stay as given: the path on the wire is the path that was signed.
  const std::string pfad = "/a/../b/./%2e%2e/c%2Fd?x=%20&y=/../z";
  HTTPAnfrage anf = anfrage(pfad, "POST");
  anf.kopf = {{"X-Eins", "1"}, {"Accept", "application/json"}};
  anf.body = std::string(2 * 1024 * 1024, 'b');  // large enough that libcurl would ask "Expect: 100-continue"
  odoo_.antworte("/a/../b/./%2e%2e/c%2Fd", FakeAntwort::json(200, "{}"));
  EXPECT_EQ(transport_.senden(anf, {}).status, 200);
  const auto gesehen = odoo_.anfragen().at(0);
  EXPECT_EQ(gesehen.ziel, pfad);
  EXPECT_EQ(gesehen.methode, "POST");
  EXPECT_EQ(gesehen.body.size(), anf.body->size());
  EXPECT_EQ(gesehen.kopfWert("x-eins"), "1");
  EXPECT_EQ(gesehen.kopfWert("accept"), "application/json");
  EXPECT_FALSE(gesehen.hatKopf("expect"));
  EXPECT_FALSE(gesehen.hatKopf("content-type")) << "a body without type is not called a form";
  EXPECT_FALSE(gesehen.hatKopf("cookie"));
}

TEST_F(CurlTransportTest, BodyNurWennGegeben) {
  struct Fall {
    const char* methode;
    std::optional<std::string> body;
    const char* laenge;  // expected Content-Length, "" for none
  };
  for (const Fall& f : {Fall{"GET", std::nullopt, ""}, Fall{"POST", std::string(), "0"}, Fall{"POST", "abc", "3"},
                        Fall{"DELETE", std::nullopt, ""}, Fall{"PUT", "x", "1"}}) {
    SCOPED_TRACE(f.methode);
    HTTPAnfrage anf = anfrage("/b", f.methode);
    anf.body = f.body;
    odoo_.antworte("/b", FakeAntwort::json(200, "{}"));
    EXPECT_EQ(transport_.senden(anf, {}).status, 200);
    const auto gesehen = odoo_.anfragen().back();
    EXPECT_EQ(gesehen.methode, f.methode);
    EXPECT_EQ(gesehen.kopfWert("content-length"), f.laenge);
    EXPECT_EQ(gesehen.body, f.body.value_or(""));
  }
}

TEST_F(CurlTransportTest, SetCookieWirdNichtZurueckgeschickt) {
  FakeAntwort a = FakeAntwort::json(200, "{}");
  a.kopf = {{"Set-Cookie", "sitzung=1; Path=/"}};
  odoo_.antworte("/c", a);
  transport_.senden(anfrage("/c"), {});
  transport_.senden(anfrage("/c"), {});
  EXPECT_FALSE(odoo_.anfragen().at(1).hatKopf("cookie"));
}

TEST_F(CurlTransportTest, AbbruchWaehrendDesWartensGibtAbgebrochen) {
  FakeAntwort a = FakeAntwort::json(200, "{}");
  a.halten = true;
  odoo_.antworte("/lang", a);
  std::stop_source stopp;
  std::jthread abbrecher([&] {
    odoo_.warteAufAnfragen(1);
    stopp.request_stop();
  });
  HTTPAnfrage anf = anfrage("/lang");
  anf.zeitlimit = 120s;  // far beyond the test's patience: only the stop can end it
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anf, stopp.get_token()); }), TransportFehler::abgebrochen());
}

TEST_F(CurlTransportTest, SchonGestopptSendetNichts) {
  std::stop_source stopp;
  stopp.request_stop();
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anfrage("/x"), stopp.get_token()); }), TransportFehler::abgebrochen());
  EXPECT_TRUE(odoo_.anfragen().empty());
}

TEST_F(CurlTransportTest, UeberschritteneGrenzeGewinntGegenAbbruch) {
  // The server sends one byte too many and then keeps the connection open; the stop arrives after
  // those bytes are on their way, so both reasons to end hold at once.
  FakeAntwort a = FakeAntwort::text(200, std::string(1001, 'x'));
  a.ohneLaenge = true;
  a.danachHalten = true;
  odoo_.antworte("/gross", a);
  std::stop_source stopp;
  std::jthread abbrecher([&] {
    odoo_.warteAufGesendet(1);
    stopp.request_stop();
  });
  HTTPAnfrage anf = anfrage("/gross");
  anf.zeitlimit = 120s;
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anf, 1000, stopp.get_token()); }), TransportFehler::zuGross());
}

TEST_F(CurlTransportTest, StillerServerGibtZeitueberschreitung) {
  FakeAntwort a = FakeAntwort::json(200, "{}");
  a.halten = true;
  odoo_.antworte("/still", a);
  HTTPAnfrage anf = anfrage("/still");
  anf.zeitlimit = 300ms;
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anf, {}); }), TransportFehler::netz("Zeitüberschreitung"));
}

TEST_F(CurlTransportTest, LangsamerBodyWirdNichtAbgeschnittenSolangeBytesFliessen) {
  // 30 pieces 50 ms apart take far longer than the limit of one second; only silence counts.
  FakeAntwort a = FakeAntwort::text(200, std::string(30 * 100, 'z'));
  a.ohneLaenge = true;
  a.teilGroesse = 100;
  a.teilPause = 50ms;
  odoo_.antworte("/langsam", a);
  HTTPAnfrage anf = anfrage("/langsam");
  anf.zeitlimit = 1s;
  EXPECT_EQ(transport_.senden(anf, {}).body.size(), 3000u);
}

TEST_F(CurlTransportTest, VerbindungOhneAntwort) {
  FakeAntwort a;
  a.ohneAntwort = true;
  odoo_.antworte("/nichts", a);
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anfrage("/nichts"), {}); }), TransportFehler::netz("keine HTTP-Antwort"));
}

TEST_F(CurlTransportTest, GleichzeitigeAnfragenBekommenIhreEigeneAntwort) {
  odoo_.beiAnfrage([](const test::AufgezeichneteAnfrage& a) { return FakeAntwort::text(200, a.ziel); });
  std::vector<std::jthread> faeden;
  std::atomic<int> richtig{0};
  for (int t = 0; t < 8; ++t)
    faeden.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string pfad = "/f/" + std::to_string(t) + "/" + std::to_string(i);
        if (transport_.senden(anfrage(pfad), {}).body == pfad) ++richtig;
      }
    });
  faeden.clear();
  EXPECT_EQ(richtig.load(), 40);
}

// How often the calling thread has gone to sleep so far (each sleep ends in one wake-up).
long schlafPausen() {
  std::ifstream status("/proc/thread-self/status");
  for (std::string zeile; std::getline(status, zeile);)
    if (zeile.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(zeile.substr(24));
  return -1;
}

TEST_F(CurlTransportTest, FolgeanfragenNehmenDieselbeVerbindung) {
  odoo_.standard("/a", FakeAntwort::json(200, R"({"a":1})"));
  odoo_.standard("/b", FakeAntwort::text(404, "nein"));
  EXPECT_EQ(transport_.senden(anfrage("/a"), {}).status, 200);
  EXPECT_EQ(transport_.senden(anfrage("/b", "POST"), {}).status, 404);  // an error status keeps it too
  HTTPAnfrage mitBody = anfrage("/a", "POST");
  mitBody.body = std::string(100000, 'b');
  EXPECT_EQ(transport_.senden(mitBody, {}).status, 200);
  const auto alle = odoo_.anfragen();
  ASSERT_EQ(alle.size(), 3u);
  for (const auto& a : alle) EXPECT_EQ(a.verbindung, 1u) << a.ziel;
  EXPECT_EQ(odoo_.verbindungen(), 1u);
}

// Threads that open their first connections at the same moment verify the server's chain side by
// side (a run's poll, its outbox and its job do); the thread sanitizer pass runs this.
TEST_F(CurlTransportTest, GleichzeitigeErsteVerbindungen) {
  odoo_.standard("/a", FakeAntwort::json(200, "{}"));
  std::atomic<int> gut{0};
  {
    std::vector<std::jthread> faeden;
    for (int i = 0; i < 8; ++i)
      faeden.emplace_back([&] {
        if (transport_.senden(anfrage("/a"), {}).status == 200) ++gut;
      });
  }
  EXPECT_EQ(gut.load(), 8);
}

// Lines closed while others open: every other answer closes its connection, so threads keep
// opening new connections (resuming TLS sessions) while others hand back lines beyond the few kept
// per server, which closes them. The thread sanitizer pass runs this too.
TEST_F(CurlTransportTest, LeitungenSchliessenWaehrendAndereOeffnen) {
  odoo_.standard("/a", FakeAntwort::json(200, "{}"));
  FakeAntwort zu = FakeAntwort::json(200, "{}");
  zu.schliessen = true;
  odoo_.standard("/zu", zu);
  std::atomic<int> gut{0};
  {
    std::vector<std::jthread> faeden;
    for (int t = 0; t < 8; ++t)
      faeden.emplace_back([&, t] {
        for (int i = 0; i < 6; ++i)
          if (transport_.senden(anfrage((i + t) % 2 == 0 ? "/zu" : "/a"), {}).status == 200) ++gut;
      });
  }
  EXPECT_EQ(gut.load(), 48);
}

TEST_F(CurlTransportTest, VomServerGeschlosseneVerbindungWirdErsetzt) {
  odoo_.standard("/a", FakeAntwort::json(200, "{}"));
  FakeAntwort zu = FakeAntwort::json(200, "{}");
  zu.schliessen = true;
  odoo_.antworte("/zu", zu);
  EXPECT_EQ(transport_.senden(anfrage("/a"), {}).status, 200);
  EXPECT_EQ(transport_.senden(anfrage("/zu"), {}).status, 200);  // answered with "Connection: close"
  EXPECT_EQ(transport_.senden(anfrage("/a"), {}).status, 200);
  odoo_.ruhendeTrennen();  // the server drops the idle connection
  EXPECT_EQ(transport_.senden(anfrage("/a", "POST"), {}).status, 200);
  const auto alle = odoo_.anfragen();
  ASSERT_EQ(alle.size(), 4u);  // each request reached the server once
  EXPECT_EQ(alle[1].verbindung, alle[0].verbindung);
  EXPECT_NE(alle[2].verbindung, alle[1].verbindung);
  EXPECT_NE(alle[3].verbindung, alle[2].verbindung);
  EXPECT_EQ(odoo_.verbindungen(), 3u);
}

// A kept connection the server closes as the request comes in, unanswered: the request goes out
// once more on a new connection, with the lines kopfJeSendung gives for that sending when it is set.
TEST_F(CurlTransportTest, WiederholungNachGeschlossenerVerbindungTraegtEigeneKopfzeilen) {
  for (const bool eigene : {false, true}) {
    SCOPED_TRACE(eigene ? "mit eigenen Zeilen" : "ohne");
    FakeOdoo odoo;
    CurlTransport transport(std::nullopt, odoo.caDatei());
    odoo.standardFuerAlle(FakeAntwort::json(200, "{}"));
    HTTPAnfrage erste;
    erste.url = odoo.base() + "/a";
    EXPECT_EQ(transport.senden(erste, {}).status, 200);
    FakeAntwort zu;
    zu.ohneAntwort = true;
    odoo.antworte("/w", zu);
    HTTPAnfrage anf;
    anf.methode = "POST";
    anf.url = odoo.base() + "/w";
    anf.body = "x";
    anf.kopf = {{"X-Sendung", "1"}};
    int aufrufe = 0;
    if (eigene)
      anf.kopfJeSendung = [&] {
        return std::vector<std::pair<std::string, std::string>>{{"X-Sendung", std::to_string(++aufrufe + 1)}};
      };
    EXPECT_EQ(transport.senden(anf, {}).status, 200);
    const auto w = odoo.anfragen("/w");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].kopfWert("x-sendung"), "1");
    EXPECT_EQ(w[1].kopfWert("x-sendung"), eigene ? "2" : "1");
    EXPECT_EQ(w[1].body, "x");
    EXPECT_NE(w[1].verbindung, w[0].verbindung);
    EXPECT_EQ(aufrufe, eigene ? 1 : 0);
  }
}

TEST_F(CurlTransportTest, AbbruchAufGehaltenerVerbindung) {
  // The long poll on a kept connection: a stop still ends it at once, and the next request works.
  odoo_.standard("/a", FakeAntwort::json(200, "{}"));
  FakeAntwort lang = FakeAntwort::json(200, "{}");
  lang.halten = true;
  odoo_.antworte("/lang", lang);
  EXPECT_EQ(transport_.senden(anfrage("/a"), {}).status, 200);
  std::stop_source stopp;
  std::jthread abbrecher([&] {
    odoo_.warteAufAnfragen(2);
    stopp.request_stop();
  });
  HTTPAnfrage anf = anfrage("/lang");
  anf.zeitlimit = 120s;
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anf, stopp.get_token()); }), TransportFehler::abgebrochen());
  EXPECT_EQ(odoo_.anfragen().at(1).verbindung, odoo_.anfragen().at(0).verbindung);
  EXPECT_EQ(transport_.senden(anfrage("/a"), {}).status, 200);
}

TEST_F(CurlTransportTest, GehalteneAnfrageSchlaeftBisZurAntwort) {
  // A poll the server holds for a while: its thread sleeps until the answer comes instead of
  // waking at a fixed tick.
  odoo_.standard("/a", FakeAntwort::json(200, "{}"));
  FakeAntwort lang = FakeAntwort::json(200, "{}");
  lang.verzoegerung = 6s;
  odoo_.antworte("/lang", lang);
  EXPECT_EQ(transport_.senden(anfrage("/a"), {}).status, 200);
  const long vorher = schlafPausen();
  EXPECT_EQ(transport_.senden(anfrage("/lang", "POST"), {}).status, 200);
  EXPECT_LT(schlafPausen() - vorher, 6);
}

TEST_F(CurlTransportTest, GeschlossenerPortIstNichtErreichbar) {
  HTTPAnfrage anf;
  anf.url = "https://127.0.0.1:" + std::to_string(test::geschlossenerPort()) + "/x";
  EXPECT_EQ(fehlerVon([&] { transport_.senden(anf, {}); }), TransportFehler::netz("Server nicht erreichbar"));
}

TEST_F(CurlTransportTest, FremdesZertifikatWirdNichtVertraut) {
  CurlTransport ohneTestCA(std::nullopt);
  EXPECT_EQ(fehlerVon([&] { ohneTestCA.senden(anfrage("/x"), {}); }),
            TransportFehler::netz("Zertifikat des Servers nicht vertrauenswürdig"));
  EXPECT_TRUE(odoo_.anfragen().empty());
  // The extra CA is a constructor argument only; with it the same server is trusted.
  odoo_.antworte("/x", FakeAntwort::json(200, "{}"));
  EXPECT_EQ(transport_.senden(anfrage("/x"), {}).status, 200);
}

// A reachable server with a trusted certificate that does not name the address asked for: the
// host-name check itself refuses it, before any request is sent.
TEST_F(CurlTransportTest, ZertifikatOhneDenAngefragtenNamenWirdAbgelehnt) {
  FakeOdoo ohneIp("DNS:localhost,IP:::1");
  ohneIp.standardFuerAlle(FakeAntwort::json(200, "{}"));
  CurlTransport mitCA(std::nullopt, ohneIp.caDatei());
  HTTPAnfrage perName = anfrage("/x");
  perName.url = ohneIp.localhostBase() + "/x";
  EXPECT_EQ(mitCA.senden(perName, {}).status, 200);  // the same server under a name it carries
  HTTPAnfrage perIp = anfrage("/x");
  perIp.url = ohneIp.base() + "/x";  // 127.0.0.1, where it listens, but not in its certificate
  EXPECT_EQ(fehlerVon([&] { mitCA.senden(perIp, {}); }),
            TransportFehler::netz("Zertifikat des Servers nicht vertrauenswürdig"));
  EXPECT_EQ(ohneIp.anfragen().size(), 1u);
}

// Every refused certificate gives the user the same short message; the failure also names the
// cause, for the log and the details an administrator reads.
TEST_F(CurlTransportTest, AbgelehntesZertifikatNenntDieUrsache) {
  struct Fall {
    const char* name;
    test::ZertifikatWahl zertifikat;
    bool mitTestCA;
    const char* ursache;
  };
  constexpr long tag = 86400;
  const Fall faelle[] = {
      {"abgelaufen", {.gueltigAb = -2 * tag, .gueltigBis = -tag}, true, "Zertifikat abgelaufen"},
      {"noch nicht gueltig", {.gueltigAb = tag, .gueltigBis = 2 * tag}, true, "Zertifikat noch nicht gültig"},
      {"anderer Name", {.namen = "DNS:localhost,IP:::1"}, true, "Zertifikat für einen anderen Namen ausgestellt"},
      {"selbst signiert", {.selbstSigniert = true}, true, "Zertifikat selbst signiert, ohne vertrauenswürdigen Aussteller"},
      {"unbekannter Aussteller", {}, false, "Aussteller des Zertifikats unbekannt"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    FakeOdoo server(f.zertifikat);
    server.standardFuerAlle(FakeAntwort::json(200, "{}"));
    CurlTransport transport(std::nullopt, f.mitTestCA ? std::optional(server.caDatei()) : std::nullopt);
    HTTPAnfrage anf = anfrage("/x");
    anf.url = server.base() + "/x";
    const TransportFehler fehler = fehlerVon([&] { transport.senden(anf, {}); });
    EXPECT_EQ(fehler, TransportFehler::netz("Zertifikat des Servers nicht vertrauenswürdig"));
    EXPECT_EQ(fehler.ursache(), f.ursache);
    EXPECT_TRUE(server.anfragen().empty());
  }
}

TEST_F(CurlTransportTest, ZeilenumbruchOderNullWerdenNichtGesendet) {
  struct Fall {
    const char* name;
    HTTPAnfrage anfrage;
  };
  auto mitKopf = [&](std::string name, std::string wert) {
    HTTPAnfrage a = anfrage("/x");
    a.kopf = {{std::move(name), std::move(wert)}};
    return a;
  };
  auto mitUrl = [&](std::string url) {
    HTTPAnfrage a = anfrage("/x");
    a.url = std::move(url);
    return a;
  };
  const std::vector<Fall> faelle = {
      {"urlCR", mitUrl(odoo_.base() + "/x\r\nX-Boese: 1")},
      {"urlLF", mitUrl(odoo_.base() + "/x\nX-Boese: 1")},
      {"urlNUL", mitUrl(odoo_.base() + std::string("/x\0y", 4))},
      {"wertCR", mitKopf("X-Id", "g1\rX-Boese: 1")},
      {"wertLF", mitKopf("X-Id", "g1\nX-Boese: 1")},
      {"wertNUL", mitKopf("X-Id", std::string("g1\0", 3))},
      {"nameLF", mitKopf("X-Id\nX-Boese", "1")},
      {"nameDoppelpunkt", mitKopf("X-Boese: 1\r\nX", "1")},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fehlerVon([&] { transport_.senden(f.anfrage, {}); }), TransportFehler::ungueltigeAdresse());
  }
  EXPECT_TRUE(odoo_.anfragen().empty());
}

TEST_F(CurlTransportTest, ProxyFuerTlsUndKlartext) {
  struct Fall {
    const char* name;
    std::function<std::optional<std::string>(int port)> proxyUrl;
    std::vector<std::pair<const char*, std::string>> umgebung;  // %P is the proxy port
    bool ueberProxy;
  };
  const std::vector<Fall> faelle = {
      {"ProxyUrlHttp", [](int p) { return "http://127.0.0.1:" + std::to_string(p); }, {}, true},
      {"ProxyUrlHttpsMitPort", [](int p) { return "https://127.0.0.1:" + std::to_string(p); }, {}, true},
      {"ProxyUrlMitBenutzerUndPfad", [](int p) { return "http://u:p@127.0.0.1:" + std::to_string(p) + "/egal"; }, {},
       true},
      {"ProxyUrlSchlaegtNoProxy", [](int p) { return "http://127.0.0.1:" + std::to_string(p); },
       {{"no_proxy", "127.0.0.1,localhost"}}, true},
      {"UmgebungOhneProxyUrl", [](int) { return std::nullopt; },
       {{"https_proxy", "http://127.0.0.1:%P"}, {"http_proxy", "http://127.0.0.1:%P"}}, true},
      {"UmgebungMitNoProxy", [](int) { return std::nullopt; },
       {{"https_proxy", "http://127.0.0.1:%P"}, {"no_proxy", "127.0.0.1"}}, false},
      {"UngueltigeProxyUrl", [](int) { return "kein proxy"; }, {}, false},
      {"OhneAlles", [](int) { return std::nullopt; }, {}, false},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    SetUp();
    AufzeichnenderProxy proxy;
    for (const auto& [name, wert] : f.umgebung) {
      std::string w = wert;
      if (const auto p = w.find("%P"); p != std::string::npos) w.replace(p, 2, std::to_string(proxy.port()));
      setenv(name, w.c_str(), 1);
    }
    CurlTransport transport(f.proxyUrl(proxy.port()), odoo_.caDatei());
    odoo_.antworte("/p", FakeAntwort::json(200, R"({"ok":1})"));
    EXPECT_EQ(transport.senden(anfrage("/p"), {}).body, R"({"ok":1})");
    const auto gesehen = proxy.anfragen();
    if (f.ueberProxy) {
      ASSERT_EQ(gesehen.size(), 1u);
      EXPECT_EQ(gesehen[0], "CONNECT 127.0.0.1:" + std::to_string(odoo_.port()) + " HTTP/1.1");
      // Plain HTTP goes to the same host and port.
      HTTPAnfrage klar;
      klar.url = "http://127.0.0.1:9/klar?a=1";
      EXPECT_EQ(transport.senden(klar, {}).body, "proxy");
      ASSERT_EQ(proxy.anfragen().size(), 2u);
      EXPECT_EQ(proxy.anfragen()[1], "GET http://127.0.0.1:9/klar?a=1 HTTP/1.1");
    } else {
      EXPECT_TRUE(gesehen.empty());
    }
  }
}

}  // namespace
}  // namespace pontivo
