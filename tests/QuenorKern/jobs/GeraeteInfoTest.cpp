/*
 * Checks the JSON text that describes the computer's printers and scanners, first as exact bytes
 * and then key by key for a single printer. The byte comparisons fix key order and spacing as well
 * as values, so any change to the format shows up here. The printer object is also tested alone,
 * because its lists have upper limits and vanish when empty.
 */
#include "QuenorKern/jobs/GeraeteInfo.h"

#include <gtest/gtest.h>

namespace pontivo {
namespace {

// Counts from 1, so the last of n items ends in n, which the check on the last tray relies on.
std::vector<std::string> nummeriert(const std::string& praefix, int n) {
  std::vector<std::string> aus;
  for (int i = 1; i <= n; ++i) aus.push_back(praefix + std::to_string(i));
  return aus;
}

TEST(GeraeteInfo, OhneGeraeteExakteBytes) {
  // With no devices, "drucker" and "scanner" still appear as empty lists. Keys are sorted, while
  // the capabilities keep the order given.
  EXPECT_EQ(GeraeteInfo::body({}, {}, false, "1.2.3", {"quittung", "druckoptionen", "rohdruck", "puffer"}),
            R"({"app_version":"1.2.3","drucker":[],"faehigkeiten":["quittung","druckoptionen","rohdruck","puffer"],)"
            R"("os":"linux","scan_nur_lokal":false,"scanner":[]})");
}

TEST(GeraeteInfo, DruckerUndScannerInSortierterForm) {
  const DruckerInfo d{"Büro/Laser", true, true, false, {"Fach 1", "Fach 2"}, {"A4", "Letter"}, {"zpl"}};
  const ScannerInfo s{"sane:test:0", "Flachbett", true, false, true};
  EXPECT_EQ(GeraeteInfo::body({d}, {s}, true, "2.0", {"ocr"}),
            R"({"app_version":"2.0","drucker":[{"duplex":true,"faecher":["Fach 1","Fach 2"],"farbe":false,)"
            R"("formate":["A4","Letter"],"name":"Büro/Laser","rohdruck":["zpl"],"standard":true}],)"
            R"("faehigkeiten":["ocr"],"os":"linux","scan_nur_lokal":true,)"
            R"("scanner":[{"duplex":false,"einzug":true,"flachbett":true,"id":"sane:test:0","name":"Flachbett"}]})");
}

TEST(GeraeteInfo, DruckerObjektLaesstLeereListenWegUndKappt) {
  struct Fall {
    const char* name;
    DruckerInfo drucker;
    std::vector<std::string> schluessel;
    std::size_t faecher, formate, rohdruck;
  };
  // Trays stop at 32 and formats at 64, while 40 raw print languages pass uncut. The last case
  // sits exactly on both limits and must lose nothing.
  const std::vector<Fall> faelle = {
      {"ohneListen", {"p", false, false, true, {}, {}, {}}, {"duplex", "farbe", "name", "standard"}, 0, 0, 0},
      {"gekappt",
       {"p", false, false, false, nummeriert("F", 40), nummeriert("S", 70), nummeriert("r", 40)},
       {"duplex", "faecher", "farbe", "formate", "name", "rohdruck", "standard"},
       32, 64, 40},
      {"genauAmRand",
       {"p", false, false, false, nummeriert("F", 32), nummeriert("S", 64), {}},
       {"duplex", "faecher", "farbe", "formate", "name", "standard"},
       32, 64, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const JSONWert o = GeraeteInfo::druckerObjekt(f.drucker);
    ASSERT_NE(o.alsObjekt(), nullptr);
    std::vector<std::string> schluessel;
    for (const auto& [k, _] : *o.alsObjekt()) schluessel.push_back(k);
    // Needed beside the lengths below, where a missing key and an empty list both count as 0.
    EXPECT_EQ(schluessel, f.schluessel);
    const auto laenge = [&](const char* k) { return o.finde(k) ? o.finde(k)->alsListe()->size() : 0u; };
    EXPECT_EQ(laenge("faecher"), f.faecher);
    EXPECT_EQ(laenge("formate"), f.formate);
    EXPECT_EQ(laenge("rohdruck"), f.rohdruck);
    // The first entries, in the service's order.
    if (f.faecher) {
      // With 40 trays given, the last one kept must be F32, so the surplus is cut from the end.
      EXPECT_EQ(o.finde("faecher")->alsListe()->back(), JSONWert(nummeriert("F", static_cast<int>(f.faecher)).back()));
    }
    if (f.formate) {
      EXPECT_EQ(o.finde("formate")->alsListe()->front(), JSONWert("S1"));
    }
  }
}

}  // namespace
}  // namespace pontivo
