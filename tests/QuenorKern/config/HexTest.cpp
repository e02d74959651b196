#include <gtest/gtest.h>

#include "QuenorKern/config/Hex.h"

namespace pontivo {

TEST(Hex, KodiertJedesByteHoheHaelfteZuerst) {
  EXPECT_EQ(Hex::kodieren(std::string_view("\x00\xAB\xFF", 3)), "00abff");
  EXPECT_EQ(Hex::kodieren(""), "");
}

}  // namespace pontivo
