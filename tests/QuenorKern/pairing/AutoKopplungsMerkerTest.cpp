/*
 * Checks a set of marked addresses that is kept as a JSON array on disk, or only in memory when no
 * path is given. Each mark is written through at once, and a new object on the same path reads the
 * marks back.
 */
#include "QuenorKern/pairing/AutoKopplungsMerker.h"

#include <gtest/gtest.h>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;

TEST(AutoKopplungsMerker, SchreibtSortiertOhneEscapteSchraegstriche) {
  TempOrdner t;
  const auto pfad = t / "autokopplung.json";
  AutoKopplungsMerker m(pfad);
  m.vormerken("https://b.example");
  m.vormerken("https://a.example");
  // Compares the raw file text: b was marked first, yet a comes first.
  EXPECT_EQ(leseDatei(pfad), R"(["https://a.example","https://b.example"])");
  std::filesystem::remove(pfad);
  m.vormerken("https://a.example");  // already marked: written again anyway
  EXPECT_EQ(m.alle().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(pfad));
  AutoKopplungsMerker neu(pfad);
  EXPECT_TRUE(neu.enthaelt("https://a.example"));
  // Lookup compares exact strings, so callers must use the same spelling for marking and asking.
  EXPECT_FALSE(neu.enthaelt("https://A.example"));
  EXPECT_FALSE(neu.enthaelt("https://a.example/"));
}

TEST(AutoKopplungsMerker, Laden) {
  struct Fall {
    const char* name;
    const char* inhalt;
    std::size_t marken;
    bool defekt;
  };
  const Fall faelle[] = {
      {"gemischt", R"(["https://a",1,null])", 1, false},
      {"objekt", R"({"https://a":true})", 0, true},
      {"keinJSON", "[", 0, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner t;
    const auto pfad = t / "autokopplung.json";
    schreibeDatei(pfad, f.inhalt);
    AutoKopplungsMerker m(pfad);
    EXPECT_EQ(m.alle().size(), f.marken);
    // Marking must work after a bad load too. Foreign elements in an array are merely skipped (one
    // mark, then two), whereas a file that is no array is kept as .defekt.
    m.vormerken("https://z");
    EXPECT_EQ(std::filesystem::exists(t / "autokopplung.json.defekt"), f.defekt);
    EXPECT_EQ(m.alle().size(), f.marken + 1);
  }
}

TEST(AutoKopplungsMerker, OhneDateiNurImSpeicher) {
  AutoKopplungsMerker m;
  m.vormerken("https://a");
  EXPECT_TRUE(m.enthaelt("https://a"));
  EXPECT_FALSE(m.enthaelt("https://b"));
}

}  // namespace
}  // namespace pontivo
