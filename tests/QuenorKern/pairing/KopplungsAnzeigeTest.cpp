/*
 * Runs anzeigeZeilen over a table of named cases and compares the complete list it returns with
 * the expected rows. Each case supplies pairings, run states keyed by pairing id, and presets; the
 * test turns the map into the lookup function that anzeigeZeilen takes. The helpers build run
 * states by replaying events at times relative to one fixed instant, and the same instant is
 * passed in as the current time. Ages are therefore exact, and no result depends on the real
 * clock.
 */
#include "QuenorKern/pairing/KopplungsAnzeige.h"

#include <gtest/gtest.h>

#include <map>

namespace pontivo {
namespace {

using namespace std::chrono_literals;

const Zeitpunkt jetzt = Zeitpunkt{} + 1'000'000s;

// The device name is fixed because no expected row uses it as the shown name: that is the
// anzeigename, a preset's name or the base.
KopplungEintrag eintrag(std::string base, std::string id, std::optional<std::string> anzeigename = std::nullopt) {
  return {std::move(base), std::move(id), "Computer", std::move(anzeigename)};
}

// With the default interval of 3, an age of 15 s still counts as connected and 16 s no longer
// does; the two cases in the table pin that edge from both sides.
LaufZustand verbundenVor(std::chrono::seconds alter, std::int64_t intervall = 3) {
  LaufZustand z;
  z.guteAntwort(jetzt - alter, intervall);
  return z;
}

struct Fall {
  std::string name;
  std::vector<KopplungEintrag> eintraege;
  std::map<std::string, LaufZustand> laeufe;  // by pairing id
  std::vector<AnzeigeVorgabe> vorgaben;
  std::vector<KopplungsAnzeige> zeilen;
};

// Failure lines name the case, not its bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class AnzeigeZeilenTest : public ::testing::TestWithParam<Fall> {};

TEST_P(AnzeigeZeilenTest, ZeilenInListenordnungDannVorgaben) {
  const Fall& f = GetParam();
  // An id without an entry yields nullopt, which stands for a pairing that has no run; its row is
  // expected to be getrennt with no time.
  const auto zustand = [&](const std::string& id) -> std::optional<LaufZustand> {
    const auto it = f.laeufe.find(id);
    if (it == f.laeufe.end()) return std::nullopt;
    return it->second;
  };
  // Comparing whole vectors checks the number of rows, their order and their fields in one step.
  EXPECT_EQ(anzeigeZeilen(f.eintraege, zustand, f.vorgaben, jetzt), f.zeilen);
}

const auto a = eintrag("https://a.example", "1");
const auto b = eintrag("https://b.example", "2", "Lager");

LaufZustand mitAktivitaet() {
  LaufZustand z = verbundenVor(5s);
  // The finished job is newer than the good answer (2 s against 5 s), so the row must show jetzt -
  // 2s as its last activity.
  z.auftragBeendet(jetzt - 2s);
  return z;
}
// A poll began 3 s after the last good answer and the server still holds it, 37 s later.
LaufZustand gehaltenerPoll() {
  // By age alone 40 s would be far past the limit. The held poll keeps the row connected, yet the
  // time shown stays that of the last good answer, jetzt - 40s.
  LaufZustand z = verbundenVor(40s);
  z.pollSeit = jetzt - 37s;
  return z;
}
LaufZustand fehler() {
  // The good answer comes first so that the failure has a time to keep: the row shows the error
  // and is not connected, but still carries jetzt - 1s.
  LaufZustand z = verbundenVor(1s);
  z.fehlschlag(LaufArt::serverNichtErreichbar("Zeitüberschreitung"));
  return z;
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, AnzeigeZeilenTest,
    ::testing::Values(
        Fall{"leer", {}, {}, {}, {}},
        Fall{"ohneLaufGetrennt", {a}, {}, {}, {{a, a.base, a.base, false, LaufArt::getrennt(), std::nullopt}}},
        Fall{"verbundenMitErfolgAlsAktivitaet",
             {a},
             {{a.id(), verbundenVor(15s)}},
             {},
             {{a, a.base, a.base, true, LaufArt::verbunden(), jetzt - 15s}}},
        Fall{"zuAltZaehltNichtAlsVerbunden",
             {a},
             {{a.id(), verbundenVor(16s)}},
             {},
             {{a, a.base, a.base, false, LaufArt::verbunden(), jetzt - 16s}}},
        Fall{"gehaltenerPollZaehltAlsVerbunden",
             {a},
             {{a.id(), gehaltenerPoll()}},
             {},
             {{a, a.base, a.base, true, LaufArt::verbunden(), jetzt - 40s}}},
        Fall{"aktivitaetVorErfolg",
             {a},
             {{a.id(), mitAktivitaet()}},
             {},
             {{a, a.base, a.base, true, LaufArt::verbunden(), jetzt - 2s}}},
        Fall{"fehlerIstNichtVerbunden",
             {a},
             {{a.id(), fehler()}},
             {},
             {{a, a.base, a.base, false, LaufArt::serverNichtErreichbar("Zeitüberschreitung"), jetzt - 1s}}},
        Fall{"vorgabeGibtNamenUndKeineEigeneZeile",
             {a},
             {},
             {{"https://a.example", "Zentrale"}},
             {{a, a.base, "Zentrale", false, LaufArt::getrennt(), std::nullopt}}},
        Fall{"anzeigenameVorVorgabe",
             {b},
             {},
             {{"https://b.example", "Zentrale"}},
             {{b, b.base, "Lager", false, LaufArt::getrennt(), std::nullopt}}},
        Fall{"vorgabenNachDenKopplungenInIhrerOrdnung",
             {a},
             {},
             {{"https://z.example", "Z"}, {"https://a.example/", "fast gleich"}, {"https://c.example", "C"}},
             {{a, a.base, a.base, false, LaufArt::getrennt(), std::nullopt},
              {std::nullopt, "https://z.example", "Z", false, LaufArt::getrennt(), std::nullopt},
              {std::nullopt, "https://a.example/", "fast gleich", false, LaufArt::getrennt(), std::nullopt},
              {std::nullopt, "https://c.example", "C", false, LaufArt::getrennt(), std::nullopt}}},
        // The address the user typed first is marked as such, so that it can be removed again
        // and does not hold the symbol red beside a working pairing.
        Fall{"ersteAdresseBleibtErkennbar",
             {a},
             {},
             {{"https://m.example", "https://m.example", true}},
             {{a, a.base, a.base, false, LaufArt::getrennt(), std::nullopt},
              {std::nullopt, "https://m.example", "https://m.example", false, LaufArt::getrennt(), std::nullopt, false,
               true}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pontivo
