#include "QuenorKern/config/Orte.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/KonfigUmgebung.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {
namespace fs = std::filesystem;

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

  auto mitLaufzeit = beispiel();
  mitLaufzeit.laufzeitBasis = "/run/user/1234";
  EXPECT_EQ(Orte(mitLaufzeit).tempWurzel(), fs::path("/run/user/1234/Sorvane-Pontivo"));
}

TEST(Orte, VerwalteterBenutzerNurMitSauberemNamen) {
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

// Sets an environment variable for one scope and restores it afterwards.
class Umgebung {
 public:
  Umgebung(const char* name, const char* wert) : name_(name) {
    if (const char* alt = std::getenv(name)) alt_ = alt;
    if (wert) ::setenv(name, wert, 1);
    else ::unsetenv(name);
  }
  ~Umgebung() {
    if (alt_) ::setenv(name_, alt_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> alt_;
};

TEST(Orte, SystemNimmtXdgUndPasswortDatenbank) {
  test::TempOrdner t;
  fs::create_directories(t / "run");
  ::chmod((t / "run").c_str(), 0700);
  Umgebung heim("HOME", (t / "heim").c_str());
  Umgebung daten("XDG_DATA_HOME", (t / "daten").c_str());
  Umgebung konfig("XDG_CONFIG_HOME", "relativ/wird/ignoriert");
  Umgebung zustand("XDG_STATE_HOME", nullptr);
  Umgebung cache("XDG_CACHE_HOME", (t / "cache").c_str());
  Umgebung laufzeit("XDG_RUNTIME_DIR", (t / "run").c_str());
  Umgebung user("USER", "jemand-anderes");
  Umgebung logname("LOGNAME", "jemand-anderes");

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
  EXPECT_EQ(Orte::system().wurzeln().laufzeitBasis, std::nullopt);
}

TEST(PrivaterOrdner, LegtAnUndPrueft) {
  test::TempOrdner t;
  const fs::path neu = t / "a/b/c";
  ASSERT_EQ(privaterOrdner(neu), neu);
  for (const fs::path& p : {t / "a", t / "a/b", neu}) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_EQ(privaterOrdner(neu), neu);  // existing and fine

  fs::create_directories(t / "offen");
  ::chmod((t / "offen").c_str(), 0750);
  EXPECT_EQ(privaterOrdner(t / "offen"), std::nullopt);

  fs::create_directory_symlink(neu, t / "link");
  EXPECT_EQ(privaterOrdner(t / "link"), std::nullopt);

  test::schreibeDatei(t / "datei", "x");
  EXPECT_EQ(privaterOrdner(t / "datei"), std::nullopt);
  EXPECT_EQ(privaterOrdner("relativ"), std::nullopt);
}

TEST(PrivaterOrdner, FremderBesitzer) {
  if (!test::KonfigUmgebung::istRoot()) GTEST_SKIP() << "changing a folder's owner needs root";
  test::TempOrdner t;
  fs::create_directory(t / "fremd");
  ::chmod((t / "fremd").c_str(), 0700);
  ASSERT_EQ(::chown((t / "fremd").c_str(), 65534, 65534), 0);
  EXPECT_EQ(privaterOrdner(t / "fremd"), std::nullopt);
}

}  // namespace
}  // namespace pontivo
