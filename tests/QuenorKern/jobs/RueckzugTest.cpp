#include "QuenorKern/jobs/Rueckzug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace pontivo {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The pauses of consecutive failures, for a fixed draw of the random source: doubled up to the
// limit, each below the limit stretched by at most a fifth but never past the limit; at the limit
// the extra goes below it, so no pause is longer than the limit.
TEST(Rueckzug, WaechstBisZurGrenzeMitStreuung) {
  struct Fall {
    const char* name;
    milliseconds erste, laengste;
    double zufall;
    std::vector<milliseconds> pausen;
  };
  const std::vector<Fall> faelle = {
      {"poll ohne Streuung", 2s, 60s, 0.0, {2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}},
      {"poll halbe Streuung", 2s, 60s, 0.5, {2200ms, 4400ms, 8800ms, 17600ms, 35200ms, 54s, 54s}},
      {"poll fast volle Streuung", 2s, 60s, 0.9999, {2399ms, 4799ms, 9599ms, 19199ms, 38399ms, 48002ms}},
      // Below the limit, where a fifth would cross it: the extra spreads over what is left up to
      // the limit, so the pause is neither shortened nor past the limit.
      {"nahe der Grenze", 55s, 60s, 0.5, {57500ms, 54s}},
      {"nahe der Grenze, fast volle Streuung", 55s, 60s, 0.9999, {59999ms, 48002ms}},
      {"nahe der Grenze ohne Streuung", 55s, 60s, 0.0, {55s, 60s}},
      {"geraete-info", 30s, 1800s, 0.0, {30s, 60s, 120s, 240s, 480s, 960s, 1800s, 1800s}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Rueckzug r(f.erste, f.laengste, [&] { return f.zufall; });
    std::vector<milliseconds> ist;
    for (std::size_t i = 0; i < f.pausen.size(); ++i) ist.push_back(r.naechste());
    EXPECT_EQ(ist, f.pausen);
    r.zuruecksetzen();
    EXPECT_EQ(r.naechste(), f.pausen.front());
  }
}

// With the largest draw the source can give, a long run of failures never waits longer than the
// limit, no pause below the limit is shorter than its doubling promised, and the pauses at the
// limit still differ from agent to agent.
TEST(Rueckzug, NieLaengerAlsDieGrenzeUndUnterIhrNieKuerzer) {
  struct Folge {
    milliseconds erste, laengste;
  };
  for (const Folge folge : {Folge{2s, 60s}, Folge{30s, 1800s}, Folge{55s, 60s}, Folge{7s, 60s}, Folge{50s, 60s}}) {
    for (const double u : {0.0, 0.25, 0.5, 0.75, std::nextafter(1.0, 0.0), 1.0}) {
      SCOPED_TRACE(testing::Message() << folge.erste.count() << " ms bis " << folge.laengste.count() << " ms, " << u);
      Rueckzug r(folge.erste, folge.laengste, [u] { return u; });
      milliseconds versprochen = folge.erste;
      for (int i = 0; i < 12; ++i) {
        const milliseconds p = r.naechste();
        EXPECT_LE(p, folge.laengste);
        // Below the limit never shorter than promised; at the limit at most a fifth shorter.
        EXPECT_GE(p, versprochen < folge.laengste ? versprochen : folge.laengste * 4 / 5);
        versprochen = std::min(versprochen * 2, folge.laengste);
      }
    }
  }
  std::set<milliseconds> amLimit;
  for (int agent = 0; agent < 50; ++agent) {
    Rueckzug r(2s, 60s);
    for (int i = 0; i < 6; ++i) r.naechste();
    const milliseconds p = r.naechste();
    EXPECT_LE(p, 60s);
    EXPECT_GE(p, 48s);
    amLimit.insert(p);
  }
  EXPECT_GT(amLimit.size(), 10u);
}

// The real source: every draw in [0, 1), and a fleet of agents does not draw the same pauses.
TEST(Rueckzug, ZufallStreutWirklich) {
  std::set<milliseconds> erste;
  for (int agent = 0; agent < 50; ++agent) {
    Rueckzug r(2s, 60s);
    const milliseconds p = r.naechste();
    EXPECT_GE(p, 2s);
    EXPECT_LT(p, 2400ms);
    erste.insert(p);
  }
  EXPECT_GT(erste.size(), 10u);
  const auto zufall = Rueckzug::zufall();
  for (int i = 0; i < 1000; ++i) {
    const double u = zufall();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

}  // namespace
}  // namespace pontivo
