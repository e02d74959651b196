// The self-update on the real package. Two packages of this tree are built with dpkg-buildpackage
// (this version and the next, both trusting a publisher key made here), this version is installed
// into a throwaway root of this machine, the next one is offered and served by the fake Odoo
// server, and the agent's installation path installs it through the packaged root step, which runs
// as root without pkexec and unchanged, while other tools hold dpkg's lock and apt's download
// archive's lock for a few seconds; the next version needs a package from a local package source
// of the test, which the installation brings along. The root step itself refuses packages it must
// refuse: one of another key and a changed one while N is installed, one whose dependency cannot be
// met (N stays, the package system stays consistent), and older ones. Later versions (the next
// one repacked) bring a dependency whose postinst runs for seconds: the step sent SIGTERM and
// SIGHUP while it runs, and the step with a time bound that passes while it runs, both finish the
// installation; a package system whose dpkg was killed halfway is refused with the one-line
// reason; a step started while another apt-get runs a slow postinst waits for it and installs.
// Everything runs below a folder whose name holds "@", as a domain user's home does.
// Needs root (dpkg and a mount namespace for the throwaway root); the machine itself is never
// changed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <sstream>

#include "BuildInfo.h"
#include "QuenorGeraete/DebPaketWerkzeuge.h"
#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorGeraete/Prozess.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/update/UpdateDienst.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "fakes/FakeUhr.h"
#include "support/FakeOdoo.h"
#include "support/GpgSchluessel.h"
#include "support/TempOrdner.h"
#include "support/Testbilder.h"
#include "support/Warten.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::leseDatei;
using test::schreibeDatei;

// The next version: the last piece one higher.
std::string naechste(const std::string& version) {
  const auto punkt = version.rfind('.');
  const std::string kopf = punkt == std::string::npos ? "" : version.substr(0, punkt + 1);
  return kopf + std::to_string(std::stoi(version.substr(kopf.size())) + 1);
}

// The control file of `deb` with `aendern` applied, packed again (uncompressed: it is only read
// once) as `ziel`.
void umpacken(const fs::path& deb, const fs::path& ziel, const std::function<void(std::string&)>& aendern) {
  const fs::path baum = ziel.string() + ".baum";
  const auto auspacken = Prozess::laufen("/usr/bin/dpkg-deb", {"-R", deb.string(), baum.string()}, 300s);
  ASSERT_EQ(auspacken.status, 0) << auspacken.fehler;
  std::string control = test::leseDatei(baum / "DEBIAN" / "control");
  aendern(control);
  test::schreibeDatei(baum / "DEBIAN" / "control", control);
  const auto packen =
      Prozess::laufen("/usr/bin/dpkg-deb", {"-Znone", "--build", baum.string(), ziel.string()}, 300s);
  ASSERT_EQ(packen.status, 0) << packen.fehler;
  fs::remove_all(baum);
}

// Adds `abhaengigkeit` to the control file's Depends field.
std::function<void(std::string&)> brauchtAuch(const std::string& abhaengigkeit) {
  return [abhaengigkeit](std::string& control) {
    const auto pos = control.find("\nDepends: ");
    ASSERT_NE(pos, std::string::npos) << control;
    control.insert(pos + 10, abhaengigkeit + ", ");
  };
}

// The version in the control file becomes `version`.
std::function<void(std::string&)> alsVersion(const std::string& version) {
  return [version](std::string& control) {
    const auto pos = control.find("\nVersion: ");
    ASSERT_NE(pos, std::string::npos) << control;
    const auto ende = control.find('\n', pos + 1);
    control.replace(pos + 10, ende - pos - 10, version);
  };
}

// The dependencies whose postinst runs for seconds. Each writes "<name>.laeuft" into
// /var/lib/pontivo-test when its configuration starts and "<name>.fertig" when it ends; while
// /etc/pontivo-test-abbrechen exists, it kills the dpkg that runs it instead, as a shutdown would.
const char* const langsamePakete[] = {"pontivo-langsam-a", "pontivo-langsam-b", "pontivo-langsam-c",
                                      "pontivo-langsam-d"};
constexpr const char* langsamesPostinst =
    "#!/bin/sh\n"
    "set -e\n"
    "m=/var/lib/pontivo-test/$DPKG_MAINTSCRIPT_PACKAGE\n"
    "if [ \"$1\" = configure ]; then\n"
    "  if [ ! -e \"$m.laeuft\" ]; then\n"
    "    mkdir -p /var/lib/pontivo-test\n"
    "    : > \"$m.laeuft\"\n"
    "    if [ -e /etc/pontivo-test-abbrechen ]; then kill -KILL \"$PPID\"; exit 0; fi\n"
    "    sleep 3\n"
    "  fi\n"
    "  : > \"$m.fertig\"\n"
    "fi\n";

std::string letzteZeile(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto pos = text.rfind('\n');
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

class PaketUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: dpkg and a mount namespace for the throwaway root";
    if (!test::GpgSchluessel::verfuegbar()) GTEST_SKIP() << "gpg or gpgv not installed";
    fs::create_directories(freigabe_);
  }

  // scripts/package with a publisher keyring that holds the allowed key and a second one; the
  // root step is built to accept the allowed key's fingerprint only.
  fs::path paketBauen(const std::vector<std::string>& zusatz, const std::string& ziel) {
    std::vector<std::string> argumente{"--schluesselring", ring_.string(), "--fingerabdruck", schluessel_.erlaubt(),
                                       "--ausgabe", (ordner_.pfad() / ziel).string(), "--ohne-lintian", "--ohne-dbgsym"};
    argumente.insert(argumente.end(), zusatz.begin(), zusatz.end());
    const auto r = Prozess::laufen(std::string(PONTIVO_QUELLEN) + "/scripts/package", argumente, 1800s);
    EXPECT_EQ(r.status, 0) << r.fehler;
    const fs::path deb = letzteZeile(r.aus);
    // The package goes to the shared folder, where the root sees it at the same path.
    const fs::path hier = freigabe_ / deb.filename();
    fs::copy_file(deb, hier, fs::copy_options::overwrite_existing);
    return hier;
  }

  // A command as root inside the throwaway root.
  Prozess::Ergebnis imWurzel(std::vector<std::string> befehl) {
    befehl.insert(befehl.begin(), {zustand_.string(), freigabe_.string()});
    return Prozess::laufen(std::string(PONTIVO_QUELLEN) + "/tests/support/wegwerfwurzel.sh", befehl, 600s);
  }

  std::string installiert(const std::string& paket = "sorvane-pontivo") {
    return imWurzel({"/usr/bin/dpkg-query", "--show", "--showformat=${Status} ${Version}", paket}).aus;
  }

  // The package system is consistent: no half-installed package, no unmet dependency.
  void konsistent() {
    const auto check = imWurzel({"/usr/bin/apt-get", "check"});
    EXPECT_EQ(check.status, 0) << check.aus << check.fehler;
    const auto audit = imWurzel({"/usr/bin/dpkg", "--audit"});
    EXPECT_EQ(audit.status, 0) << audit.aus << audit.fehler;
    EXPECT_EQ(audit.aus, "");
  }

  // A package source of the throwaway root with the small package "pontivo-testdummy" 1, as an
  // office's own mirror would carry a new dependency. Only this source's list is read.
  void paketQuelleAnlegen() {
    // In the throwaway root's own layer: inside it the source is file:/srv/pontivo-quelle.
    const fs::path quelle = oben("/srv/pontivo-quelle");
    const fs::path baum = ordner_.pfad() / "dummy";
    fs::create_directories(baum / "DEBIAN");
    fs::create_directories(quelle);
    schreibeDatei(baum / "DEBIAN" / "control",
                  "Package: pontivo-testdummy\nVersion: 1\nArchitecture: all\nMaintainer: Test <test@example.org>\n"
                  "Description: dependency of the package test\n");
    const auto bau = Prozess::laufen("/usr/bin/dpkg-deb",
                                     {"--build", baum.string(), (quelle / "pontivo-testdummy_1_all.deb").string()}, 60s);
    ASSERT_EQ(bau.status, 0) << bau.fehler;
    for (const char* name : langsamePakete) {
      const fs::path langsam = ordner_.pfad() / name;
      fs::create_directories(langsam / "DEBIAN");
      schreibeDatei(langsam / "DEBIAN" / "control",
                    std::string("Package: ") + name +
                        "\nVersion: 1\nArchitecture: all\nMaintainer: Test <test@example.org>\n"
                        "Description: dependency of the package test whose configuration takes seconds\n");
      schreibeDatei(langsam / "DEBIAN" / "postinst", langsamesPostinst);
      fs::permissions(langsam / "DEBIAN" / "postinst", fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
      const auto b = Prozess::laufen("/usr/bin/dpkg-deb",
                                     {"--build", langsam.string(), (quelle / (std::string(name) + "_1_all.deb")).string()},
                                     60s);
      ASSERT_EQ(b.status, 0) << b.fehler;
    }
    const auto liste = Prozess::laufen(
        "/bin/sh", {"-c", "cd \"$0\" && dpkg-scanpackages --multiversion . /dev/null >Packages", quelle.string()}, 60s);
    ASSERT_EQ(liste.status, 0) << liste.fehler;
    const fs::path eintrag = oben("/etc/apt/sources.list.d/pontivo-test.list");
    fs::create_directories(eintrag.parent_path());
    schreibeDatei(eintrag, "deb [trusted=yes] file:/srv/pontivo-quelle ./\n");
    fs::create_directories(oben("/etc/apt/pontivo-test-leer"));
    const auto update = imWurzel({"/usr/bin/apt-get", "update", "-o", "Dir::Etc::SourceList=/etc/apt/sources.list.d/pontivo-test.list",
                                  "-o", "Dir::Etc::SourceParts=/etc/apt/pontivo-test-leer", "-o", "APT::Get::List-Cleanup=0"});
    ASSERT_EQ(update.status, 0) << update.aus << update.fehler;
  }

  // Runs the packaged root step inside the throwaway root, while the locks `sperren` (as
  // pontivo_paketsperre takes them: "<seconds>[:<file>]") are held.
  Prozess::Ergebnis wurzelSchritt(const std::vector<std::string>& argumente, const std::vector<std::string>& sperren = {}) {
    std::vector<std::string> befehl;
    if (!sperren.empty()) {
      befehl.push_back(std::string(PONTIVO_BAU) + "/tests/pontivo_paketsperre");
      befehl.insert(befehl.end(), sperren.begin(), sperren.end());
      befehl.push_back("--");
    }
    befehl.push_back(updateHelfer);
    befehl.insert(befehl.end(), argumente.begin(), argumente.end());
    return imWurzel(befehl);
  }

  // A command inside the throwaway root that runs while the test goes on; its output goes to files.
  struct Laufend {
    pid_t pid = -1;
    fs::path aus, fehler;
  };
  Laufend imWurzelStarten(std::vector<std::string> befehl, const std::string& name) {
    befehl.insert(befehl.begin(), {zustand_.string(), freigabe_.string()});
    Laufend l{-1, ordner_.pfad() / (name + ".aus"), ordner_.pfad() / (name + ".fehler")};
    const int aus = ::open(l.aus.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int fehler = ::open(l.fehler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(Prozess::starten(l.pid, std::string(PONTIVO_QUELLEN) + "/tests/support/wegwerfwurzel.sh", befehl, aus,
                               fehler),
              0);
    ::close(aus);
    ::close(fehler);
    return l;
  }
  // Its exit status (128 + signal when it died of one); -1 when it did not end within 10 minutes.
  int abwarten(const Laufend& l) {
    int status = 0;
    const bool geendet = test::warteBis([&] { return ::waitpid(l.pid, &status, WNOHANG) == l.pid; }, 600s);
    if (!geendet) {
      ::kill(-l.pid, SIGKILL);
      ::waitpid(l.pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Waits until the slow dependency's configuration has begun.
  bool postinstLaeuft(const std::string& paket) {
    return test::warteBis([&] { return fs::exists(oben("/var/lib/pontivo-test/" + paket + ".laeuft")); }, 600s);
  }

  // What the package placed, as seen from above the throwaway root.
  fs::path oben(const fs::path& absolut) const { return zustand_ / "oben" / absolut.relative_path(); }

  std::string signatur(const fs::path& deb, const std::string& schluessel, const std::string& name) {
    const fs::path datei = freigabe_ / name;
    schreibeDatei(datei, schluessel_.signieren(deb, schluessel));
    return datei.string();
  }

  test::GpgSchluessel schluessel_;
  test::TempOrdner ordner_;
  fs::path ring_ = ordner_.pfad() / "herausgeber.gpg";
  fs::path zustand_ = ordner_.pfad() / "wurzel";
  // A domain user's home holds "@".
  fs::path freigabe_ = ordner_.pfad() / "anna.berg@firma.example";
};

// A version the self-update would order otherwise than dpkg, or a key input that cannot work, stops
// the build at once with its own message.
TEST_F(PaketUpdateTest, BauLehntUnbrauchbareEingabenAb) {
  struct Fall {
    std::vector<std::string> argumente;
    const char* meldung;
  };
  const std::vector<Fall> faelle = {
      {{"--version", "1.0"}, "drei Zahlen"},
      {{"--version", "1.0.0.1"}, "drei Zahlen"},
      {{"--version", "1.100000.0"}, "drei Zahlen"},
      {{"--version", "1.02.0"}, "drei Zahlen"},
      {{"--fingerabdruck", "ABC", "--schluesselring", ring_.string()}, "40 hexadezimale"},
      {{"--fingerabdruck", std::string(40, 'A'), "--schluesselring", (ordner_.pfad() / "fehlt.gpg").string()},
       "nicht lesbar"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.argumente.at(1));
    const auto r = Prozess::laufen(std::string(PONTIVO_QUELLEN) + "/scripts/package", f.argumente, 60s);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.fehler.find(f.meldung), std::string::npos) << r.fehler;
  }
}

TEST_F(PaketUpdateTest, InstalliertDieNaechsteVersionUndDerWurzelschrittLehntAb) {
  const std::string n = build::version;
  const std::string n1 = naechste(n);
  schluessel_.exportieren(ring_, {schluessel_.erlaubt(), schluessel_.fremd()});
  const fs::path debN = paketBauen({}, "n");
  const fs::path debN1Gebaut = paketBauen({"--version", n1}, "n1");
  ASSERT_FALSE(HasFailure());
  // N+1 needs a package N does not; once with one the package source has, once with a version of
  // it that no source has.
  const fs::path debN1 = freigabe_ / "n1-mit-abhaengigkeit.deb";
  umpacken(debN1Gebaut, debN1, brauchtAuch("pontivo-testdummy (>= 1)"));
  const fs::path debUnerfuellbar = freigabe_ / "n1-unerfuellbar.deb";
  umpacken(debN1Gebaut, debUnerfuellbar, brauchtAuch("pontivo-testdummy (>= 2)"));
  const fs::path debUnbekannt = freigabe_ / "n1-unbekannt.deb";
  umpacken(debN1Gebaut, debUnbekannt, brauchtAuch("pontivo-gibt-es-nicht"));
  // Later versions, each with a slow dependency of its own.
  std::vector<std::string> spaeter{naechste(n1)};
  while (spaeter.size() < std::size(langsamePakete)) spaeter.push_back(naechste(spaeter.back()));
  std::vector<fs::path> debSpaeter;
  for (std::size_t i = 0; i < spaeter.size(); ++i) {
    debSpaeter.push_back(freigabe_ / ("spaeter-" + spaeter[i] + ".deb"));
    umpacken(debN1Gebaut, debSpaeter.back(), [&](std::string& control) {
      alsVersion(spaeter[i])(control);
      brauchtAuch(std::string(langsamePakete[i]) + " (>= 1)")(control);
    });
  }
  ASSERT_FALSE(HasFailure());
  paketQuelleAnlegen();
  ASSERT_FALSE(HasFailure());

  // Version N as an administrator installs it.
  const auto installation = imWurzel({"/usr/bin/dpkg", "-i", debN.string()});
  ASSERT_EQ(installation.status, 0) << installation.aus << installation.fehler;
  ASSERT_EQ(installiert(), "install ok installed " + n);
  {
    SCOPED_TRACE("the installed layout is the one the agent relies on");
    const std::string keyring = DebPaketWerkzeuge::Einstellungen{}.schluesselring;
    for (const fs::path& p : {fs::path(installiertesProgramm), fs::path(updateHelfer),
                              fs::path(SaneScanDienst::installierterHelfer), fs::path(OcrHelfer::installierterHelfer)}) {
      SCOPED_TRACE(p.string());
      EXPECT_EQ(::access(oben(p).c_str(), X_OK), 0);
    }
    EXPECT_EQ(leseDatei(oben(keyring)), leseDatei(ring_));
    const std::string policy = leseDatei(oben("/usr/share/polkit-1/actions/com.sorvane.pontivo.update.policy"));
    EXPECT_NE(policy.find(std::string("<annotate key=\"org.freedesktop.policykit.exec.path\">") + updateHelfer +
                          "</annotate>"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("<allow_active>auth_admin</allow_active>"), std::string::npos);
    const std::string desktop = leseDatei(oben("/usr/share/applications/com.sorvane.pontivo.desktop"));
    EXPECT_NE(desktop.find("\nExec=sorvane-pontivo\n"), std::string::npos);
    // A purged package leaves no start that fails at every login.
    EXPECT_NE(desktop.find("\nTryExec=sorvane-pontivo\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=com.sorvane.pontivo\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(oben("/usr/share/icons/hicolor/scalable/apps/com.sorvane.pontivo.svg")));
    // The READMEs, and the keyring unit the README names for a station.
    const fs::path doku = oben("/usr/share/doc/sorvane-pontivo");
    for (const char* datei : {"README.md", "README-Kommandozeile.md"}) {
      SCOPED_TRACE(datei);
      EXPECT_TRUE(fs::is_regular_file(doku / datei) || fs::is_regular_file(doku / (std::string(datei) + ".gz")));
    }
    EXPECT_TRUE(fs::is_regular_file(doku / "examples" / "pontivo-schluesselbund.service"));
    // The manual page of the program in /usr/bin.
    EXPECT_TRUE(fs::is_regular_file(oben("/usr/share/man/man1/sorvane-pontivo.1.gz")));
  }

  const std::string bytes = leseDatei(debN1);
  const std::string shaN1 = Pv1::sha256Hex(bytes);
  const std::string sigN1 = signatur(debN1, schluessel_.erlaubt(), "n1.asc");
  struct Fall {
    const char* name;
    std::vector<std::string> argumente;
    const char* grund;
  };
  auto ablehnen = [&](const std::vector<Fall>& faelle, const std::string& bleibt, bool ohneDummy) {
    for (const Fall& f : faelle) {
      SCOPED_TRACE(f.name);
      const auto r = wurzelSchritt(f.argumente);
      EXPECT_EQ(r.ende, Prozess::Ende::beendet);
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.fehler.find(f.grund), std::string::npos) << r.fehler;
      EXPECT_EQ(installiert(), "install ok installed " + bleibt);
      if (ohneDummy) {
        EXPECT_EQ(installiert("pontivo-testdummy").rfind("install ok installed", 0), std::string::npos);
      }
      konsistent();
    }
  };
  {
    SCOPED_TRACE("while N is installed, so each check is the only one that refuses");
    std::string veraendert = bytes;
    veraendert[veraendert.size() / 2] ^= 0x01;
    const fs::path debVeraendert = freigabe_ / "veraendert.deb";
    schreibeDatei(debVeraendert, veraendert);
    // A copy left behind by a root step that was killed goes with the next run.
    fs::create_directories(oben("/var/tmp/sorvane-upd.Abc123"));
    schreibeDatei(oben("/var/tmp/sorvane-upd.Abc123/u.deb"), bytes);
    fs::last_write_time(oben("/var/tmp/sorvane-upd.Abc123"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    ablehnen({{"signed by the keyring's other key",
               {debN1.string(), signatur(debN1, schluessel_.fremd(), "fremd.asc"), shaN1, n1}, "Signatur ungültig"},
              {"changed package", {debVeraendert.string(), sigN1, Pv1::sha256Hex(veraendert), n1}, "Signatur ungültig"},
              {"wrong version", {debN1.string(), sigN1, shaN1, naechste(n1)}, "Version stimmt nicht"},
              {"dependency in no version the sources have",
               {debUnerfuellbar.string(), signatur(debUnerfuellbar, schluessel_.erlaubt(), "unerfuellbar.asc"),
                Pv1::sha256Hex(leseDatei(debUnerfuellbar)), n1},
               "Abhängigkeiten nicht erfüllbar"},
              {"dependency no source has",
               {debUnbekannt.string(), signatur(debUnbekannt, schluessel_.erlaubt(), "unbekannt.asc"),
                Pv1::sha256Hex(leseDatei(debUnbekannt)), n1},
               "Abhängigkeiten nicht erfüllbar"}},
             n, true);
    EXPECT_FALSE(fs::exists(oben("/var/tmp/sorvane-upd.Abc123")));
  }

  // The server offers N+1 with the publisher's signature.
  test::FakeOdoo odoo;
  odoo.standard("/hardware/v1/update",
                test::FakeAntwort::json(200, JSONSchreiber::daten(JSONWert::Objekt{
                                                 {"version", n1},
                                                 {"datei", "/dl/sorvane-pontivo.deb"},
                                                 {"sha256", shaN1},
                                                 {"signatur", schluessel_.signieren(debN1, schluessel_.erlaubt())},
                                             })));
  odoo.standard("/dl/sorvane-pontivo.deb", test::FakeAntwort::text(200, bytes));
  auto transport = std::make_shared<CurlTransport>(std::nullopt, odoo.caDatei());
  const auto angebot =
      UpdateDienst::pruefen(OdooKlient(odoo.base(), "g1", Geheimnis("s"), transport,
                                       std::make_shared<OdooUhr>(std::make_shared<test::FakeUhr>())),
                            n);
  ASSERT_TRUE(angebot);

  // The agent's installation path; the root step runs directly instead of through pkexec, while
  // other tools hold dpkg's frontend lock for its first seconds and apt's download archive's lock
  // for a few seconds more.
  DebPaketWerkzeuge::Einstellungen pruefung;
  pruefung.schluesselring = oben(DebPaketWerkzeuge::Einstellungen{}.schluesselring);
  pruefung.fingerabdruck = schluessel_.erlaubt();
  UpdateInstallation::Umgebung u;
  u.programm = installiertesProgramm;
  u.laufendeVersion = n;
  u.installierenErlaubt = [] { return true; };
  u.angebot = [&] { return angebot; };
  u.herunterladen = [&](const UpdateInfo& a, std::stop_token stopp) {
    return UpdateDienst::herunterladen(a, *transport, freigabe_ / "QuenorUpdate", stopp);
  };
  u.werkzeuge = std::make_shared<DebPaketWerkzeuge>(pruefung);
  std::string wurzelFehler;
  u.wurzelSchritt = [&](const std::vector<std::string>& argumente, std::stop_token, const std::function<void()>&) {
    const auto r = wurzelSchritt(argumente, {"2", "6:/var/cache/apt/archives/lock"});
    wurzelFehler = r.fehler;
    return UpdateInstallation::WurzelAntwort(r.ende == Prozess::Ende::beendet ? r.status : 1, r.fehler);
  };
  std::optional<std::string> gemerkt;
  u.versionMerken = [&](const std::optional<std::string>& v) { gemerkt = v; };
  EXPECT_EQ(UpdateInstallation::durchfuehren(u, *angebot, {}),
            (UpdateInstallation::Ergebnis{UpdateInstallation::Ergebnis::Art::neustart, {}}))
      << wurzelFehler;
  EXPECT_EQ(gemerkt, n1);
  ASSERT_EQ(installiert(), "install ok installed " + n1);
  EXPECT_EQ(installiert("pontivo-testdummy"), "install ok installed 1");
  konsistent();
  const auto version = imWurzel({installiertesProgramm, "--version"});
  EXPECT_NE(version.aus.find(" " + n1 + " (Build "), std::string::npos) << version.aus;
  EXPECT_FALSE(fs::exists(freigabe_ / "QuenorUpdate" / ("Odoo-Pontivo-" + n1 + ".deb")));
  {
    SCOPED_TRACE("an agent of N that did not restart meets the recognition helper of N+1");
    OcrHelfer neuer(oben(OcrHelfer::installierterHelfer), freigabe_ / "ocr");
    try {
      neuer.erkennen({test::fixture("rechnung.jpg")}, {"de-DE"});
      ADD_FAILURE() << "the helper of another version was used";
    } catch (const GeraeteFehler& f) {
      EXPECT_EQ(f, GeraeteFehler::scannerFehler(ocrNeustartNoetig));
    }
  }


  // What can only be refused once N+1 is installed.
  ablehnen({{"same version", {debN1.string(), sigN1, shaN1, n1}, "nicht neuer"},
            {"older version",
             {debN.string(), signatur(debN, schluessel_.erlaubt(), "n.asc"), Pv1::sha256Hex(leseDatei(debN)), n},
             "nicht neuer"}},
           n1, false);

  // Arguments of the root step for a later version.
  auto argumenteFuer = [&](std::size_t i) {
    return std::vector<std::string>{debSpaeter[i].string(),
                                    signatur(debSpaeter[i], schluessel_.erlaubt(), "spaeter-" + spaeter[i] + ".asc"),
                                    Pv1::sha256Hex(leseDatei(debSpaeter[i])), spaeter[i]};
  };
  auto fertigInstalliert = [&](std::size_t i) {
    EXPECT_EQ(installiert(), "install ok installed " + spaeter[i]);
    EXPECT_EQ(installiert(langsamePakete[i]), "install ok installed 1");
    EXPECT_TRUE(fs::exists(oben("/var/lib/pontivo-test/" + std::string(langsamePakete[i]) + ".fertig")));
    konsistent();
  };
  {
    SCOPED_TRACE("a logout or shutdown signals the step while a dependency's postinst runs");
    std::vector<std::string> befehl{updateHelfer};
    const auto a = argumenteFuer(0);
    befehl.insert(befehl.end(), a.begin(), a.end());
    const auto schritt = imWurzelStarten(befehl, "signale");
    ASSERT_TRUE(postinstLaeuft(langsamePakete[0]));
    EXPECT_EQ(::kill(schritt.pid, SIGTERM), 0);
    EXPECT_EQ(::kill(schritt.pid, SIGHUP), 0);
    EXPECT_EQ(abwarten(schritt), 0) << leseDatei(schritt.fehler);
    fertigInstalliert(0);
  }
  {
    SCOPED_TRACE("the step's time bound passes while apt-get runs");
    std::vector<std::string> befehl{std::string(PONTIVO_BAU) + "/tests/pontivo_wurzelschritt_frist", "1",
                                    schluessel_.erlaubt()};
    const auto a = argumenteFuer(1);
    befehl.insert(befehl.end(), a.begin(), a.end());
    const auto r = imWurzel(befehl);
    EXPECT_EQ(r.status, 0) << r.fehler;
    fertigInstalliert(1);
  }
  {
    SCOPED_TRACE("a package system whose dpkg was killed halfway");
    schreibeDatei(oben("/etc/pontivo-test-abbrechen"), "");
    const auto dpkg = imWurzel({"/usr/bin/dpkg", "-i", "/srv/pontivo-quelle/" + std::string(langsamePakete[2]) + "_1_all.deb",
                                debSpaeter[2].string()});
    EXPECT_NE(dpkg.status, 0);
    fs::remove(oben("/etc/pontivo-test-abbrechen"));
    ASSERT_EQ(installiert(), "install ok unpacked " + spaeter[2]);
    const auto r = wurzelSchritt(argumenteFuer(2));
    EXPECT_EQ(r.status, 1);
    // One line: the packages cut off halfway (then any only waiting for triggers) and what to do.
    const std::string grund = letzteZeile(r.fehler);
    EXPECT_EQ(grund.rfind("pontivo-update-installieren: dpkg was interrupted (" + std::string(langsamePakete[2]) +
                              " half-configured, sorvane-pontivo unpacked",
                          0),
              0u)
        << r.fehler;
    EXPECT_TRUE(grund.ends_with("); run dpkg --configure -a as root")) << r.fehler;
    // What the reason tells the administrator to do mends it.
    const auto repariert = imWurzel({"/usr/bin/dpkg", "--configure", "-a"});
    EXPECT_EQ(repariert.status, 0) << repariert.aus << repariert.fehler;
    fertigInstalliert(2);
  }

  {
    SCOPED_TRACE("another apt-get runs a postinst when the step starts");
    // An administrator's apt-get installs a package whose postinst takes seconds; the step starts
    // once that postinst runs, while dpkg lists the package half-configured. Both run in the same
    // throwaway root: its lock files are one and the same only inside one mount.
    std::vector<std::string> befehl{
        "/bin/sh", "-c",
        "/usr/bin/apt-get install -y -q --no-install-recommends \"$1\" > \"$2\" 2>&1 & a=$!\n"
        "while kill -0 \"$a\" 2>/dev/null && [ ! -e \"/var/lib/pontivo-test/$1.laeuft\" ]; do sleep 0.05; done\n"
        "shift 2\n\"$@\"; s=$?\nwait \"$a\"; echo \"anderes apt-get: $?\"\nexit \"$s\"",
        "sh", langsamePakete[3], (freigabe_ / "anderes-apt.txt").string(), updateHelfer};
    const auto a = argumenteFuer(3);
    befehl.insert(befehl.end(), a.begin(), a.end());
    const auto r = imWurzel(befehl);
    EXPECT_EQ(r.status, 0) << r.fehler;
    EXPECT_NE(r.aus.find("anderes apt-get: 0\n"), std::string::npos)
        << r.aus << leseDatei(freigabe_ / "anderes-apt.txt");
    fertigInstalliert(3);
  }

  // No private folder of the root step is left behind.
  if (fs::exists(oben("/var/tmp"))) {
    for (const auto& e : fs::directory_iterator(oben("/var/tmp")))
      EXPECT_NE(e.path().filename().string().rfind("sorvane-upd.", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace pontivo
