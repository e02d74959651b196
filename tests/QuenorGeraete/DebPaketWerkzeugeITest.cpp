// The package checks with the real gpgv and dpkg-deb: a key made for the test in its own GnuPG
// home, a real Debian package built with dpkg-deb, and detached signatures made with gpg.
#include "QuenorGeraete/DebPaketWerkzeuge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "QuenorKern/update/PaketPruefung.h"
#include "support/GpgSchluessel.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::leseDatei;
using test::schreibeDatei;

using Schluessel = test::GpgSchluessel;

class DebPaketWerkzeugeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Schluessel::verfuegbar()) schluessel_ = new Schluessel();
  }
  static void TearDownTestSuite() {
    delete schluessel_;
    schluessel_ = nullptr;
  }
  void SetUp() override {
    if (!schluessel_) GTEST_SKIP() << "gpg or gpgv not installed";
    ASSERT_EQ(schluessel_->erlaubt().size(), 40u);
  }

  fs::path paket(const std::string& name, const std::string& version, const std::string& datei) {
    const fs::path deb = updateOrdner_ / datei;
    test::debBauen(ordner_.pfad(), name, version, "inhalt " + datei, deb);
    return deb;
  }
  DebPaketWerkzeuge werkzeuge(fs::path ring, std::optional<std::string> fingerabdruck = std::nullopt) const {
    DebPaketWerkzeuge::Einstellungen e;
    e.schluesselring = std::move(ring);
    e.fingerabdruck = fingerabdruck.value_or(schluessel_->erlaubt());
    return DebPaketWerkzeuge(e);
  }
  std::vector<std::string> updateInhalt() const {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(updateOrdner_)) namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
  }

  static Schluessel* schluessel_;
  test::TempOrdner ordner_;
  fs::path updateOrdner_ = [this] {
    const fs::path o = ordner_.pfad() / "QuenorUpdate";
    fs::create_directory(o);
    return o;
  }();
};

Schluessel* DebPaketWerkzeugeTest::schluessel_ = nullptr;

TEST_F(DebPaketWerkzeugeTest, SchluesselringNenntGenauDenExportiertenSchluessel) {
  EXPECT_EQ(PaketPruefung::fingerabdruecke(leseDatei(schluessel_->ring())), std::vector<std::string>{schluessel_->erlaubt()});
}

TEST_F(DebPaketWerkzeugeTest, HerausgeberSignatur) {
  const fs::path deb = paket("sorvane-pontivo", "2.4.1", "a.deb");
  const fs::path anderes = paket("sorvane-pontivo", "2.4.1", "b.deb");
  const auto w = werkzeuge(schluessel_->ring());
  const std::string gut = schluessel_->signieren(deb, schluessel_->erlaubt());
  ASSERT_NE(gut.find("BEGIN PGP SIGNATURE"), std::string::npos);

  struct Fall {
    std::string name;
    fs::path paket;
    std::string signatur;
    bool ok;
  };
  const std::vector<Fall> faelle = {
      {"gut", deb, gut, true},
      {"andereBytes", anderes, gut, false},
      {"fremderSchluessel", deb, schluessel_->signieren(deb, schluessel_->fremd()), false},
      {"leer", deb, "", false},
      {"unsinn", deb, "-----BEGIN PGP SIGNATURE-----\n\nAAAA\n-----END PGP SIGNATURE-----\n", false},
      {"paketFehlt", updateOrdner_ / "fehlt.deb", gut, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(w.herausgeberOk(f.paket, f.signatur), f.ok);
    // The signature file given to gpgv is gone again.
    EXPECT_EQ(updateInhalt(), (std::vector<std::string>{"a.deb", "b.deb"}));
  }

  // The keyring the package installs may hold more keys; only the publisher's primary key, the one
  // the root step accepts, counts here too.
  const fs::path beide = ordner_.pfad() / "beide.gpg";
  schluessel_->exportieren(beide, {schluessel_->erlaubt(), schluessel_->fremd()});
  EXPECT_TRUE(werkzeuge(beide).herausgeberOk(deb, gut));
  EXPECT_FALSE(werkzeuge(beide).herausgeberOk(deb, schluessel_->signieren(deb, schluessel_->fremd())));
  // A build without a publisher key says so, and nothing passes.
  EXPECT_TRUE(werkzeuge(beide).schluesselEingebaut());
  EXPECT_FALSE(werkzeuge(beide, "").schluesselEingebaut());
  EXPECT_FALSE(werkzeuge(beide, "").herausgeberOk(deb, gut));

  // Without the installed keyring nothing passes, and neither does an empty one.
  EXPECT_FALSE(werkzeuge(updateOrdner_ / "fehlt.gpg").herausgeberOk(deb, gut));
  schreibeDatei(ordner_.pfad() / "leer.gpg", "");
  EXPECT_FALSE(werkzeuge(ordner_.pfad() / "leer.gpg").herausgeberOk(deb, gut));
}

TEST_F(DebPaketWerkzeugeTest, NameUndVersionDesPakets) {
  const auto w = werkzeuge(schluessel_->ring());
  EXPECT_EQ(w.paketVersion(paket("sorvane-pontivo", "2.4.1", "a.deb")), "2.4.1");
  EXPECT_EQ(w.paketVersion(paket("sorvane-pontivo", "2.4.1-1", "b.deb")), std::nullopt);
  EXPECT_EQ(w.paketVersion(paket("anderes-paket", "2.4.1", "c.deb")), std::nullopt);
  schreibeDatei(updateOrdner_ / "kein.deb", "kein Paket");
  EXPECT_EQ(w.paketVersion(updateOrdner_ / "kein.deb"), std::nullopt);
  EXPECT_EQ(w.paketVersion(updateOrdner_ / "fehlt.deb"), std::nullopt);
}

TEST_F(DebPaketWerkzeugeTest, NurExitNullUndPassenderTextZaehlen) {
  // A gpgv that prints good status lines but fails, as one cut off at its time limit would.
  DebPaketWerkzeuge::Einstellungen e;
  e.schluesselring = schluessel_->ring();
  const std::string fpr = schluessel_->erlaubt();
  e.fingerabdruck = fpr;
  Prozess::Ende ende = Prozess::Ende::beendet;
  int status = 1;
  e.laeufer = [&](const std::string&, const std::vector<std::string>& argumente, std::chrono::milliseconds,
                  std::stop_token) {
    EXPECT_EQ(argumente.at(argumente.size() - 3), "--");
    return Prozess::Ergebnis{status, "[GNUPG:] GOODSIG X Y\n[GNUPG:] VALIDSIG " + fpr + " a b c d e f g h " + fpr + "\n", "", ende};
  };
  const DebPaketWerkzeuge w(e);
  const fs::path deb = updateOrdner_ / "x.deb";
  EXPECT_FALSE(w.herausgeberOk(deb, "sig"));
  status = 0;
  EXPECT_TRUE(w.herausgeberOk(deb, "sig"));
  ende = Prozess::Ende::zeitlimit;
  EXPECT_FALSE(w.herausgeberOk(deb, "sig"));
}

}  // namespace
}  // namespace pontivo
