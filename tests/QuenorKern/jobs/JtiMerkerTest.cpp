/*
 * Checks how ids are remembered as "key:id" texts, both in memory and in a JSON array on disk.
 * Each test works in its own temporary folder and judges the merker by the result of vormerken
 * (true for a new id, false for a known one), by its list from oldest to newest, and by the file's
 * content. Tests that need many ids write the file first and construct the merker afterwards,
 * because the stored ids are taken in at construction. A second merker on the same path stands for
 * a restart.
 */
#include "QuenorKern/jobs/JtiMerker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuenorKern/config/JSONWert.h"
#include "support/Dateigrenze.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "x" + std::to_string(i).
std::string nummeriert(std::string_view vor, long long i) {
  std::string s(vor);
  s += std::to_string(i);
  return s;
}

using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;

TEST(JtiMerker, ErsteUndWiederholteZustellung) {
  TempOrdner ordner;
  const auto datei = ordner / "neu" / "auftraege.json";  // folder does not exist yet
  // The pass without a file must accept "k1:a" as new again, so nothing may carry over from the
  // first pass. The file read after the loop was written by the pass with a path.
  for (bool mitDatei : {true, false}) {
    SCOPED_TRACE(mitDatei);
    JtiMerker m(mitDatei ? std::optional(datei) : std::nullopt);
    EXPECT_TRUE(m.vormerken("k1", "a"));
    EXPECT_FALSE(m.vormerken("k1", "a"));
    EXPECT_TRUE(m.kennt("k1", "a"));
    EXPECT_FALSE(m.kennt("k2", "a"));
  }
  EXPECT_EQ(leseDatei(datei), R"(["k1:a"])");
  // Private like the other job files, whatever the umask.
  struct stat st {};
  ASSERT_EQ(::stat(datei.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JtiMerker, WiederholteIdSchreibtNicht) {
  TempOrdner ordner;
  const auto datei = ordner / "auftraege.json";
  JtiMerker m(datei);
  ASSERT_TRUE(m.vormerken("k", "a"));
  // The foreign text is a marker: had the repeated id caused a write, the JSON list would have
  // replaced it.
  schreibeDatei(datei, "unverändert");
  EXPECT_FALSE(m.vormerken("k", "a"));
  EXPECT_EQ(leseDatei(datei), "unverändert");
}

// A file of `n` ids "<key>:<prefix><i>" (each rewrite costs an fsync, so tests start from files).
std::string idDatei(std::vector<std::string> vorne, std::string_view schluessel, int n) {
  // The ids in `vorne` are already complete "key:id" texts and come first, which makes them the
  // oldest; the generated ones run from n0 to n(n-1).
  JSONWert::Liste liste;
  for (auto& v : vorne) liste.emplace_back(std::move(v));
  for (int i = 0; i < n; ++i) liste.emplace_back(nummeriert(std::string(schluessel) + ":n", i));
  return JSONSchreiber::daten(JSONWert(std::move(liste)));
}

TEST(JtiMerker, ZweiKopplungenTeilenDieDateiOhneSichZuVerdraengen) {
  TempOrdner ordner;
  const auto datei = ordner / "auftraege.json";
  {
    JtiMerker m(datei);
    // The same id text from two servers is two different jobs.
    EXPECT_TRUE(m.vormerken("aaaa", "J-1"));
    EXPECT_TRUE(m.vormerken("bbbb", "J-1"));
  }
  // Then server aaaa sends 600 more jobs.
  schreibeDatei(datei, idDatei({"aaaa:J-1", "bbbb:J-1"}, "aaaa", 599));
  {
    JtiMerker m(datei);
    // aaaa now has J-1, n0 to n598 and n599, 601 ids in all. The limit of 500 applies per key, so
    // 101 go: J-1 and n0 to n99.
    EXPECT_TRUE(m.vormerken("aaaa", "n599"));
    // Only aaaa's oldest ids went; bbbb keeps its one id.
    EXPECT_TRUE(m.kennt("bbbb", "J-1"));
    EXPECT_FALSE(m.kennt("aaaa", "J-1"));
    EXPECT_FALSE(m.kennt("aaaa", "n99"));
    EXPECT_TRUE(m.kennt("aaaa", "n100"));
  }
  JtiMerker neu(datei);  // a restart sees both servers' ids
  EXPECT_EQ(neu.eintraege().size(), 501u);
  EXPECT_FALSE(neu.vormerken("bbbb", "J-1"));
  EXPECT_FALSE(neu.vormerken("aaaa", "n599"));
  EXPECT_TRUE(neu.vormerken("aaaa", "n0"));
}

TEST(JtiMerker, NachDemFuenfhundertErstenIstDieErsteVergessen) {
  TempOrdner ordner;
  const auto datei = ordner / "auftraege.json";
  schreibeDatei(datei, idDatei({}, "k", 499));
  JtiMerker m(datei);
  // The file brought n0 to n498, so this id fills the list to exactly 500 and nothing is dropped
  // yet.
  ASSERT_TRUE(m.vormerken("k", "n499"));
  EXPECT_EQ(m.eintraege().size(), 500u);
  EXPECT_EQ(m.eintraege().front(), "k:n0");
  ASSERT_TRUE(m.vormerken("k", "n500"));
  EXPECT_EQ(m.eintraege().size(), 500u);
  EXPECT_EQ(m.eintraege().front(), "k:n1");
  // n0 was forgotten one step earlier, so it counts as new and joins at the back.
  EXPECT_TRUE(m.vormerken("k", "n0"));
  JtiMerker neu(datei);
  EXPECT_EQ(neu.eintraege(), m.eintraege());
  EXPECT_EQ(neu.eintraege().back(), "k:n0");
}

TEST(JtiMerker, LadenNimmtNurTexte) {
  struct Fall {
    const char* name;
    std::string inhalt;
    std::vector<std::string> erwartet;
    bool defekt;  // kept aside before the next write replaces it
  } faelle[] = {
      {"gemischt", R"(["k:a", 5, "k:b"])", {"k:a", "k:b"}, false},
      {"objekt", R"({"a":1})", {}, true},
      {"leeresObjekt", "{}", {}, true},
      {"kaputt", R"(["k:a")", {}, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner ordner;
    schreibeDatei(ordner / "auftraege.json", f.inhalt);
    JtiMerker m(ordner / "auftraege.json");
    // A readable array only loses its non-text elements; an object or broken JSON gives an empty
    // list.
    EXPECT_EQ(m.eintraege(), f.erwartet);
    m.vormerken("k", "neu");
    EXPECT_EQ(std::filesystem::exists(ordner / "auftraege.json.defekt"), f.defekt);
    if (f.defekt) {
      EXPECT_EQ(leseDatei(ordner / "auftraege.json.defekt"), f.inhalt);
    }
  }
}

TEST(JtiMerker, LangeDateiWirdErstBeimNaechstenNeuenGekuerzt) {
  TempOrdner ordner;
  std::string inhalt = "[";
  for (int i = 0; i < 600; ++i) inhalt += (i ? ",\"k:" : "\"k:") + std::to_string(i) + "\"";
  inhalt += "]";
  schreibeDatei(ordner / "auftraege.json", inhalt);
  JtiMerker m(ordner / "auftraege.json");
  EXPECT_EQ(m.eintraege().size(), 600u);
  EXPECT_TRUE(m.vormerken("k", "neu"));
  const auto e = m.eintraege();
  ASSERT_EQ(e.size(), 500u);
  // One new id removes the whole excess: 601 ids shrink to 500, so k:0 to k:100 go.
  EXPECT_EQ(e.front(), "k:101");
  EXPECT_EQ(e.back(), "k:neu");
}

TEST(JtiMerker, SchreibfehlerBehaeltDieIdImSpeicher) {
  TempOrdner ordner;
  const auto datei = ordner / "auftraege.json";
  JtiMerker m(datei);
  ASSERT_TRUE(m.vormerken("k", "a"));
  {
    test::Dateigrenze grenze(4);
    EXPECT_TRUE(m.vormerken("k", "b"));
  }
  // The file lacks "k:b", so only the copy in memory can recognise the repeat.
  EXPECT_FALSE(m.vormerken("k", "b"));
  EXPECT_EQ(leseDatei(datei), R"(["k:a"])");  // the old file, never a half-written one
}

}  // namespace
}  // namespace pontivo
