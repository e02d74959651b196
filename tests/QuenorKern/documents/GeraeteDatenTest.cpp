/*
 * Checks the JSON form of printer and scanner descriptions in both directions. Writing must give
 * an exact text, and reading that value back must give an equal object. Reading is strict: a
 * missing key or a value of the wrong type yields no object instead of a default.
 */
#include "QuenorKern/documents/GeraeteDaten.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

TEST(GeraeteDatenTest, PrinterJsonHasEveryKeyAndReadsBack) {
  DruckerInfo leer{.name = "Büro", .standard = true};
  // The keys are expected in alphabetical order, with false flags and empty lists written out
  // rather than left out.
  EXPECT_EQ(JSONSchreiber::daten(leer.json()),
            R"({"duplex":false,"faecher":[],"farbe":false,"formate":[],"name":"Büro","rohdruck":[],"standard":true})");
  DruckerInfo voll{"Lager", false, true, true, {"Tray1", "Tray2"}, {"A4", "Letter"}, {"zpl"}};
  EXPECT_EQ(DruckerInfo::ausJSON(voll.json()), voll);
  EXPECT_EQ(DruckerInfo::ausJSON(leer.json()), leer);
}

TEST(GeraeteDatenTest, PrinterJsonNeedsAllKeysWithTheirTypes) {
  // The first text lacks "standard"; the following ones have a wrong type in one key, and the last
  // is not an object.
  const char* faelle[] = {
      R"({"duplex":false,"faecher":[],"farbe":false,"formate":[],"name":"x","rohdruck":[]})",
      R"({"duplex":false,"faecher":[],"farbe":false,"formate":[],"name":1,"rohdruck":[],"standard":true})",
      R"({"duplex":"false","faecher":[],"farbe":false,"formate":[],"name":"x","rohdruck":[],"standard":true})",
      R"({"duplex":false,"faecher":[1],"farbe":false,"formate":[],"name":"x","rohdruck":[],"standard":true})",
      R"({"duplex":false,"faecher":{},"farbe":false,"formate":[],"name":"x","rohdruck":[],"standard":true})",
      R"({"duplex":false,"faecher":[],"farbe":false,"formate":null,"name":"x","rohdruck":[],"standard":true})",
      R"([])",
  };
  for (const char* text : faelle) {
    SCOPED_TRACE(text);
    auto wert = JSONWert::parse(text);
    // The text must parse, so that the refusal below comes from ausJSON and not from broken
    // syntax.
    ASSERT_TRUE(wert);
    EXPECT_FALSE(DruckerInfo::ausJSON(*wert));
  }
}

TEST(GeraeteDatenTest, ScannerJsonRoundTripAndStrictReading) {
  ScannerInfo s{"sane:test:0", "Test", true, false, true};
  EXPECT_EQ(JSONSchreiber::daten(s.json()),
            R"({"duplex":false,"einzug":true,"flachbett":true,"id":"sane:test:0","name":"Test"})");
  EXPECT_EQ(ScannerInfo::ausJSON(s.json()), s);
  // "flachbett" is missing here, and its absence must not be read as false.
  auto ohneFlachbett = JSONWert::parse(R"({"duplex":false,"einzug":true,"id":"a","name":"b"})");
  ASSERT_TRUE(ohneFlachbett);
  EXPECT_FALSE(ScannerInfo::ausJSON(*ohneFlachbett));
}

}  // namespace
}  // namespace pontivo
