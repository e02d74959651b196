/*
 * Runs the command line in-process with fake print and scan services and compares its output text
 * and exit status. In most tests a case fills druck_ or scan_, calls lauf(), which builds a fresh
 * Umgebung and runs the arguments, then reads ausgabe() and what the fakes recorded. The fakes
 * live only as long as a run needs them, so whatever a test wants to see later is kept in probe
 * structs owned by the fixture. Configuration files, the temporary folder and the working folder
 * all lie below the folder of konfig_. Two tests need no fixture: they check static helpers that
 * pick the command line and locate the scan helper.
 */
#include "SorvanePontivo/Kommandozeile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuenorKern/config/Texte.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/KonfigUmgebung.h"
#include "support/Testbilder.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using test::KonfigUmgebung;

// Records what the command line hands to the print system and checks the page file at that moment.
struct DruckProbe {
  std::vector<DruckerInfo> liste;
  // When set, asking for the list throws and liste is not looked at.
  bool listeWirft = false;
  // Thrown at the end of drucken(), after the call has been recorded, so a refused job can still
  // be examined.
  std::optional<GeraeteFehler> fehler;
  // lauf() does not reset this, so it adds up over several runs within one test.
  int aufrufe = 0;
  std::optional<std::string> drucker;
  fs::path datei;
  // Counted during the print call, because the tests expect the page file to be gone once the run
  // ends.
  std::optional<int> seitenBeimDruck;
};

// The Umgebung receives a new object from each factory call and owns it through a unique_ptr.
// Results therefore go to the DruckProbe, which must outlive this object.
class ProbeDruck final : public DruckDienst {
 public:
  explicit ProbeDruck(DruckProbe& p) : p_(p) {}
  using DruckDienst::drucken;
  std::vector<DruckerInfo> drucker(std::stop_token) override {
    if (p_.listeWirft) throw GeraeteFehler::druckFehler("cupsd weg");
    return p_.liste;
  }
  void drucken(const fs::path& pdf, const std::optional<std::string>& drucker, int kopien,
               std::optional<bool> duplex, std::stop_token) override {
    ++p_.aufrufe;
    // The test page is expected as a single copy with duplex left unset, so the command must not
    // choose a duplex mode itself.
    EXPECT_EQ(kopien, 1);
    EXPECT_FALSE(duplex.has_value());
    p_.drucker = drucker;
    p_.datei = pdf;
    p_.seitenBeimDruck = PdfWerkzeug::seiten(test::leseDatei(pdf));
    // The throw comes last on purpose: TestDruckFehlschlaege still checks the printer name of a
    // failed job.
    if (p_.fehler) throw *p_.fehler;
  }

 private:
  DruckProbe& p_;
};

// Script and record for scanning: liste, seiten and fehler are set by a test, while auftrag stays
// empty until a scan has been requested.
struct ScanProbe {
  std::vector<ScannerInfo> liste;
  std::vector<std::string> seiten;
  std::optional<GeraeteFehler> fehler;
  std::optional<ScanAuftrag> auftrag;
};

class ProbeScan final : public ScanDienst {
 public:
  explicit ProbeScan(ScanProbe& p) : p_(p) {}
  std::vector<ScannerInfo> scanner(std::stop_token) override { return p_.liste; }
  std::vector<std::string> scannen(const ScanAuftrag& auftrag, std::stop_token) override {
    // Stored before a possible throw, so the request is known for failed scans too.
    p_.auftrag = auftrag;
    if (p_.fehler) throw *p_.fehler;
    return p_.seiten;
  }

 private:
  ScanProbe& p_;
};

class KommandozeileTest : public ::testing::Test {
 protected:
  // The German and English product names differ, so the output shows which language was picked.
  // The folders are made here because tempLeer() would throw on a missing one.
  void SetUp() override {
    Texte::setzeSprachQuelle([] { return std::vector<std::string>{"de-DE"}; });
    Texte::setzeProduktDE("Sorvane Pontivo");
    Texte::setzeProduktEN("Sorvane Pontivo EN");
    fs::create_directories(temp());
    fs::create_directories(arbeit());
  }
  // The language source is static and would otherwise carry "de-DE" into later tests of the same
  // process.
  void TearDown() override { Texte::setzeSprachQuelle({}); }

  fs::path temp() const { return konfig_.ordner() / "privat"; }
  fs::path arbeit() const { return konfig_.ordner() / "arbeit"; }

  // Built anew for each run. The lambdas capture this, so the returned object must not outlive the
  // fixture.
  Kommandozeile::Umgebung umgebung() {
    Kommandozeile::Umgebung u(konfig_.orte());
    // Each write becomes its own element, which lets tests count the writes as well as compare the
    // joined text.
    u.schreiben = [this](std::string_view text) { nachrichten_.emplace_back(text); };
    u.version = "2.3.4";
    u.build = "57";
    u.verwalter = konfig_.verwalter();
    u.druck = [this] { return std::make_unique<ProbeDruck>(druck_); };
    u.scan = [this] { return std::make_unique<ProbeScan>(scan_); };
    u.tempOrdner = temp();
    u.arbeitsOrdner = arbeit();
    return u;
  }

  // Clears only the messages. The probes keep their contents from earlier runs, so a test with
  // several cases sets them again or counts on the sum.
  int lauf(const std::vector<std::string>& args) {
    nachrichten_.clear();
    return Kommandozeile::ausfuehren(args, umgebung());
  }
  std::string ausgabe() const {
    std::string alles;
    for (const auto& n : nachrichten_) alles += n;
    return alles;
  }
  bool tempLeer() const { return fs::is_empty(temp()); }

  KonfigUmgebung konfig_;
  DruckProbe druck_;
  ScanProbe scan_;
  std::vector<std::string> nachrichten_;
};

// Compared byte for byte, including the column spacing. The manual page test also depends on the
// spacing: it takes a run of three spaces as the end of an option.
const std::string kNutzung =
    "Sorvane Pontivo"
    "\n  --show-config [--nur-gesetzte] [--managed-dir <Ordner>]   wirksame Konfiguration und woher jeder Wert kommt"
    "\n  --test-print [--printer <Name>]                           Testseite drucken (verbraucht eine Seite)"
    "\n  --test-scan <datei.pdf>                                   eine Seite scannen"
    "\n  --version\n";

// The first argument decides: "--version" followed by other options prints the version, while
// "--help --version" prints the usage. Options must match exactly, so "--Version", "--vers" and
// "--version=1" all end in the usage text with status 0. Status 2 stands for a call that cannot be
// carried out as given.
TEST_F(KommandozeileTest, OptionenOhneGeraete) {
  struct Fall {
    std::vector<std::string> args;
    std::string ausgabe;
    int status;
  };
  const std::vector<Fall> faelle = {
      {{"--version"}, "Sorvane Pontivo 2.3.4 (Build 57)\n", 0},
      {{"--version", "--show-config", "x"}, "Sorvane Pontivo 2.3.4 (Build 57)\n", 0},
      {{"--sandbox-spike"}, "nur im Debug-Build\n", 2},
      {{"--test-scan"}, "Aufruf: --test-scan <datei.pdf>\n", 2},
      {{"--hilfe"}, kNutzung, 0},
      {{"--"}, kNutzung, 0},
      {{"--Version"}, kNutzung, 0},
      {{"--version=1"}, kNutzung, 0},
      {{"--vers"}, kNutzung, 0},
      {{"--help", "--version"}, kNutzung, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.args[0] + " (" + std::to_string(f.args.size()) + " args)");
    EXPECT_EQ(lauf(f.args), f.status);
    EXPECT_EQ(ausgabe(), f.ausgabe);
    EXPECT_EQ(nachrichten_.size(), 1u) << "one write per message";
  }
  // None of the cases may reach the printer.
  EXPECT_EQ(druck_.aufrufe, 0);
}

// The package's manual page lists exactly the options the command line's list gives, in the same
// words (read as groff shows them: font changes dropped, "\-" a hyphen).
TEST_F(KommandozeileTest, HandbuchseiteNenntDieOptionenDerListe) {
  ASSERT_EQ(lauf({"--help"}), 0);
  std::vector<std::string> liste;
  std::istringstream hilfe(ausgabe());
  for (std::string z; std::getline(hilfe, z);) {
    // Skips the heading line with the product name.
    if (!z.starts_with("  --")) continue;
    // Keeps the text between the two leading spaces and the first run of three. For "--test-scan
    // <datei.pdf>" that run begins at index 25, so 23 characters are taken from index 2.
    // "--version" has no description and no such run, so the rest of the line is kept.
    z = z.substr(2, z.find("   ") == std::string::npos ? std::string::npos : z.find("   ") - 2);
    liste.push_back(z);
  }
  // Without this, an empty help list and an empty option section would compare as equal.
  ASSERT_FALSE(liste.empty());

  std::ifstream datei(std::string(PONTIVO_QUELLEN) + "/SorvanePontivo/paket/sorvane-pontivo.1");
  ASSERT_TRUE(datei) << "no manual page";
  std::vector<std::string> seite;
  bool optionen = false, marke = false;
  for (std::string z; std::getline(datei, z);) {
    // Every .SH line switches the state, so the next section heading ends the collection again.
    if (z.starts_with(".SH")) optionen = z == ".SH OPTIONS";
    if (!optionen) continue;
    if (marke) {
      // Each font change is three characters long. With the loop below, "\fB\-\-version\fR"
      // becomes "\-\-version" and then "--version".
      for (const char* schrift : {"\\fB", "\\fI", "\\fR", "\\fP"})
        for (std::size_t p; (p = z.find(schrift)) != std::string::npos;) z.erase(p, 3);
      // Removes the backslash only and leaves the hyphen, so each pass uses up one match and the
      // loop ends.
      for (std::size_t p; (p = z.find("\\-")) != std::string::npos;) z.erase(p, 1);
      seite.push_back(z);
    }
    // Set at the end of the pass, so it marks the line after .TP, which carries the option; the
    // description lines below it are not collected.
    marke = z == ".TP";
  }
  // Compares the order as well as the wording.
  EXPECT_EQ(seite, liste);
}

// Replaces the source set by SetUp. The name must change both in the version line and in the
// heading of the usage text.
TEST_F(KommandozeileTest, ProduktnameFolgtDerSystemsprache) {
  Texte::setzeSprachQuelle([] { return std::vector<std::string>{"en-GB"}; });
  EXPECT_EQ(lauf({"--version"}), 0);
  EXPECT_EQ(ausgabe(), "Sorvane Pontivo EN 2.3.4 (Build 57)\n");
  EXPECT_EQ(lauf({"--unbekannt"}), 0);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(ausgabe().rfind("Sorvane Pontivo EN\n  --show-config", 0), 0u);
}

// Two dashes must begin the first argument: "x--y" contains them but does not count, and neither
// does the single dash of "-version". What follows the dashes is not judged here, so the unknown
// "--egal" selects the command line too.
TEST(KommandozeileAuswahl, NurZweiStricheWaehlenDieKommandozeile) {
  struct Fall {
    std::vector<const char*> argv;
    bool gewaehlt;
  };
  const std::vector<Fall> faelle = {
      {{"prog"}, false},         {{"prog", "-version"}, false}, {{"prog", "x--y"}, false},
      {{"prog", ""}, false},     {{"prog", "--"}, true},        {{"prog", "--version"}, true},
      {{"prog", "--egal", "-x"}, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.argv.size() > 1 ? f.argv[1] : "(none)");
    // The vectors have no closing null pointer, so gewaehlt() has to go by the count, above all
    // for the case with the program name alone.
    EXPECT_EQ(Kommandozeile::gewaehlt(static_cast<int>(f.argv.size()), f.argv.data()), f.gewaehlt);
  }
}

TEST_F(KommandozeileTest, ShowConfigMitVerwaltetemOrdner) {
  // One plain value and one secret, so that the output can be checked for showing the first and
  // hiding the second.
  const PlistWert::Dict profil{{"Autostart", false}, {"RolloutKey", "rk-streng-geheim"}};
  KonfigUmgebung::lege(arbeit() / "profil" / "com.sorvane.pontivo.plist", KonfigUmgebung::xml(profil),
                       0666);  // the owner rule does not apply to a named folder
  KonfigUmgebung::lege(konfig_.orte().benutzerEbene(), KonfigUmgebung::xml({{"Language", "en"}}));
  // Whatever lies at the real managed places is not read with a folder.
  konfig_.legeVerwaltet(konfig_.orte().verwaltetGeraet(), KonfigUmgebung::xml({{"UpdateCheck", false}}));

  // The same folder given relative and absolute: the relative form is resolved against
  // arbeitsOrdner, not the working directory of the test process.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--show-config", "--managed-dir", "profil"},
        std::vector<std::string>{"--show-config", "--managed-dir", (arbeit() / "profil").string()}}) {
    SCOPED_TRACE(args.back());
    ASSERT_EQ(lauf(args), 0);
    const std::string text = ausgabe();
    EXPECT_EQ(nachrichten_.size(), 1u);
    // Booleans appear as 0 or 1, so the profile's false is shown as 0. The labels stay German
    // although the user level sets Language to "en".
    EXPECT_NE(text.find("Autostart                        0                                  Profil (Gerät, verwaltet)  [gesperrt]"),
              std::string::npos) << text;
    EXPECT_NE(text.find("Language                         en                                 Benutzer"),
              std::string::npos) << text;
    // The file at the real managed place says false; if it were read, this line would show 0 and a
    // profile as its source.
    EXPECT_NE(text.find("UpdateCheck                      1                                  Standardwert"),
              std::string::npos) << text;
    // A secret is reported only as being set, never with its value.
    EXPECT_NE(text.find("gesetzt"), std::string::npos);
    EXPECT_EQ(text.find("rk-streng-geheim"), std::string::npos) << "the rollout key is a secret";
    EXPECT_EQ(text.back(), '\n');
  }
}

// A named folder without a settings file is no error: the run ends with 0, the managed level is
// simply absent, and the other levels are still read.
TEST_F(KommandozeileTest, ShowConfigOhneDateiImOrdnerUndNurGesetzte) {
  fs::create_directories(arbeit() / "leer");
  KonfigUmgebung::lege(konfig_.orte().installationsEbene(), KonfigUmgebung::xml({{"LogLevel", "debug"}}));

  ASSERT_EQ(lauf({"--show-config", "--nur-gesetzte", "--managed-dir", "leer"}), 0);
  std::string text = ausgabe();
  EXPECT_NE(text.find("LogLevel"), std::string::npos);
  EXPECT_EQ(text.find("Standardwert"), std::string::npos) << text;
  EXPECT_EQ(text.find("Profil (Gerät"), std::string::npos) << text;

  // Options in any order; without --nur-gesetzte the defaults are listed.
  ASSERT_EQ(lauf({"--show-config", "--managed-dir", "leer"}), 0);
  text = ausgabe();
  EXPECT_NE(text.find("Autostart                        1                                  Standardwert"),
            std::string::npos) << text;
}

// Counterpart to the named folder: without one, the real managed place is read and its false
// replaces the default of 1.
TEST_F(KommandozeileTest, ShowConfigStandardquellen) {
  konfig_.legeVerwaltet(konfig_.orte().verwaltetGeraet(), KonfigUmgebung::xml({{"UpdateCheck", false}}));
  // A trailing --managed-dir names no folder and is ignored.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--show-config"},
                                                std::vector<std::string>{"--show-config", "--managed-dir"}}) {
    SCOPED_TRACE(args.size());
    ASSERT_EQ(lauf(args), 0);
    const std::string text = ausgabe();
    EXPECT_NE(text.find("UpdateCheck                      0                                  Profil (Gerät, verwaltet)"),
              std::string::npos) << text;
  }
}

// Files that are present but do not count, and where the preset server comes from, byte for byte.
// The temporary root is written as "$ORDNER" so the texts do not depend on it.
TEST_F(KommandozeileTest, ShowConfigNenntIgnorierteDateienUndDieServerVorgabe) {
  const Orte& o = konfig_.orte();
  const auto pv = o.pvConfigOrte();
  struct Fall {
    const char* golden;
    std::function<void()> vorbereiten;
  };
  const std::vector<Fall> faelle = {
      {"show-config-installation-kaputt.txt", [&] { KonfigUmgebung::lege(o.installationsEbene(), "<plist><dict>"); }},
      {"show-config-vorgabe-uebersprungen.txt",
       [&] {
         // Fills both places in one run, the first with an http address and the second with an
         // https one.
         KonfigUmgebung::lege(pv[0], R"({"base": "http://odoo.example.com"})");
         KonfigUmgebung::lege(pv[1], R"({"base": "https://lager.example.com", "name": "Lager"})");
       }},
      {"show-config-vorgabe-bom.txt",
       [&] { KonfigUmgebung::lege(pv[0], "\xEF\xBB\xBF{\"base\": \"https://odoo.example.com\", \"name\": \"Zentrale\"}"); }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.golden);
    // The cases share one environment, so files of the previous case must go first or they would
    // appear in the next text. remove_all accepts a path that does not exist.
    for (const auto& p : {o.installationsEbene(), pv[0], pv[1]}) fs::remove_all(p);
    f.vorbereiten();
    ASSERT_EQ(lauf({"--show-config", "--nur-gesetzte"}), 0);
    std::string ist = ausgabe();
    const std::string wurzel = konfig_.ordner().pfad().string();
    // The replacement does not contain the root path, so searching on from the same position finds
    // the next occurrence and the loop ends.
    for (auto pos = ist.find(wurzel); pos != std::string::npos; pos = ist.find(wurzel, pos))
      ist.replace(pos, wurzel.size(), "$ORDNER");
    const std::string soll = KonfigUmgebung::fixture(f.golden);
    // Keeps the actual text in the build folder for comparison with the expected file.
    if (ist != soll) test::schreibeDatei(fs::path(PONTIVO_BAU) / f.golden, ist);
    EXPECT_EQ(ist, soll) << "written to " << (fs::path(PONTIVO_BAU) / f.golden);
  }
}

TEST_F(KommandozeileTest, TestDruckAngenommen) {
  druck_.liste = {{.name = "Buero", .standard = true, .duplex = true, .farbe = true},
                  {.name = "Lager", .farbe = true},
                  {.name = "Etiketten"}};
  struct Fall {
    std::vector<std::string> args;
    std::optional<std::string> drucker;
  };
  // A --printer without a name counts as not given, unknown words are skipped, and of two
  // --printer options the first wins.
  const std::vector<Fall> faelle = {
      {{"--test-print"}, std::nullopt},
      {{"--test-print", "--printer"}, std::nullopt},
      {{"--test-print", "--printer", "Lager"}, "Lager"},
      {{"--test-print", "egal", "--printer", "Etiketten", "--printer", "Buero"}, "Etiketten"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.args.size());
    ASSERT_EQ(lauf(f.args), 0);
    EXPECT_EQ(ausgabe(),
              "Drucker: Buero [Standard] duplex farbe, Lager farbe, Etiketten\n"
              "OK: vom Drucksystem angenommen\n");
    // One write for the printer list and one for the result.
    EXPECT_EQ(nachrichten_.size(), 2u);
    EXPECT_EQ(druck_.drucker, f.drucker);
    EXPECT_EQ(druck_.seitenBeimDruck, 1) << "the test page is a one-page PDF while it prints";
    // Only the path is still known here; the file itself has already been removed, as tempLeer()
    // shows below.
    EXPECT_EQ(druck_.datei.parent_path(), temp());
    EXPECT_EQ(druck_.datei.filename().string().rfind("Sorvane-Test-", 0), 0u);
    EXPECT_TRUE(tempLeer());
  }
}

// The printer list is only informative. In the second case reading it throws, the output shows
// "(keine)", and the job is sent all the same, so the error reported comes from drucken().
TEST_F(KommandozeileTest, TestDruckFehlschlaege) {
  struct Fall {
    std::string name;
    std::vector<DruckerInfo> liste;
    bool listeWirft;
    GeraeteFehler fehler;
    std::string ausgabe;
  };
  // The line after FEHLER holds the kind of error, followed by a colon and the detail if there is
  // one, as for druckFehler.
  const std::vector<Fall> faelle = {
      {"kein Drucker", {}, false, GeraeteFehler(GeraeteFehlerArt::keinDrucker),
       "Drucker: (keine)\nFEHLER: keinDrucker\n"},
      {"Liste scheitert", {}, true, GeraeteFehler(GeraeteFehlerArt::druckerFehlt),
       "Drucker: (keine)\nFEHLER: druckerFehlt\n"},
      {"abgelehnt", {{.name = "Buero", .standard = true}}, false,
       GeraeteFehler::druckFehler("lp: Fehler – Ziel nicht bereit"),
       "Drucker: Buero [Standard]\nFEHLER: druckFehler: lp: Fehler – Ziel nicht bereit\n"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    druck_.liste = f.liste;
    druck_.listeWirft = f.listeWirft;
    druck_.fehler = f.fehler;
    EXPECT_EQ(lauf({"--test-print", "--printer", "Buero"}), 1);
    EXPECT_EQ(ausgabe(), f.ausgabe);
    // The name is passed on even when the list is empty or could not be read.
    EXPECT_EQ(druck_.drucker, "Buero");
    EXPECT_TRUE(tempLeer()) << "the test page never outlives the test";
  }
}

TEST_F(KommandozeileTest, TestDruckMachtDenTempOrdnerPrivatOderSagtWarumNicht) {
  // Missing: made, private, and the page printed from it.
  fs::remove_all(temp());
  EXPECT_EQ(lauf({"--test-print"}), 0) << ausgabe();
  EXPECT_EQ(druck_.aufrufe, 1);
  // owner_all is mode 0700, so group and others get no access.
  EXPECT_EQ(fs::status(temp()).permissions(), fs::perms::owner_all);
  // Not a folder: nothing is printed, and the answer names the reason.
  fs::remove_all(temp());
  test::schreibeDatei(temp(), "kein Ordner");
  EXPECT_EQ(lauf({"--test-print"}), 1);
  EXPECT_NE(ausgabe().find("FEHLER: Ordner " + temp().string() + " ist kein Ordner\n"), std::string::npos) << ausgabe();
  // Still 1 from the first run, since lauf() does not reset the counter: the second run never
  // reached the printer.
  EXPECT_EQ(druck_.aufrufe, 1);
}

// Goes from the last choice to the first: the installed path, then the sibling folder
// QuenorGeraete of the build tree, then the program's own folder. The program file is never
// created; only its path matters.
TEST(Kommandozeile, ScanHelferNebenDemProgrammImBaubaumOderImPaket) {
  test::TempOrdner t;
  const fs::path programm = t / "bau/SorvanePontivo/sorvane-pontivo";
  fs::create_directories(programm.parent_path());
  // Nowhere near the program: where the package installs it, so a missing one is named there.
  EXPECT_EQ(Kommandozeile::scanHelfer(programm), fs::path("/usr/libexec/sorvane-pontivo/pontivo-scan"));
  fs::create_directories(t / "bau/QuenorGeraete");
  test::schreibeDatei(t / "bau/QuenorGeraete/pontivo-scan", "x");
  EXPECT_EQ(Kommandozeile::scanHelfer(programm), t / "bau/QuenorGeraete/pontivo-scan");
  // Both files exist now, so this shows that the one beside the program wins.
  test::schreibeDatei(programm.parent_path() / "pontivo-scan", "x");
  EXPECT_EQ(Kommandozeile::scanHelfer(programm), programm.parent_path() / "pontivo-scan");
}

TEST_F(KommandozeileTest, TestScanSchreibtPdf) {
  scan_.liste = {{.id = "test:0", .name = "Flachbett A", .einzug = false, .flachbett = true},
                 {.id = "test:1", .name = "Einzug B", .einzug = true, .flachbett = false}};
  scan_.seiten = {test::testJpeg(120, 80, 0)};
  // An existing target must be replaced, not refused or appended to.
  test::schreibeDatei(arbeit() / "scan.pdf", "alter Inhalt, wird ersetzt");

  // The second target runs through "sub", which is never created. Opening the path as given would
  // fail on Linux, so it has to be normalised first.
  for (const std::string& ziel : {std::string("scan.pdf"), (arbeit() / "sub" / ".." / "zwei.pdf").string()}) {
    SCOPED_TRACE(ziel);
    ASSERT_EQ(lauf({"--test-scan", ziel}), 0) << ausgabe();
    // Works out the path the command should name: relative targets lie below the working folder,
    // and "sub/.." cancels out.
    const fs::path voll = (ziel.front() == '/' ? fs::path(ziel) : arbeit() / ziel).lexically_normal();
    const std::string pdf = test::leseDatei(voll);
    EXPECT_EQ(PdfWerkzeug::seiten(pdf), 1);
    EXPECT_EQ(ausgabe(), "Scanner: Flachbett A einzug=false flachbett=true, Einzug B einzug=true flachbett=false\n"
                         "OK: 1 Seite(n), " + std::to_string(pdf.size()) + " Byte \u2192 " + voll.string() + "\n");
    EXPECT_EQ(scan_.auftrag, ScanAuftrag{}) << "the empty request: first scanner, its flatbed";
  }
  // Nothing but the two results is left in the folder (no temporary file).
  int dateien = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(arbeit())) ++dateien;
  // scan.pdf and zwei.pdf; a "sub" folder created on the way would be counted as well.
  EXPECT_EQ(dateien, 2);
}

// Two scanners of one model are told apart by their device names, as in the settings window;
// a name only one scanner has stays alone.
TEST_F(KommandozeileTest, TestScanNenntGleicheModelleMitGeraetenamen) {
  // The shared name belongs to the first and third entry, so duplicates must be found even when
  // they are not neighbours.
  scan_.liste = {{.id = "test:0", .name = "Noname frontend-tester", .einzug = true, .flachbett = true},
                 {.id = "fake:a", .name = "Einzug B", .einzug = true, .flachbett = false},
                 {.id = "test:1", .name = "Noname frontend-tester", .einzug = true, .flachbett = true}};
  scan_.seiten = {test::testJpeg(120, 80, 0)};
  ASSERT_EQ(lauf({"--test-scan", "scan.pdf"}), 0) << ausgabe();
  // Checks the first line including its line break; the result line depends on the size of the PDF
  // and is left out.
  EXPECT_EQ(ausgabe().substr(0, ausgabe().find('\n') + 1),
            "Scanner: Noname frontend-tester (test:0) einzug=true flachbett=true, Einzug B einzug=true "
            "flachbett=false, Noname frontend-tester (test:1) einzug=true flachbett=true\n");
}

// No scanners are listed in any case, yet the scan is still requested, so each error comes from
// the scan itself or from a later step.
TEST_F(KommandozeileTest, TestScanFehlschlaege) {
  struct Fall {
    std::string name;
    std::optional<GeraeteFehler> fehler;
    std::vector<std::string> seiten;
    std::string ziel;
    std::string ausgabe;
  };
  // The last two cases scan without error and fail afterwards: "kein jpeg" cannot be turned into a
  // PDF, and the missing folder is not created, so writing fails with ENOENT.
  const std::vector<Fall> faelle = {
      {"kein Scanner", GeraeteFehler(GeraeteFehlerArt::keinScanner), {}, "a.pdf",
       "Scanner: (keine)\nFEHLER: keinScanner\n"},
      {"belegt", GeraeteFehler(GeraeteFehlerArt::scannerBelegt), {}, "a.pdf",
       "Scanner: (keine)\nFEHLER: scannerBelegt\n"},
      {"Scannerfehler", GeraeteFehler::scannerFehler("Scanner antwortet nicht"), {}, "a.pdf",
       "Scanner: (keine)\nFEHLER: scannerFehler: Scanner antwortet nicht\n"},
      {"kein JPEG", std::nullopt, {"kein jpeg"}, "a.pdf", "Scanner: (keine)\nFEHLER: PDF\n"},
      {"Ordner fehlt", std::nullopt, {test::testJpeg(40, 40, 0)}, "fehlt/a.pdf",
       "Scanner: (keine)\nFEHLER: " + (arbeit() / "fehlt" / "a.pdf").string() + ": " + std::strerror(ENOENT) + "\n"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    scan_.fehler = f.fehler;
    scan_.seiten = f.seiten;
    EXPECT_EQ(lauf({"--test-scan", f.ziel}), 1);
    // The whole output: a reason is named once ("<path>: <reason>"), never twice.
    EXPECT_EQ(ausgabe(), f.ausgabe);
    // A failed run must leave no target file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(arbeit() / "a.pdf"));
  }
}

}  // namespace
}  // namespace pontivo
