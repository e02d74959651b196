/*
 * Checks how KopplungsApi builds its requests and interprets the answers, using a fake transport
 * that returns queued answers and records what was sent. Tables pair a status code and body with
 * the expected result for start, status and firma. The three report failure differently: start
 * throws an OdooFehler, while status and firma return a refusal from the server as a value.
 * Further tests cover address checking, transport errors, cancelling a running request and the
 * encoding of the pairing link.
 */
#include "QuenorKern/pairing/KopplungsApi.h"

#include <gtest/gtest.h>

#include <thread>

#include "QuenorKern/odoo/OdooKlient.h"
#include "fakes/FakeTransport.h"

namespace pontivo {
namespace {

using test::FakeTransport;

// GoogleTest creates a new fixture for each test, so request 0 is the first one of that test.
// transport_ must stay declared before api_, whose initialiser uses it.
class KopplungsApiTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  // Upper case and the explicit default port are deliberate: every URL expected below shows the
  // normalised form.
  KopplungsApi api_{"https://Odoo.Example:443", transport_};

  JSONWert gesendet(std::size_t i = 0) const {
    return JSONWert::parse(*transport_->anfragen().at(i).body).value_or(JSONWert());
  }
};

TEST_F(KopplungsApiTest, BaseWirdNormalisiert) {
  EXPECT_EQ(api_.base(), "https://odoo.example");
  for (const char* schlecht : {"http://odoo.example", "https://h/pfad", ""}) {
    SCOPED_TRACE(schlecht);
    try {
      // The constructor itself must throw, so a bad address is reported before any request is
      // made.
      KopplungsApi(schlecht, transport_);
      ADD_FAILURE();
    } catch (const OdooFehler& f) {
      EXPECT_EQ(f, OdooFehler::adresseUngueltig());
    }
  }
}

TEST_F(KopplungsApiTest, StartSendetKoerperUndKoepfe) {
  transport_->antworteJSON(200, R"({"code":"AB12","poll_token":"pt","expires_in":120})");
  const std::string name = std::string(60, 'x') + "Jörgü" + "e\xcc\x81" + "zzz";  // 68 characters
  EXPECT_EQ(api_.start(name, "1.4.0", "lt", {}), (KopplungStart{"AB12", "pt", 120}));
  const auto a = transport_->anfragen().at(0);
  EXPECT_EQ(a.methode, "POST");
  EXPECT_EQ(a.url, "https://odoo.example/hardware/v1/kopplung/start");
  EXPECT_EQ(a.zeitlimit, std::chrono::seconds(20));
  // The whole header list is compared, so an additional header, such as one for authorization,
  // would fail the test.
  EXPECT_EQ(a.kopf, (std::vector<std::pair<std::string, std::string>>{
                        {"Content-Type", "application/json"}, {"Accept", "application/json"}}));
  // The name is cut to 64 characters: 60 x plus J, ö, r and g. In UTF-8 the ö takes two bytes, so
  // 65 bytes are sent; a cut at 64 bytes would have lost the g.
  EXPECT_EQ(*a.body, "{\"app_version\":\"1.4.0\",\"geraet\":\"" + std::string(60, 'x') +
                         "Jörg\",\"lokal_token\":\"lt\",\"os\":\"linux\"}");
}

TEST_F(KopplungsApiTest, StartAntworten) {
  // Rows with an ergebnis must return it and leave fehler at its default; rows with nullopt must
  // throw fehler.
  struct Fall {
    const char* name;
    std::int64_t status;
    std::string body;
    std::optional<KopplungStart> ergebnis;
    OdooFehler fehler = OdooFehler::antwortUngueltig();
  };
  // A missing or fractional expires_in falls back to 600, while a negative whole number is passed
  // on unchanged, so callers can receive -5. Without a poll_token even a 200 is a refusal, and its
  // code field is then read as the reason: {"code":"c"} becomes abgelehnt(200, "c"). If no usable
  // code exists, the reason is antwort_ungueltig.
  const std::vector<Fall> faelle{
      {"ohneAblauf", 200, R"({"code":"c","poll_token":"p"})", KopplungStart{"c", "p", 600}},
      {"ablaufBruch", 200, R"({"code":"c","poll_token":"p","expires_in":120.5})", KopplungStart{"c", "p", 600}},
      {"ablaufNegativ", 201, R"({"code":"","poll_token":"p","expires_in":-5})", KopplungStart{"", "p", -5}},
      {"verweigert", 403, R"({"code":"gesperrt"})", std::nullopt, OdooFehler::abgelehnt(403, "gesperrt")},
      {"html", 502, "<html>", std::nullopt, OdooFehler::abgelehnt(502, "antwort_ungueltig")},
      {"ohnePollToken", 200, R"({"code":"c"})", std::nullopt, OdooFehler::abgelehnt(200, "c")},
      {"liste", 200, R"(["code"])", std::nullopt, OdooFehler::abgelehnt(200, "antwort_ungueltig")},
      // An empty code names no reason: read as if there were none.
      {"leererCode", 500, R"({"code":""})", std::nullopt, OdooFehler::abgelehnt(500, "antwort_ungueltig")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    transport_->antworteJSON(f.status, f.body);
    try {
      const auto s = api_.start("n", "1", "t", {});
      // Also catches a call that should have thrown: a returned value never equals nullopt.
      EXPECT_EQ(std::optional<KopplungStart>(s), f.ergebnis);
    } catch (const OdooFehler& e) {
      EXPECT_FALSE(f.ergebnis);
      EXPECT_EQ(e, f.fehler) << e.what();
    }
  }
}

TEST_F(KopplungsApiTest, StatusAntworten) {
  using A = KopplungsStatus::Art;
  // Builds the expected status of a successful pairing. benutzer stays unset, so a row using this
  // also proves that no user was taken over.
  auto ok = [](std::string id) {
    KopplungsStatus s;
    s.art = A::ok;
    s.geraetId = std::move(id);
    s.geraetName = "PC";
    s.secret = Geheimnis("geheim");
    s.base = "https://odoo.example";
    return s;
  };
  KopplungsStatus mitBenutzer = ok("g-1");
  mitBenutzer.benutzer = "Anna";
  // A default-constructed status is the waiting one; only the expired one needs its kind set.
  KopplungsStatus wartend, abgelaufen;
  abgelaufen.art = A::abgelaufen;
  // Fragment shared by the good rows. It has no state and no geraet_id, so each row can add or
  // omit them.
  const std::string gut = R"("geraet_secret":"geheim","geraet_name":"PC","base":"https://odoo.example")";
  struct Fall {
    const char* name;
    std::int64_t status;
    std::string body;
    KopplungsStatus erwartet;
  };
  // The body is judged before the status code: an unreadable 410 is an error, a 410 with {} is
  // expired, and the state abgelaufen counts even with a 500. A readable 200 without a known state
  // means keep waiting. Other failures use a non-empty code as their text, or else "HTTP" and the
  // number. A numeric id becomes text (17 to "17"), while a numeric benutzer is dropped without
  // failing the pairing.
  const std::vector<Fall> faelle{
      {"410leer", 410, "{}", abgelaufen},
      {"410ohneBody", 410, "", KopplungsStatus::mitFehler("Antwort ungültig")},
      {"andererText", 200, R"({"state":"pending"})", wartend},
      {"leer", 200, "{}", wartend},
      {"500abgelaufen", 500, R"({"state":"abgelaufen"})", abgelaufen},
      {"expired", 200, R"({"state":"expired"})", abgelaufen},
      {"503", 503, "{}", KopplungsStatus::mitFehler("HTTP 503")},
      {"500mitCode", 500, R"({"code":"kaputt"})", KopplungsStatus::mitFehler("kaputt")},
      {"500leererCode", 500, R"({"code":""})", KopplungsStatus::mitFehler("HTTP 500")},
      {"okZahlId", 200, R"({"state":"ok","geraet_id":17,)" + gut + "}", ok("17")},
      {"okMitBenutzer", 200, R"({"state":"ok","geraet_id":"g-1","benutzer":"Anna",)" + gut + "}", mitBenutzer},
      {"okBenutzerKeinText", 200, R"({"state":"ok","geraet_id":"g-1","benutzer":5,)" + gut + "}", ok("g-1")},
      {"ohneId", 200, R"({"state":"ok",)" + gut + "}", KopplungsStatus::mitFehler("geraet_id fehlt")},
      {"ohneBase", 200, R"({"state":"ok","geraet_id":1,"geraet_secret":"s","geraet_name":"PC"})",
       KopplungsStatus::mitFehler("Antwort unvollständig")},
      // An empty secret or device id can never make a working pairing.
      {"leeresSecret", 200, R"({"state":"ok","geraet_id":1,"geraet_secret":"","geraet_name":"PC","base":"b"})",
       KopplungsStatus::mitFehler("Antwort unvollständig")},
      {"leereId", 200, R"({"state":"ok","geraet_id":"",)" + gut + "}",
       KopplungsStatus::mitFehler("Antwort unvollständig")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    transport_->antworteJSON(f.status, f.body);
    // EXPECT_TRUE reports only the expression and not the two values, so the trace with the row's
    // name is what identifies a failure.
    EXPECT_TRUE(api_.status("pt", {}) == f.erwartet);
  }
  EXPECT_EQ(*transport_->anfragen().at(0).body, R"({"poll_token":"pt"})");
  EXPECT_EQ(transport_->anfragen().at(0).url, "https://odoo.example/hardware/v1/kopplung/status");
}

TEST_F(KopplungsApiTest, FirmaAntworten) {
  // Only the device name varies, because it can come from the answer or from the request.
  auto ok = [](std::string name) {
    FirmaAntwort a;
    a.art = FirmaAntwort::Art::ok;
    a.geraetId = "9";
    a.geraetName = std::move(name);
    a.secret = Geheimnis("s");
    a.base = "";
    return a;
  };
  struct Fall {
    const char* name;
    std::int64_t status;
    std::string body;
    FirmaAntwort erwartet;
  };
  // The second argument of abgelehnt is true for the 4xx rows and for a readable 200 with an empty
  // secret or id. It is false for a 500, with or without a code, and for a 200 that is not JSON.
  // If the answer has no geraet_name, the name passed by the caller is used in full, all 70
  // characters.
  const std::vector<Fall> faelle{
      {"ok", 200, R"({"geraet_secret":"s","base":"","geraet_id":9,"geraet_name":"Server-Name"})", ok("Server-Name")},
      {"ohneName", 200, R"({"geraet_secret":"s","base":"","geraet_id":"9"})", ok(std::string(70, 'n'))},
      {"leeresSecret", 200, R"({"geraet_secret":"","base":"","geraet_id":9})",
       FirmaAntwort::abgelehnt("antwort_unvollstaendig", true)},
      {"leereId", 200, R"({"geraet_secret":"s","base":"","geraet_id":""})",
       FirmaAntwort::abgelehnt("antwort_unvollstaendig", true)},
      {"404", 404, "{}", FirmaAntwort::abgelehnt("HTTP 404", true)},
      {"500mitCode", 500, R"({"code":"x"})", FirmaAntwort::abgelehnt("x", false)},
      {"410leererCode", 410, R"({"code":""})", FirmaAntwort::abgelehnt("HTTP 410", true)},
      {"500leererCode", 500, R"({"code":""})", FirmaAntwort::abgelehnt("HTTP 500", false)},
      {"403mitCode", 403, R"({"code":"schluessel_falsch"})", FirmaAntwort::abgelehnt("schluessel_falsch", true)},
      {"200keinJSON", 200, "ok", FirmaAntwort::abgelehnt("HTTP 200", false)},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    transport_->antworteJSON(f.status, f.body);
    EXPECT_TRUE(api_.firma(std::string(70, 'n'), "1.0", Geheimnis("rk"), {}) == f.erwartet);
  }
  // The request carries only 64 of the 70 characters, although the result above keeps the full
  // name.
  EXPECT_EQ(*transport_->anfragen().at(0).body, "{\"app_version\":\"1.0\",\"geraet\":\"" +
                                                    std::string(64, 'n') +
                                                    "\",\"os\":\"linux\",\"rollout_key\":\"rk\"}");
}

// Timeouts, aborts and oversized answers from the transport must reach callers as OdooFehler, so
// that they have one type to catch for them.
TEST_F(KopplungsApiTest, TransportFehlerWerdenAbgebildet) {
  struct Fall {
    TransportFehler rein;
    OdooFehler raus;
  };
  const Fall faelle[] = {
      {TransportFehler::netz("Zeitüberschreitung"), OdooFehler::netz("Zeitüberschreitung")},
      {TransportFehler::abgebrochen(), OdooFehler::abgebrochen()},
      {TransportFehler::zuGross(), OdooFehler::netz("Antwort zu groß")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.raus.what());
    transport_->antworte(f.rein);
    try {
      api_.status("p", {});
      ADD_FAILURE();
    } catch (const OdooFehler& e) {
      EXPECT_EQ(e, f.raus);
    }
  }
  // An invalid address is the exception: it is not translated and arrives as TransportFehler, so a
  // handler for OdooFehler alone does not cover it.
  transport_->antworte(TransportFehler::ungueltigeAdresse());
  EXPECT_THROW(api_.firma("n", "1", Geheimnis("k"), {}), TransportFehler);
}

TEST_F(KopplungsApiTest, AbbruchBeendetDieAnfrage) {
  // The fake holds this request open instead of answering, so start can only end through the stop
  // token.
  transport_->antworte(FakeTransport::Halten{});
  std::stop_source stopp;
  // Waits until the request has been recorded, so the stop hits a running request and not one that
  // has yet to begin. anfragen() is called here while start runs on the main thread, so the fake
  // must allow concurrent access.
  std::thread abbrecher([&] {
    while (transport_->anfragen().empty()) std::this_thread::yield();
    stopp.request_stop();
  });
  try {
    api_.start("n", "1", "t", stopp.get_token());
    ADD_FAILURE();
  } catch (const OdooFehler& e) {
    EXPECT_EQ(e, OdooFehler::abgebrochen());
  }
  // Reached after a return as well as after the expected exception; destroying a thread that is
  // still joinable would end the whole test program.
  abbrecher.join();
}

// The code becomes a query value. Unencoded, an & would begin another parameter and a # would cut
// off the rest. A space becomes %20 and not +, ü becomes its two UTF-8 bytes %C3%BC, and the
// hyphen stays as it is.
TEST_F(KopplungsApiTest, KoppelUrlKodiertDenCode) {
  EXPECT_EQ(api_.koppelUrl("AB-12"), "https://odoo.example/hardware/v1/koppeln?c=AB-12");
  EXPECT_EQ(api_.koppelUrl("a b&c=d/ü#"),
            "https://odoo.example/hardware/v1/koppeln?c=a%20b%26c%3Dd%2F%C3%BC%23");
}

}  // namespace
}  // namespace pontivo
