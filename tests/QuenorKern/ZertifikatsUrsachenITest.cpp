// What an administrator reads in the log when a server's certificate is refused: the silent company
// pairing and a paired station's failing polls name the cause behind "Server nicht erreichbar", at
// the level of their line, against a real TLS server whose broken certificate is made at test time.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/jobs/KopplungsLauf.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/pairing/StilleFirmenKopplung.h"
#include "fakes/FakeLaufAusfuehrer.h"
#include "fakes/FakeTransport.h"
#include "fakes/FakeUhr.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/FakeOdoo.h"
#include "support/Umgebungsvariable.h"
#include "support/Warten.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
using test::FakeOdoo;
using test::ZertifikatWahl;

constexpr long tag = 86400;

class FesteQuelle final : public KonfigQuelle {
 public:
  FesteQuelle(KonfigRang rang, PlistWert::Dict wurzel) : rang_(rang), wurzel_(std::move(wurzel)) {}
  KonfigRang rang() const override { return rang_; }
  KonfigLesung lesen() const override { return {wurzel_, std::nullopt}; }
  std::string beschreibung() const override { return "fest"; }

 private:
  KonfigRang rang_;
  PlistWert::Dict wurzel_;
};

// One way the server fails; without a certificate nothing listens at the address.
struct Fall {
  const char* name;
  std::optional<ZertifikatWahl> zertifikat;
  bool unsereCA;           // the transport trusts the test CA that issued the certificate
  std::string ursache;     // empty: the bare text
};

void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

const std::vector<Fall>& faelle() {
  static const std::vector<Fall> f = {
      {"abgelaufen", ZertifikatWahl{.gueltigAb = -2 * tag, .gueltigBis = -tag}, true, "Zertifikat abgelaufen"},
      {"nochNichtGueltig", ZertifikatWahl{.gueltigAb = tag, .gueltigBis = 2 * tag}, true, "Zertifikat noch nicht gültig"},
      {"selbstSigniert", ZertifikatWahl{.selbstSigniert = true}, true,
       "Zertifikat selbst signiert, ohne vertrauenswürdigen Aussteller"},
      {"andererName", ZertifikatWahl{.namen = "DNS:localhost,IP:::1"}, true,
       "Zertifikat für einen anderen Namen ausgestellt"},
      {"unbekannterAussteller", ZertifikatWahl{}, false, "Aussteller des Zertifikats unbekannt"},
      {"keinServer", std::nullopt, true, ""},
  };
  return f;
}

// The server of a case and a transport that reaches it as the case says.
struct Gegenueber {
  explicit Gegenueber(const Fall& f) {
    if (f.zertifikat) odoo.emplace(*f.zertifikat);
    base = odoo ? odoo->base() : "https://127.0.0.1:" + std::to_string(test::geschlossenerPort());
    std::optional<std::filesystem::path> ca;
    if (odoo && f.unsereCA) ca = odoo->caDatei();
    transport = std::make_shared<CurlTransport>(std::nullopt, ca);
  }
  std::optional<FakeOdoo> odoo;
  std::string base;
  std::shared_ptr<HTTPTransport> transport;
};

// The lines of `journal` that contain `teil`.
std::vector<std::string> zeilenMit(const Journal& journal, const std::string& teil) {
  std::vector<std::string> aus;
  for (const auto& z : journal.letzteZeilen())
    if (z.find(teil) != std::string::npos) aus.push_back(z);
  return aus;
}

// The text after the time stamp: "INFO ..." (the level's short name, a blank, the message).
std::string ohneZeit(const std::string& zeile) {
  for (const char* stufe : {" FEHLER ", " INFO ", " DEBUG "})
    if (const auto p = zeile.find(stufe); p != std::string::npos) return zeile.substr(p + 1);
  return zeile;
}

std::string mitUrsache(const std::string& text, const std::string& ursache) {
  return ursache.empty() ? text : text + " (" + ursache + ")";
}

class ZertifikatsUrsache : public ::testing::TestWithParam<Fall> {};

TEST_P(ZertifikatsUrsache, StilleKopplungNenntSieInIhrerInfoZeile) {
  const Fall& f = GetParam();
  Gegenueber g(f);
  const PlistWert::Dict verwaltet{
      {"RolloutKey", PlistWert("rk-1")},
      {"Servers", PlistWert(PlistWert::Array{PlistWert(PlistWert::Dict{{"BaseUrl", PlistWert(g.base)}})})}};
  Konfiguration konfig({std::make_shared<FesteQuelle>(KonfigRang::verwaltetGeraet, verwaltet)});
  KopplungsListe liste;
  Journal journal;  // level info, as a station runs
  StilleFirmenKopplung stille({konfig, liste, g.transport, "3.1.0", journal, "Kasse", "kasse",
                               [](const KopplungsErgebnis&) { return true; }, [] { return true; }});

  EXPECT_EQ(stille.koppeln(g.base, {}).art, StilleKopplungErgebnis::Art::nichtMoeglich);
  const auto zeilen = zeilenMit(journal, "Stille Kopplung ");
  ASSERT_EQ(zeilen.size(), 1u) << ::testing::PrintToString(journal.letzteZeilen());
  EXPECT_EQ(ohneZeit(zeilen[0]), "INFO " + mitUrsache("Stille Kopplung " + g.base + ": Server nicht erreichbar", f.ursache));
}

// Polls that keep failing for the same cause: one info line naming it, however many retries; the
// debug line of every failed poll stays.
TEST_P(ZertifikatsUrsache, FehlschlagendePollsNennenSieEinmal) {
  const Fall& f = GetParam();
  Gegenueber g(f);
  Journal journal;
  journal.setzeStufe(LogStufe::debug);
  auto uhr = std::make_shared<test::FakeUhr>();
  auto klient = std::make_shared<OdooKlient>(g.base, "g1", Geheimnis("s"), g.transport, std::make_shared<OdooUhr>(uhr));
  auto lauf = std::make_shared<KopplungsLauf>(
      KopplungEintrag{g.base, "g1", "Büro", std::nullopt}, klient,
      std::make_shared<Konfiguration>(Konfiguration::Quellen{}), std::make_shared<test::FakeLaufAusfuehrer>(),
      std::make_shared<test::FesterDruckDienst>(), std::make_shared<test::FesterScanDienst>(std::vector<ScannerInfo>{}),
      "1.0.0", journal, uhr);
  lauf->setzeZufall([] { return 0.0; });
  lauf->starten();
  ASSERT_TRUE(test::warteBis([&] { return uhr->wartezeiten().size() >= 3; }));
  lauf->stoppen();
  ASSERT_TRUE(lauf->warteAufEnde(10s));

  EXPECT_GE(zeilenMit(journal, "DEBUG warten: ").size(), 3u);
  const auto info = zeilenMit(journal, " INFO ");
  if (f.ursache.empty()) {
    EXPECT_TRUE(info.empty()) << ::testing::PrintToString(info);
  } else {
    ASSERT_EQ(info.size(), 1u) << ::testing::PrintToString(journal.letzteZeilen());
    EXPECT_EQ(ohneZeit(info[0]), "INFO Kopplung " + g.base + "/g1: Server nicht erreichbar (" + f.ursache + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(Faelle, ZertifikatsUrsache, ::testing::ValuesIn(faelle()),
                         [](const ::testing::TestParamInfo<Fall>& i) { return std::string(i.param.name); });

// The info line follows the cause of the failing polls: a new cause is named once, a failure
// without one or a good answer forgets it, so the same cause coming back is named again.
TEST(ZertifikatsUrsacheImLauf, EineZeileJeWechselDerUrsache) {
  const auto zert = [](const std::string& ursache) {
    return TransportFehler::netz("Zertifikat des Servers nicht vertrauenswürdig", ursache);
  };
  const std::vector<test::FakeTransport::Schritt> schritte = {
      zert("Zertifikat abgelaufen"), zert("Zertifikat abgelaufen"), zert("Zertifikat abgelaufen"),
      zert("Aussteller des Zertifikats unbekannt"), zert("Aussteller des Zertifikats unbekannt"),
      zert("Zertifikat abgelaufen"),
      TransportFehler::netz("Server nicht erreichbar"), TransportFehler::netz("Server nicht erreichbar"),
      zert("Zertifikat abgelaufen"),
      test::FakeTransport::json(200, R"({"naechster_aufruf_in":5})"),
      zert("Zertifikat abgelaufen"), zert("Zertifikat abgelaufen"),
  };
  auto transport = std::make_shared<test::FakeTransport>();
  for (const auto& s : schritte) transport->antworte(s);
  transport->antworte(test::FakeTransport::Halten{});
  // The device report after the good answer is accepted and takes nothing from the polls' script.
  transport->beiAnfrage([](const HTTPAnfrage& a) -> std::optional<test::FakeTransport::Schritt> {
    if (a.url.find("geraete-info") == std::string::npos) return std::nullopt;
    return test::FakeTransport::json(200, "{}");
  });
  Journal journal;
  auto uhr = std::make_shared<test::FakeUhr>();
  const std::string base = "https://odoo.example";
  auto klient = std::make_shared<OdooKlient>(base, "g1", Geheimnis("s"), transport, std::make_shared<OdooUhr>(uhr));
  auto ausfuehrer = std::make_shared<test::FakeLaufAusfuehrer>();
  auto lauf = std::make_shared<KopplungsLauf>(
      KopplungEintrag{base, "g1", "Büro", std::nullopt}, klient, std::make_shared<Konfiguration>(Konfiguration::Quellen{}),
      ausfuehrer, std::make_shared<test::FesterDruckDienst>(), std::make_shared<test::FesterScanDienst>(std::vector<ScannerInfo>{}),
      "1.0.0", journal, uhr);
  lauf->setzeZufall([] { return 0.0; });
  lauf->starten();
  // Every answered poll ends in a wait; the last poll is held.
  ASSERT_TRUE(test::warteBis([&] { return uhr->wartezeiten().size() >= schritte.size(); }));
  lauf->stoppen();
  ASSERT_TRUE(lauf->warteAufEnde(10s));

  std::vector<std::string> info;
  for (const auto& z : zeilenMit(journal, " INFO ")) info.push_back(ohneZeit(z));
  const std::string vorsatz = "INFO Kopplung " + base + "/g1: Server nicht erreichbar (";
  EXPECT_EQ(info, (std::vector<std::string>{vorsatz + "Zertifikat abgelaufen)",
                                            vorsatz + "Aussteller des Zertifikats unbekannt)",
                                            vorsatz + "Zertifikat abgelaufen)", vorsatz + "Zertifikat abgelaufen)",
                                            vorsatz + "Zertifikat abgelaufen)"}));
}

}  // namespace
}  // namespace pontivo
