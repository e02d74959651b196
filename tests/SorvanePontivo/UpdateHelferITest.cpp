// The root step of the self-update. Its checks run in-process with places of the test's own (a
// keyring with the publisher's and a second key, a private temporary base, an apt-get that only
// records its call and reports the version it was given as installed, a dpkg-query that reports a
// chosen installed version); the packages are real Debian
// packages with real detached signatures. The program as built faces what a user could put at the
// paths it is given: pipes, links, devices, oversized files, and a path that keeps changing.
// Also the relaunch in its own session.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "QuenorGeraete/Prozess.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "SorvanePontivo/wurzelschritt/WurzelSchritt.h"
#include "support/GpgSchluessel.h"
#include "support/PrivaterSystembus.h"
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

const std::string kProgramm = PONTIVO_BAU "/SorvanePontivo/pontivo-update-installieren";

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
    // An apt-get that notes its arguments and the checksum of the file it was given (the last
    // argument), and then has installed the new version.
    schreibeDatei(dpkg_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + aufruf_.string() +
                             "'\nfor a; do d=$a; done\nsha256sum \"$d\" | cut -d' ' -f1 >> '" + aufruf_.string() +
                             "'\necho 2.4.1 > '" + installiert_.string() + "'\n");
    fs::permissions(dpkg_, fs::perms::owner_all);
    // A dpkg-query that reports the version in `installiert_` as installed (none: not installed),
    // and, asked for every package, the lines in `paketZustand_`.
    schreibeDatei(dpkgQuery_, "#!/bin/sh\n[ $# = 2 ] && { cat '" + paketZustand_.string() +
                                  "' 2>/dev/null; exit 0; }\nv=$(cat '" + installiert_.string() +
                                  "')\n[ -n \"$v\" ] || exit 1\nprintf 'install ok installed\\n%s\\n' \"$v\"\n");
    fs::permissions(dpkgQuery_, fs::perms::owner_all);
    schreibeDatei(installiert_, "2.4.0");
    // The keyring holds a second key; only the publisher's fingerprint counts.
    schluessel_->exportieren(ring_, {schluessel_->erlaubt(), schluessel_->fremd()});

    deb_ = upd_ / "Odoo-Pontivo-2.4.1.deb";
    test::debBauen(ordner_.pfad(), "sorvane-pontivo", "2.4.1", "neu", deb_);
    sig_ = upd_ / "Odoo-Pontivo-2.4.1.deb.asc";
    schreibeDatei(sig_, schluessel_->signieren(deb_, schluessel_->erlaubt()));
  }

  WurzelSchritt::Orte orte() const {
    return {ring_.string(), schluessel_->erlaubt(), "/usr/bin/gpgv", "/usr/bin/dpkg-deb", dpkgQuery_.string(),
            dpkg_.string(), temp_, ordner_.pfad() / "sperre", {sperreA_, sperreB_}};
  }

  static test::GpgSchluessel* schluessel_;
  test::TempOrdner ordner_;
  fs::path temp_ = ordner_.pfad() / "var-tmp";
  fs::path upd_ = ordner_.pfad() / "QuenorUpdate";
  fs::path dpkg_ = ordner_.pfad() / "dpkg";
  fs::path dpkgQuery_ = ordner_.pfad() / "dpkg-query";
  fs::path installiert_ = ordner_.pfad() / "installiert";
  fs::path aufruf_ = ordner_.pfad() / "dpkg-aufruf";
  fs::path paketZustand_ = ordner_.pfad() / "paket-zustand";
  fs::path sperreA_ = ordner_.pfad() / "lock-frontend";
  fs::path sperreB_ = ordner_.pfad() / "archives-lock";
  fs::path ring_ = ordner_.pfad() / "ring.gpg";
  fs::path deb_, sig_;
};

test::GpgSchluessel* UpdateHelferTest::schluessel_ = nullptr;

TEST_F(UpdateHelferTest, GutesPaketWirdAlsEigeneKopieInstalliert) {
  const std::string sha = sha256(deb_);
  std::string grund;
  ASSERT_EQ(WurzelSchritt::ausfuehren({deb_.string(), sig_.string(), sha, "2.4.1"}, orte(), {}, grund), 0) << grund;
  std::istringstream aufruf(leseDatei(aufruf_));
  std::vector<std::string> zeilen;
  for (std::string z; std::getline(aufruf, z);) zeilen.push_back(z);
  ASSERT_GE(zeilen.size(), 4u);
  const std::string kopie = zeilen[zeilen.size() - 2], pruefsumme = zeilen.back();
  const std::vector<std::string> optionen(zeilen.begin(), zeilen.end() - 2);
  // apt-get installs (dependencies from the sources), never removes.
  EXPECT_EQ(optionen.front(), "install");
  // The step waits for the locks itself, so apt-get never waits where a stop cannot end it.
  for (const char* o : {"-y", "--no-remove", "DPkg::Lock::Timeout=0", "--"}) {
    SCOPED_TRACE(o);
    EXPECT_NE(std::find(optionen.begin(), optionen.end(), o), optionen.end());
  }
  // apt-get got the private copy, not the user's file, and the copy had the checked bytes.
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
  const fs::path zweiteSig = upd_ / "zweit.asc";
  schreibeDatei(zweiteSig, schluessel_->signieren(deb_, schluessel_->fremd()));
  const fs::path falscheSig = upd_ / "falsch.asc";
  schreibeDatei(falscheSig, schluessel_->signieren(anderes, schluessel_->erlaubt()));
  const fs::path verweis = upd_ / "verweis.deb";
  fs::create_symlink(deb_, verweis);
  const fs::path verweisSig = upd_ / "verweis.asc";
  fs::create_symlink(sig_, verweisSig);
  const fs::path leer = upd_ / "leer.asc";
  schreibeDatei(leer, "");
  const fs::path mitZeichen = upd_ / "x\x1by.deb";
  fs::copy_file(deb_, mitZeichen);

  struct Fall {
    Fall(const char* n, std::vector<std::string> a, const char* g, std::string i = "2.4.0",
         std::optional<std::string> f = std::nullopt)
        : name(n), argumente(std::move(a)), grund(g), installiert(std::move(i)), fingerabdruck(std::move(f)) {}
    const char* name;
    std::vector<std::string> argumente;
    const char* grund;
    std::string installiert;                   // what dpkg reports as installed
    std::optional<std::string> fingerabdruck;  // the built-in publisher key, when not the test's
  };
  const std::string d = deb_.string(), s = sig_.string();
  const std::vector<Fall> faelle = {
      {"falsche pruefsumme", {d, s, std::string(64, '0'), "2.4.1"}, "Prüfsumme stimmt nicht"},
      {"zweiter schluessel im ring", {d, zweiteSig.string(), sha, "2.4.1"}, "Signatur ungültig"},
      {"signatur anderer bytes", {d, falscheSig.string(), sha, "2.4.1"}, "Signatur ungültig"},
      {"leere signatur", {d, leer.string(), sha, "2.4.1"}, "Signatur ungültig"},
      {"kein schluessel eingebaut", {d, s, sha, "2.4.1"}, "kein Herausgeberschlüssel", "2.4.0", ""},
      {"andere version", {d, s, sha, "2.4.2"}, "Version stimmt nicht"},
      {"anderes paket", {anderes.string(), andereSig.string(), sha256(anderes), "2.4.1"}, "kein Paket von"},
      {"gleiche version installiert", {d, s, sha, "2.4.1"}, "nicht neuer", "2.4.1"},
      {"neuere version installiert", {d, s, sha, "2.4.1"}, "nicht neuer", "2.10"},
      {"nicht installiert", {d, s, sha, "2.4.1"}, "installierte Version unbekannt", ""},
      {"paket als verweis", {verweis.string(), s, sha, "2.4.1"}, "Paket: ein Verweis"},
      {"signatur als verweis", {d, verweisSig.string(), sha, "2.4.1"}, "Signatur: ein Verweis"},
      {"paket fehlt", {(upd_ / "fehlt.deb").string(), s, sha, "2.4.1"}, "Paket: nicht lesbar"},
      {"relativer pfad", {"QuenorUpdate/Odoo-Pontivo-2.4.1.deb", s, sha, "2.4.1"}, "Paketpfad"},
      {"pfad mit ..", {(upd_ / ".." / "QuenorUpdate" / "Odoo-Pontivo-2.4.1.deb").string(), s, sha, "2.4.1"}, "Paketpfad"},
      {"pfad mit steuerzeichen", {mitZeichen.string(), s, sha, "2.4.1"}, "Paketpfad"},
      {"pruefsumme gross", {d, s, std::string(64, 'A'), "2.4.1"}, "Prüfsumme unzulässig"},
      {"pruefsumme kurz", {d, s, sha.substr(1), "2.4.1"}, "Prüfsumme unzulässig"},
      {"version mit buchstaben", {d, s, sha, "2.4.1a"}, "Version unzulässig"},
      {"version leer", {d, s, sha, ""}, "Version unzulässig"},
      {"zu wenige argumente", {d, s, sha}, "vier Argumente"},
      {"zu viele argumente", {d, s, sha, "2.4.1", "x"}, "vier Argumente"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    schreibeDatei(installiert_, f.installiert);
    auto o = orte();
    if (f.fingerabdruck) o.fingerabdruck = *f.fingerabdruck;
    std::string grund;
    EXPECT_EQ(WurzelSchritt::ausfuehren(f.argumente, o, {}, grund), 1);
    EXPECT_NE(grund.find(f.grund), std::string::npos) << grund;
    EXPECT_FALSE(fs::exists(aufruf_));
    EXPECT_TRUE(inhalt(temp_).empty());
  }
  // The same files pass once the arguments are right: the refusals above were the checks'.
  schreibeDatei(installiert_, "2.4.0");
  std::string grund;
  EXPECT_EQ(WurzelSchritt::ausfuehren({d, s, sha, "2.4.1"}, orte(), {}, grund), 0) << grund;
}

// A home with "@" works; a copy left by a killed run goes; apt-get's refusals arrive as one line
// that says why, and the package stays as installed.
TEST_F(UpdateHelferTest, DomainNutzerResteUndGruendeVonAptGet) {
  const fs::path home = ordner_.pfad() / "anna.berg@firma.example";
  fs::create_directories(home);
  const fs::path deb = home / "Odoo-Pontivo-2.4.1.deb", sig = home / "Odoo-Pontivo-2.4.1.deb.asc";
  fs::copy_file(deb_, deb);
  fs::copy_file(sig_, sig);
  const std::string sha = sha256(deb);
  fs::create_directories(temp_ / "sorvane-upd.Alt123");
  schreibeDatei(temp_ / "sorvane-upd.Alt123" / "u.deb", "alt");
  fs::last_write_time(temp_ / "sorvane-upd.Alt123", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // One of a run that may still be going stays.
  fs::create_directories(temp_ / "sorvane-upd.Jung12");
  std::string grund;
  EXPECT_EQ(WurzelSchritt::ausfuehren({deb.string(), sig.string(), sha, "2.4.1"}, orte(), {}, grund), 0) << grund;
  EXPECT_EQ(inhalt(temp_), std::vector<std::string>{"sorvane-upd.Jung12"});
  fs::remove(temp_ / "sorvane-upd.Jung12");

  struct Fall {
    const char* name;
    std::string aus, fehler;
    const char* grund;
    std::string ende = "exit 100";  // how the stand-in ends
  };
  const std::vector<Fall> faelle = {
      {"abhaengigkeit",
       "Reading package lists...\nThe following packages have unmet dependencies:\n"
       " sorvane-pontivo : Depends: pontivo-x (>= 2) but 1 is to be installed\n",
       "E: Unable to correct problems, you have held broken packages.\n",
       "Abhängigkeiten nicht erfüllbar: sorvane-pontivo : Depends: pontivo-x (>= 2) but 1 is to be installed"},
      {"sperre", "",
       "W: Waiting for cache lock\nE: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 "
       "(apt-get)\nE: Unable to acquire the dpkg frontend lock\n",
       "Paketverwaltung belegt: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (apt-get)"},
      {"entfernen", "", "E: Packages need to be removed but remove is disabled.\n",
       "apt-get fehlgeschlagen: Packages need to be removed but remove is disabled."},
      {"unterbrochen", "",
       "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem.\n",
       "dpkg was interrupted; run dpkg --configure -a as root"},
      // Ended by a signal that did not come through the step (a shutdown signals every process):
      // dpkg may have stopped halfway.
      {"signal", "Unpacking sorvane-pontivo (2.4.1) over (2.4.0) ...\n", "",
       "apt-get fehlgeschlagen: Signal 15; run dpkg --configure -a as root", "kill -TERM $$"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    schreibeDatei(installiert_, "2.4.0");
    schreibeDatei(ordner_.pfad() / "aus", f.aus);
    schreibeDatei(ordner_.pfad() / "fehler", f.fehler);
    schreibeDatei(dpkg_, "#!/bin/sh\ncat '" + (ordner_.pfad() / "aus").string() + "'\ncat '" +
                             (ordner_.pfad() / "fehler").string() + "' >&2\n" + f.ende + "\n");
    // A lock apt-get names is tried again until the bound.
    auto o = orte();
    o.sperrFrist = 1s;
    EXPECT_EQ(WurzelSchritt::ausfuehren({deb.string(), sig.string(), sha, "2.4.1"}, o, {}, grund), 1);
    EXPECT_EQ(grund, f.grund);
    EXPECT_TRUE(inhalt(temp_).empty());
  }
}

// A stop (the step's answer to SIGHUP, SIGINT, SIGTERM) and the time bound end only waiting: for
// another run of the step and for the package system's locks, which another process holds here,
// before apt-get starts; a refusal says what it waited for and who held it. Once apt-get runs it
// finishes and the step says what it did. The package system's states count only while the step
// holds its locks: an installation under way (a package half-configured while its postinst runs)
// is waited for; one that dpkg left unfinished is named before anything is tried.
TEST_F(UpdateHelferTest, StoppUndFristEndenNurDasWarten) {
  const std::string sha = sha256(deb_);
  const fs::path laeuft = ordner_.pfad() / "apt-laeuft";
  const fs::path verweigert = ordner_.pfad() / "apt-verweigert";
  // An apt-get that, like the real one, refuses at once while another holds a lock of the package
  // system, and otherwise takes its time; it installs unless it is ended.
  schreibeDatei(dpkg_, "#!/bin/sh\n" PONTIVO_BAU "/tests/pontivo_paketsperre '0:" + sperreA_.string() + "' '0:" +
                           sperreB_.string() + "' -- /bin/true 2>/dev/null || { : > '" + verweigert.string() +
                           "'; echo 'E: Could not get lock " + sperreA_.string() +
                           ". It is held by process 1 (x)' >&2; exit 100; }\n: > '" + laeuft.string() +
                           "'\nsleep 2\necho 2.4.1 > '" + installiert_.string() + "'\necho apt > '" + aufruf_.string() +
                           "'\n");
  const fs::path gehalten = ordner_.pfad() / "gehalten";
  struct Fall {
    const char* name;
    std::vector<std::string> sperren;  // held by another process: "<seconds>:<file>", "ende:<file>"
    std::chrono::seconds frist;
    enum { nie, beimWarten, waehrendApt } stopp;
    std::string zustand;  // dpkg-query's lines for every package
    int status;
    std::string grund;  // the start of the reason; "<pid>" stands for the holder's process id
    // What dpkg-query lists while the other process runs its command (an installation under way
    // that the holder's locks cover), back to `zustand` before it lets go.
    std::string zustandBeimHalten = "";
    bool eigeneSperre = false;  // another run of the step holds the step's own lock
  };
  const std::string halb = "install ok installed libc6\ninstall ok half-configured pontivo-x\n";
  const std::vector<Fall> faelle = {
      {"stop while apt-get runs", {}, 120s, Fall::waehrendApt, "", 0, ""},
      {"bound passes while apt-get runs", {}, 0s, Fall::nie, "", 0, ""},
      {"locks held for a while", {"1:" + sperreA_.string(), "3:" + sperreB_.string()}, 120s, Fall::nie, "", 0, ""},
      {"another installation configures a package",
       {"ende:" + sperreA_.string(), "ende:" + sperreB_.string()}, 120s, Fall::nie, "", 0, "", halb},
      {"lock held past the bound", {"30:" + sperreB_.string()}, 1s, Fall::nie, "", 1,
       "Paketverwaltung belegt: " + sperreB_.string() + " gehalten von Prozess <pid> (pontivo_paketsp)"},
      {"stop while waiting for a lock", {"30:" + sperreA_.string()}, 120s, Fall::beimWarten, "", 1,
       "abgebrochen beim Warten auf die Paketverwaltung: " + sperreA_.string() +
           " gehalten von Prozess <pid> (pontivo_paketsp)"},
      {"stop while waiting for another run", {}, 120s, Fall::beimWarten, "", 1,
       "abgebrochen beim Warten auf eine andere Installation", "", true},
      {"interrupted package system", {}, 120s, Fall::nie,
       "install ok installed libc6\ninstall ok half-configured pontivo-x\ninstall ok triggers-pending man-db\n"
       "install reinstreq installed pontivo-y\n",
       1, "dpkg was interrupted (pontivo-x half-configured, pontivo-y reinstreq, man-db triggers-pending); run dpkg "
          "--configure -a as root"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    schreibeDatei(installiert_, "2.4.0");
    schreibeDatei(paketZustand_, f.zustand);
    fs::remove(laeuft);
    fs::remove(verweigert);
    fs::remove(gehalten);
    fs::remove(aufruf_);
    pid_t halter = -1;
    if (!f.sperren.empty()) {
      std::vector<std::string> a = f.sperren;
      const std::string zustand = ordner_.pfad() / "zustand-beim-halten";
      schreibeDatei(zustand, f.zustandBeimHalten);
      a.insert(a.end(), {"--", "/bin/sh", "-c",
                         f.zustandBeimHalten.empty()
                             ? ": > '" + gehalten.string() + "'"
                             : "cp '" + zustand + "' '" + paketZustand_.string() + "' && : > '" +
                                   gehalten.string() + "' && sleep 1 && printf '%s' '" + f.zustand + "' > '" +
                                   paketZustand_.string() + "'"});
      ASSERT_EQ(Prozess::starten(halter, PONTIVO_BAU "/tests/pontivo_paketsperre", a, -1, -1), 0);
      ASSERT_TRUE(test::warteBis([&] { return fs::exists(gehalten); }, 20000));
    }
    std::optional<WurzelSchritt::Quelle> andererLauf;
    if (f.eigeneSperre) {
      andererLauf.emplace(::open((ordner_.pfad() / "sperre").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_EQ(::flock(andererLauf->fd(), LOCK_EX), 0);
    }
    auto o = orte();
    o.sperrFrist = f.frist;
    std::stop_source stopp;
    std::thread stopper([&] {
      if (f.stopp == Fall::waehrendApt && test::warteBis([&] { return fs::exists(laeuft); }, 20000)) stopp.request_stop();
      if (f.stopp == Fall::beimWarten) {
        std::this_thread::sleep_for(300ms);
        stopp.request_stop();
      }
    });
    std::string grund;
    EXPECT_EQ(WurzelSchritt::ausfuehren({deb_.string(), sig_.string(), sha, "2.4.1"}, o, stopp.get_token(), grund),
              f.status)
        << grund;
    stopper.join();
    if (halter > 0) {
      ::kill(halter, SIGKILL);
      ::waitpid(halter, nullptr, 0);
    }
    std::string erwartet = f.grund;
    if (const auto pos = erwartet.find("<pid>"); pos != std::string::npos)
      erwartet.replace(pos, 5, std::to_string(halter));
    EXPECT_EQ(grund.rfind(erwartet, 0), 0u) << grund;
    // apt-get ran to its end, or never started; it never met a lock the step had not waited for.
    EXPECT_EQ(fs::exists(aufruf_), f.status == 0);
    EXPECT_EQ(fs::exists(laeuft), f.status == 0);
    EXPECT_FALSE(fs::exists(verweigert));
    EXPECT_TRUE(inhalt(temp_).empty());
  }
}

// Where systemd runs, the step keeps the system from shutting down or sleeping while apt-get runs
// (a logind inhibitor in "block" mode, its descriptor held until apt-get has ended) and moves
// into a scope of its own before apt-get starts, so that a shutdown stopping the caller's session
// or user service signals neither. Without systemd, or when a call fails, it installs as before
// and says why. logind and systemd's manager are python3-dbusmock's stand-ins on a private bus.
TEST_F(UpdateHelferTest, HerunterfahrenGesperrtSolangeAptGetLaeuft) {
  if (const auto grund = test::PrivaterSystembus::fehlt()) GTEST_SKIP() << *grund;
  const std::string sha = sha256(deb_);
  struct Fall {
    const char* name;
    bool systemd;  // the folder systemd makes at boot exists
    bool logind, manager;
    bool bus = true;
    std::vector<std::string> hinweise;  // what the notes say, in this order
  };
  const std::vector<Fall> faelle = {
      {"systemd runs", true, true, true, true, {}},
      {"systemd does not run", false, true, true, true, {"systemd läuft nicht"}},
      {"logind and the manager do not answer", true, false, false, true,
       {"Herunterfahren nicht gesperrt: ", "apt-get ohne eigene Scope: "}},
      {"only logind answers", true, true, false, true, {"apt-get ohne eigene Scope: "}},
      {"no system bus", true, false, false, false, {"kein Systembus: "}},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path ordner = ordner_.pfad() / "bus";
    fs::remove_all(ordner);
    std::optional<test::PrivaterSystembus> bus;
    if (f.bus) bus.emplace(ordner);
    if (f.logind) {
      ASSERT_TRUE(bus->dienstStarten("logind"));
    }
    if (f.manager) {
      ASSERT_TRUE(bus->dienstStarten("systemd"));
    }
    const fs::path systemd = ordner_.pfad() / "run-systemd-system";
    fs::remove_all(systemd);
    if (f.systemd) fs::create_directories(systemd);
    // An apt-get that notes logind's inhibitors while it runs.
    const fs::path beimApt = ordner_.pfad() / "inhibitoren-beim-apt";
    fs::remove(beimApt);
    const std::string adresse = "unix:path=" + (ordner / "bus").string();
    schreibeDatei(dpkg_, "#!/bin/sh\n/usr/bin/dbus-send '--bus=" + adresse +
                             "' --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 "
                             "org.freedesktop.login1.Manager.ListInhibitors > '" + beimApt.string() +
                             "' 2>&1\necho 2.4.1 > '" + installiert_.string() + "'\n");
    schreibeDatei(installiert_, "2.4.0");
    auto o = orte();
    o.systemdLaeuft = systemd;
    o.systemBus = adresse;
    std::vector<std::string> hinweise;
    std::string grund;
    ASSERT_EQ(WurzelSchritt::ausfuehren({deb_.string(), sig_.string(), sha, "2.4.1"}, o, {}, grund,
                                        [&](const std::string& h) { hinweise.push_back(h); }),
              0)
        << grund;
    EXPECT_EQ(leseDatei(installiert_), "2.4.1\n");
    ASSERT_EQ(hinweise.size(), f.hinweise.size()) << ::testing::PrintToString(hinweise);
    for (std::size_t i = 0; i < hinweise.size(); ++i) EXPECT_EQ(hinweise[i].rfind(f.hinweise[i], 0), 0u) << hinweise[i];
    if (!f.bus) continue;
    const std::string inhibit = bus->aufrufe("logind"), scope = bus->aufrufe("systemd");
    if (f.systemd && f.logind) {
      EXPECT_NE(inhibit.find(" Inhibit \"shutdown:sleep\" \"Sorvane Pontivo\" \""), std::string::npos) << inhibit;
      EXPECT_NE(inhibit.find("\" \"block\"\n"), std::string::npos) << inhibit;
      // Held while apt-get ran, let go once it ended.
      const std::string gehalten = leseDatei(beimApt);
      EXPECT_NE(gehalten.find("string \"shutdown:sleep\""), std::string::npos) << gehalten;
      EXPECT_NE(gehalten.find("string \"block\""), std::string::npos) << gehalten;
      EXPECT_TRUE(test::warteBis([&] { return bus->inhibitoren().find("shutdown") == std::string::npos; }))
          << bus->inhibitoren();
    } else {
      EXPECT_EQ(inhibit.find(" Inhibit "), std::string::npos) << inhibit;
    }
    if (f.systemd && f.manager) {
      // The step itself (here: the test's process), so that apt-get starts in the scope.
      const std::string pid = std::to_string(::getpid());
      EXPECT_NE(scope.find(" StartTransientUnit \"sorvane-pontivo-update-" + pid + ".scope\" \"fail\" "),
                std::string::npos)
          << scope;
      EXPECT_NE(scope.find("dbus.String('PIDs'), dbus.Array([dbus.UInt32(" + pid + ")]"), std::string::npos) << scope;
    } else {
      EXPECT_EQ(scope.find("StartTransientUnit"), std::string::npos) << scope;
    }
  }
}

// Two installations of the same version started together: one installs, the other waits for it
// and is told why it does not.
TEST_F(UpdateHelferTest, ZweiGleichzeitigEineInstalliert) {
  const std::string sha = sha256(deb_);
  std::string gruende[2];
  int status[2] = {-1, -1};
  std::thread zweite([&] {
    status[1] = WurzelSchritt::ausfuehren({deb_.string(), sig_.string(), sha, "2.4.1"}, orte(), {}, gruende[1]);
  });
  status[0] = WurzelSchritt::ausfuehren({deb_.string(), sig_.string(), sha, "2.4.1"}, orte(), {}, gruende[0]);
  zweite.join();
  EXPECT_EQ(status[0] + status[1], 1) << gruende[0] << " / " << gruende[1];
  const std::string& abgelehnt = status[0] == 1 ? gruende[0] : gruende[1];
  EXPECT_NE(abgelehnt.find("nicht neuer als die installierte Version 2.4.1"), std::string::npos) << abgelehnt;
  EXPECT_TRUE(inhalt(temp_).empty());
}

// The program as built, given what a user could place at its paths. Each refusal comes at once,
// from the descriptor it opened, before any copy; a good package passes this stage.
TEST_F(UpdateHelferTest, ProgrammPrueftDieGeoeffnetenDateien) {
  const std::string sha = sha256(deb_);
  const fs::path fifo = upd_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path verweis = upd_ / "verweis.deb";
  fs::create_symlink(deb_, verweis);
  const fs::path fifoVerweis = upd_ / "fifo-verweis.deb";
  fs::create_symlink(fifo, fifoVerweis);
  const fs::path gross = upd_ / "gross.deb";
  {
    std::ofstream f(gross);
  }
  fs::resize_file(gross, WurzelSchritt::hoechstgroesse + 1);

  struct Fall {
    const char* name;
    std::string paket, signatur;
    const char* grund;
  };
  const std::vector<Fall> faelle = {
      {"fifo", fifo.string(), sig_.string(), "Paket: keine gewöhnliche Datei"},
      {"verweis auf das paket", verweis.string(), sig_.string(), "Paket: ein Verweis"},
      {"verweis auf eine fifo", fifoVerweis.string(), sig_.string(), "Paket: ein Verweis"},
      {"geraet", "/dev/zero", sig_.string(), "Paket: keine gewöhnliche Datei"},
      {"ordner", upd_.string(), sig_.string(), "Paket: keine gewöhnliche Datei"},
      {"ueber 300 MiB", gross.string(), sig_.string(), "Paket: zu groß"},
      {"signatur als fifo", deb_.string(), fifo.string(), "Signatur: keine gewöhnliche Datei"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto r = Prozess::laufen(kProgramm, {f.paket, f.signatur, sha, "2.4.1"}, 60s);
    ASSERT_EQ(r.ende, Prozess::Ende::beendet) << r.fehler;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.fehler.find(f.grund), std::string::npos) << r.fehler;
  }
  // The real files get past the opening and copying (and fail later, without this machine's key).
  const auto r = Prozess::laufen(kProgramm, {deb_.string(), sig_.string(), sha, "2.4.1"}, 60s);
  ASSERT_EQ(r.ende, Prozess::Ende::beendet) << r.fehler;
  EXPECT_EQ(r.fehler.find("Paket:"), std::string::npos) << r.fehler;
  EXPECT_EQ(r.fehler.find("Signatur:"), std::string::npos) << r.fehler;
  EXPECT_EQ(r.fehler.find("Prüfsumme"), std::string::npos) << r.fehler;
}

// The package path keeps changing between a real package and a FIFO while the program runs:
// every run must end by itself, never reading a pipe that nobody writes.
TEST_F(UpdateHelferTest, VertauschterPfadLaesstNieHaengen) {
  const std::string sha = sha256(deb_);
  const fs::path fifo = upd_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> fertig{false};
  std::thread tauscher([&] {
    while (!fertig) ::renameat2(AT_FDCWD, deb_.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
  });
  int haengend = 0;
  for (int i = 0; i < 40; ++i) {
    const auto r = Prozess::laufen(kProgramm, {deb_.string(), sig_.string(), sha, "2.4.1"}, 20s);
    if (r.ende != Prozess::Ende::beendet) ++haengend;
  }
  fertig = true;
  tauscher.join();
  EXPECT_EQ(haengend, 0);
}

// The copy takes only what the checked descriptor gives, up to the limit, even when the file grows
// after the check.
TEST(WurzelSchrittQuelle, GrenzeBeimOeffnenUndBeimKopieren) {
  test::TempOrdner ordner;
  const fs::path datei = ordner.pfad() / "d";
  schreibeDatei(datei, "0123456789");
  std::string grund;
  EXPECT_TRUE(WurzelSchritt::oeffnen(datei, 10, grund));
  EXPECT_FALSE(WurzelSchritt::oeffnen(datei, 9, grund));
  EXPECT_EQ(grund, "zu groß");

  auto quelle = WurzelSchritt::oeffnen(datei, 10, grund);
  ASSERT_TRUE(quelle);
  const auto summe = WurzelSchritt::kopieren(*quelle, ordner.pfad() / "kopie", 10, grund);
  ASSERT_TRUE(summe) << grund;
  EXPECT_EQ(*summe, sha256(datei));
  EXPECT_EQ(leseDatei(ordner.pfad() / "kopie"), "0123456789");
  EXPECT_EQ(fs::status(ordner.pfad() / "kopie").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  quelle = WurzelSchritt::oeffnen(datei, 10, grund);
  ASSERT_TRUE(quelle);
  std::ofstream(datei, std::ios::app) << "x";
  EXPECT_FALSE(WurzelSchritt::kopieren(*quelle, ordner.pfad() / "kopie2", 10, grund));
  EXPECT_EQ(grund, "zu groß");
  // A copy never replaces a file that is there already.
  quelle = WurzelSchritt::oeffnen(ordner.pfad() / "kopie", 10, grund);
  ASSERT_TRUE(quelle);
  EXPECT_FALSE(WurzelSchritt::kopieren(*quelle, ordner.pfad() / "kopie", 10, grund));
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
