// The root step of the self-update, run directly (no pkexec) from a copy whose fixed places point
// at a test keyring, a private temporary base and a dpkg that only records its call; the packages
// are real Debian packages with real detached signatures. Also the relaunch in its own session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "QuenorGeraete/Prozess.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "support/GpgSchluessel.h"
#include "support/TempOrdner.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::leseDatei;
using test::schreibeDatei;

std::string sha256(const fs::path& datei) {
  const auto r = Prozess::laufen("/usr/bin/sha256sum", {datei.string()}, 60s);
  return r.aus.substr(0, 64);
}

std::vector<std::string> inhalt(const fs::path& ordner) {
  std::vector<std::string> namen;
  for (const auto& e : fs::directory_iterator(ordner)) namen.push_back(e.path().filename().string());
  return namen;
}

class UpdateHelferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test::GpgSchluessel::verfuegbar()) schluessel_ = new test::GpgSchluessel();
  }
  static void TearDownTestSuite() {
    delete schluessel_;
    schluessel_ = nullptr;
  }

  void SetUp() override {
    if (!schluessel_) GTEST_SKIP() << "gpg or gpgv not installed";
    fs::create_directories(temp_);
    fs::create_directories(upd_);
    // A dpkg that notes its arguments and the checksum of the file it was given.
    schreibeDatei(dpkg_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + aufruf_.string() + "'\nsha256sum \"$2\" | cut -d' ' -f1 >> '" +
                             aufruf_.string() + "'\n");
    fs::permissions(dpkg_, fs::perms::owner_all);
    // The helper with its fixed places replaced, line by line.
    std::istringstream quelle(leseDatei(fs::path(PONTIVO_QUELLEN) / "SorvanePontivo" / "pontivo-update-installieren"));
    std::string text, zeile;
    int ersetzt = 0;
    while (std::getline(quelle, zeile)) {
      if (zeile.rfind("SCHLUESSELRING=", 0) == 0) zeile = "SCHLUESSELRING=" + schluessel_->ring().string(), ++ersetzt;
      else if (zeile.rfind("DPKG=", 0) == 0) zeile = "DPKG=" + dpkg_.string(), ++ersetzt;
      else if (zeile.rfind("TEMP_BASIS=", 0) == 0) zeile = "TEMP_BASIS=" + temp_.string(), ++ersetzt;
      text += zeile + "\n";
    }
    ASSERT_EQ(ersetzt, 3);
    schreibeDatei(helfer_, text);
    fs::permissions(helfer_, fs::perms::owner_all);

    deb_ = upd_ / "Odoo-Pontivo-2.4.1.deb";
    test::debBauen(ordner_.pfad(), "sorvane-pontivo", "2.4.1", "neu", deb_);
    sig_ = upd_ / "Odoo-Pontivo-2.4.1.deb.asc";
    schreibeDatei(sig_, schluessel_->signieren(deb_, schluessel_->erlaubt()));
  }

  int laufen(const std::vector<std::string>& argumente) {
    const auto r = Prozess::laufen(helfer_.string(), argumente, 120s);
    EXPECT_EQ(r.ende, Prozess::Ende::beendet) << r.fehler;
    return r.status;
  }

  static test::GpgSchluessel* schluessel_;
  test::TempOrdner ordner_;
  fs::path temp_ = ordner_.pfad() / "var-tmp";
  fs::path upd_ = ordner_.pfad() / "QuenorUpdate";
  fs::path dpkg_ = ordner_.pfad() / "dpkg";
  fs::path aufruf_ = ordner_.pfad() / "dpkg-aufruf";
  fs::path helfer_ = ordner_.pfad() / "helfer";
  fs::path deb_, sig_;
};

test::GpgSchluessel* UpdateHelferTest::schluessel_ = nullptr;

TEST_F(UpdateHelferTest, GutesPaketWirdAlsEigeneKopieInstalliert) {
  const std::string sha = sha256(deb_);
  ASSERT_EQ(laufen({deb_.string(), sig_.string(), sha, "2.4.1"}), 0);
  std::istringstream aufruf(leseDatei(aufruf_));
  std::string option, kopie, pruefsumme;
  std::getline(aufruf, option);
  std::getline(aufruf, kopie);
  std::getline(aufruf, pruefsumme);
  EXPECT_EQ(option, "-i");
  // dpkg got the private copy, not the user's file, and the copy had the checked bytes.
  EXPECT_EQ(fs::path(kopie).parent_path().parent_path(), temp_);
  EXPECT_EQ(fs::path(kopie).filename(), "u.deb");
  EXPECT_EQ(pruefsumme, sha);
  EXPECT_TRUE(inhalt(temp_).empty());
  EXPECT_TRUE(fs::exists(deb_));
}

TEST_F(UpdateHelferTest, AbgelehntOhneDpkgUndOhneReste) {
  const std::string sha = sha256(deb_);
  const fs::path anderes = upd_ / "anderes.deb";
  test::debBauen(ordner_.pfad(), "anderes-paket", "2.4.1", "x", anderes);
  const fs::path andereSig = upd_ / "anderes.asc";
  schreibeDatei(andereSig, schluessel_->signieren(anderes, schluessel_->erlaubt()));
  const fs::path fremdeSig = upd_ / "fremd.asc";
  schreibeDatei(fremdeSig, schluessel_->signieren(deb_, schluessel_->fremd()));
  const fs::path falscheSig = upd_ / "falsch.asc";
  schreibeDatei(falscheSig, schluessel_->signieren(anderes, schluessel_->erlaubt()));
  const fs::path verweis = upd_ / "verweis.deb";
  fs::create_symlink(deb_, verweis);
  const fs::path verweisSig = upd_ / "verweis.asc";
  fs::create_symlink(sig_, verweisSig);
  const fs::path leer = upd_ / "leer.asc";
  schreibeDatei(leer, "");
  const fs::path mitZeichen = upd_ / "x'y.deb";
  fs::copy_file(deb_, mitZeichen);

  struct Fall {
    const char* name;
    std::vector<std::string> argumente;
  };
  const std::string d = deb_.string(), s = sig_.string();
  const std::vector<Fall> faelle = {
      {"falsche pruefsumme", {d, s, std::string(64, '0'), "2.4.1"}},
      {"fremder schluessel", {d, fremdeSig.string(), sha, "2.4.1"}},
      {"signatur anderer bytes", {d, falscheSig.string(), sha, "2.4.1"}},
      {"leere signatur", {d, leer.string(), sha, "2.4.1"}},
      {"andere version", {d, s, sha, "2.4.2"}},
      {"anderes paket", {anderes.string(), andereSig.string(), sha256(anderes), "2.4.1"}},
      {"paket als verweis", {verweis.string(), s, sha, "2.4.1"}},
      {"signatur als verweis", {d, verweisSig.string(), sha, "2.4.1"}},
      {"paket fehlt", {(upd_ / "fehlt.deb").string(), s, sha, "2.4.1"}},
      {"relativer pfad", {"QuenorUpdate/Odoo-Pontivo-2.4.1.deb", s, sha, "2.4.1"}},
      {"pfad mit ..", {(upd_ / ".." / "QuenorUpdate" / "Odoo-Pontivo-2.4.1.deb").string(), s, sha, "2.4.1"}},
      {"pfad mit anfuehrungszeichen", {mitZeichen.string(), s, sha, "2.4.1"}},
      {"pruefsumme gross", {d, s, std::string(64, 'A'), "2.4.1"}},
      {"pruefsumme kurz", {d, s, sha.substr(1), "2.4.1"}},
      {"version mit buchstaben", {d, s, sha, "2.4.1a"}},
      {"version leer", {d, s, sha, ""}},
      {"zu wenige argumente", {d, s, sha}},
      {"zu viele argumente", {d, s, sha, "2.4.1", "x"}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(laufen(f.argumente), 0);
    EXPECT_FALSE(fs::exists(aufruf_));
    EXPECT_TRUE(inhalt(temp_).empty());
  }
  // The same files pass once the arguments are right: the refusals above were the checks'.
  EXPECT_EQ(laufen({d, s, sha, "2.4.1"}), 0);
}

// The relaunch: a shell in a session of its own starts the program after a pause.
TEST(UpdateNeustart, StartetDasProgrammInEigenerSitzung) {
  test::TempOrdner ordner;
  const fs::path programm = ordner.pfad() / "programm mit leerzeichen";
  const fs::path marke = ordner.pfad() / "marke";
  // After the name in parentheses come state, parent, group and session.
  schreibeDatei(programm, "#!/bin/sh\nsid=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)\necho \"$$ $sid\" > '" +
                              marke.string() + ".neu'\nmv '" + marke.string() + ".neu' '" + marke.string() + "'\n");
  fs::permissions(programm, fs::perms::owner_all);
  // The old process is gone already (here: a child that ended at once).
  const pid_t alt = ::fork();
  if (alt == 0) ::_exit(0);
  ASSERT_GT(alt, 0);
  ASSERT_EQ(::waitpid(alt, nullptr, 0), alt);
  ASSERT_TRUE(UpdateInstallation::neustartPlanen(programm, alt));
  // Waits generously; nothing about the pause's length is asserted.
  ASSERT_TRUE(test::warteBis([&] { return fs::exists(marke); }, 30000));
  std::istringstream zeile(leseDatei(marke));
  long pid = 0, sitzung = 0;
  zeile >> pid >> sitzung;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(pid, sitzung);
  EXPECT_NE(sitzung, static_cast<long>(::getsid(0)));
}

}  // namespace
}  // namespace pontivo
