/*
 * Runs silent pairing against a scripted transport and compares the outcome with a table. Each row
 * fills three configuration layers and queues its answers before koppeln is called, because the
 * transport has to know them by then. The result then shows up in four places that are checked
 * together: the returned value, the recorded requests, the entries handed to the callback and the
 * journal. A separate test asks the address check directly, with and without a list of permitted
 * addresses.
 */
#include "QuenorKern/pairing/StilleFirmenKopplung.h"

#include <gtest/gtest.h>

#include "fakes/FakeTransport.h"

namespace pontivo {
namespace {

using test::FakeTransport;
using D = PlistWert::Dict;
using Art = StilleKopplungErgebnis::Art;

const std::string kBase = "https://odoo.example";

// Returns the same dictionary on each read, so a row's configuration cannot change while pairing
// runs. The rank decides which layer the values belong to.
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

// Servers is an array of dictionaries even for a single server, so the one entry is wrapped twice.
PlistWert server(const std::string& base) {
  return PlistWert(PlistWert::Array{PlistWert(D{{"BaseUrl", PlistWert(base)}, {"Name", PlistWert("Firma")}})});
}

// One row of the table. adresse stands last and has a default, so rows can leave it out; only
// bereitsGekoppelt sets it, to ask for an address that is already paired.
struct Fall {
  const char* name;
  D verwaltet;
  D benutzer;
  D installation;
  std::vector<FakeTransport::Schritt> antworten;
  Art art;
  std::string code;
  std::size_t anfragen;
  const char* logzeile;  // nullptr: no line of ours
  std::string adresse = kBase;
};

// Failure lines name the case, not its bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class StilleFirmenKopplungTest : public ::testing::TestWithParam<Fall> {};

TEST_P(StilleFirmenKopplungTest, Ablauf) {
  const Fall& f = GetParam();
  Konfiguration konfig({std::make_shared<FesteQuelle>(KonfigRang::verwaltetGeraet, f.verwaltet),
                        std::make_shared<FesteQuelle>(KonfigRang::benutzer, f.benutzer),
                        std::make_shared<FesteQuelle>(KonfigRang::installation, f.installation)});
  KopplungsListe liste;
  // This entry exists before each run, so that bereitsGekoppelt has something to collide with.
  liste.hinzufuegen({"https://schon.gekoppelt", "1", "PC", std::nullopt});
  auto transport = std::make_shared<FakeTransport>();
  for (const auto& a : f.antworten) transport->antworte(a);
  Journal journal;
  std::vector<KopplungsErgebnis> uebernommen;
  // The strings of 80 and 40 characters are longer than what may reach the request, which makes
  // the shortening visible in the body below.
  StilleFirmenKopplung stille({konfig, liste, transport, "3.1.0", journal, std::string(80, 'h'),
                               std::string(40, 'l'), [&](const KopplungsErgebnis& e) {
                                 // The result is recorded before the answer is given, so it is in
                                 // uebernommen even when the callback returns false. It does so
                                 // for the id kein-schluesselbund, and that refusal turns a good
                                 // server answer into nichtMoeglich.
                                 uebernommen.push_back(e);
                                 return e.eintrag.geraetId != "kein-schluesselbund";
                               },
                               [] { return true; }});
  const auto e = stille.koppeln(f.adresse, {});
  EXPECT_EQ(e.art, f.art);
  EXPECT_EQ(e.code, f.code);
  // Must stop the test on a mismatch, since the block below reads the first request. Rows refused
  // by configuration expect 0, which proves that the key was not sent anywhere.
  ASSERT_EQ(transport->anfragen().size(), f.anfragen);
  if (f.anfragen) {
    const auto body = JSONWert::parse(*transport->anfragen()[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->finde("rollout_key")->alsText() ? *body->finde("rollout_key")->alsText() : "", "rk-1");
    // The device name is built from both strings, each cut to its own length: 31 h, a space and
    // bracket, 30 l and the closing bracket, 64 characters in all.
    EXPECT_EQ(*body->finde("geraet")->alsText(), std::string(31, 'h') + " (" + std::string(30, 'l') + ")");
    EXPECT_EQ(*body->finde("os")->alsText(), "linux");
  }
  // nichtMoeglich has no branch here because secretNichtGespeichert reaches it through the
  // callback, so an empty list cannot be demanded for that kind.
  if (e.art == Art::gekoppelt) {
    ASSERT_EQ(uebernommen.size(), 1u);
    EXPECT_EQ(e.eintrag, (KopplungEintrag{kBase, "55", "Kasse", std::nullopt}));
    EXPECT_EQ(uebernommen[0].eintrag, e.eintrag);
    EXPECT_EQ(uebernommen[0].secret.offenlegen(), "sek");
    EXPECT_EQ(uebernommen[0].weg, "firma");
    EXPECT_FALSE(uebernommen[0].benutzer);
  } else if (e.art == Art::abgelehnt) {
    EXPECT_TRUE(uebernommen.empty());  // nothing stored on any refusal
  }
  const auto zeilen = journal.letzteZeilen();
  // A null logzeile makes the lambda false for each line, and testing it first keeps find from
  // receiving a null pointer.
  const bool gefunden = std::any_of(zeilen.begin(), zeilen.end(), [&](const std::string& z) {
    return f.logzeile && z.find(f.logzeile) != std::string::npos;
  });
  EXPECT_EQ(gefunden, f.logzeile != nullptr);
  for (const auto& z : zeilen) EXPECT_EQ(z.find("rk-1"), std::string::npos);  // never logged
}

const D kVerwaltet{{"RolloutKey", PlistWert("rk-1")}, {"Servers", server(kBase)}};
// Takes the dictionary by value, so a row changes its own copy and the shared kVerwaltet stays as
// it is.
D mit(D d, const std::string& k, PlistWert w) {
  d[k] = std::move(w);
  return d;
}
const std::string kOk = R"({"geraet_secret":"sek","base":"https://odoo.example:443","geraet_id":55,"geraet_name":"Kasse"})";

// Key and server must both come from the verwaltetGeraet layer: with the key in benutzer or the
// servers in installation the result is kein_schluessel and no request. After a request the status
// matters: 503 gives nichtMoeglich with an empty code, while 403 gives abgelehnt and passes on the
// server's code.
INSTANTIATE_TEST_SUITE_P(
    Faelle, StilleFirmenKopplungTest,
    ::testing::Values(
        Fall{"gekoppelt", kVerwaltet, {}, {}, {FakeTransport::json(200, kOk)}, Art::gekoppelt, "", 1,
             "Stille Kopplung https://odoo.example: gekoppelt als Firmenrechner"},
        Fall{"stillAus", mit(kVerwaltet, "SilentEnroll", PlistWert(false)), {}, {}, {}, Art::abgelehnt,
             "kein_schluessel", 0, nullptr},
        Fall{"schluesselNurBeimBenutzer", D{{"Servers", server(kBase)}}, D{{"RolloutKey", PlistWert("rk-1")}}, {}, {},
             Art::abgelehnt, "kein_schluessel", 0, nullptr},
        Fall{"serverNurInInstallation", D{{"RolloutKey", PlistWert("rk-1")}}, {}, D{{"Servers", server(kBase)}}, {},
             Art::abgelehnt, "kein_schluessel", 0, nullptr},
        Fall{"nichtErlaubt", mit(kVerwaltet, "AllowedBaseUrls", PlistWert(PlistWert::Array{PlistWert("https://anders.example")})),
             {}, {}, {}, Art::abgelehnt, "kein_schluessel", 0, nullptr},
        Fall{"bereitsGekoppelt",
             D{{"RolloutKey", PlistWert("rk-1")}, {"Servers", server("https://schon.gekoppelt")}}, {}, {}, {},
             Art::abgelehnt, "bereits_gekoppelt", 0, nullptr, "https://schon.gekoppelt"},
        Fall{"andereAdresse", kVerwaltet, {}, {},
             {FakeTransport::json(200, R"({"geraet_secret":"s","base":"https://evil.example","geraet_id":1})")},
             Art::abgelehnt, "andere_adresse", 1,
             "Stille Kopplung https://odoo.example: Server meldet eine andere Adresse (https://evil.example)"},
        Fall{"vorlaeufigAbgelehnt", kVerwaltet, {}, {}, {FakeTransport::json(503, R"({"code":"wartung"})")},
             Art::nichtMoeglich, "", 1, "Stille Kopplung https://odoo.example: abgelehnt (wartung)"},
        Fall{"dauerhaftAbgelehnt", kVerwaltet, {}, {}, {FakeTransport::json(403, R"({"code":"schluessel_falsch"})")},
             Art::abgelehnt, "schluessel_falsch", 1, "abgelehnt (schluessel_falsch)"},
        Fall{"nichtErreichbar", kVerwaltet, {}, {}, {TransportFehler::netz("Verbindung abgelehnt")},
             Art::nichtMoeglich, "", 1, "Stille Kopplung https://odoo.example: Server nicht erreichbar"},
        Fall{"secretNichtGespeichert", kVerwaltet, {}, {},
             {FakeTransport::json(200, R"({"geraet_secret":"s","base":"https://odoo.example","geraet_id":"kein-schluesselbund"})")},
             Art::nichtMoeglich, "", 1, nullptr}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(KopplungsAdresse, ErlaubtNurNormalisierbareUndZugelasseneAdressen) {
  // Without sources there is no AllowedBaseUrls list, so the form of the address alone decides:
  // http and an added path are refused.
  Konfiguration offen({});
  EXPECT_TRUE(kopplungsAdresseErlaubt(offen, "https://odoo.example"));
  EXPECT_FALSE(kopplungsAdresseErlaubt(offen, "http://odoo.example"));
  EXPECT_FALSE(kopplungsAdresseErlaubt(offen, "https://odoo.example/pfad"));
  Konfiguration eng({std::make_shared<FesteQuelle>(
      KonfigRang::verwaltetGeraet,
      D{{"AllowedBaseUrls", PlistWert(PlistWert::Array{PlistWert("https://odoo.example")})}})});
  EXPECT_TRUE(kopplungsAdresseErlaubt(eng, "https://ODOO.example:443"));
  EXPECT_FALSE(kopplungsAdresseErlaubt(eng, "https://anders.example"));
}

}  // namespace
}  // namespace pontivo
