// The README's start command on a computer without a display: scripts/run builds, then starts the
// agent through scripts/starten, which runs here with this build. A first start without a display
// and without a managed profile must say on standard output and in the log how to pair, instead
// of opening a welcome dialog nobody sees, and must not fill standard error with Qt notices that
// mean nothing to an administrator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempOrdner.h"
#include "tests/support/Warten.h"
#include "tests/support/Umgebungsvariable.h"

extern "C" char** environ;

namespace pontivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StartSkriptITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed agent reads the real managed and preset files; a machine that has them pairs
    // differently.
    for (const char* datei : {"/etc/Sorvane/Managed Preferences/com.sorvane.pontivo.plist", "/etc/Sorvane/Pontivo/pv-config.json"})
      if (fs::exists(datei)) GTEST_SKIP() << datei << " exists on this machine";
    for (const char* name : {"heim", "config", "state", "data", "cache"}) fs::create_directories(ordner_ / name);
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // As an SSH session or a system service without a user session starts it: no display, no
  // platform chosen, no runtime folder.
  void starten() {
    auto u = test::umgebungJetzt();
    for (const char* weg : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) u.erase(weg);
    u["HOME"] = (ordner_ / "heim").string();
    u["XDG_CONFIG_HOME"] = (ordner_ / "config").string();
    u["XDG_STATE_HOME"] = (ordner_ / "state").string();
    u["XDG_DATA_HOME"] = (ordner_ / "data").string();
    u["XDG_CACHE_HOME"] = (ordner_ / "cache").string();
    u["LANG"] = "de_DE.UTF-8";
    std::vector<std::string> umgebung;
    for (const auto& [k, v] : u) umgebung.push_back(k + "=" + v);
    std::vector<std::string> argumente{PONTIVO_QUELLEN "/scripts/starten", PONTIVO_BAU};
    std::vector<char*> argv, envp;
    for (auto& a : argumente) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : umgebung) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, 1, (ordner_ / "ausgabe.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&aktionen, 2, (ordner_ / "fehler.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fehler = ::posix_spawn(&pid_, argv[0], &aktionen, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&aktionen);
    ASSERT_EQ(fehler, 0);
  }

  void beenden() {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ASSERT_TRUE(test::warteBis([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30s)) << "still running after SIGTERM";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status));
  }

  std::string log() const {
    const fs::path datei = ordner_ / "state" / "Sorvane" / "Pontivo" / "pontivo.log";
    return fs::exists(datei) ? test::leseDatei(datei) : std::string();
  }

  test::TempOrdner ordner_;
  pid_t pid_ = -1;
};

TEST_F(StartSkriptITest, OhneAnzeigeSagtDerErsteStartWieKoppeln) {
  starten();
  const std::string hinweis = "Nicht gekoppelt und keine Anzeige";
  const bool gesagt = test::warteBis([&] { return log().find(hinweis) != std::string::npos; }, 30s);
  beenden();
  const std::string aus = test::leseDatei(ordner_ / "ausgabe.txt");
  const std::string fehler = test::leseDatei(ordner_ / "fehler.txt");
  ASSERT_TRUE(gesagt) << "log:\n" << log() << "\nstdout:\n" << aus << "\nstderr:\n" << fehler;
  ASSERT_NE(aus.find(hinweis), std::string::npos) << aus;
  const auto beginn = aus.find(hinweis);
  const std::string zeile = aus.substr(beginn, aus.find('\n', beginn) - beginn);
  EXPECT_NE(log().find(zeile), std::string::npos) << "the same line in the log\n" << log();
  // The agent chose the platform itself and says so.
  EXPECT_NE(log().find("Keine Anzeige gefunden, Qt-Plattform offscreen"), std::string::npos) << log();
  // Qt's notices about a missing runtime folder and a tray signal of the offscreen platform tell
  // an administrator nothing; the offscreen platform's notice about window sizes would mean a
  // window was shown that nobody sees (the welcome dialog of a start that thinks it has a display).
  for (const char* rauschen : {"XDG_RUNTIME_DIR", "No such signal", "systemTrayWindowChanged", "propagateSizeHints"}) {
    EXPECT_EQ(fehler.find(rauschen), std::string::npos) << rauschen << " in:\n" << fehler;
  }
}

}  // namespace
}  // namespace pontivo
