/*
 * Checks that KopplungsListe keeps its entries in memory and in a JSON file in step. The tests
 * change a list, then compare alle() with the file as read by a separate helper, and in one case
 * with a second list loaded from the same path. They also cover damaged files, a list without a
 * file and changes from several threads. Each test that needs a file works in its own temporary
 * folder.
 */
#include "QuenorKern/pairing/KopplungsListe.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using test::leseDatei;
using test::schreibeDatei;
using test::TempOrdner;

KopplungEintrag e(std::string base, std::string id, std::string name = "PC (anna)") {
  return {std::move(base), std::move(id), std::move(name), std::nullopt};
}

// Reads the file without going through KopplungsListe, so an error in its loading cannot hide one
// in its saving. Text that is not a JSON list gives an empty result, and unreadable entries are
// skipped.
std::vector<KopplungEintrag> ausDatei(const std::filesystem::path& p) {
  std::vector<KopplungEintrag> aus;
  const auto w = JSONWert::parse(leseDatei(p));
  if (!w || !w->alsListe()) return aus;
  for (const auto& x : *w->alsListe())
    if (auto k = KopplungEintrag::ausJSON(x)) aus.push_back(*k);
  return aus;
}

TEST(KopplungsListe, HinzufuegenErsetztGleichenServerUndGeraet) {
  TempOrdner t;
  const auto pfad = t / "kopplungen.json";
  KopplungsListe l(pfad);
  l.hinzufuegen(e("https://a", "1", "alt"));
  l.hinzufuegen(e("https://b", "2"));
  l.hinzufuegen(e("https://a", "3"));       // same server, new device: both stay
  l.hinzufuegen(e("https://a", "1", "neu"));  // replaced and moved to the end
  const std::vector<KopplungEintrag> erwartet{e("https://b", "2"), e("https://a", "3"),
                                              e("https://a", "1", "neu")};
  EXPECT_EQ(l.alle(), erwartet);
  EXPECT_EQ(ausDatei(pfad), erwartet);
  EXPECT_EQ(KopplungsListe(pfad).alle(), erwartet);
}

TEST(KopplungsListe, EntfernenNachIdSchreibtAuchOhneAenderung) {
  TempOrdner t;
  const auto pfad = t / "kopplungen.json";
  KopplungsListe l(pfad);
  l.hinzufuegen(e("https://a", "1"));
  l.hinzufuegen(e("https://a", "2"));
  l.entfernen(e("https://a", "1", "anderer Name"));  // the id decides, not the name
  EXPECT_EQ(l.alle(), std::vector<KopplungEintrag>{e("https://a", "2")});
  // With the file gone, only a new write can bring it back. Removing an unknown entry must
  // therefore save the list even though nothing in it changed.
  std::filesystem::remove(pfad);
  l.entfernen(e("https://x", "9"));
  EXPECT_EQ(ausDatei(pfad), std::vector<KopplungEintrag>{e("https://a", "2")});
}

TEST(KopplungsListe, LaedtAnzeigenamenUndIgnoriertFremdeSchluessel) {
  TempOrdner t;
  schreibeDatei(t / "kopplungen.json",
                R"([{"base":"https://a","geraetId":"1","geraetName":"n","anzeigename":"Lager","x":1},)"
                R"({"base":"https://b","geraetId":"2","geraetName":"m","anzeigename":null}])");
  KopplungsListe l(t / "kopplungen.json");
  ASSERT_EQ(l.alle().size(), 2u);
  EXPECT_EQ(l.alle()[0].anzeigename, "Lager");
  EXPECT_FALSE(l.alle()[1].anzeigename);
  // Neither an unknown key nor a null anzeigename counts as damage, so loading leaves no .defekt
  // copy.
  EXPECT_FALSE(std::filesystem::exists(t / "kopplungen.json.defekt"));
}

TEST(KopplungsListe, DefekteDateiWirdAufbewahrt) {
  struct Fall {
    const char* name;
    const char* inhalt;
    std::size_t gelesen;
  };
  // In the last case the second entry is rejected because its geraetId is a number; the file
  // format demands text here.
  const Fall faelle[] = {
      {"keinJSON", "{kaputt", 0},
      {"keineListe", R"({"base":"https://a"})", 0},
      // One damaged entry costs only itself.
      {"einEintragKaputt",
       R"([{"base":"https://a","geraetId":"1","geraetName":"n"},{"base":"https://b","geraetId":2,"geraetName":"m"}])",
       1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TempOrdner t;
    const auto pfad = t / "kopplungen.json";
    schreibeDatei(pfad, f.inhalt);
    KopplungsListe l(pfad);
    EXPECT_EQ(l.alle().size(), f.gelesen);
    EXPECT_EQ(leseDatei(pfad), f.inhalt);  // loading never rewrites
    // The first change after loading overwrites the file. The old text must be kept as .defekt, or
    // the entries that could not be read would be lost.
    l.hinzufuegen(e("https://c", "3"));
    EXPECT_EQ(leseDatei(t / "kopplungen.json.defekt"), f.inhalt);
    EXPECT_EQ(ausDatei(pfad).size(), f.gelesen + 1);
  }
}

TEST(KopplungsListe, OhneDateiNurImSpeicher) {
  KopplungsListe l;
  l.hinzufuegen(e("https://a", "1"));
  l.entfernen(e("https://b", "1"));
  EXPECT_EQ(l.alle(), std::vector<KopplungEintrag>{e("https://a", "1")});
}

TEST(KopplungsListe, GleichzeitigeAenderungenLandenAlleInDerDatei) {
  TempOrdner t;
  const auto pfad = t / "kopplungen.json";
  KopplungsListe l(pfad);
  std::vector<std::thread> faeden;
  // Four threads add 25 entries each. Every base and id pair is distinct, so none replaces another
  // and exactly 100 must remain. The thread number is captured by value because the loop changes
  // it.
  for (int f = 0; f < 4; ++f)
    faeden.emplace_back([&, f] {
      for (int i = 0; i < 25; ++i) l.hinzufuegen(e("https://s" + std::to_string(f), std::to_string(i)));
    });
  for (auto& f : faeden) f.join();
  EXPECT_EQ(l.alle().size(), 100u);
  // Order counts too. If an older state could be written after a newer one, the file would lack
  // entries that memory has.
  EXPECT_EQ(ausDatei(pfad), l.alle());
}

}  // namespace
}  // namespace pontivo
