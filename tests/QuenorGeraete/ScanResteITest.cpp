// A start after an agent was killed in the middle of a scan and a recognition: the pages and
// recognition folders it left in the private temporary root are swept, old and new alike, while
// the folder of a recognition this process still runs, links and anything else stay untouched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorGeraete/OcrKennung.h"
#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorKern/config/Orte.h"
#include "QuenorKern/documents/Uuid.h"
#include "support/TempOrdner.h"
#include "support/Warten.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;

// The names in `ordner`.
std::set<std::string> inhalt(const fs::path& ordner) {
  std::set<std::string> aus;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ordner, ec)) aus.insert(e.path().filename().string());
  return aus;
}

// The folder in `basis` whose name begins with `vorsatz` and is not in `ausser`, holding `datei`.
std::optional<fs::path> ordnerMit(const fs::path& basis, const std::string& vorsatz, const std::string& datei,
                                  const std::set<std::string>& ausser = {}) {
  for (const auto& n : inhalt(basis))
    if (n.starts_with(vorsatz) && !ausser.contains(n) && fs::exists(basis / n / datei)) return basis / n;
  return std::nullopt;
}

void alt(const fs::path& p) {
  const timespec zeiten[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), zeiten, AT_SYMLINK_NOFOLLOW), 0) << p;
}

class ScanResteITest : public ::testing::Test {
 protected:
  void SetUp() override { privatenOrdnerSichern(basis_); }

  // A stand-in helper: runs `rumpf`, then stays until the process that started it is gone.
  fs::path skript(const std::string& name, const std::string& rumpf) {
    const auto p = ordner_ / name;
    test::schreibeDatei(p, "#!/bin/sh\n" + rumpf + "\nwhile kill -0 \"$PPID\" 2>/dev/null; do sleep 0.1; done\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }

  test::TempOrdner ordner_;
  const fs::path basis_ = ordner_ / "tmp";
  // Writes 40 pages into the folder it is given, then "fertig".
  const fs::path scanHelfer_ = skript("scan", R"(while [ "$1" != "--ordner" ]; do shift; done
i=1; while [ $i -le 40 ]; do printf x > "$2/seite-$i.jpg"; i=$((i+1)); done
: > "$2/fertig")");
  const fs::path ocrHelfer_ = skript("ocr", "printf 'kennung\\t%s\\n' '" + OcrKennung::eigene() + "'");
};

TEST_F(ScanResteITest, StartNachGetoetetemScanFindetKeineSeitenMehr) {
  // Left by an agent killed two days ago.
  const fs::path altScan = basis_ / ("QuenorScan-" + neueUuid());
  fs::create_directories(altScan / "unter");
  test::schreibeDatei(altScan / "seite-1.jpg", "x");
  test::schreibeDatei(altScan / "unter" / "seite-2.jpg", "x");
  const fs::path draussen = ordner_ / "draussen";
  fs::create_directory(draussen);
  test::schreibeDatei(draussen / "fremd.txt", "bleibt");
  fs::create_directory_symlink(draussen, altScan / "link");
  const fs::path altOcr = basis_ / ("QuenorOcr-" + neueUuid());
  fs::create_directory(altOcr);
  test::schreibeDatei(altOcr / "1.jpg", "x");
  for (const auto& p : {altScan / "unter" / "seite-2.jpg", altScan / "unter", altScan / "seite-1.jpg", altScan,
                        altOcr / "1.jpg", altOcr})
    alt(p);
  // What is not a folder of ours of that form stays.
  const std::string linkName = "QuenorScan-" + neueUuid();
  fs::create_directory_symlink(draussen, basis_ / linkName);
  fs::create_directory(basis_ / "QuenorScan-keine-uuid");
  fs::create_directory(basis_ / "QuenorPV");
  test::schreibeDatei(basis_ / ("Sorvane-Test-" + neueUuid() + ".pdf"), "x");
  const std::set<std::string> bleiben = inhalt(basis_);

  // An agent scanning and recognising, killed while its helpers write.
  const pid_t agent = ::fork();
  ASSERT_GE(agent, 0);
  if (agent == 0) {
    SaneScanDienst scan(scanHelfer_, basis_);
    OcrHelfer ocr(ocrHelfer_, basis_);
    std::thread a([&] {
      try {
        scan.scannen(ScanAuftrag{}, {});
      } catch (...) {
      }
    });
    std::thread b([&] {
      try {
        ocr.erkennen({"seite eins", "seite zwei"}, {"de-DE"});
      } catch (...) {
      }
    });
    for (;;) ::pause();
  }
  const bool geschrieben = test::warteBis([&] {
    return ordnerMit(basis_, "QuenorScan-", "fertig") && ordnerMit(basis_, "QuenorOcr-", "2.jpg", {altOcr.filename().string()});
  });
  ::kill(agent, SIGKILL);
  ASSERT_EQ(::waitpid(agent, nullptr, 0), agent);
  ASSERT_TRUE(geschrieben) << ::testing::PrintToString(inhalt(basis_));
  const auto getoeteterScan = ordnerMit(basis_, "QuenorScan-", "fertig");
  ASSERT_EQ(inhalt(*getoeteterScan).size(), 41u);

  // This process recognises meanwhile: its folder is held and must stay.
  const auto vorher = inhalt(basis_);
  OcrHelfer ocr(ocrHelfer_, basis_);
  // Stopped and joined on every way out of the test.
  std::jthread laufend([&](std::stop_token stopp) {
    try {
      ocr.erkennen({"eigene seite"}, {"de-DE"}, stopp);
    } catch (...) {
    }
  });
  std::optional<fs::path> eigener;
  ASSERT_TRUE(test::warteBis([&] { return (eigener = ordnerMit(basis_, "QuenorOcr-", "1.jpg", vorher)).has_value(); }));

  // The next start.
  EXPECT_EQ(SaneScanDienst(scanHelfer_, basis_).resteAufraeumen(), 2u);
  EXPECT_EQ(OcrHelfer(ocrHelfer_, basis_).resteAufraeumen(), 2u);

  std::set<std::string> erwartet = bleiben;
  erwartet.erase(altScan.filename().string());
  erwartet.erase(altOcr.filename().string());
  erwartet.insert(eigener->filename().string());
  EXPECT_EQ(inhalt(basis_), erwartet);
  EXPECT_EQ(inhalt(*eigener), std::set<std::string>{"1.jpg"});
  EXPECT_EQ(inhalt(draussen), std::set<std::string>{"fremd.txt"});
  EXPECT_TRUE(fs::is_symlink(basis_ / linkName));

  laufend.request_stop();
  laufend.join();
  EXPECT_FALSE(fs::exists(*eigener));
}

}  // namespace
}  // namespace pontivo
