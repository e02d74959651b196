// The scan service's state machine against small shell scripts that speak the helper's protocol.
#include "QuenorGeraete/SaneScanDienst.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "QuenorGeraete/ScanKennung.h"
#include "support/TempOrdner.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

}  // namespace

[[maybe_unused]] static void PrintTo(const GeraeteFehler& f, std::ostream* os) { *os << name(f.art()) << " \"" << f.meldung() << "\""; }

namespace {

GeraeteFehler fehlerVon(const std::function<void()>& f) {
  try {
    f();
  } catch (const GeraeteFehler& e) {
    return e;
  }
  ADD_FAILURE() << "no GeraeteFehler";
  return GeraeteFehler(GeraeteFehlerArt::druckFehler);
}

class SaneScanDienstTest : public ::testing::Test {
 protected:
  // A fake helper: records its pid and arguments, announces `kennung` (none when empty), finds the
  // folder, then runs `rumpf`.
  std::filesystem::path helfer(const std::string& rumpf, const std::string& kennung = ScanKennung::eigene()) {
    const auto pfad = ordner_ / ("helfer-" + std::to_string(++nummer_));
    std::ofstream(pfad) << "#!/bin/sh\n"
                           "echo $$ > '" << (ordner_ / "pid").string() << "'\n"
                           "echo \"$@\" > '" << (ordner_ / "args").string() << "'\n"
                        << (kennung.empty() ? "" : "printf 'kennung\\t%s\\n' '" + kennung + "'\n")
                        << "O=; while [ $# -gt 0 ]; do [ \"$1\" = --ordner ] && O=$2; shift; done\n"
                        << rumpf << "\n";
    std::filesystem::permissions(pfad, std::filesystem::perms::owner_all);
    return pfad;
  }

  SaneScanDienst dienst(const std::string& rumpf, ScanZeitgrenzen g = {}) {
    return SaneScanDienst(helfer(rumpf), basis(), g);
  }

  std::filesystem::path basis() const { return ordner_ / "tmp"; }

  // No per-scan folder left behind.
  bool aufgeraeumt() const {
    std::error_code ec;
    return std::filesystem::is_empty(basis(), ec) || !std::filesystem::exists(basis());
  }

  bool helferLebt() const {
    const auto pid = std::stoi(test::leseDatei(ordner_ / "pid"));
    return ::kill(pid, 0) == 0;
  }

  test::TempOrdner ordner_;
  int nummer_ = 0;
};

const char* kDreiSeiten =
    "printf 'offen\\ttest:0\\n'; printf 'einheit\\teinzug\\n'\n"
    "for n in 1 2 3; do printf 'JPEG%s' $n > \"$O/s$n.jpg\"; printf 'seite\\t%s\\ts%s.jpg\\n' $n $n; done\n"
    "printf 'fertig\\n'";

TEST_F(SaneScanDienstTest, FehlenderHelferIstEineStoerungMitPfad) {
  const auto fehlt = ordner_ / "libexec/pontivo-scan";
  const auto nichtAusfuehrbar = ordner_ / "nicht-ausfuehrbar";
  test::schreibeDatei(nichtAusfuehrbar, "#!/bin/sh\n");
  std::filesystem::permissions(nichtAusfuehrbar, std::filesystem::perms::owner_read);
  for (const auto& pfad : {fehlt, nichtAusfuehrbar, ordner_.pfad()}) {
    SCOPED_TRACE(pfad);
    SaneScanDienst d(pfad, basis());
    const std::string text = "Scanhelfer fehlt: " + pfad.string();
    EXPECT_EQ(d.stoerung(), text);
    EXPECT_TRUE(d.scanner().empty());
    try {
      d.scannen({});
      ADD_FAILURE() << "scanned";
    } catch (const GeraeteFehler& f) {
      EXPECT_EQ(f, GeraeteFehler::scannerFehler(text));
    }
    EXPECT_TRUE(aufgeraeumt());
  }
  EXPECT_EQ(dienst(kDreiSeiten).stoerung(), std::nullopt);
}

TEST_F(SaneScanDienstTest, SeitenInLieferreihenfolgeUndOrdnerWeg) {
  auto d = dienst(kDreiSeiten);
  ScanAuftrag a;
  a.scannerId = "test:0";
  a.quelle = "einzug";
  a.duplex = true;
  a.farbe = "sw";
  EXPECT_EQ(d.scannen(a), (std::vector<std::string>{"JPEG1", "JPEG2", "JPEG3"}));
  EXPECT_TRUE(aufgeraeumt());
  const auto args = test::leseDatei(ordner_ / "args");
  EXPECT_NE(args.find("scannen --ordner " + basis().string() + "/QuenorScan-"), std::string::npos) << args;
  EXPECT_NE(args.find(" --geraet test:0 --quelle einzug --duplex ja --farbe grau"), std::string::npos) << args;
  // Service free again.
  EXPECT_EQ(d.scannen({}).size(), 3u);
  EXPECT_NE(test::leseDatei(ordner_ / "args").find(" --farbe farbe"), std::string::npos);
}

TEST_F(SaneScanDienstTest, OrdnerNurFuerDenBesitzer) {
  auto d = dienst("printf 'offen\\tx\\neinheit\\tflachbett\\n'; stat -c %a \"$O\" > \"$O/s.jpg\"; "
                  "printf 'seite\\t1\\ts.jpg\\nfertig\\n'");
  EXPECT_EQ(d.scannen({}), std::vector<std::string>{"700\n"});
}

// A base that cannot be made private: the error's message names no path (a job's detail takes
// it); the reason with the folder goes along for the log and the test scan's text.
TEST_F(SaneScanDienstTest, OrdnerNichtAnlegbarNenntDenPfadNurImGrund) {
  test::schreibeDatei(basis(), "kein Ordner");
  auto d = dienst(kDreiSeiten);
  try {
    d.scannen({});
    ADD_FAILURE() << "scanned without its folder";
  } catch (const GeraeteFehler& f) {
    EXPECT_EQ(f, GeraeteFehler::scannerFehler("Scanordner nicht anlegbar"));
    EXPECT_EQ(lokalerGrund(f), "Ordner " + basis().string() + " ist kein Ordner");
    EXPECT_EQ(geraeteFehlerText(f), "scannerFehler: Scanordner nicht anlegbar: Ordner " + basis().string() + " ist kein Ordner");
  }
  EXPECT_FALSE(std::filesystem::exists(ordner_ / "pid")) << "no helper started";
}

TEST_F(SaneScanDienstTest, FehlerDesHelfersNachStatus) {
  const struct Fall {
    const char* zeile;
    GeraeteFehler fehler;
  } faelle[] = {
      {"fehler\\tNO_DOCS\\tDocument feeder out of documents", GeraeteFehler(GeraeteFehlerArt::papierFehlt)},
      {"fehler\\tDEVICE_BUSY\\tDevice busy", GeraeteFehler(GeraeteFehlerArt::scannerBelegt)},
      {"fehler\\tKEIN_GERAET\\tScanner nicht gefunden", GeraeteFehler(GeraeteFehlerArt::keinScanner)},
      {"fehler\\tKEIN_EINZUG\\tx", GeraeteFehler::scannerFehler("Der Scanner hat keinen automatischen Einzug")},
      {"fehler\\tJAMMED\\tDocument feeder jammed", GeraeteFehler::scannerFehler("Papierstau im Scanner")},
      // The status decides, never the words: "paper" in a text is no paper fault.
      {"fehler\\tINVAL\\tpaper busy", GeraeteFehler::scannerFehler("Scannerfehler: paper busy")},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.zeile);
    auto d = dienst(std::string("printf 'offen\\tx\\neinheit\\teinzug\\n'; printf '") + f.zeile + "\\n'; exit 1");
    EXPECT_EQ(fehlerVon([&] { d.scannen({}); }), f.fehler);
    EXPECT_TRUE(aufgeraeumt());
  }
}

TEST_F(SaneScanDienstTest, ZeitgrenzenJedesSchritts) {
  // Only the step under test has a short limit, so a slow machine cannot end an earlier step.
  const struct Fall {
    const char* name;
    std::string rumpf;
    ScanZeitgrenzen grenzen;
    std::string meldung;
  } faelle[] = {
      {"Sitzung", "exec sleep 30", {300ms, 60s, 60s, 60s}, "Scanner antwortet nicht"},
      {"Einheit", "printf 'offen\\tx\\n'; exec sleep 30", {60s, 300ms, 60s, 60s}, "Scaneinheit nicht verfügbar"},
      {"Scan",
       "printf 'offen\\tx\\neinheit\\teinzug\\n'; echo 1 > \"$O/s1.jpg\"; printf 'seite\\t1\\ts1.jpg\\n'; exec sleep 30",
       {60s, 60s, 300ms, 60s}, "Scan dauert zu lange"},
      // A helper that ignores TERM is killed after the grace time.
      {"taub", "trap '' TERM; printf 'offen\\tx\\n'; while :; do sleep 1; done", {60s, 300ms, 60s, 60s},
       "Scaneinheit nicht verfügbar"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto d = dienst(f.rumpf, f.grenzen);
    EXPECT_EQ(fehlerVon([&] { d.scannen({}); }), GeraeteFehler::scannerFehler(f.meldung));
    EXPECT_FALSE(helferLebt());
    EXPECT_TRUE(aufgeraeumt());
  }
}

TEST_F(SaneScanDienstTest, SchrittzeitBeginntMitDemSchritt) {
  // Together the steps take longer than one limit; each alone stays well within its own.
  auto d = dienst("sleep 1.2; printf 'offen\\tx\\n'; sleep 1.2; printf 'einheit\\tflachbett\\n'; sleep 1.2; "
                  "echo 1 > \"$O/a\"; printf 'seite\\t1\\ta\\nfertig\\n'",
                  {2s, 2s, 2s, 2s});
  EXPECT_EQ(d.scannen({}).size(), 1u);
}

TEST_F(SaneScanDienstTest, HelferStirbtMittenImScan) {
  auto d = dienst("printf 'offen\\tx\\neinheit\\tflachbett\\n'; kill -SEGV $$");
  EXPECT_EQ(fehlerVon([&] { d.scannen({}); }), GeraeteFehler::scannerFehler("Scanhelfer unerwartet beendet (Signal 11)"));
  EXPECT_TRUE(aufgeraeumt());
  auto ohne = SaneScanDienst(ordner_ / "gibt-es-nicht", basis());
  EXPECT_EQ(fehlerVon([&] { ohne.scannen({}); }).art(), GeraeteFehlerArt::scannerFehler);
  EXPECT_TRUE(aufgeraeumt());
}

TEST_F(SaneScanDienstTest, SeitenLesenMeldetDieErsteSchlechteSeite) {
  const std::string vor = "printf 'offen\\tx\\neinheit\\teinzug\\n'; ";
  const struct Fall {
    const char* name;
    std::string rumpf;
    std::string meldung;
  } faelle[] = {
      {"keine Seite", vor + "printf 'fertig\\n'", "Keine Seiten erhalten"},
      {"zweite fehlt",
       vor + "echo 1 > \"$O/a\"; echo 3 > \"$O/c\"; printf 'seite\\t1\\ta\\nseite\\t2\\tb\\nseite\\t3\\tc\\nfertig\\n'",
       "Seite 2 von 3 nicht lesbar"},
      {"leer", vor + ": > \"$O/a\"; printf 'seite\\t1\\ta\\nfertig\\n'", "Seite 1 von 1 ist leer"},
      {"Verzeichnis statt Datei", vor + "mkdir \"$O/a\"; printf 'seite\\t1\\ta\\nfertig\\n'", "Seite 1 von 1 nicht lesbar"},
      {"Pfad aus dem Ordner", vor + "printf 'seite\\t1\\t../../geheim\\nfertig\\n'", "Ungültige Antwort des Scanhelfers"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto d = dienst(f.rumpf);
    EXPECT_EQ(fehlerVon([&] { d.scannen({}); }), GeraeteFehler::scannerFehler(f.meldung));
    EXPECT_TRUE(aufgeraeumt());
  }
}

TEST_F(SaneScanDienstTest, ZweiterScanIstBelegtUndAbbruchGibtFrei) {
  auto d = dienst("printf 'offen\\tx\\neinheit\\teinzug\\n'; exec sleep 30");
  std::stop_source stopp;
  auto erster = std::async(std::launch::async, [&] { return fehlerVon([&] { d.scannen({}, stopp.get_token()); }); });
  // Wait until the first scan has its helper running.
  // (the arguments are written after the pid, so both are complete then).
  for (int i = 0; i < 500 && test::leseDatei(ordner_ / "args").empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fehlerVon([&] { d.scannen({}); }), GeraeteFehler(GeraeteFehlerArt::scannerBelegt));
  stopp.request_stop();
  EXPECT_EQ(erster.get(), GeraeteFehler::scannerFehler("Scan abgebrochen"));
  EXPECT_FALSE(helferLebt());
  EXPECT_TRUE(aufgeraeumt());
  // Free again: the next scan runs (and is stopped by its own limit here).
  auto d2 = dienst("exec sleep 30", {200ms, 200ms, 200ms, 200ms});
  EXPECT_EQ(fehlerVon([&] { d2.scannen({}); }), GeraeteFehler::scannerFehler("Scanner antwortet nicht"));
}

TEST_F(SaneScanDienstTest, ListeAusDenGeraetezeilen) {
  auto d = dienst(
      "printf 'geraet\\ta:1\\tErster\\t1\\t1\\t0\\n'; printf 'unbekannt\\tx\\n'; printf 'geraet\\tkaputt\\n'; "
      "printf 'geraet\\tb:2\\tZweiter\\t0\\t0\\t1\\n'; printf 'ende\\n'");
  EXPECT_EQ(d.scanner(), (std::vector<ScannerInfo>{{"a:1", "Erster", true, true, false}, {"b:2", "Zweiter", false, false, true}}));
  EXPECT_TRUE(SaneScanDienst(ordner_ / "fehlt", basis()).scanner().empty());
  // A listing that hangs keeps what came before its time limit.
  auto haengt = dienst("printf 'geraet\\ta:1\\tErster\\t1\\t1\\t0\\n'; exec sleep 30", {1s, 1s, 1s, 2s});
  EXPECT_EQ(haengt.scanner().size(), 1u);
  EXPECT_FALSE(helferLebt());
}

// A helper of another build (replaced by an update under the running agent) is ended before any of
// its lines is read: the scan says a restart is needed, the listing lists nothing, and the service
// names the restart as its fault until a helper of this build answers again.
TEST_F(SaneScanDienstTest, HelferEinesAnderenBausWirdBeendet) {
  // It would scan and list if it were asked on, and then wait.
  const std::string rumpf =
      "printf 'offen\\ttest:0\\neinheit\\teinzug\\nseite\\t1\\ts1.jpg\\nfertig\\n'; "
      "printf 'geraet\\ta:1\\tErster\\t1\\t1\\t0\\nende\\n'; exec sleep 30";
  for (const std::string& kennung : {std::string("9.9.9+1/1"), ScanKennung::eigene() + "x", std::string()}) {
    SCOPED_TRACE(kennung.empty() ? "no tag" : kennung);
    const auto pfad = ordner_ / "pontivo-scan";
    std::filesystem::copy_file(helfer(rumpf, kennung), pfad, std::filesystem::copy_options::overwrite_existing);
    SaneScanDienst d(pfad, basis());
    EXPECT_EQ(d.stoerung(), std::nullopt);
    EXPECT_EQ(fehlerVon([&] { d.scannen({}); }), GeraeteFehler::scannerFehler(scanNeustartNoetig));
    EXPECT_FALSE(helferLebt());
    EXPECT_TRUE(aufgeraeumt());
    EXPECT_EQ(d.stoerung(), std::string(scanNeustartNoetig));
    EXPECT_TRUE(d.scanner().empty());
    EXPECT_FALSE(helferLebt());
    EXPECT_EQ(d.stoerung(), std::string(scanNeustartNoetig));
    // The files are ours again (that build installed once more): the helper is asked and answers.
    std::filesystem::copy_file(helfer("printf 'geraet\\ta:1\\tErster\\t1\\t1\\t0\\nende\\n'"), pfad,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(d.scanner().size(), 1u);
    EXPECT_EQ(d.stoerung(), std::nullopt);
  }
}

TEST_F(SaneScanDienstTest, BelegterScannerBehaeltSeineEinheiten) {
  const auto h1 = helfer("printf 'geraet\\ta:1\\tErster\\t1\\t1\\t0\\nende\\n'");
  const auto h2 = helfer("printf 'geraet\\ta:1\\tErster\\t?\\t?\\t?\\ngeraet\\tneu\\tNeu\\t?\\t?\\t?\\nende\\n'");
  // Same helper path for both runs: swap the script in between.
  const auto pfad = ordner_ / "liste";
  std::filesystem::copy_file(h1, pfad);
  SaneScanDienst d(pfad, basis());
  ASSERT_EQ(d.scanner().size(), 1u);
  std::filesystem::copy_file(h2, pfad, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(d.scanner(), (std::vector<ScannerInfo>{{"a:1", "Erster", true, true, false}, {"neu", "Neu", false, false, true}}));
}

}  // namespace
}  // namespace pontivo
