/*
 * Checks that several sessions count as several users only when they belong to different people,
 * first on fixed lists and then once against the real machine.
 */
#include "QuenorKern/pairing/Sitzungen.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

using S = LogindSitzungen::Sitzung;

TEST(Sitzungen, ZaehltVerschiedeneAngemeldeteBenutzer) {
  struct Fall {
    const char* name;
    std::vector<S> sitzungen;
    bool mehrere;
  };
  // A second entry counts only with another uid, the class user and a state other than closing:
  // 1000 active plus 1001 online gives true, while 1000 listed twice stays false.
  const std::vector<Fall> faelle{
      {"keine", {}, false},
      {"einer", {{1000, "user", "active"}}, false},
      {"einerZweimal", {{1000, "user", "active"}, {1000, "user", "online"}}, false},
      {"zwei", {{1000, "user", "active"}, {1001, "user", "online"}}, true},
      {"zweiterBeendet", {{1000, "user", "active"}, {1001, "user", "closing"}}, false},
      {"greeter", {{1000, "user", "active"}, {110, "greeter", "online"}}, false},
      {"sperrbildschirm", {{1000, "user", "active"}, {1001, "lock-screen", "active"}}, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(LogindSitzungen::mehrereIn(f.sitzungen), f.mehrere);
  }
}

TEST(Sitzungen, SystemabfrageLiefertEineAntwort) {
  // Whatever this machine has, the query must come back (true when it cannot tell).
  const LogindSitzungen s;
  // The value depends on the machine, so two queries in a row are compared with each other.
  const bool erstes = s.mehrereBenutzerAngemeldet();
  EXPECT_EQ(s.mehrereBenutzerAngemeldet(), erstes);
}

}  // namespace
}  // namespace pontivo
