// The interactive pairing over the real core: a pairing started from the menu on a computer whose
// keyring cannot be reached is refused before the server hears of it. Otherwise the server would
// register a device whose secret no agent holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/SecretSpeicher.h"
#include "SorvanePontivo/Anwendung.h"
#include "SorvanePontivo/Dialoge.h"
#include "SorvanePontivo/InteraktiveKopplung.h"
#include "SorvanePontivo/PontivoKern.h"
#include "fakes/FesteGeraeteDienste.h"
#include "support/FakeOdoo.h"
#include "support/KonfigUmgebung.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

class AufgeschriebeneDialoge : public Dialoge {
 public:
  std::vector<std::string> fehler_;
  std::optional<std::string> adresseAbfragen(const std::string&) override { return std::nullopt; }
  bool adresseBestaetigen(const std::string&) override { return true; }
  void fehler(const std::string& m) override { fehler_.push_back(m); }
};

TEST(InteraktiveKopplungITest, OhneSchluesselbundErreichtNichtsDenServer) {
  test::qtApp();
  Texte::setzeSprache("de");
  // A session bus that is not there: the Secret Service cannot be asked.
  test::TempOrdner ordner;
  const std::string bus = "unix:path=" + (ordner / "kein-bus").string();
  test::Umgebungsvariable sitzungsBus("DBUS_SESSION_BUS_ADDRESS", bus.c_str());

  test::FakeOdoo odoo;
  test::KonfigUmgebung u;
  Journal journal;
  KernBauteile teile;
  teile.konfig = Konfiguration::system(u.orte(), {}, u.verwalter());
  teile.druck = std::make_shared<test::FesterDruckDienst>();
  teile.scan = std::make_shared<test::FesterScanDienst>();
  teile.transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
  teile.secrets = std::make_shared<SchluesselbundSecrets>("com.sorvane.pontivo.test");
  teile.supportOrdner = ordner / "support";
  teile.updateOrdner = ordner / "update";
  teile.version = "1.0.0";
  teile.journal = &journal;
  auto kern = PontivoKern::erstellen(teile);
  kern->starten();
  const KopplungsAnschluss anschluss = kern->kopplung();
  ASSERT_TRUE(anschluss.liste && anschluss.merker);

  AufgeschriebeneDialoge dialoge;
  std::vector<std::string> meldungen;
  InteraktiveKopplung::Kern k = anschluss.kern;
  k.melden = [&](const std::string& t) { meldungen.push_back(t); };
  k.journal = &journal;
  InteraktiveKopplung kopplung(
      KopplungsAdressUmgebung{*teile.konfig, *anschluss.liste, *anschluss.merker, dialoge, anschluss.adresseErlaubt},
      std::move(k), "Empfang-PC");
  kopplung.kopplungStarten(odoo.base());

  // Whatever happens first: the alert, or a request to the server.
  ASSERT_TRUE(test::warteBis([&] { return !dialoge.fehler_.empty() || !odoo.anfragen().empty(); }));
  EXPECT_TRUE(odoo.anfragen().empty()) << odoo.anfragen().front().pfad;
  ASSERT_EQ(dialoge.fehler_.size(), 1u);
  EXPECT_EQ(dialoge.fehler_[0].rfind("Schlüsselbund nicht erreichbar: ", 0), 0u) << dialoge.fehler_[0];
  // The reason from the keyring and what to do.
  EXPECT_GT(dialoge.fehler_[0].size(), std::string("Schlüsselbund nicht erreichbar: ").size() + 10);
  EXPECT_NE(dialoge.fehler_[0].find("Secret Service"), std::string::npos) << dialoge.fehler_[0];
  EXPECT_EQ(kopplung.kopplungsFenster(), nullptr);
  EXPECT_TRUE(meldungen.empty());
  // The outcome is in the log, with its reason.
  const auto zeilen = journal.letzteZeilen();
  EXPECT_TRUE(std::any_of(zeilen.begin(), zeilen.end(), [&](const std::string& z) {
    return z.find("Kopplung " + odoo.base()) != std::string::npos && z.find("Schlüsselbund nicht erreichbar") != std::string::npos;
  })) << ::testing::PrintToString(zeilen);
  kern->stoppen(std::chrono::seconds(5));
  Texte::setzeSprache("auto");
}

}  // namespace
}  // namespace pontivo
