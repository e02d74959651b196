// The README's start command on a computer without a display: scripts/run builds, then starts the
// agent through scripts/starten, which runs here with this build. A first start without a display
// and without a managed profile must say on standard output and in the log how to pair, instead
// of opening a welcome dialog nobody sees, and must not fill standard error with Qt notices that
// mean nothing to an administrator.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/Kindprozess.h"
#include "tests/support/TempOrdner.h"
#include "tests/support/Warten.h"
#include "tests/support/Umgebungsvariable.h"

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
    fs::create_directories(ordner_ / "heim");
  }

  // As an SSH session or a system service without a user session starts it: no display, no
  // platform chosen, no runtime folder.
  void starten() {
    auto u = test::umgebungJetzt();
    for (const char* weg : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) u.erase(weg);
    u["HOME"] = (ordner_ / "heim").string();
    test::xdgOrdnerSetzen(u, ordner_.pfad());
    u["LANG"] = "de_DE.UTF-8";
    test::KindAusgaben ausgaben;
    ausgaben.eingabeLeer = true;
    ausgaben.aus = ordner_ / "ausgabe.txt";
    ausgaben.fehler = ordner_ / "fehler.txt";
    agent_.emplace(PONTIVO_QUELLEN "/scripts/starten", std::vector<std::string>{PONTIVO_BAU}, u, ausgaben);
  }

  void beenden() {
    ASSERT_TRUE(agent_);
    const bool beendet = agent_->beenden(30s).has_value();
    ASSERT_TRUE(beendet) << "no exit of its own within 30 s of SIGTERM: " << agent_->ende();
  }

  std::string log() const {
    const fs::path datei = ordner_ / "state" / "Sorvane" / "Pontivo" / "pontivo.log";
    return fs::exists(datei) ? test::leseDatei(datei) : std::string();
  }

  test::TempOrdner ordner_;
  std::optional<test::Kindprozess> agent_;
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
