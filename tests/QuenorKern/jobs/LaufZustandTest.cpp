#include <gtest/gtest.h>

#include <optional>

#include "QuenorKern/jobs/LaufZustand.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

const Zeitpunkt jetzt = Zeitpunkt{} + 1'700'000'000s;

LaufZustand verbundenVor(std::chrono::duration<double> vorher, std::int64_t intervall) {
  LaufZustand z;
  z.guteAntwort(jetzt - std::chrono::duration_cast<Zeitpunkt::duration>(vorher), intervall);
  return z;
}

TEST(LaufZustand, Anfang) {
  const LaufZustand z;
  EXPECT_EQ(z.art, LaufArt::start());
  EXPECT_EQ(z.art.fall(), LaufArt::Fall::start);
  EXPECT_FALSE(z.letzterErfolg);
  EXPECT_EQ(z.naechsterAufrufIn, 3);
  EXPECT_FALSE(z.letzteAktivitaet);
  EXPECT_FALSE(z.verbunden(jetzt));
}

TEST(LaufZustand, VerbundenImFenster) {
  struct V {
    const char* name;
    double vorher;
    std::int64_t intervall;
    bool verbunden;
  };
  const std::vector<V> faelle = {
      {"fenster15Rand", 15, 3, true},          {"fenster15Darueber", 15.5, 3, false},
      {"fenster60", 59, 30, true},             {"fenster60Darueber", 61, 30, false},
      {"fenster60Rand", 60, 30, true},         {"intervallNull", 15, 0, true},
      {"intervallNullDarueber", 15.001, 0, false}, {"fenster120", 120, 60, true},
      {"erfolgInDerZukunft", -10, 3, true},    {"riesigesIntervall", 1e9, std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(verbundenVor(std::chrono::duration<double>(f.vorher), f.intervall).verbunden(jetzt), f.verbunden);
  }
}

// A poll that began after the last good answer keeps the run connected up to its own time limit
// (45 s), also past the window; one that outlives its limit or began before that answer does not.
TEST(LaufZustand, VerbundenWaehrendDesGehaltenenPolls) {
  struct V {
    const char* name;
    double erfolgVor;                  // seconds before jetzt
    std::optional<double> pollSeitVor;  // seconds before jetzt
    bool verbunden;
  };
  const std::vector<V> faelle = {
      {"ohnePollNurFenster", 16, std::nullopt, false},
      {"gehaltenNachFenster", 43, 40, true},
      {"gehaltenAmLimit", 48, 45, true},
      {"gehaltenUeberLimit", 48.5, 45.5, false},
      {"pollVorDemErfolg", 30, 31, false},
      {"pollGleichzeitigMitErfolg", 40, 40, true},
      {"fensterReichtOhnePoll", 10, std::nullopt, true},
      {"pollInDerZukunft", 20, -5, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    LaufZustand z = verbundenVor(std::chrono::duration<double>(f.erfolgVor), 3);
    if (f.pollSeitVor)
      z.pollSeit = jetzt - std::chrono::duration_cast<Zeitpunkt::duration>(std::chrono::duration<double>(*f.pollSeitVor));
    EXPECT_EQ(z.verbunden(jetzt), f.verbunden);
  }
  // Every failure kind ends it, held poll or not.
  for (const auto& art : {LaufArt::serverNichtErreichbar("x"), LaufArt::uhrPruefen(), LaufArt::getrennt()}) {
    LaufZustand z = verbundenVor(std::chrono::seconds(20), 3);
    z.pollSeit = jetzt - 1s;
    z.fehlschlag(art);
    EXPECT_FALSE(z.verbunden(jetzt));
  }
  LaufZustand neu;
  neu.pollSeit = jetzt - 1s;
  EXPECT_FALSE(neu.verbunden(jetzt));
  // The start of a poll is no change of the state.
  LaufZustand mitPoll = verbundenVor(std::chrono::seconds(1), 3);
  const LaufZustand ohnePoll = mitPoll;
  mitPoll.pollSeit = jetzt;
  EXPECT_EQ(mitPoll, ohnePoll);
}

TEST(LaufZustand, FehlschlagEndetVerbundenSofort) {
  for (const auto& art : {LaufArt::serverNichtErreichbar("x"), LaufArt::uhrPruefen(), LaufArt::getrennt()}) {
    LaufZustand z = verbundenVor(std::chrono::seconds(1), 3);
    z.fehlschlag(art);
    EXPECT_EQ(z.art, art);
    EXPECT_TRUE(z.letzterErfolg);  // kept; only the kind changes
    EXPECT_FALSE(z.verbunden(jetzt));
  }
}

TEST(LaufZustand, Gleichheit) {
  EXPECT_NE(LaufArt::serverNichtErreichbar("a"), LaufArt::serverNichtErreichbar("b"));
  EXPECT_EQ(LaufArt::serverNichtErreichbar("a"), LaufArt::serverNichtErreichbar("a"));
  EXPECT_NE(LaufArt::serverNichtErreichbar(""), LaufArt::start());
  EXPECT_NE(LaufArt::verbunden(), LaufArt::getrennt());

  LaufZustand a, b;
  b.auftragBeendet(jetzt);
  EXPECT_NE(a, b);  // the end of a job is a change
  a.auftragBeendet(jetzt);
  EXPECT_EQ(a, b);

  LaufZustand f1, f2;
  f1.fehlschlag(LaufArt::serverNichtErreichbar("weg"));
  f2 = f1;
  f2.fehlschlag(LaufArt::serverNichtErreichbar("weg"));
  EXPECT_EQ(f1, f2);  // a repeated identical failure is no change

  LaufZustand g1 = f1, g2 = f1;
  g1.guteAntwort(jetzt, 3);
  g2.guteAntwort(jetzt + 1ms, 3);
  EXPECT_NE(g1, g2);  // every good poll is a change
  EXPECT_EQ(g1.art, LaufArt::verbunden());
}

}  // namespace
}  // namespace pontivo
