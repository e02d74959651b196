#include "QuenorKern/documents/Rohsprache.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

TEST(RohspracheTest, ConfigurationFirstThenTheName) {
  const RohdruckKonfig konfig{
      {"Lager", {"ZPL", "EscPos"}},
      {"Zebra-PCL", {"PCL"}},
      {"Doppelt", {"zpl", "ZPL", "pdf"}},
      {"Leer", {}},
  };
  struct Fall {
    std::string drucker;
    bool mitKonfig;
    std::vector<std::string> erwartet;
  };
  const Fall faelle[] = {
      {"Lager", true, {"zpl", "escpos"}},
      {"Zebra-PCL", true, {}},      // configured, so never recognised by name
      {"Doppelt", true, {"zpl", "zpl"}},
      {"Leer", true, {}},
      {"lager", true, {}},          // other letter case: the entry does not apply
      {"zebra-pcl", true, {"zpl"}}, // ... and the name decides
      {"Etiketten ZD421", true, {"zpl"}},
      {"etiketten zd421", false, {"zpl"}},
      {"GK420d Versand", false, {"zpl"}},
      {"gx420t", false, {"zpl"}},
      {"GC420", false, {"zpl"}},
      {"ZT410", false, {"zpl"}},
      {"zd620", false, {"zpl"}},
      {"my-zpl-queue", false, {"zpl"}},
      {"Bondrucker", false, {}},    // escpos is never derived from a name
      {"Kyocera", false, {}},
      {"", false, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.drucker);
    EXPECT_EQ(Rohsprache::fuer(f.drucker, f.mitKonfig ? std::optional(konfig) : std::nullopt),
              f.erwartet);
  }
  EXPECT_EQ(Rohsprache::bekannt(), (std::set<std::string>{"zpl", "escpos"}));
}

}  // namespace
}  // namespace pontivo
