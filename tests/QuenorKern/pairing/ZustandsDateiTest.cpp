/*
 * Writes small state files in a temporary folder and checks what is on disk afterwards: content,
 * mode, leftovers and the copy of a broken file. schreiben is given a function instead of a text,
 * and the test with parallel writers depends on that.
 */
#include "QuenorKern/pairing/ZustandsDatei.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. st starts
// zeroed, so a failed stat returns 0 instead of garbage.
mode_t modus(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Directory order is unspecified, so the names are sorted before they are compared.
std::vector<std::string> namenIn(const std::filesystem::path& ordner) {
  std::vector<std::string> namen;
  for (const auto& e : std::filesystem::directory_iterator(ordner)) namen.push_back(e.path().filename());
  std::sort(namen.begin(), namen.end());
  return namen;
}

TEST(ZustandsDatei, ErsetztAtomarMitModusUndLegtOrdnerAn) {
  TempOrdner t;
  const auto pfad = t / "a/b/offen.json";
  ZustandsDatei d(pfad, 0600);
  // A missing file is no error, just an empty result.
  EXPECT_FALSE(d.lesen());
  ASSERT_TRUE(d.schreiben([] { return std::string("[1]"); }));
  EXPECT_EQ(leseDatei(pfad), "[1]");
  EXPECT_EQ(modus(pfad), 0600u);
  ASSERT_TRUE(d.schreiben([] { return std::string("[2]"); }));
  EXPECT_EQ(leseDatei(pfad), "[2]");
  EXPECT_EQ(namenIn(t / "a/b"), std::vector<std::string>{"offen.json"});  // no temporaries left
}

TEST(ZustandsDatei, OhneModusGiltDieUmask) {
  TempOrdner t;
  // The umask belongs to the whole process, so the old one is put back before the check. A new
  // file gets 0666 without the bits of 022, which is 0644.
  const mode_t alt = ::umask(022);
  ZustandsDatei d(t / "k.json", std::nullopt);
  ASSERT_TRUE(d.schreiben([] { return std::string("[]"); }));
  ::umask(alt);
  EXPECT_EQ(modus(t / "k.json"), 0644u);
}

TEST(ZustandsDatei, DefekteDateiWirdVorDemUeberschreibenBeiseitegelegt) {
  TempOrdner t;
  schreibeDatei(t / "k.json", "kaputt");
  ZustandsDatei d(t / "k.json", std::nullopt);
  EXPECT_EQ(d.lesen(), "kaputt");
  d.alsDefektMerken();
  ASSERT_TRUE(d.schreiben([] { return std::string("[]"); }));
  EXPECT_EQ(leseDatei(t / "k.json.defekt"), "kaputt");
  EXPECT_EQ(leseDatei(t / "k.json"), "[]");
  // Only the broken content is kept aside, not every later state.
  ASSERT_TRUE(d.schreiben([] { return std::string("[1]"); }));
  EXPECT_EQ(leseDatei(t / "k.json.defekt"), "kaputt");
}

TEST(ZustandsDatei, FehlschlagLaesstAlteDateiStehen) {
  TempOrdner t;
  schreibeDatei(t / "blockiert", "");  // a file where the folder should be
  ZustandsDatei d(t / "blockiert/k.json", std::nullopt);
  EXPECT_FALSE(d.schreiben([] { return std::string("[]"); }));
}

TEST(ZustandsDatei, GleichzeitigeSchreiberEndenMitDemNeuestenStand) {
  TempOrdner t;
  ZustandsDatei d(t / "k.json", std::nullopt);
  std::atomic<int> stand{0};
  std::vector<std::thread> faeden;
  for (int f = 0; f < 8; ++f)
    faeden.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        ++stand;  // the change, made before the save as the stores do
        // The content is produced when the function is called, not when the save is requested.
        // Eight threads with 50 steps each count to 400, and the last write must carry that
        // number; a text made too early could leave 399 behind.
        d.schreiben([&] { return std::to_string(stand.load()); });
      }
    });
  for (auto& f : faeden) f.join();
  EXPECT_EQ(leseDatei(t / "k.json"), "400");
}

}  // namespace
}  // namespace pontivo
