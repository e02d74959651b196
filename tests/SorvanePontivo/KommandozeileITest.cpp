// The built executable run as support staff run it: no display, its own home, real print system
// (the private cupsd) and real scanner (the SANE test backend).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/KonfigUmgebung.h"
#include "support/Testbilder.h"
#include "support/TempOrdner.h"
#include "support/UngewoehnlicheWerte.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The executable in the build tree; the tests are skipped when it has not been built.
const fs::path kProgramm = fs::path(PONTIVO_BAU) / "SorvanePontivo" / "sorvane-pontivo";

// Runs the program as a separate process inside a temporary folder with its own home, data,
// configuration and runtime folders. Tests prepare files there, call lauf() and judge the exit
// status, the two output streams and the files left behind.
class KommandozeileITest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgramm)) GTEST_SKIP() << "sorvane-pontivo not built";
    for (const char* o : {"home", "daten", "konfig", "laufzeit", "arbeit"}) fs::create_directories(ordner_ / o);
    // The XDG rules ask for a runtime folder that its owner alone can enter, so the permissions
    // are replaced rather than added to.
    fs::permissions(ordner_ / "laufzeit", fs::perms::owner_all, fs::perm_options::replace);
  }

  // Runs the executable with a home of its own, German as the preferred language and no display.
  Prozess::Ergebnis lauf(const std::vector<std::string>& args) {
    // env reads its arguments in order: variables to remove, variables to set, then the program,
    // whose own arguments must come last. There is no -i, so variables such as CUPS_SERVER and
    // SANE_CONFIG_DIR pass through to the program.
    std::vector<std::string> alle = {
        "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
        "HOME=" + (ordner_ / "home").string(),
        "XDG_DATA_HOME=" + (ordner_ / "daten").string(),
        "XDG_CONFIG_HOME=" + (ordner_ / "konfig").string(),
        "XDG_RUNTIME_DIR=" + (ordner_ / "laufzeit").string(),
        "LANGUAGE=de",
        kProgramm.string()};
    alle.insert(alle.end(), args.begin(), args.end());
    // The run is limited to 120 seconds; callers see how it ended in ende and its exit code in
    // status.
    return Prozess::laufen("/usr/bin/env", alle, 120s);
  }

  // Files the test page could have been left in.
  std::vector<fs::path> testSeitenReste() const {
    // Collects files whose name starts with "Sorvane-Test-", searching the runtime folder with its
    // subfolders and the top level of the system's temporary folder. The error_code overloads keep
    // a missing folder or a file vanishing during the walk from throwing.
    std::vector<fs::path> reste;
    auto merke = [&](const fs::path& p) {
      if (p.filename().string().rfind("Sorvane-Test-", 0) == 0) reste.push_back(p);
    };
    std::error_code egal;
    for (auto it = fs::recursive_directory_iterator(ordner_ / "laufzeit", egal);
         it != fs::recursive_directory_iterator(); it.increment(egal))
      merke(it->path());
    // The fallback when there is no private folder.
    for (auto it = fs::directory_iterator(fs::temp_directory_path(), egal); it != fs::directory_iterator();
         it.increment(egal))
      merke(it->path());
    return reste;
  }

  test::TempOrdner ordner_;
};

TEST_F(KommandozeileITest, OptionenUndExitStatus) {
  const std::string nutzung =
      "Sorvane Pontivo"
      "\n  --show-config [--nur-gesetzte] [--managed-dir <Ordner>]   wirksame Konfiguration und woher jeder Wert kommt"
      "\n  --test-print [--printer <Name>]                           Testseite drucken (verbraucht eine Seite)"
      "\n  --test-scan <datei.pdf>                                   eine Seite scannen"
      "\n  --version\n";
  struct Fall {
    std::vector<std::string> args;
    std::string aus;
    int status;
  };
  // The first argument decides and case matters: "--VERSION" followed by "--version" prints the
  // usage text, while an extra argument after "--version" is ignored. Unknown options such as
  // "--hilfe" print the usage with status 0; a missing file name or an option of debug builds
  // gives 2.
  const std::vector<Fall> faelle = {
      {{"--version"}, "", 0},  // checked below against the build's numbers
      {{"--version", "überzählig"}, "", 0},
      {{"--sandbox-spike"}, "nur im Debug-Build\n", 2},
      {{"--test-scan"}, "Aufruf: --test-scan <datei.pdf>\n", 2},
      {{"--hilfe"}, nutzung, 0},
      {{"--VERSION", "--version"}, nutzung, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.args[0]);
    const auto e = lauf(f.args);
    EXPECT_EQ(e.ende, Prozess::Ende::beendet) << e.fehler;
    EXPECT_EQ(e.status, f.status);
    if (f.args[0] == "--version") {
      // Just the leading 1 is fixed, so a new minor version or build number does not break the
      // test.
      EXPECT_EQ(e.aus.rfind("Sorvane Pontivo 1.", 0), 0u) << e.aus;
      EXPECT_NE(e.aus.find(" (Build "), std::string::npos) << e.aus;
      // The first line break must also be the last character.
      EXPECT_EQ(e.aus.find('\n'), e.aus.size() - 1) << "one line";
    } else {
      EXPECT_EQ(e.aus, f.aus);
    }
    // Messages for status 2 are expected on standard output too, so the error stream stays empty
    // in all rows.
    EXPECT_EQ(e.fehler, "");
  }
}

TEST_F(KommandozeileITest, ShowConfigMitVerwaltetemOrdner) {
  // Two sources are laid out: the profile in the folder passed with --managed-dir and the user's
  // own settings under XDG_CONFIG_HOME. The listing must name the right source for each value.
  test::KonfigUmgebung::lege(ordner_ / "arbeit" / "profil" / "com.sorvane.pontivo.plist",
                             test::KonfigUmgebung::fixture("geraet.plist"));
  test::KonfigUmgebung::lege(ordner_ / "konfig" / "Sorvane" / "com.sorvane.pontivo.plist",
                             test::KonfigUmgebung::fixture("benutzer.plist"));
  const auto e = lauf({"--show-config", "--managed-dir", (ordner_ / "arbeit" / "profil").string()});
  ASSERT_EQ(e.status, 0) << e.fehler;
  // The lines are compared with their column spacing, so a changed column width fails here.
  // Language comes from the user's settings and is not locked; the others come from the profile
  // and are. Credentials in the proxy address are masked, and for the rollout key the listing says
  // just that it is set.
  for (const std::string zeile : {
           "Wirksame Konfiguration (Domain com.sorvane.pontivo)",
           "Language                         de                                 Benutzer (Einstellungen der App)",
           "Autostart                        0                                  Profil (Gerät, verwaltet)  [gesperrt]",
           "ProxyUrl                         http://[verborgen]@proxy.firma.de: Profil (Gerät, verwaltet)  [gesperrt]",
           "RolloutKey                       gesetzt                            Profil (Gerät, verwaltet)  [gesperrt]",
           "Print.rechnung.Mode              nur_speichern                      Profil (Gerät, verwaltet)  [gesperrt]",
       }) {
    EXPECT_NE(e.aus.find(zeile), std::string::npos) << zeile << "\n" << e.aus;
  }
  // Secrets of the profile never reach the listing.
  EXPECT_EQ(e.aus.find("rk-7f3a-geheim"), std::string::npos);
  EXPECT_EQ(e.aus.find("geheim@"), std::string::npos);

  // The same run with --nur-gesetzte must leave out values that come from the defaults, which also
  // makes the listing shorter.
  const auto gesetzt = lauf({"--show-config", "--managed-dir", (ordner_ / "arbeit" / "profil").string(), "--nur-gesetzte"});
  ASSERT_EQ(gesetzt.status, 0);
  EXPECT_EQ(gesetzt.aus.find("Standardwert"), std::string::npos) << gesetzt.aus;
  EXPECT_LT(gesetzt.aus.size(), e.aus.size());
}

// Profiles with one value in an unusual form, checked as support staff check them before
// installing: the lock and the server stay in force; an ignored value is listed with its reason.
TEST_F(KommandozeileITest, ShowConfigHaeltDieSperreTrotzUngewoehnlichemWert) {
  const fs::path profil = ordner_ / "arbeit" / "profil";
  for (const auto& f : test::UngewoehnlicheWerte::alle()) {
    SCOPED_TRACE(f.stand);
    // Written to the same path in each round; as lauf() starts a new process, the program reads
    // the current profile.
    test::KonfigUmgebung::lege(profil / "com.sorvane.pontivo.plist", test::UngewoehnlicheWerte::profil(f.stand));
    const auto e = lauf({"--show-config", "--managed-dir", profil.string()});
    ASSERT_EQ(e.status, 0) << e.fehler;
    // These lines are the same for all forms: one odd value must not unlock the profile or lose
    // its server.
    for (const std::string& zeile : std::vector<std::string>{
             "ManualServers                    0                                  Profil (Gerät, verwaltet)  [gesperrt]",
             "Servers                          " + test::UngewoehnlicheWerte::kServer +
                 "     Profil (Gerät, verwaltet)  [gesperrt]",
             "RolloutKey                       gesetzt                            Profil (Gerät, verwaltet)  [gesperrt]",
             "\nVorgegebene Server:\n  " + test::UngewoehnlicheWerte::kServer + " – Firma (Profil (Gerät, verwaltet))",
         }) {
      EXPECT_NE(e.aus.find(zeile), std::string::npos) << zeile << "\n" << e.aus;
    }
    const std::string ignoriert = "\n  Stand (Profil (Gerät, verwaltet)): " + f.grund;
    // A value that can still be read despite its form must not produce the section of ignored
    // values at all. Without one, the entry with its reason must follow directly below the
    // heading, hence the leading line break in ignoriert.
    if (f.wert) {
      EXPECT_EQ(e.aus.find("Ignoriert"), std::string::npos) << e.aus;
    } else {
      EXPECT_NE(e.aus.find("\nIgnoriert (falscher Typ oder Wert):" + ignoriert), std::string::npos) << e.aus;
    }
  }
}

TEST_F(KommandozeileITest, TestDruckUeberDenPrivatenCupsd) {
  const char* server = std::getenv("CUPS_SERVER");
  const char* fangOrdner = std::getenv("PONTIVO_CUPS_FANG");
  if (!server || !fangOrdner) GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
  const fs::path fang = fangOrdner;
  // Names of the .data files currently in the capture folder, each being the content of a print
  // job.
  auto jobs = [&] {
    std::set<std::string> namen;
    for (const auto& d : fs::directory_iterator(fang))
      if (d.path().extension() == ".data") namen.insert(d.path().filename().string());
    return namen;
  };
  // Taken before printing, so that jobs already present can be skipped below.
  const auto vorher = jobs();

  const auto e = lauf({"--test-print", "--printer", "Buero_PDF"});
  ASSERT_EQ(e.status, 0) << e.aus << e.fehler;
  EXPECT_EQ(e.aus.rfind("Drucker: ", 0), 0u) << e.aus;
  EXPECT_NE(e.aus.find("Buero_PDF [Standard]"), std::string::npos) << e.aus;
  // This line reports acceptance by the print system; the captured job may appear later, which is
  // why the test polls for it.
  EXPECT_NE(e.aus.find("\nOK: vom Drucksystem angenommen\n"), std::string::npos) << e.aus;

  // Exactly one new job carries the test page (other tests may print at the same time).
  int testSeiten = 0;
  // Looks up to 600 times at 50 ms intervals, about 30 seconds in all. A new file without the
  // expected text is not marked as seen, so one that is still being written is read again in the
  // next round. The round that finds the page is finished before the loop ends, so a duplicate
  // already present is counted too.
  for (int i = 0; i < 600 && testSeiten == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    for (const auto& name : jobs()) {
      if (vorher.count(name)) continue;
      const std::string daten = test::leseDatei(fang / name);
      if (test::pdfText(daten).find("Sorvane Pontivo \u2013 Testseite / test page") != std::string::npos) {
        EXPECT_EQ(PdfWerkzeug::seiten(daten), 1);
        ++testSeiten;
      }
    }
  }
  EXPECT_EQ(testSeiten, 1);
  // The program must have removed its temporary test page, and after a failed print as well, as
  // the next test checks.
  EXPECT_TRUE(testSeitenReste().empty());
}

TEST_F(KommandozeileITest, TestDruckFehlschlaege) {
  if (!std::getenv("CUPS_SERVER") || !std::getenv("PONTIVO_CUPS_FANG"))
    GTEST_SKIP() << "no private cupsd (start tests/support/start-10-cups.sh)";
  struct Fall {
    std::string drucker;
    std::string fehler;
  };
  // One printer is unknown and the other, set up by the private cupsd, is stopped; each must give
  // its own error name. The line break put before the name below requires it to start a line of
  // its own.
  for (const Fall& f : {Fall{"Gibt_Es_Nicht", "FEHLER: druckerFehlt"}, Fall{"Gestoppt", "FEHLER: druckerOffline"}}) {
    SCOPED_TRACE(f.drucker);
    const auto e = lauf({"--test-print", "--printer", f.drucker});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.aus.find("\n" + f.fehler), std::string::npos) << e.aus;
  }
  EXPECT_TRUE(testSeitenReste().empty());
}

TEST_F(KommandozeileITest, TestScanVomSaneTestgeraet) {
  if (!std::getenv("SANE_CONFIG_DIR")) GTEST_SKIP() << "no SANE test backend (start tests/support/start-30-sane.sh)";
  // A second condition besides the SANE setup: the scan helper is a program of its own and may be
  // missing from the build.
  if (!fs::exists(fs::path(PONTIVO_BAU) / "QuenorGeraete" / "pontivo-scan")) GTEST_SKIP() << "pontivo-scan not built";
  const fs::path ziel = ordner_ / "arbeit" / "Testscan.pdf";
  // The target exists beforehand, so the scan has to overwrite it; leftover text would fail the
  // size and PDF checks below.
  test::schreibeDatei(ziel, "wird ersetzt");

  const auto e = lauf({"--test-scan", ziel.string()});
  ASSERT_EQ(e.status, 0) << e.aus << e.fehler;
  // The test backend's two devices are one model: each is named with its device name.
  EXPECT_EQ(e.aus.substr(0, e.aus.find('\n') + 1),
            "Scanner: Noname frontend-tester (test:0) einzug=true flachbett=true, "
            "Noname frontend-tester (test:1) einzug=true flachbett=true\n")
      << e.aus;
  const std::string pdf = test::leseDatei(ziel);
  // The size in the message is compared with the bytes really in the file, so a message sent
  // before the file is complete would show up.
  EXPECT_NE(e.aus.find("\nOK: 1 Seite(n), " + std::to_string(pdf.size()) + " Byte \u2192 " + ziel.string() + "\n"),
            std::string::npos) << e.aus;
  EXPECT_EQ(PdfWerkzeug::seiten(pdf), 1);
  // A second opinion from another program: qpdf exits with 0 only when it finds neither errors nor
  // warnings.
  const auto pruefung = Prozess::laufen("/usr/bin/qpdf", {"--check", ziel.string()}, 60s);
  EXPECT_EQ(pruefung.status, 0) << pruefung.aus << pruefung.fehler;

  // The target's folder does not exist and is not expected to be created: the run must end with
  // status 1 and a line starting with FEHLER.
  const auto fehlt = lauf({"--test-scan", (ordner_ / "gibt-es-nicht" / "x.pdf").string()});
  EXPECT_EQ(fehlt.status, 1);
  EXPECT_NE(fehlt.aus.find("\nFEHLER: "), std::string::npos) << fehlt.aus;
}

}  // namespace
}  // namespace pontivo
