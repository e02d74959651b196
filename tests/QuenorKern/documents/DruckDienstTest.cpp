/*
 * Checks what the print and scan interfaces do when an implementation adds little or nothing. A
 * stub that records plain print calls shows how the richer print overload falls back to the plain
 * one, while the null services answer the jobs tried here with a fixed error. A helper turns a
 * thrown device error into a value, so the tests can compare errors by equality. The remaining
 * tests cover that equality, the emptiness of print options and the angle handling of SeitenPlan.
 */
#include "QuenorKern/documents/DruckDienst.h"

#include <gtest/gtest.h>

#include "QuenorKern/documents/ScanDienst.h"
#include "QuenorKern/documents/SeitenPlan.h"

namespace pontivo {
namespace {

// Supplies only the plain print; everything else falls back to the interface's defaults.
class NurDrucken final : public DruckDienst {
 public:
  using DruckDienst::drucken;
  std::vector<DruckerInfo> drucker(std::stop_token) override { return {}; }
  // Declaring this overload hides the inherited ones of the same name, which the using-declaration
  // above brings back into scope.
  void drucken(const std::filesystem::path& pdf, const std::optional<std::string>& drucker,
               int kopien, std::optional<bool> duplex, std::stop_token) override {
    aufrufe.push_back({pdf, drucker, kopien, duplex});
  }
  // The defaulted comparison lets a test check a whole recorded call at once.
  struct Aufruf {
    std::filesystem::path pdf;
    std::optional<std::string> drucker;
    int kopien;
    std::optional<bool> duplex;
    bool operator==(const Aufruf&) const = default;
  };
  std::vector<Aufruf> aufrufe;
};

// Catches GeraeteFehler alone; another exception type passes through and fails the test. An empty
// result means that f returned normally.
template <class F>
std::optional<GeraeteFehler> fehlerVon(F&& f) {
  try {
    f();
  } catch (const GeraeteFehler& e) {
    return e;
  }
  return std::nullopt;
}

TEST(DruckDienstTest, DefaultsPrintThroughThePlainPrintWithoutOptionsOrJobId) {
  NurDrucken dienst;
  // The call goes through the interface, so the six-argument print below runs the inherited
  // default.
  DruckDienst& d = dienst;
  DruckOptionen optionen{.papierfach = "Tray2", .format = "A4"};
  auto kennung = d.drucken("/tmp/a.pdf", std::string("P"), 3, true, "Titel", optionen);
  EXPECT_FALSE(kennung.has_value());
  // Must stop the test on failure, because the next line reads element 0.
  ASSERT_EQ(dienst.aufrufe.size(), 1u);
  EXPECT_EQ(dienst.aufrufe[0], (NurDrucken::Aufruf{"/tmp/a.pdf", "P", 3, true}));

  auto f = fehlerVon([&] { d.rohdrucken("^XA^XZ", "P", "t"); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->art(), GeraeteFehlerArt::rohdruckNichtUnterstuetzt);
}

TEST(DruckDienstTest, NullServicesListNothingAndRefuseEveryJob) {
  KeinDruckDienst kein;
  EXPECT_TRUE(kein.drucker().empty());
  const GeraeteFehler keinDrucker(GeraeteFehlerArt::keinDrucker);
  EXPECT_EQ(fehlerVon([&] { kein.drucken("/x.pdf", std::nullopt, 1, std::nullopt); }), keinDrucker);
  EXPECT_EQ(fehlerVon([&] { kein.drucken("/x.pdf", std::string("P"), 1, false, "t"); }),
            keinDrucker);
  EXPECT_EQ(fehlerVon([&] { kein.drucken("/x.pdf", std::nullopt, 1, true, "t", DruckOptionen{}); }),
            keinDrucker);
  // Raw printing is refused with its own error kind, not with keinDrucker as above.
  EXPECT_EQ(fehlerVon([&] { kein.rohdrucken("x", "P", "t"); }),
            GeraeteFehler(GeraeteFehlerArt::rohdruckNichtUnterstuetzt));

  KeinScanDienst keinScan;
  EXPECT_TRUE(keinScan.scanner().empty());
  EXPECT_EQ(fehlerVon([&] { keinScan.scannen(ScanAuftrag{}); }),
            GeraeteFehler(GeraeteFehlerArt::keinScanner));
}

TEST(DruckDienstTest, ErrorEqualityComparesCaseAndMessage) {
  using A = GeraeteFehlerArt;
  EXPECT_EQ(GeraeteFehler::druckFehler("a"), GeraeteFehler::druckFehler("a"));
  EXPECT_NE(GeraeteFehler::druckFehler("a"), GeraeteFehler::druckFehler("b"));
  // Equal messages are not enough: both errors carry "a" and differ only in their kind.
  EXPECT_NE(GeraeteFehler::druckFehler("a"), GeraeteFehler::scannerFehler("a"));
  EXPECT_NE(GeraeteFehler(A::keinDrucker), GeraeteFehler(A::druckerFehlt));
  EXPECT_NE(GeraeteFehler::druckFehler("a"), GeraeteFehler::uebergabeUnklar("a"));
  // A case without a message ignores one given to it.
  EXPECT_EQ(GeraeteFehler(A::formatFehlt, "x"), GeraeteFehler(A::formatFehlt));
  EXPECT_STREQ(GeraeteFehler::druckFehler("Drucksystem").what(), "Drucksystem");
}

TEST(DruckDienstTest, OptionsAreEmptyOnlyWithAllFieldsAbsent) {
  EXPECT_TRUE(DruckOptionen{}.leer());
  EXPECT_FALSE(DruckOptionen{.skalierung = "original"}.leer());
  // A field set to an empty string still counts as present.
  EXPECT_FALSE(DruckOptionen{.papierfach = ""}.leer());
  EXPECT_NE(DruckOptionen{.format = ""}, DruckOptionen{});
}

TEST(DruckDienstTest, PagePlanNormalisesTheAngle) {
  // Pairs of given and expected angle: -90 + 360 = 270 and 450 - 360 = 90. The row -1 matters
  // because the C++ remainder of a negative number is not positive, while 359 is expected.
  const std::pair<std::int64_t, std::int64_t> faelle[] = {
      {-90, 270}, {450, 90}, {720, 0}, {0, 0}, {359, 359}, {-360, 0}, {-1, 359}, {90, 90}};
  for (auto [ein, aus] : faelle) {
    SCOPED_TRACE(ein);
    EXPECT_EQ(SeitenPlan(4, ein).drehen, aus);
    EXPECT_EQ(SeitenPlan(4, ein).quelle, 4);
  }
}

}  // namespace
}  // namespace pontivo
