/*
 * Checks the update service without a network. JSON texts are parsed and given to lesen together
 * with a base address and an installed version, and the result is either no offer, an offer or an
 * error of a certain kind. The download is tested only up to the request, with a transport that
 * records what it is asked and then throws. The remaining tests fix the text of the errors and the
 * name of the package file.
 */
#include "QuenorKern/update/UpdateDienst.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pontivo {
namespace {

// The port is not the default one, so an address that leaves it out or changes it has another
// origin.
const std::string kBase = "https://odoo.example:8443";
const std::string kSumme = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Nothing, an offer with this package address, or this error.
using Erwartet = std::variant<std::monostate, std::string, UpdateFehlerArt>;

// erwartet holds one of three things, and which type is inside tells the test whether lesen should
// return nothing, return an offer or throw.
struct Fall {
  std::string name;
  std::string json;
  Erwartet erwartet;
};

// Failure lines name the case, not its bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

// datei is inserted as raw JSON and brings its own quotes, which lets a row pass the number 5 as
// well as a text. sha and version are put between quotes here.
std::string angebot(const std::string& datei, const std::string& sha = kSumme, const std::string& version = "2.0") {
  return R"({"version":")" + version + R"(","datei":)" + datei + R"(,"sha256":")" + sha + R"("})";
}

class UpdateLesenTest : public ::testing::TestWithParam<Fall> {};

// A return and an exception are both judged by the type held in erwartet, so an error where an
// offer was expected fails just like the reverse.
TEST_P(UpdateLesenTest, Ergebnis) {
  const auto& f = GetParam();
  const auto wert = JSONWert::parse(f.json);
  ASSERT_TRUE(wert) << f.json;
  try {
    const auto info = UpdateDienst::lesen(*wert, kBase, "1.0");
    if (std::holds_alternative<std::monostate>(f.erwartet)) {
      EXPECT_FALSE(info);
    } else if (const auto* datei = std::get_if<std::string>(&f.erwartet)) {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->datei, *datei);
      EXPECT_EQ(info->base, kBase);
    } else {
      ADD_FAILURE() << "kein Fehler, erwartet war einer";
    }
  } catch (const UpdateFehler& e) {
    // Null means that the row did not expect an error; the message then shows which one came.
    const auto* art = std::get_if<UpdateFehlerArt>(&f.erwartet);
    ASSERT_NE(art, nullptr) << e.what();
    EXPECT_EQ(e.art(), *art) << e.what();
  }
}

// Short names keep the rows below readable: N is no offer, A an offer with this address, U an
// unusable answer and V an address that is not permitted.
const auto N = Erwartet(std::monostate{});
Erwartet A(std::string s) { return Erwartet(std::move(s)); }
const auto U = Erwartet(UpdateFehlerArt::antwortUngueltig);
const auto V = Erwartet(UpdateFehlerArt::adresseNichtErlaubt);

// The version is judged first, so an old or invalid one gives no offer even when other fields are
// missing. Then the form counts: in summeNichtHex, append(kSumme, 1) adds the 63 characters from
// index 1 on, so the sum has 64 and only the g is wrong. Last comes the origin. A double slash is
// not a path although it starts with one, and an encoded .. is refused like a plain one.
INSTANTIATE_TEST_SUITE_P(
    Faelle, UpdateLesenTest,
    ::testing::Values(
        // No offer, whatever else the answer holds.
        Fall{"keinObjekt", "[1,2]", N}, Fall{"text", R"("2.0")", N}, Fall{"leer", "{}", N},
        Fall{"versionZahl", R"({"version":2})", N}, Fall{"versionLeer", R"({"version":""})", N},
        Fall{"nichtNeuer", R"({"version":"0.9"})", N}, Fall{"gleich", R"({"version":"1.0.0"})", N},
        Fall{"versionUngueltig", R"({"version":"2.0-beta","datei":"/p"})", N},
        // A newer version needs a usable address and checksum.
        Fall{"ohneDatei", R"({"version":"2.0","sha256":")" + kSumme + R"("})", U},
        Fall{"dateiLeer", angebot(R"("")"), U}, Fall{"dateiZahl", angebot("5"), U},
        Fall{"ohneSumme", R"({"version":"2.0","datei":"/p"})", U},
        Fall{"summeZahl", R"({"version":"2.0","datei":"/p","sha256":1})", U},
        Fall{"summe63", angebot(R"("/p")", kSumme.substr(1)), U},
        Fall{"summe65", angebot(R"("/p")", kSumme + "0"), U},
        Fall{"summeNichtHex", angebot(R"("/p")", std::string("g").append(kSumme, 1)), U},
        // Path form: appended to the base unchanged, query and fragment included.
        Fall{"pfad", angebot(R"("/dl/p.deb?t=1#x")"), A(kBase + "/dl/p.deb?t=1#x")},
        Fall{"pfadMitLeerzeichen", angebot(R"("/dl/p 1.deb")"), U},
        // Everything else must be an address on the base's origin.
        Fall{"absolut", angebot(R"("https://odoo.example:8443/dl/p.deb")"), A("https://odoo.example:8443/dl/p.deb")},
        Fall{"absolutGrossgeschrieben", angebot(R"("HTTPS://ODOO.example:8443/p")"), A("HTTPS://ODOO.example:8443/p")},
        Fall{"doppelSchraegstrich", angebot(R"("//odoo.example:8443/p")"), V},
        Fall{"pfadMitPunktPunkt", angebot(R"("/dl/../p")"), V},
        Fall{"absolutMitPunktPunkt", angebot(R"("https://odoo.example:8443/a/../p")"), V},
        Fall{"absolutMitKodiertemPunktPunkt", angebot(R"("https://odoo.example:8443/a/%2e%2e/p")"), V},
        Fall{"andererPort", angebot(R"("https://odoo.example:443/p")"), V},
        Fall{"andererHost", angebot(R"("https://evil.example:8443/p")"), V},
        Fall{"anderesSchema", angebot(R"("http://odoo.example:8443/p")"), V},
        Fall{"benutzer", angebot(R"("https://u@odoo.example:8443/p")"), V},
        Fall{"fragment", angebot(R"("https://odoo.example:8443/p#f")"), V},
        Fall{"leeresFragment", angebot(R"("https://odoo.example:8443/p#")"), V},
        Fall{"relativ", angebot(R"("p.deb")"), V},
        Fall{"anderesSchemaDatei", angebot(R"("file:///etc/passwd")"), V}),
    [](const auto& i) { return i.param.name; });

TEST(UpdateLesen, HaeltDieFelderWieGesendet) {
  // Six new letters replace the first six digits: append starts at index 6 and adds 58 characters,
  // 64 in all. The expected value below is built the same way in lower case.
  const std::string gross = std::string("ABCDEF").append(kSumme, 6);
  // Inside the raw string \n is a JSON escape, which parsing turns into the real line break
  // expected in the signature.
  auto wert = JSONWert::parse(R"({"version":"+2.0","datei":"/p","sha256":")" + gross + R"(","signatur":"-----BEGIN PGP SIGNATURE-----\nx"})");
  ASSERT_TRUE(wert);
  const auto info = UpdateDienst::lesen(*wert, kBase, "1.0");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (UpdateInfo{"+2.0", kBase + "/p", std::string("abcdef").append(kSumme, 6), kBase,
                               std::string("-----BEGIN PGP SIGNATURE-----\nx")}));

  wert = JSONWert::parse(R"({"version":"2.0","datei":"/p","sha256":")" + kSumme + R"(","signatur":7})");
  // A signature of the wrong type is dropped without losing the offer, unlike a checksum of the
  // wrong type.
  EXPECT_EQ(UpdateDienst::lesen(*wert, kBase, "1.0")->signatur, std::nullopt);
}

TEST(UpdateLesen, AeltereVersionBrauchtKeineWeiterenFelder) {
  // The parts are compared as numbers: 9 is less than 10, although 9.9 would sort after 10.0 as
  // text.
  EXPECT_FALSE(UpdateDienst::lesen(*JSONWert::parse(R"({"version":"9.9"})"), kBase, "10.0"));
}

TEST(UpdateFehler, TextForm) {
  EXPECT_STREQ(UpdateFehler::abgelehnt(404).what(), "abgelehnt(404)");
  EXPECT_STREQ(UpdateFehler::antwortUngueltig().what(), "antwortUngueltig");
  // The message is quoted and its quotes and line breaks are escaped, so the text form stays on
  // one line.
  EXPECT_STREQ(UpdateFehler::netz("a \"b\"\nc").what(), R"(netz("a \"b\"\nc"))");
  EXPECT_STREQ(UpdateFehler::pruefsummeFalsch().what(), "pruefsummeFalsch");
  EXPECT_EQ(UpdateFehler::abgelehnt(404), UpdateFehler::abgelehnt(404));
  EXPECT_FALSE(UpdateFehler::abgelehnt(404) == UpdateFehler::abgelehnt(403));
}

// Records the one request and the limit it came with, then fails as told.
class FehlenderTransport final : public HTTPTransport {
 public:
  explicit FehlenderTransport(TransportFehler f) : fehler_(std::move(f)) {}
  // Leads to the other overload, so the request is recorded in one place whichever of the two is
  // called.
  HTTPAntwort senden(const HTTPAnfrage& a, std::stop_token s) override { return senden(a, standardGrenze, s); }
  HTTPAntwort senden(const HTTPAnfrage& a, std::int64_t hoechstens, std::stop_token) override {
    // Stored before the throw, since the test reads these members after the call has failed.
    anfrage = a;
    grenze = hoechstens;
    throw fehler_;
  }
  HTTPAnfrage anfrage;
  // Starts at 0, so a transport that was never asked cannot look as if it had received the limit.
  std::int64_t grenze = 0;

 private:
  TransportFehler fehler_;
};

TEST(UpdateDienst, LadenFragtMitGrenzeUndUebersetztTransportfehler) {
  struct Fall {
    TransportFehler transport;
    UpdateFehler update;
  };
  // Too large keeps its own kind. A stop and an invalid address have no counterpart among the
  // expected update errors, so both arrive as netz with the name of the transport error as the
  // message.
  const std::vector<Fall> faelle = {
      {TransportFehler::netz("Verbindung abgerissen"), UpdateFehler::netz("Verbindung abgerissen")},
      {TransportFehler::zuGross(), UpdateFehler::zuGross()},
      {TransportFehler::abgebrochen(), UpdateFehler::netz("abgebrochen")},
      {TransportFehler::ungueltigeAdresse(), UpdateFehler::netz("ungueltigeAdresse")},
  };
  const UpdateInfo angebot{"1.2", kBase + "/p.deb", kSumme, kBase, std::nullopt};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.transport.what());
    // A new transport for each row, so the values checked below cannot come from an earlier round.
    FehlenderTransport transport(f.transport);
    try {
      // The folder need not exist, because the request fails first and its error is the one that
      // must arrive.
      UpdateDienst::herunterladen(angebot, transport, "/nirgends/QuenorUpdate");
      ADD_FAILURE() << "kein Fehler";
    } catch (const UpdateFehler& e) {
      EXPECT_EQ(e, f.update);
    }
    // The limit is 300 * 1024 * 1024 bytes and has to be passed along with the request.
    EXPECT_EQ(transport.grenze, 314'572'800);
    EXPECT_EQ(transport.anfrage.methode, "GET");
    EXPECT_EQ(transport.anfrage.url, kBase + "/p.deb");
    // Exactly one header is expected, so an added signature header would fail here too.
    EXPECT_EQ(transport.anfrage.kopf, (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/octet-stream"}}));
    EXPECT_EQ(transport.anfrage.body, std::nullopt);
    EXPECT_EQ(transport.anfrage.zeitlimit, std::chrono::seconds(120));
  }
}

TEST(UpdateDienst, DateinameBehaeltNurZiffernUndPunkte) {
  EXPECT_EQ(UpdateDienst::dateiname("1.2.3"), "Odoo-Pontivo-1.2.3.deb");
  // Plus and minus are dropped and the rest closes up: +1.2.-0 becomes 1.2.0. A slash would go the
  // same way, which keeps the name inside its folder.
  EXPECT_EQ(UpdateDienst::dateiname("+1.2.-0"), "Odoo-Pontivo-1.2.0.deb");
}

}  // namespace
}  // namespace pontivo
