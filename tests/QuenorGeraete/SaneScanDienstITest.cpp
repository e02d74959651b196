// The scan service with the real helper against SANE's `test` backend (tests/support/start-30-sane.sh).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <variant>

#include "QuenorGeraete/SaneScanDienst.h"
#include "QuenorGeraete/ScanKennung.h"
#include "QuenorKern/documents/JpegBild.h"
#include "support/TempOrdner.h"
#include "support/Umgebungsvariable.h"

namespace pontivo {

[[maybe_unused]] static void PrintTo(const GeraeteFehler& f, std::ostream* os) { *os << name(f.art()) << " \"" << f.meldung() << "\""; }

namespace {

const std::filesystem::path kHelfer = std::filesystem::path(PONTIVO_BAU) / "QuenorGeraete/pontivo-scan";

// Points the helper at another SANE configuration for one test.
class SaneKonfig {
 public:
  explicit SaneKonfig(const std::string& ordner) : alt_(std::getenv("SANE_CONFIG_DIR")) { ::setenv("SANE_CONFIG_DIR", ordner.c_str(), 1); }
  ~SaneKonfig() { ::setenv("SANE_CONFIG_DIR", alt_.c_str(), 1); }

 private:
  std::string alt_;
};

class SaneScanDienstITest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* konfig = std::getenv("SANE_CONFIG_DIR");
    if (!konfig || !std::filesystem::exists(std::filesystem::path(konfig) / "dll.conf")) {
      GTEST_SKIP() << "SANE test backend not configured (tests/support/start-30-sane.sh)";
    }
    if (!std::filesystem::exists(kHelfer)) GTEST_SKIP() << "pontivo-scan not built";
    konfig_ = konfig;
  }

  // A copy of the test configuration whose sane_read answers with `status`.
  std::string mitLeseStatus(const std::string& status) {
    const auto ziel = ordner_ / "sane";
    std::filesystem::create_directories(ziel);
    std::filesystem::copy_file(konfig_ / "dll.conf", ziel / "dll.conf");
    std::string conf = test::leseDatei(konfig_ / "test.conf");
    const auto pos = conf.find("read-status-code");
    conf = conf.substr(0, pos) + "read-status-code \"" + status + "\"\n" + conf.substr(conf.find('\n', pos) + 1);
    test::schreibeDatei(ziel / "test.conf", conf);
    return ziel.string();
  }

  GeraeteFehler fehlerVon(const ScanAuftrag& a) {
    try {
      dienst_.scannen(a);
    } catch (const GeraeteFehler& f) {
      return f;
    }
    ADD_FAILURE() << "no error";
    return GeraeteFehler(GeraeteFehlerArt::druckFehler);
  }

  std::filesystem::path konfig_;
  test::TempOrdner ordner_;
  SaneScanDienst dienst_{kHelfer, ordner_ / "tmp"};
};

TEST_F(SaneScanDienstITest, ListetDieTestscanner) {
  const auto liste = dienst_.scanner();
  ASSERT_EQ(liste.size(), 2u);
  // Flatbed and feeder, but no switch for both sides.
  EXPECT_EQ(liste[0], (ScannerInfo{"test:0", "Noname frontend-tester", true, false, true}));
  EXPECT_EQ(liste[1].id, "test:1");
}

// The real helper met by an agent of another build or protocol (the helper was replaced by an update
// under the running agent): ended before anything of it is read; the scan says a restart is needed
// and the listing lists nothing.
TEST_F(SaneScanDienstITest, HelferEinesAnderenBausVerlangtNeustart) {
  for (const std::string& kennung : {ScanKennung::eigene() + "x", std::string("9.9.9+1/1")}) {
    SCOPED_TRACE(kennung);
    SaneScanDienst alt{kHelfer, ordner_ / "tmp", {}, kennung};
    EXPECT_TRUE(alt.scanner().empty());
    try {
      alt.scannen({});
      ADD_FAILURE() << "scanned with the helper of another build";
    } catch (const GeraeteFehler& f) {
      EXPECT_EQ(f, GeraeteFehler::scannerFehler(scanNeustartNoetig));
    }
    EXPECT_TRUE(std::filesystem::is_empty(ordner_ / "tmp"));
  }
  // The same helper with this build's tag scans.
  EXPECT_EQ(dienst_.scanner().size(), 2u);
}

TEST_F(SaneScanDienstITest, BeidseitigOhneSchalterScheitert) {
  ScanAuftrag a;
  a.quelle = "einzug";
  a.duplex = true;
  EXPECT_EQ(fehlerVon(a), GeraeteFehler::scannerFehler("Der Scanner kann nicht beidseitig scannen"));
  a.quelle = std::nullopt;
  EXPECT_EQ(fehlerVon(a), GeraeteFehler::scannerFehler("Der Scanner kann nicht beidseitig scannen"));
  EXPECT_TRUE(std::filesystem::is_empty(ordner_ / "tmp"));
}

TEST_F(SaneScanDienstITest, FlachbettSeiteIstJpegMitAufloesung) {
  ScanAuftrag a;
  a.scannerId = "test:1";
  a.quelle = "flachbett";
  const auto seiten = dienst_.scannen(a);
  ASSERT_EQ(seiten.size(), 1u);
  const auto kopf = JpegBild::kopf(seiten[0]);
  ASSERT_TRUE(kopf);
  // The whole 200 mm area at the first resolution of at least 200 dpi.
  EXPECT_DOUBLE_EQ(kopf->dpiX, 200);
  EXPECT_NEAR(kopf->breite, 1575, 2);
  EXPECT_EQ(kopf->farbraum, JpegBild::Farbraum::farbe);
  EXPECT_TRUE(JpegBild::dekodieren(seiten[0]));
  EXPECT_TRUE(std::filesystem::is_empty(ordner_ / "tmp"));
}

TEST_F(SaneScanDienstITest, EinzugLiefertAlleSeitenInGrau) {
  ScanAuftrag a;
  a.quelle = "einzug";
  a.farbe = "grau";
  const auto seiten = dienst_.scannen(a);
  // The test backend's feeder holds ten sheets.
  ASSERT_EQ(seiten.size(), 10u);
  for (const auto& s : seiten) {
    const auto k = JpegBild::kopf(s);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->farbraum, JpegBild::Farbraum::grau);
  }
  EXPECT_TRUE(std::filesystem::is_empty(ordner_ / "tmp"));
}

TEST_F(SaneScanDienstITest, FehlenderScannerFaelltNieZurueck) {
  ScanAuftrag a;
  a.scannerId = "test:7";
  EXPECT_EQ(fehlerVon(a), GeraeteFehler(GeraeteFehlerArt::keinScanner));
}

TEST_F(SaneScanDienstITest, StatusDesBackendsWirdZumFehler) {
  const struct Fall {
    const char* status;
    GeraeteFehler fehler;
  } faelle[] = {
      {"SANE_STATUS_NO_DOCS", GeraeteFehler(GeraeteFehlerArt::papierFehlt)},
      {"SANE_STATUS_DEVICE_BUSY", GeraeteFehler(GeraeteFehlerArt::scannerBelegt)},
      {"SANE_STATUS_JAMMED", GeraeteFehler::scannerFehler("Papierstau im Scanner")},
      {"SANE_STATUS_IO_ERROR", GeraeteFehler::scannerFehler("Verbindung zum Scanner gestört")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.status);
    std::filesystem::remove_all(ordner_ / "sane");
    SaneKonfig konfig(mitLeseStatus(f.status));
    ScanAuftrag a;
    a.quelle = "einzug";
    EXPECT_EQ(fehlerVon(a), f.fehler);
    EXPECT_TRUE(std::filesystem::is_empty(ordner_ / "tmp"));
  }
}

// The scanners of the test backend "pontivofake" (tests/support/sane): a sheet-fed one with a
// "Duplex" source, one with a boolean "duplex", one with "adf-mode", and a one-sided sheet-fed
// one; every feeder holds three sheets.
class FakeScannerITest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bibliothek = std::filesystem::path(PONTIVO_BAU) / "tests/sane";
    if (!std::filesystem::exists(bibliothek / "libsane-pontivofake.so.1") || !std::filesystem::exists(kHelfer))
      GTEST_SKIP() << "the test backend pontivofake or pontivo-scan is not built";
    std::filesystem::create_directories(ordner_ / "sane");
    test::schreibeDatei(ordner_ / "sane/dll.conf", "pontivofake\n");
    konfig_.emplace("SANE_CONFIG_DIR", (ordner_ / "sane").c_str());
    bibliothek_.emplace("LD_LIBRARY_PATH", bibliothek.c_str());
  }

  // The pages of a scan, or its error.
  std::variant<std::vector<std::string>, GeraeteFehler> scan(const std::string& geraet, std::optional<std::string> quelle,
                                                            std::optional<bool> duplex) {
    ScanAuftrag a;
    a.scannerId = geraet;
    a.quelle = std::move(quelle);
    a.duplex = duplex;
    try {
      return dienst_.scannen(a);
    } catch (const GeraeteFehler& f) {
      return f;
    }
  }

  test::TempOrdner ordner_;
  std::optional<test::Umgebungsvariable> konfig_, bibliothek_;
  SaneScanDienst dienst_{kHelfer, ordner_ / "tmp"};
};

TEST_F(FakeScannerITest, ListetEinzugBeidseitigUndFlachbettNachDenOptionen) {
  const auto liste = dienst_.scanner();
  EXPECT_EQ(liste, (std::vector<ScannerInfo>{
                       {"pontivofake:blatt", "Pontivo Blatt", true, true, false},
                       {"pontivofake:schalter", "Pontivo Schalter", true, true, true},
                       {"pontivofake:modus", "Pontivo Modus", true, true, true},
                       {"pontivofake:einseitig", "Pontivo Einseitig", true, false, false},
                   }));
}

TEST_F(FakeScannerITest, EinheitUndSeitenNachAuftrag) {
  using Ergebnis = std::variant<std::size_t, GeraeteFehler>;
  const auto keinDuplex = GeraeteFehler::scannerFehler("Der Scanner kann nicht beidseitig scannen");
  const auto keinFlachbett = GeraeteFehler::scannerFehler("Scaneinheit nicht verfügbar");
  const struct Fall {
    const char* geraet;
    std::optional<std::string> quelle;
    std::optional<bool> duplex;
    Ergebnis erwartet;  // the page count, or the error
  } faelle[] = {
      // Sheet-fed: the whole stack from the feeder when nothing is asked; no flatbed to ask for.
      {"pontivofake:blatt", std::nullopt, std::nullopt, std::size_t{3}},
      {"pontivofake:einseitig", std::nullopt, std::nullopt, std::size_t{3}},
      {"pontivofake:blatt", "flachbett", std::nullopt, keinFlachbett},
      {"pontivofake:einseitig", "flachbett", false, keinFlachbett},
      // Both sides through each kind of switch, one side with the switch off.
      {"pontivofake:blatt", std::nullopt, true, std::size_t{6}},
      {"pontivofake:blatt", "einzug", false, std::size_t{3}},
      {"pontivofake:schalter", "einzug", true, std::size_t{6}},
      {"pontivofake:schalter", std::nullopt, false, std::size_t{3}},
      {"pontivofake:modus", std::nullopt, true, std::size_t{6}},
      {"pontivofake:modus", "einzug", false, std::size_t{3}},
      // A flatbed beside the feeder stays the default; it has one side only.
      {"pontivofake:schalter", std::nullopt, std::nullopt, std::size_t{1}},
      {"pontivofake:modus", "flachbett", true, keinDuplex},
      // No switch: a two-sided job fails instead of giving one side.
      {"pontivofake:einseitig", std::nullopt, true, keinDuplex},
      {"pontivofake:einseitig", "einzug", true, keinDuplex},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::string(f.geraet) + " " + f.quelle.value_or("-") + " " +
                 (f.duplex ? (*f.duplex ? "beidseitig" : "einseitig") : "-"));
    const auto e = scan(f.geraet, f.quelle, f.duplex);
    if (const auto* seiten = std::get_if<std::vector<std::string>>(&e)) {
      EXPECT_EQ(Ergebnis(seiten->size()), f.erwartet);
      for (const auto& s : *seiten) EXPECT_TRUE(JpegBild::kopf(s));
    } else {
      EXPECT_EQ(Ergebnis(std::get<GeraeteFehler>(e)), f.erwartet);
    }
    EXPECT_TRUE(!std::filesystem::exists(ordner_ / "tmp") || std::filesystem::is_empty(ordner_ / "tmp"));
  }
}

}  // namespace
}  // namespace pontivo
