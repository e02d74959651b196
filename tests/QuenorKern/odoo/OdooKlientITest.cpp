// The signed client against the fake Odoo over real TLS.
#include <gtest/gtest.h>

#include <set>

#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "fakes/FakeUhr.h"
#include "support/FakeOdoo.h"

namespace pontivo {
namespace {

using test::FakeAntwort;
using test::FakeOdoo;
using test::FakeUhr;
using namespace std::chrono_literals;

// The time the fake clock starts with. Server times in the tests are set against it: 1700000500 is
// 500 seconds ahead.
constexpr std::int64_t start = 1'700'000'000;

// Each test gets its own fake server, clock and transport. Clients made by klient() within one
// test are handed the same transport_ and odooUhr_, so a time correction made through one of them
// also counts for the next.
class OdooKlientTest : public ::testing::Test {
 protected:
  OdooKlient klient(std::string geraetId = "geraet-1") {
    return OdooKlient(odoo_.base(), std::move(geraetId), Geheimnis("geheim-ä"), transport_, odooUhr_);
  }
  // Runs f and hands back the OdooFehler it throws, so that callers can compare it. If nothing is
  // thrown, the failure is recorded and antwortUngueltig comes back, a value that no caller here
  // expects. Exceptions of other types pass through and fail the test.
  OdooFehler fehlerVon(const std::function<void()>& f) {
    try {
      f();
    } catch (const OdooFehler& e) {
      return e;
    }
    ADD_FAILURE() << "no OdooFehler";
    return OdooFehler::antwortUngueltig();
  }
  // Recomputes the signature of each recorded request with the default id and secret of klient().
  // It does not fit tests that build a client with another id or secret.
  void allesSigniert() {
    for (const auto& a : odoo_.anfragen()) EXPECT_TRUE(FakeOdoo::pv1Gueltig(a, "geraet-1", "geheim-ä")) << a.ziel;
  }

  // The order of these members matters: odooUhr_ is built from uhr_, and transport_ asks odoo_ for
  // its CA file, so both sources must be declared first.
  FakeOdoo odoo_;
  std::shared_ptr<FakeUhr> uhr_ = std::make_shared<FakeUhr>(start);
  std::shared_ptr<OdooUhr> odooUhr_ = std::make_shared<OdooUhr>(uhr_);
  std::shared_ptr<HTTPTransport> transport_ = std::make_shared<CurlTransport>(std::nullopt, odoo_.caDatei());
};

TEST_F(OdooKlientTest, SigniertJedeAnfrage) {
  odoo_.antworte("/hardware/v1/warten", FakeAntwort::json(200, R"({"intervall":3})"));
  // The method is passed in lower case on purpose; it must arrive as GET.
  const HTTPAntwort antwort = klient().anfrage("get", "/hardware/v1/warten", "", std::nullopt, 20s, {});
  EXPECT_EQ(antwort.status, 200);
  EXPECT_EQ(antwort.body, R"({"intervall":3})");
  const auto a = odoo_.anfragen().at(0);
  EXPECT_EQ(a.methode, "GET");
  EXPECT_EQ(a.kopfWert("x-pv-time"), std::to_string(start));
  EXPECT_EQ(a.kopfWert("x-pv-nonce").size(), 32u);
  EXPECT_EQ(a.kopfWert("accept"), "application/json");
  // rfind with position 0 tests for a prefix: it gives 0 if the header starts with this text and
  // npos otherwise.
  EXPECT_EQ(a.kopfWert("authorization").rfind("PV1 geraet-1:", 0), 0u);
  allesSigniert();
}

TEST_F(OdooKlientTest, BodyUndInhaltstyp) {
  struct Fall {
    const char* methode;
    std::string body;
    std::optional<std::string> typ;
    const char* erwarteterTyp;  // "" for no Content-Type
    const char* laenge;         // "" for no Content-Length
  };
  // The method decides about an empty body: POST still announces JSON and length 0, while GET and
  // DELETE carry neither header. A type given by the caller replaces the JSON default. The
  // multipart length is 3 + 4 + 5 = 12 bytes, for the opening mark, two line ends and the closing
  // mark.
  const std::vector<Fall> faelle = {
      {"GET", "", std::nullopt, "", ""},
      {"post", "", std::nullopt, "application/json", "0"},
      {"POST", "{}", std::nullopt, "application/json", "2"},
      {"POST", "--x\r\n\r\n--x--", "multipart/form-data; boundary=x", "multipart/form-data; boundary=x", "12"},
      {"PUT", "a", std::nullopt, "application/json", "1"},
      {"DELETE", "", std::nullopt, "", ""},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.methode + std::string(" ") + f.body);
    odoo_.antworte("/p", FakeAntwort::json(200, "{}"));
    klient().anfrage(f.methode, "/p", f.body, f.typ, 20s, {});
    // The server keeps the requests of earlier rows, so the newest one belongs to this row.
    const auto a = odoo_.anfragen().back();
    EXPECT_EQ(a.kopfWert("content-type"), f.erwarteterTyp);
    EXPECT_EQ(a.kopfWert("content-length"), f.laenge);
    EXPECT_EQ(a.body, f.body);
  }
  allesSigniert();
}

TEST_F(OdooKlientTest, PostJsonSchreibtSortiertUndSigniertDenPfadMitQuery) {
  odoo_.antworte("/hardware/v1/update", FakeAntwort::json(200, "{}"));
  // The keys go in as b, a and must arrive as a, b, with the slash in "x/y" not escaped. The
  // signature covers the body's bytes, so the text that is signed and the text that is sent have
  // to be the same.
  klient().postJSON("/hardware/v1/update?os=linux", {{"b", 1}, {"a", "x/y"}}, 20s, {});
  const auto a = odoo_.anfragen().at(0);
  EXPECT_EQ(a.ziel, "/hardware/v1/update?os=linux");
  EXPECT_EQ(a.body, R"({"a":"x/y","b":1})");
  EXPECT_EQ(a.kopfWert("content-type"), "application/json");
  allesSigniert();
}

TEST_F(OdooKlientTest, ZeitKorrigiertEinmalMitFrischerNonce) {
  struct Fall {
    const char* name;
    std::string serverZeit;  // JSON text of "server_time"
  };
  // T as integer, as decimal text and as a number with a fraction all set the same time.
  for (const Fall& f : {Fall{"ganz", "1700000500"}, Fall{"text", "\"1700000500\""}, Fall{"bruch", "1700000500.75"}}) {
    SCOPED_TRACE(f.name);
    // Each row needs a fresh server and a fresh OdooUhr. With a shared clock the correction from
    // the first row would remain, and the next row's first request would already carry 1700000500
    // instead of start.
    FakeOdoo odoo;
    auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
    auto odooUhr = std::make_shared<OdooUhr>(std::make_shared<FakeUhr>(start));
    OdooKlient k(odoo.base(), "geraet-1", Geheimnis("geheim-ä"), transport, odooUhr);
    // The two answers are used up in order: the first sending is refused with the server's time,
    // the second one succeeds.
    odoo.antworte("/hardware/v1/warten", FakeAntwort::json(403, R"({"code":"zeit","server_time":)" + f.serverZeit + "}"));
    odoo.antworte("/hardware/v1/warten", FakeAntwort::json(200, "{}"));
    EXPECT_EQ(k.postJSON("/hardware/v1/warten", {}, 20s, {}).status, 200);
    const auto anfragen = odoo.anfragen();
    ASSERT_EQ(anfragen.size(), 2u);
    EXPECT_EQ(anfragen[0].kopfWert("x-pv-time"), std::to_string(start));
    EXPECT_EQ(anfragen[1].kopfWert("x-pv-time"), "1700000500");
    EXPECT_NE(anfragen[0].kopfWert("x-pv-nonce"), anfragen[1].kopfWert("x-pv-nonce"));
    EXPECT_EQ(anfragen[0].body, anfragen[1].body);
    for (const auto& a : anfragen) EXPECT_TRUE(FakeOdoo::pv1Gueltig(a, "geraet-1", "geheim-ä"));
    // The correction stays in the client's clock after the call, so later requests start out with
    // the right time instead of being refused first.
    EXPECT_EQ(k.uhr().jetzt(), 1700000500);
  }
}

// A kept connection the server closes just as the next request arrives (its keep-alive time ran
// out): the request goes out again on a new connection, and every sending carries a nonce of its
// own. A server that remembers nonces would refuse a repeated one as a replay.
TEST_F(OdooKlientTest, JedeSendungHatIhreEigeneNonce) {
  struct Fall {
    const char* name;
    const char* methode;
    std::string body;
    bool ruhendGetrennt;  // the server closed the idle connection before, else as the request came
  };
  for (const Fall& f : {Fall{"get", "GET", "", false}, Fall{"post", "POST", R"({"a":1})", false},
                        Fall{"post ohne body", "POST", "", false}, Fall{"vorher getrennt", "POST", "{}", true}}) {
    SCOPED_TRACE(f.name);
    FakeOdoo odoo;
    auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
    OdooKlient k(odoo.base(), "geraet-1", Geheimnis("geheim-ä"), transport, odooUhr_);
    odoo.standardFuerAlle(FakeAntwort::json(200, "{}"));
    // Opens the connection that the second request will try to use again. Without it there would
    // be no kept connection to lose.
    EXPECT_EQ(k.anfrage("GET", "/erste", "", std::nullopt, 20s, {}).status, 200);
    if (f.ruhendGetrennt) {
      odoo.ruhendeTrennen();
    } else {
      // An answer with ohneAntwort set makes the server take the request and close without
      // replying. It is used up by the first /w, so the repeat gets the standard answer for all
      // paths.
      FakeAntwort zu;
      zu.ohneAntwort = true;
      odoo.antworte("/w", zu);
    }
    EXPECT_EQ(k.anfrage(f.methode, "/w", f.body, std::nullopt, 20s, {}).status, 200);
    const auto anfragen = odoo.anfragen();
    std::set<std::string> nonces;
    for (const auto& a : anfragen) {
      // insert reports false in second when the value is already in the set, which is how a
      // repeated nonce shows up.
      EXPECT_TRUE(nonces.insert(a.kopfWert("x-pv-nonce")).second) << "nonce twice: " << a.ziel << " on connection "
                                                                  << a.verbindung;
      EXPECT_TRUE(FakeOdoo::pv1Gueltig(a, "geraet-1", "geheim-ä")) << a.ziel;
      EXPECT_EQ(a.body, a.ziel == "/w" ? f.body : "");
    }
    // If the idle connection was closed beforehand, the server sees /w once, on the new
    // connection. Otherwise it has already recorded the unanswered sending, and the repeat makes
    // two.
    EXPECT_EQ(odoo.treffer("/w"), f.ruhendGetrennt ? 1u : 2u);
    EXPECT_NE(anfragen.back().verbindung, anfragen.front().verbindung);  // answered on a new connection
  }
}

TEST_F(OdooKlientTest, ZweitesZeitScheitert) {
  // A standing answer, unlike the ones queued with antworte: each request to /w is refused with
  // "zeit". The client corrects its clock once, and the second refusal becomes an error instead of
  // a third sending.
  odoo_.standard("/w", FakeAntwort::json(401, R"({"code":"zeit","server_time":1700000500})"));
  EXPECT_EQ(fehlerVon([&] { klient().postJSON("/w", {}, 20s, {}); }), OdooFehler::zeit());
  EXPECT_EQ(odoo_.treffer("/w"), 2u);
}

// Without a time to correct to, a second sending would be refused just like the first, so the
// client gives up after one. That holds for a missing value, a text that is no number, and null.
TEST_F(OdooKlientTest, ZeitOhneBrauchbareServerzeitScheitertSofort) {
  for (const char* body : {R"({"code":"zeit"})", R"({"code":"zeit","server_time":"bald"})",
                           R"({"code":"zeit","server_time":null})"}) {
    for (int status : {401, 403}) {
      SCOPED_TRACE(std::to_string(status) + body);
      FakeOdoo odoo;
      OdooKlient k(odoo.base(), "g", Geheimnis("s"), std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei()),
                   std::make_shared<OdooUhr>(uhr_));
      odoo.standard("/w", FakeAntwort::json(status, body));
      EXPECT_EQ(fehlerVon([&] { k.postJSON("/w", {}, 20s, {}); }), OdooFehler::zeit());
      EXPECT_EQ(odoo.treffer("/w"), 1u);
    }
  }
}

TEST_F(OdooKlientTest, GetrenntBeimErstenVersuchUndBeimZweiten) {
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    odoo_.antworte("/a", FakeAntwort::json(status, R"({"code":"getrennt"})"));
    EXPECT_EQ(fehlerVon([&] { klient().anfrage("GET", "/a", "", std::nullopt, 20s, {}); }), OdooFehler::getrennt());
  }
  // One hit for each of the two statuses, so "getrennt" is not tried again.
  EXPECT_EQ(odoo_.treffer("/a"), 2u);
  // Here "getrennt" arrives on the repeat after a time correction. It must still be reported as
  // getrennt and not as a second time error.
  odoo_.antworte("/b", FakeAntwort::json(403, R"({"code":"zeit","server_time":1700000001})"));
  odoo_.antworte("/b", FakeAntwort::json(401, R"({"code":"getrennt"})"));
  EXPECT_EQ(fehlerVon([&] { klient().postJSON("/b", {}, 20s, {}); }), OdooFehler::getrennt());
  EXPECT_EQ(odoo_.treffer("/b"), 2u);
}

TEST_F(OdooKlientTest, AndereAntwortenKommenZurueck) {
  struct Fall {
    int status;
    std::string body;
  };
  // These look close to the handled refusals but must reach the caller unchanged. The special
  // codes count when the status is 401 or 403 and the body is a JSON object with a known text
  // under "code"; so "getrennt" with 500 and "zeit" with 200 are ordinary answers.
  for (const Fall& f : {Fall{401, "kein json"}, Fall{401, R"({"code":"anders"})"}, Fall{403, R"({"code":7})"},
                        Fall{403, R"(["getrennt"])"}, Fall{500, R"({"code":"getrennt"})"}, Fall{404, ""},
                        Fall{200, R"({"code":"zeit"})"}}) {
    SCOPED_TRACE(std::to_string(f.status) + " " + f.body);
    odoo_.antworte("/x", FakeAntwort::json(f.status, f.body));
    const HTTPAntwort a = klient().anfrage("GET", "/x", "", std::nullopt, 20s, {});
    EXPECT_EQ(a.status, f.status);
    EXPECT_EQ(a.body, f.body);
  }
}

TEST_F(OdooKlientTest, UngueltigeAdressenWerdenNichtGesendet) {
  // A path must start with a slash and already be encoded: a raw space or umlaut is refused, not
  // encoded for the caller.
  for (const char* pfad : {"hardware/v1/warten", "", "/a b", "/ä", "/x#y#z"}) {
    SCOPED_TRACE(pfad);
    EXPECT_EQ(fehlerVon([&] { klient().anfrage("GET", pfad, "", std::nullopt, 20s, {}); }),
              OdooFehler::adresseUngueltig());
  }
  // A device id from a server cannot add header lines.
  EXPECT_EQ(fehlerVon([&] { klient("g1\r\nX-Boese: 1").anfrage("GET", "/x", "", std::nullopt, 20s, {}); }),
            OdooFehler::adresseUngueltig());
  // Proves that the checks above come before sending, as the server has recorded no request at
  // all.
  EXPECT_TRUE(odoo_.anfragen().empty());
  // Here the constructor itself throws. The base must be https with a host and nothing more: plain
  // http, a path, an empty text, another scheme and a user name are all refused.
  for (const char* base : {"http://127.0.0.1", "https://h/pfad", "", "ftp://h", "https://u@h"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(fehlerVon([&] { OdooKlient(base, "g", Geheimnis("s"), transport_, odooUhr_); }),
              OdooFehler::adresseUngueltig());
  }
}

TEST_F(OdooKlientTest, TransportFehlerWerdenKlientFehler) {
  FakeAntwort riesig = FakeAntwort::json(200, "");
  // The server announces one byte more than the limit while the body stays empty, so the test
  // needs no large transfer.
  riesig.angekuendigteLaenge = HTTPTransport::standardGrenze + 1;
  odoo_.antworte("/gross", riesig);
  EXPECT_EQ(fehlerVon([&] { klient().anfrage("GET", "/gross", "", std::nullopt, 20s, {}); }),
            OdooFehler::netz("Antwort zu groß"));

  std::stop_source stopp;
  // The stop is requested before the call, so the request has to end as abgebrochen, which is kept
  // apart from network errors.
  stopp.request_stop();
  EXPECT_EQ(fehlerVon([&] { klient().anfrage("GET", "/x", "", std::nullopt, 20s, stopp.get_token()); }),
            OdooFehler::abgebrochen());

  FakeAntwort still = FakeAntwort::json(200, "{}");
  // The server holds this answer back, so the 300 ms limit of the call below runs out.
  still.halten = true;
  odoo_.antworte("/still", still);
  EXPECT_EQ(fehlerVon([&] { klient().anfrage("GET", "/still", "", std::nullopt, 300ms, {}); }),
            OdooFehler::netz("Zeitüberschreitung"));

  // The certificate's cause goes with it into the text form (log lines, the pairing alert), not
  // into the message a user sees.
  OdooKlient ohneCA(odoo_.base(), "g", Geheimnis("s"), std::make_shared<CurlTransport>(std::nullopt), odooUhr_);
  const OdooFehler zertifikat = fehlerVon([&] { ohneCA.anfrage("GET", "/x", "", std::nullopt, 20s, {}); });
  // Equality leaves the cause out: zertifikat carries one and still equals an error built from the
  // message alone. The cause therefore needs its own check below.
  EXPECT_EQ(zertifikat, OdooFehler::netz("Zertifikat des Servers nicht vertrauenswürdig"));
  EXPECT_EQ(zertifikat.meldung(), "Zertifikat des Servers nicht vertrauenswürdig");
  EXPECT_EQ(zertifikat.ursache(), "Aussteller des Zertifikats unbekannt");
  EXPECT_EQ(zertifikat.text(),
            R"(netz("Zertifikat des Servers nicht vertrauenswürdig", ursache: "Aussteller des Zertifikats unbekannt"))");
}

// pfad turns an absolute URL into a path for this client, or into nothing if the URL does not
// belong to it. Without a suffix the query is kept; with one the query is dropped and the suffix
// follows the path, so 42?t=a%20b with /status gives 42/status. Escapes such as %2F stay encoded,
// since decoding would split the id.
TEST_F(OdooKlientTest, PfadFuerZiel) {
  const OdooKlient k = klient();
  const std::string b = odoo_.base();
  EXPECT_EQ(k.pfad(b + "/hardware/v1/auftrag/42?t=a%20b", ""), "/hardware/v1/auftrag/42?t=a%20b");
  EXPECT_EQ(k.pfad(b + "/hardware/v1/auftrag/42?t=a%20b", "/status"), "/hardware/v1/auftrag/42/status");
  EXPECT_EQ(k.pfad(b + "/hardware/v1/auftrag/a%2Fb", "/dokument"), "/hardware/v1/auftrag/a%2Fb/dokument");
  EXPECT_EQ(k.pfad("https://127.0.0.1:" + std::to_string(odoo_.port()) + "/hardware/v1/auftrag/1", "/datei"),
            "/hardware/v1/auftrag/1/datei");
  // The host is compared as written: localhost does not match a base with another host name, even
  // though it is the same fake server. The lines below refuse a parent step, a path outside the
  // jobs and a fragment.
  EXPECT_EQ(k.pfad(odoo_.localhostBase() + "/hardware/v1/auftrag/1", ""), std::nullopt);
  EXPECT_EQ(k.pfad(b + "/hardware/v1/auftrag/../x", ""), std::nullopt);
  EXPECT_EQ(k.pfad(b + "/hardware/v1/geraete-info", ""), std::nullopt);
  EXPECT_EQ(k.pfad(b + "/hardware/v1/auftrag/1#f", ""), std::nullopt);
}

TEST_F(OdooKlientTest, Trennen) {
  odoo_.antworte("/hardware/v1/trennen", FakeAntwort::json(204, ""));
  EXPECT_NO_THROW(klient().trennen({}));
  const auto a = odoo_.anfragen().at(0);
  EXPECT_EQ(a.methode, "POST");
  EXPECT_EQ(a.body, "{}");
  EXPECT_EQ(a.kopfWert("content-type"), "application/json");
  allesSigniert();

  struct Fall {
    int status;
    const char* body;
    OdooFehler erwartet;
  };
  // trennen turns an answer outside the success range into abgelehnt with its status. The code
  // comes from the JSON body, and "intern" stands in if the body is no object or its code is no
  // text. "getrennt" with 403 keeps its own error, as with other requests.
  const std::vector<Fall> faelle = {
      {404, R"({"code":"unbekannt"})", OdooFehler::abgelehnt(404, "unbekannt")},
      {404, "kein json", OdooFehler::abgelehnt(404, "intern")},
      {500, R"({"code":5})", OdooFehler::abgelehnt(500, "intern")},
      {409, R"(["code"])", OdooFehler::abgelehnt(409, "intern")},
      {302, "", OdooFehler::abgelehnt(302, "intern")},
      {401, R"({"code":"anders"})", OdooFehler::abgelehnt(401, "anders")},
      {403, R"({"code":"getrennt"})", OdooFehler::getrennt()},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.erwartet.text());
    odoo_.antworte("/hardware/v1/trennen", FakeAntwort::json(f.status, f.body));
    EXPECT_EQ(fehlerVon([&] { klient().trennen({}); }), f.erwartet);
  }
}

}  // namespace
}  // namespace pontivo
