/*
 * Tests the page list behind the scan preview with a table of cases: each replays user actions on
 * a new model and compares pages, selection and plan with the expected state. A page is known by
 * its source index, which stays with it when it moves, so its id and its place in the order can
 * differ.
 */
#include "SorvanePontivo/ScanVorschauModell.h"

#include <gtest/gtest.h>

#include <string>

namespace pontivo {
namespace {

using Seite = ScanVorschauModell::Seite;

// One user action; `w<id>` selects a page.
enum class Tat { links, rechts, vor, zurueck, loeschen, waehle };
// The id counts only for waehle; the other actions work on the selected page.
struct Schritt {
  Tat tat;
  int id = 0;
};
Schritt w(int id) { return {Tat::waehle, id}; }
constexpr Schritt L{Tat::links}, R{Tat::rechts}, V{Tat::vor}, Z{Tat::zurueck}, X{Tat::loeschen};

struct Fall {
  std::string name;
  std::vector<int> quellen;
  std::vector<Schritt> schritte;
  std::vector<Seite> seiten;
  // The id of the selected page, not its place; empty once no page is left.
  std::optional<int> auswahl;
};

// Failure lines name the case, not its bytes.
void PrintTo(const Fall& f, std::ostream* os) { *os << f.name; }

class ScanVorschauModellTest : public ::testing::TestWithParam<Fall> {};

TEST_P(ScanVorschauModellTest, AktionenWirkenAufDieAusgewaehlteSeite) {
  const Fall& f = GetParam();
  ScanVorschauModell m(f.quellen);
  for (const Schritt& s : f.schritte) {
    switch (s.tat) {
      case Tat::links: m.linksDrehen(); break;
      case Tat::rechts: m.rechtsDrehen(); break;
      case Tat::vor: m.nachVorn(); break;
      case Tat::zurueck: m.nachHinten(); break;
      case Tat::loeschen: m.loeschen(); break;
      case Tat::waehle: m.waehle(s.id); break;
    }
  }
  EXPECT_EQ(m.seiten(), f.seiten);
  EXPECT_EQ(m.auswahl(), f.auswahl);
  // The plan mirrors the pages, angles always within 0...359.
  const auto plan = m.plan();
  // Must stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(plan.size(), f.seiten.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].quelle, f.seiten[i].id);
    EXPECT_EQ(plan[i].drehen, f.seiten[i].drehen);
    EXPECT_GE(plan[i].drehen, 0);
    EXPECT_LT(plan[i].drehen, 360);
  }
  EXPECT_EQ(m.hochladenMoeglich(), !f.seiten.empty());
  EXPECT_EQ(m.seitenAktionenMoeglich(), f.auswahl.has_value());
}

// The first page is selected at the start, and expected pages are written as source index and
// angle. Five left turns make -450 degrees, which is 270 within a full circle. In
// "nachVornMitDrehung" w(8) selects the third page, R turns it to 90 and V swaps it with page 5,
// giving 3, 8, 5. The case names become test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Faelle, ScanVorschauModellTest,
    ::testing::Values(
        Fall{"keineSeiteLesbar", {}, {L, R, V, Z, X}, {}, std::nullopt},
        Fall{"unlesbareMitteBehaeltIndizes", {0, 2}, {}, {{0, 0}, {2, 0}}, 0},
        Fall{"einmalLinksIst270", {0, 1}, {L}, {{0, 270}, {1, 0}}, 0},
        Fall{"viermalRechtsIstNull", {0}, {R, R, R, R}, {{0, 0}}, 0},
        Fall{"fuenfmalLinks", {0}, {L, L, L, L, L}, {{0, 270}}, 0},
        Fall{"rechtsVon270IstNull", {0}, {L, R}, {{0, 0}}, 0},
        Fall{"ersteNachVornBleibt", {0, 1, 2}, {V}, {{0, 0}, {1, 0}, {2, 0}}, 0},
        Fall{"letzteNachHintenBleibt", {0, 1, 2}, {w(2), Z}, {{0, 0}, {1, 0}, {2, 0}}, 2},
        Fall{"auswahlFolgtDerSeite", {0, 1, 2}, {Z, Z}, {{1, 0}, {2, 0}, {0, 0}}, 0},
        Fall{"nachVornMitDrehung", {3, 5, 8}, {w(8), R, V}, {{3, 0}, {8, 90}, {5, 0}}, 8},
        Fall{"unbekannteIdAendertNichts", {0, 2}, {w(1), R}, {{0, 90}, {2, 0}}, 0},
        Fall{"loeschenWaehltNachrueckende", {0, 1, 2}, {w(1), X}, {{0, 0}, {2, 0}}, 2},
        Fall{"loeschenDerLetztenWaehltNeueLetzte", {0, 1, 2}, {w(2), X}, {{0, 0}, {1, 0}}, 1},
        Fall{"einzigeSeiteLoeschen", {4}, {X, L, R, V, Z, X}, {}, std::nullopt},
        Fall{"allesLoeschen", {0, 1, 2}, {X, X, X}, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ScanVorschauModell, PositionIstDerPlatzInDerReihenfolge) {
  ScanVorschauModell m({0, 1, 2});
  m.waehle(2);
  EXPECT_EQ(m.position(), 2u);
  m.nachVorn();
  EXPECT_EQ(m.position(), 1u);
  // The order is now 0, 2, 1 with page 2 selected; deleting it leaves 0, 1.
  m.loeschen();
  EXPECT_EQ(m.position(), 1u);  // page 1 moved into the gap
  EXPECT_EQ(m.auswahl(), 1);
}

}  // namespace
}  // namespace pontivo
