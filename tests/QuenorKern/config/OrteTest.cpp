/*
 * Checks how base folders become the program's paths, how those bases are taken from the
 * environment and the password database, and how private folders are made or refused. The path
 * tests work on plain values without touching the disk, while the later ones build real folders
 * with chosen owners and modes. The temporary root gets the closest look: when another user holds
 * the usual one, a substitute beside it is used, and forked child processes show when that
 * substitute is removed. Cases that give a folder away are skipped unless run as root.
 */
#include "QuenorKern/config/Orte.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "support/KonfigUmgebung.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"

namespace pontivo {
namespace {
namespace fs = std::filesystem;

// Leaves the runtime base unset, so the temporary root falls back to the tmp folder with the uid
// in its name: "/T" and 1234 give "/T/sorvane-pontivo-1234".
OrteWurzeln beispiel() {
  OrteWurzeln w;
  w.datenBasis = "/h/.local/share";
  w.zustandBasis = "/h/.local/state";
  w.konfigBasis = "/h/.config";
  w.cacheBasis = "/h/.cache";
  w.etc = "/E";
  w.tmp = "/T";
  w.uid = 1234;
  w.loginName = "anna";
  return w;
}

TEST(Orte, Pfade) {
  const Orte o(beispiel());
  const std::pair<fs::path, const char*> faelle[] = {
      {o.supportOrdner(), "/h/.local/share/Sorvane/Pontivo"},
      {o.logDatei(), "/h/.local/state/Sorvane/Pontivo/pontivo.log"},
      {o.benutzerEbene(), "/h/.config/Sorvane/com.sorvane.pontivo.plist"},
      {o.installationsEbene(), "/E/xdg/Sorvane/com.sorvane.pontivo.plist"},
      {o.verwaltetGeraet(), "/E/Sorvane/Managed Preferences/com.sorvane.pontivo.plist"},
      {*o.verwaltetBenutzer(), "/E/Sorvane/Managed Preferences/anna/com.sorvane.pontivo.plist"},
      {o.pvConfigOrte().at(0), "/E/Sorvane/Pontivo/pv-config.json"},
      {o.pvConfigOrte().at(1), "/h/.local/share/Sorvane/Pontivo/pv-config.json"},
      {o.tempWurzel(), "/T/sorvane-pontivo-1234"},
      {o.updateOrdner(), "/h/.cache/Sorvane/Pontivo/QuenorUpdate"},
      {o.autostartDatei(), "/h/.config/autostart/com.sorvane.pontivo.desktop"},
  };
  for (const auto& [ist, soll] : faelle) EXPECT_EQ(ist, fs::path(soll));
  EXPECT_EQ(o.pvConfigOrte().size(), 2u);

  // With a runtime base the tmp folder and the uid drop out of the path.
  auto mitLaufzeit = beispiel();
  mitLaufzeit.laufzeitBasis = "/run/user/1234";
  EXPECT_EQ(Orte(mitLaufzeit).tempWurzel(), fs::path("/run/user/1234/Sorvane-Pontivo"));
}

TEST(Orte, VerwalteterBenutzerNurMitSauberemNamen) {
  // The login name becomes one path component, so a slash, a NUL or ".." anywhere in it yields no
  // path, while a single dot inside a name is fine. The explicit length 3 keeps the NUL, where a
  // plain literal would end at "a".
  const std::pair<std::string, bool> faelle[] = {
      {"anna", true}, {"a.b", true},  {"", false},   {".", false},
      {"..", false},  {"a/b", false}, {"a..b", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& [name, gilt] : faelle) {
    SCOPED_TRACE(name);
    auto w = beispiel();
    w.loginName = name;
    EXPECT_EQ(Orte(w).verwaltetBenutzer().has_value(), gilt);
  }
}

TEST(Orte, SystemNimmtXdgUndPasswortDatenbank) {
  test::TempOrdner t;
  fs::create_directories(t / "run");
  ::chmod((t / "run").c_str(), 0700);
  test::Umgebungsvariable heim("HOME", (t / "heim").c_str());
  test::Umgebungsvariable daten("XDG_DATA_HOME", (t / "daten").c_str());
  // A relative value must count as unset, so the config base falls back to ".config" below HOME.
  test::Umgebungsvariable konfig("XDG_CONFIG_HOME", "relativ/wird/ignoriert");
  test::Umgebungsvariable zustand("XDG_STATE_HOME", nullptr);
  test::Umgebungsvariable cache("XDG_CACHE_HOME", (t / "cache").c_str());
  test::Umgebungsvariable laufzeit("XDG_RUNTIME_DIR", (t / "run").c_str());
  // Both name variables are wrong on purpose: the login name must come from the password entry of
  // the effective uid, since anyone can set the environment.
  test::Umgebungsvariable user("USER", "jemand-anderes");
  test::Umgebungsvariable logname("LOGNAME", "jemand-anderes");

  const Orte o = Orte::system();
  EXPECT_EQ(o.wurzeln().datenBasis, t / "daten");
  EXPECT_EQ(o.wurzeln().konfigBasis, t.pfad() / "heim/.config");
  EXPECT_EQ(o.wurzeln().zustandBasis, t.pfad() / "heim/.local/state");
  EXPECT_EQ(o.wurzeln().cacheBasis, t / "cache");
  EXPECT_EQ(o.wurzeln().laufzeitBasis, t / "run");
  EXPECT_EQ(o.wurzeln().etc, fs::path("/etc"));
  EXPECT_EQ(o.wurzeln().uid, geteuid());
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(o.wurzeln().loginName, pw->pw_name);

  // A runtime folder others can enter is not used.
  ::chmod((t / "run").c_str(), 0755);
  // The second call looks at the folder again, so the changed mode takes effect within the same
  // process.
  EXPECT_EQ(Orte::system().wurzeln().laufzeitBasis, std::nullopt);
}

// Does not follow links, so a link shows its own mode. A missing path gives 0, which cannot pass
// for an expected 0700 or 0755.
mode_t modus(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// One case: what is at the place before, and what the call must leave there.
struct OrdnerFall {
  std::string name;
  std::function<fs::path(const fs::path& wurzel)> vorher;  // gives the folder to ask for
  std::optional<std::string> fehler;                      // the end of the error text; none: success
  std::optional<std::pair<std::string, mode_t>> danach;    // a path below the root and its mode
  bool nurRoot = false;                                    // needs root to give a folder away
};

class PrivaterOrdnerTest : public ::testing::TestWithParam<OrdnerFall> {};

TEST_P(PrivaterOrdnerTest, LegtAnSchraenktEinOderWeistAb) {
  // The case first builds its starting state and names the folder to ask for. After that come the
  // call, the check of its outcome, and last the look at what it left on disk.
  const auto& f = GetParam();
  if (f.nurRoot && !test::KonfigUmgebung::istRoot()) {
    GTEST_SKIP() << "changing a folder's owner needs root";
  }
  test::TempOrdner t;
  const fs::path ziel = f.vorher(t.pfad());
  if (f.fehler) {
    try {
      privatenOrdnerSichern(ziel);
      ADD_FAILURE() << "accepted " << ziel;
    } catch (const PrivatOrdnerFehler& e) {
      const std::string text = e.what();
      EXPECT_TRUE(text.starts_with("Ordner ")) << text;
      EXPECT_TRUE(text.ends_with(*f.fehler)) << text;
    }
    // The variant that does not throw must refuse the same path, here by returning nothing.
    EXPECT_EQ(privaterOrdner(ziel), std::nullopt);
  } else {
    EXPECT_EQ(privatenOrdnerSichern(ziel), ziel);
    EXPECT_EQ(modus(ziel), 0700u);
  }
  // Checked after the calls, so in a refused case it also shows that the refusal changed no
  // permissions.
  if (f.danach) {
    EXPECT_EQ(modus(t / f.danach->first), f.danach->second) << f.danach->first;
  }
}

// The mode is set in a separate step because folder creation is subject to the umask, which could
// strip bits such as those in 02777. Parents made on the way keep their default mode.
fs::path ordnerMit(const fs::path& p, mode_t m) {
  fs::create_directories(p);
  ::chmod(p.c_str(), m);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, PrivaterOrdnerTest,
    ::testing::Values(
        OrdnerFall{"frischMitEltern", [](const fs::path& w) { return w / "a/b/c"; }, {}, {{"a/b", 0700}}, false},
        OrdnerFall{"vorhandenUndPrivat", [](const fs::path& w) { return ordnerMit(w / "p", 0700); }, {}, {}, false},
        OrdnerFall{"eigen0755WirdEingeschraenkt", [](const fs::path& w) { return ordnerMit(w / "o", 0755); }, {}, {},
                   false},
        OrdnerFall{"eigen2777WirdEingeschraenkt", [](const fs::path& w) { return ordnerMit(w / "o", 02777); }, {},
                   {}, false},
        OrdnerFall{"eigenOhneSchreibrecht", [](const fs::path& w) { return ordnerMit(w / "o", 0500); }, {}, {}, false},
        OrdnerFall{"fremderBesitzer",
                   [](const fs::path& w) {
                     // The mode 0755 must still be there afterwards, although the test runs as
                     // root and could have narrowed it.
                     const fs::path p = ordnerMit(w / "fremd", 0755);
                     EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                     return p;
                   },
                   "gehört einem anderen Benutzer", {{"fremd", 0755}}, true},
        OrdnerFall{"linkAufEigenenOrdner",
                   [](const fs::path& w) {
                     // Stays 0755, which proves that the link was not followed to tighten its
                     // target.
                     ordnerMit(w / "echt", 0755);
                     fs::create_directory_symlink(w / "echt", w / "link");
                     return w / "link";
                   },
                   "ist ein Link", {{"echt", 0755}}, false},
        OrdnerFall{"linkInsLeere",
                   [](const fs::path& w) {
                     // Even without a target the reason must be the link, so the path has to be
                     // examined without following it.
                     fs::create_directory_symlink(w / "fehlt", w / "link");
                     return w / "link";
                   },
                   "ist ein Link", {}, false},
        OrdnerFall{"datei",
                   [](const fs::path& w) {
                     test::schreibeDatei(w / "datei", "x");
                     return w / "datei";
                   },
                   "ist kein Ordner", {}, false},
        OrdnerFall{"dateiAlsEltern",
                   [](const fs::path& w) {
                     // Creating a folder below a plain file fails in the system call, so the
                     // expected text ends with the system's own error wording.
                     test::schreibeDatei(w / "datei", "x");
                     return w / "datei/unter";
                   },
                   "/datei/unter nicht anlegbar: Not a directory", {}, false},
        OrdnerFall{"relativ", [](const fs::path&) { return fs::path("relativ"); }, "ist kein absoluter Pfad", {},
                   false}),
    [](const auto& i) { return i.param.name; });

// Without a runtime folder the temporary root lies in the shared /tmp under a name anyone can
// guess. Another user who makes it first is refused, and print and scan go on in a fresh private
// folder beside it, the same one for the rest of the process.
struct TempWurzelFall {
  std::string name;
  std::function<void(const fs::path&)> vorher;  // given the usual root
  // True when the folder must lie beside the usual root and not in it.
  bool ausweichen;
  bool nurRoot = false;  // needs root to give a folder away
};

class TempWurzel : public ::testing::TestWithParam<TempWurzelFall> {};

TEST_P(TempWurzel, FremderOrdnerInTmp) {
  const auto& f = GetParam();
  if (f.nurRoot && !test::KonfigUmgebung::istRoot()) {
    GTEST_SKIP() << "changing a folder's owner needs root";
  }
  test::TempOrdner t;
  OrteWurzeln w = beispiel();
  // The real effective uid replaces 1234, because ownership is compared with it below, and the
  // temporary folder plays the part of /tmp.
  w.tmp = t.pfad();
  w.uid = ::geteuid();
  const Orte orte(w);
  const fs::path ueblich = orte.tempWurzel();
  // Must run before the folder is asked for, since the choice between the usual root and a
  // substitute depends on what is found there.
  f.vorher(ueblich);
  fs::path ordner;
  // The first call only yields a function; the second pair of parentheses runs it and gets the
  // folder.
  ASSERT_NO_THROW(ordner = TempDruckDatei::ordnerIn(orte)());
  EXPECT_EQ(ordner.filename(), "QuenorPV");
  struct stat st {};
  // Looks at the root without following links, so a link to a private folder would fail the
  // directory check.
  ASSERT_EQ(::lstat(ordner.parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  if (!f.ausweichen) {
    EXPECT_EQ(ordner.parent_path(), ueblich);
    return;
  }
  // The substitute is a sibling of the usual root: for "/T/sorvane-pontivo-1234" it is
  // "/T/sorvane-pontivo-1234-" plus a suffix, with "QuenorPV" inside.
  EXPECT_EQ(ordner.parent_path().parent_path(), t.pfad());
  EXPECT_TRUE(ordner.parent_path().filename().string().starts_with(ueblich.filename().string() + "-")) << ordner;
  EXPECT_EQ(TempDruckDatei::ordnerIn(orte)(), ordner) << "the same folder for the process";
  // The journal is shared and may hold other lines, so one line is sought that names both the
  // refused folder and the substitute.
  const auto zeilen = Journal::gemeinsam().letzteZeilen();
  const std::string erwartet = "Ordner " + ueblich.string() + " gehört einem anderen Benutzer";
  EXPECT_TRUE(std::any_of(zeilen.begin(), zeilen.end(),
                          [&](const std::string& z) {
                            return z.find(erwartet) != std::string::npos &&
                                   z.find(ordner.parent_path().string()) != std::string::npos;
                          }))
      << erwartet;
}

INSTANTIATE_TEST_SUITE_P(Faelle, TempWurzel,
                         ::testing::Values(TempWurzelFall{"frei", [](const fs::path&) {}, false},
                                           TempWurzelFall{"eigen", [](const fs::path& p) { fs::create_directories(p); },
                                                          false},
                                           TempWurzelFall{"fremd",
                                                          [](const fs::path& p) {
                                                            fs::create_directories(p);
                                                            ::chmod(p.c_str(), 0755);
                                                            // A fatal assertion is possible here because this
                                                            // function returns nothing. It leaves only this
                                                            // function, not the test that called it.
                                                            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                                                          },
                                                          true, true}),
                         [](const auto& i) { return i.param.name; });

// A process that uses the temporary root as the print path does, with a scan's pages in it: says
// which folder it got, then ends normally, or waits to be killed.
struct ErsatzNutzer {
  pid_t pid = -1;
  std::string ordner;

  // Returns in the parent once the child has reported its folder or closed the pipe, so the caller
  // can rely on the child's files being there when a folder is set.
  ErsatzNutzer(const Orte& orte, bool warten) {
    int rohr[2];
    if (::pipe(rohr) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(rohr[0]);
      // Stays 1 if anything below throws. The pipe then closes with nothing written, and the
      // parent sees an empty folder name.
      int status = 1;
      try {
        const fs::path druck = TempDruckDatei::ordnerIn(orte)();
        test::schreibeDatei(druck / "rest.pdf", "x");
        // Placed beside the print folder, so removal has to take the whole root with nested
        // content, not just the print files.
        fs::create_directory(druck.parent_path() / "QuenorScan-rest");
        test::schreibeDatei(druck.parent_path() / "QuenorScan-rest" / "seite-1.jpg", "x");
        const std::string pfad = druck.parent_path().string() + "\n";
        status = ::write(rohr[1], pfad.data(), pfad.size()) == static_cast<ssize_t>(pfad.size()) ? 0 : 1;
      } catch (...) {
      }
      ::close(rohr[1]);
      while (warten) ::pause();
      std::exit(status);  // runs what a normal end runs
    }
    ::close(rohr[1]);
    char puffer[512];
    // A read may return only part of the line, so reading goes on to the newline, the end of the
    // pipe or an error. The parent has closed its own write end first, as otherwise the end would
    // never come if the child died early.
    for (ssize_t n; ordner.find('\n') == std::string::npos && (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;)
      ordner.append(puffer, static_cast<std::size_t>(n));
    ::close(rohr[0]);
    if (!ordner.empty()) ordner.pop_back();
  }
  // The exit status of a normal end; -1 after a kill.
  int ende(bool toeten) {
    // Here -2 means there was no child to wait for or the wait failed, distinct from the -1 of a
    // kill.
    if (pid <= 0) return -2;
    if (toeten) ::kill(pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -2;
    // Once reaped, the id may be given to another process, so it is forgotten before the
    // destructor could signal it.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A failed assertion leaves the test early, and a waiting child would otherwise pause forever.
  ~ErsatzNutzer() {
    if (pid > 0) ende(true);
  }
};

// A link counts as present even when its target is gone, so leftovers of that kind are noticed
// too.
bool da(const std::string& pfad) {
  struct stat st {};
  return ::lstat(pfad.c_str(), &st) == 0;
}

// The folder made instead of one another user holds goes with the process that made it, files and
// all, so each start does not leave one more behind. One a killed process left is removed by the
// next process that needs one; one a live process holds stays, and so does what the other user holds.
TEST(TempWurzelErsatz, GehtMitDemProzess) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
  test::TempOrdner t;
  OrteWurzeln w = beispiel();
  w.tmp = t.pfad();
  w.uid = ::geteuid();
  const Orte orte(w);
  const fs::path ueblich = orte.tempWurzel();
  fs::create_directories(ueblich);
  // Given away before any child starts, so each of them finds the usual root taken and needs a
  // substitute.
  ASSERT_EQ(::chown(ueblich.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(t.pfad().c_str(), 01777), 0);  // as /tmp

  ErsatzNutzer beendet(orte, false);
  ASSERT_TRUE(beendet.ordner.starts_with(ueblich.string() + "-")) << beendet.ordner;
  // Waiting comes before the check below, because the folder is removed only as the child ends.
  // Status 0 also shows that it wrote its files and reported the whole path.
  EXPECT_EQ(beendet.ende(false), 0);
  EXPECT_FALSE(da(beendet.ordner)) << beendet.ordner << " is still there";

  ErsatzNutzer getoetet(orte, true);
  // Both children wait at the same time, so the later cleanup meets one folder of a dead process
  // and one of a live process.
  ErsatzNutzer lebend(orte, true);
  ASSERT_TRUE(getoetet.ordner.starts_with(ueblich.string() + "-")) << getoetet.ordner;
  ASSERT_TRUE(lebend.ordner.starts_with(ueblich.string() + "-")) << lebend.ordner;
  EXPECT_EQ(getoetet.ende(true), -1);
  // SIGKILL cannot be caught, so no exit code ran and the files remain. This confirms there is
  // something to clean up before the next start.
  EXPECT_TRUE(da(getoetet.ordner + "/QuenorScan-rest/seite-1.jpg"));
  // The next start.
  const fs::path neu = TempDruckDatei::ordnerIn(orte)().parent_path();
  EXPECT_NE(neu.string(), getoetet.ordner);
  EXPECT_FALSE(da(getoetet.ordner)) << getoetet.ordner << " is still there";
  // Checks a file deep inside, as a cleanup that emptied the live folder but kept the folder
  // itself would also do harm.
  EXPECT_TRUE(da(lebend.ordner + "/QuenorScan-rest/seite-1.jpg"));
  struct stat st {};
  ASSERT_EQ(::lstat(ueblich.c_str(), &st), 0);
  // The other user's folder must be neither removed nor taken over, even though root could do
  // both.
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace pontivo
