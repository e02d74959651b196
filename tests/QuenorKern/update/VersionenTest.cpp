/*
 * Pins down how two version texts are ordered, through a single yes/no question asked in both
 * directions. Parts compare as numbers from left to right and absent ones count as zero, so 1.10
 * beats 1.9 and 1.2 equals 1.2.0. Malformed text takes no part in the ordering.
 */
#include "QuenorKern/update/Versionen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pontivo {
namespace {

struct Vergleich {
  std::string a, b;
  // Both false means neither side wins, as for "007" and "7"; both true would contradict itself.
  bool aNeuer, bNeuer;
};

TEST(Versionen, VergleichtStelleFuerStelle) {
  const std::vector<Vergleich> faelle = {
      {"1.10", "1.9", true, false},
      {"2", "1.99999.99999.99999", true, false},
      {"1.2", "1.2.0", false, false},
      {"1.2.3.4", "1.2.3", true, false},
      {"1.0.1", "1.0.0.9", true, false},
      {"0.0.0.1", "0", true, false},
      {"007", "7", false, false},
      {"+1", "1", false, false},
      {"1.-0", "1.0", false, false},
      {"1.+2", "1.1", true, false},
      {"99999", "99998.99999.99999.99999", true, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.a + " gegen " + f.b);
    EXPECT_EQ(Versionen::neuer(f.a, f.b), f.aNeuer);
    EXPECT_EQ(Versionen::neuer(f.b, f.a), f.bNeuer);
  }
}

TEST(Versionen, UngueltigeTexteSindNieNeuerUndNichtsIstNeuerAlsSie) {
  const std::vector<std::string> ungueltig = {
      "",          "1.2.3.4.5", "1..2",   "1.2.",   ".1",      "1.2a",    " 1.2",  "1.2 ",
      "1.100000",  "-1",        "1.-1",   "+",      "-",       "1.+",     "++1",   "1.2\n",
      "0x10",      "１.２",      "1,2",    "9223372036854775808",     "99999999999999999999",
  };
  for (const auto& v : ungueltig) {
    SCOPED_TRACE("\"" + v + "\"");
    EXPECT_FALSE(Versionen::neuer(v, "0"));
    // Reading bad text as version 0 would pass the check above but fail here, since 99999.99999 is
    // newer than 0.
    EXPECT_FALSE(Versionen::neuer("99999.99999", v));
  }
}

TEST(Versionen, GrenzenDerTeile) {
  EXPECT_TRUE(Versionen::neuer("99999", "0"));
  // The first differing part decides: 1 over 0 settles it, however large the later parts are.
  EXPECT_TRUE(Versionen::neuer("1.0.0.0", "0.99999.99999.99999"));
  EXPECT_TRUE(Versionen::neuer("00000000000000000000000001", "0"));  // leading zeros do not overflow
  EXPECT_FALSE(Versionen::neuer("-0", "0"));
  EXPECT_FALSE(Versionen::neuer("0", "-0"));
}

}  // namespace
}  // namespace pontivo
