// The built executable with settings files shaped to hurt it (texts holding U+0000, references
// that fan out, chains and nesting deeper than any stack, files past the size bound): "--show-config"
// lists each as ignored with its reason, and the agent starts over each one as if it were absent.
// Each run has an address-space bound, so a reader that expands such a file fails fast instead of
// taking the machine's memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuenorGeraete/Prozess.h"
#include "support/FeindlichePlists.h"
#include "support/Kindprozess.h"
#include "support/TempOrdner.h"
#include "support/Warten.h"
#include "support/Umgebungsvariable.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProgramm = fs::path(PONTIVO_BAU) / "SorvanePontivo" / "sorvane-pontivo";
const std::string kPrlimit = "/usr/bin/prlimit";
// Far above what the agent needs, far below what an expanded bomb takes.
const std::string kAdressraum = "--as=" + std::to_string(4ull << 30);
// Half the usual stack, so a reader that recurses once per level of a file fails here.
const std::string kStapel = "--stack=" + std::to_string(4ull << 20);

class FeindlicheKonfigITest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgramm)) GTEST_SKIP() << "sorvane-pontivo not built";
    if (!fs::exists(kPrlimit)) GTEST_SKIP() << "no prlimit";
  }
};

TEST_F(FeindlicheKonfigITest, ShowConfigZeigtSieAlsIgnoriert) {
  for (const auto& f : test::FeindlichePlists::alle()) {
    if (f.grund.empty()) continue;  // read, not ignored
    SCOPED_TRACE(f.name);
    test::TempOrdner ordner;
    const fs::path profil = ordner / "profil";
    const fs::path datei = profil / "com.sorvane.pontivo.plist";
    fs::create_directories(profil);
    test::schreibeDatei(datei, f.bytes);
    fs::create_directories(ordner / "konfig");
    const auto e = Prozess::laufen(
        "/usr/bin/env",
        {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + ordner.pfad().string(),
         "XDG_CONFIG_HOME=" + (ordner / "konfig").string(), "XDG_DATA_HOME=" + (ordner / "daten").string(),
         "LANGUAGE=de", kPrlimit, kAdressraum, kStapel, "--", kProgramm.string(), "--show-config", "--managed-dir",
         profil.string()},
        120s);
    EXPECT_EQ(e.ende, Prozess::Ende::beendet) << e.fehler;
    EXPECT_EQ(e.status, 0) << e.fehler;
    const std::string zeile = "\n  " + datei.string() + " (Profil (Gerät, verwaltet)): " + f.grund;
    EXPECT_NE(e.aus.find(zeile), std::string::npos) << zeile << "\n" << e.aus;
  }
}

// The user's own file is read at every start: the agent starts, logs and ends on SIGTERM, also
// with half the usual stack.
TEST_F(FeindlicheKonfigITest, AgentStartetTrotzdem) {
  for (const auto& f : test::FeindlichePlists::alle()) {
    if (f.name != "nul-binaer-schluessel" && f.name != "nul-xml-text" && f.name != "faecher-binaer" &&
        f.name != "kette-binaer" && f.name != "offen-xml" && f.name != "doctype-klammer-xml" &&
        f.name != "attribut-zitat-xml" && f.name != "breit-binaer" && f.name != "entitaeten-xml")
      continue;
    SCOPED_TRACE(f.name);
    test::TempOrdner ordner;
    auto u = test::umgebungJetzt();
    for (const auto& [variable, name] : {std::pair{"HOME", "home"}, std::pair{"XDG_RUNTIME_DIR", "laufzeit"}}) {
      fs::create_directories(ordner / name);
      u[variable] = (ordner / name).string();
    }
    ::chmod((ordner / "laufzeit").c_str(), 0700);
    test::xdgOrdnerSetzen(u, ordner.pfad());
    u["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path benutzerDatei = ordner / "config" / "Sorvane" / "com.sorvane.pontivo.plist";
    fs::create_directories(benutzerDatei.parent_path());
    test::schreibeDatei(benutzerDatei, f.bytes);
    ASSERT_EQ(fs::file_size(benutzerDatei), f.bytes.size());

    test::Kindprozess agent(kPrlimit, {kAdressraum, kStapel, "--", kProgramm.string()}, u, {});

    const fs::path log = ordner / "state" / "Sorvane" / "Pontivo" / "pontivo.log";
    const bool gestartet = test::warteBis(
        [&] { return !agent.laeuft() || test::leseDatei(log).find("Start ") != std::string::npos; }, 120s);
    const bool vorzeitig = !agent.laeuft();
    std::optional<int> status;  // its exit status after SIGTERM
    if (gestartet && !vorzeitig) status = agent.beenden(60s);
    agent.toeten();
    EXPECT_FALSE(vorzeitig) << "ended before its start line: " << agent.ende();
    EXPECT_TRUE(gestartet);
    EXPECT_EQ(status, std::optional<int>(0)) << agent.ende();
  }
}

}  // namespace
}  // namespace pontivo
