// Recognition in the helper pontivo-ocr as the application runs it: found in the build tree, the
// same lines as the engine in-process, its errors as the engine's, and every other way out (a
// crash, a hang, a stop, nonsense on its output) as a recognition error with the helper ended and
// the pages removed.
#include "QuenorGeraete/OcrHelfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "QuenorGeraete/FremderText.h"
#include "QuenorGeraete/OcrKennung.h"
#include "QuenorGeraete/TesseractOcr.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/Rechnungsseite.h"
#include "support/TempOrdner.h"
#include "support/Testbilder.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;
const fs::path kBau = PONTIVO_BAU;

bool sprachdaten() {
  for (const char* n : {"deu", "eng"})
    if (!fs::exists(std::string("/usr/share/tesseract-ocr/5/tessdata/") + n + ".traineddata")) return false;
  return true;
}

// What is left in the private temporary root after a call: nothing but the root.
std::vector<std::string> reste(const fs::path& basis) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(basis, ec)) r.push_back(e.path().filename().string());
  return r;
}

class OcrHelferITest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sprachdaten()) GTEST_SKIP() << "Tesseract language data deu/eng is not installed";
  }
  // A stand-in helper: a shell script that first announces `kennung` (this build's tag unless given).
  fs::path skript(const std::string& name, const std::string& rumpf,
                  const std::string& kennung = OcrKennung::eigene()) {
    const auto p = ordner_ / name;
    test::schreibeDatei(p, "#!/bin/sh\nprintf 'kennung\\t%s\\n' '" + kennung + "'\n" + rumpf + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  test::TempOrdner ordner_;
  const fs::path basis_ = ordner_ / "tmp";
  const fs::path helfer_ = OcrHelfer::nebenProgramm(kBau / "SorvanePontivo" / "sorvane-pontivo");
};

TEST_F(OcrHelferITest, ErkenntWieDieEngineImProzess) {
  // The application's executable sits in SorvanePontivo/ of the build tree.
  EXPECT_EQ(helfer_, kBau / "QuenorGeraete" / "pontivo-ocr");
  std::vector<std::string> seiten{test::fixture("rechnung.jpg")};
  if (auto dicht = test::rechnungsseite()) seiten.push_back(dicht->jpeg);
  const std::vector<std::string> sprachen{"de-DE", "en-US"};
  OcrHelfer ocr(helfer_, basis_);
  const auto imHelfer = ocr.erkennen(seiten, sprachen);
  const auto imProzess = TesseractOcr().erkennen(seiten, sprachen);
  ASSERT_EQ(imHelfer.size(), seiten.size());
  // Every box and every word exactly as the engine gave it: the text layer cannot tell them apart.
  EXPECT_EQ(imHelfer, imProzess);
  bool gefunden = false;
  for (const auto& z : imHelfer[0]) gefunden = gefunden || z.text.find("Rechnung") != std::string::npos;
  EXPECT_TRUE(gefunden);
  EXPECT_TRUE(reste(basis_).empty());
  EXPECT_TRUE(ocr.erkennen({}, sprachen).empty());
}

TEST_F(OcrHelferITest, JederAndereAusgangIstEinErkennungsfehler) {
  struct Fall {
    const char* name;
    fs::path helfer;
    std::vector<std::string> seiten;
    bool gestoppt;
    std::string meldung;
    bool kurzeFrist = false;  // 300 ms in all
  };
  const auto bild = test::fixture("rechnung.jpg");
  const Fall faelle[] = {
      {"unreadable second page", helfer_, {bild, "kein Bild"}, false, "Bild nicht lesbar"},
      {"no helper", ordner_ / "fehlt", {bild}, false, "Texterkennung nicht verfügbar"},
      {"stop", helfer_, {bild}, true, "Texterkennung abgebrochen"},
      {"crash", skript("absturz", "kill -SEGV $$"), {bild}, false, "Texterkennung fehlgeschlagen (Signal 11)"},
      {"exit without result", skript("weg", "echo seite; exit 3"), {bild}, false,
       "Texterkennung fehlgeschlagen (Status 3)"},
      {"hangs", skript("haengt", "exec sleep 30"), {bild}, false, "Texterkennung dauert zu lange", true},
      {"word before any line", skript("unsinn", "printf 'seite\\nwort\\t0\\t0\\t0\\t0\\tx\\nfertig\\n'"), {bild},
       false, "Texterkennung fehlgeschlagen"},
      {"pages missing", skript("kurz", "printf 'seite\\nfertig\\n'"), {bild, bild}, false,
       "Texterkennung fehlgeschlagen"},
      {"its own error", skript("fehler", "printf 'fehler\\tTexterkennung nicht verfügbar: Sprachdaten fehlen (eng)\\n'; exit 1"),
       {bild}, false, "Texterkennung nicht verfügbar: Sprachdaten fehlen (eng)"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    OcrHelfer ocr(f.helfer, basis_,
                  f.kurzeFrist ? OcrZeitgrenze{std::chrono::milliseconds(300), std::chrono::milliseconds(0)}
                               : OcrZeitgrenze{});
    std::stop_source stopp;
    if (f.gestoppt) stopp.request_stop();
    try {
      ocr.erkennen(f.seiten, {"de-DE"}, stopp.get_token());
      ADD_FAILURE() << "no error";
    } catch (const GeraeteFehler& e) {
      EXPECT_EQ(e, GeraeteFehler::scannerFehler(f.meldung)) << e.meldung();
    }
    EXPECT_TRUE(reste(basis_).empty());
  }
}

// A helper that writes without end is ended at what the call's pages can hold, whatever it
// repeats, with the recognition failure; the notes it told stay few. The limit is only a net: the
// bound ends each case long before it.
TEST_F(OcrHelferITest, EndloseAntwortEndetAnIhrerGrenze) {
  const auto bild = test::fixture("rechnung.jpg");
  struct Fall {
    const char* name;
    std::string rumpf;
  };
  const Fall faelle[] = {
      {"words", "printf 'seite\\nzeile\\t0\\t0\\t1\\t1\\tx\\n'; yes \"$(printf 'wort\\t0\\t0.5\\t0.5\\t0.1\\twort')\""},
      {"lines", "printf 'seite\\n'; yes \"$(printf 'zeile\\t0\\t0\\t1\\t1\\tZeile')\""},
      {"long words", "printf 'seite\\nzeile\\t0\\t0\\t1\\t1\\tx\\n'; w=$(head -c 60000 /dev/zero | tr '\\0' w); "
                     "while :; do printf 'wort\\t0\\t0.5\\t0.5\\t0.1\\t%s\\n' \"$w\"; done"},
      {"pages", "yes seite"},
      {"distinct notes", "i=0; while :; do i=$((i+1)); printf 'hinweis\\tSprachdaten %s fehlen\\n' \"$i\"; done"},
      {"other lines", "yes \"$(printf 'anderes\\tx')\""},
      {"one endless line", "yes x | tr -d '\\n'"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    OcrHelfer ocr(skript("endlos", f.rumpf), basis_, OcrZeitgrenze{std::chrono::seconds(60), {}});
    std::size_t hinweise = 0;
    ocr.beiFehlenderSprache([&](const std::string&) { ++hinweise; });
    try {
      ocr.erkennen({bild}, {"de-DE"});
      ADD_FAILURE() << "no error";
    } catch (const GeraeteFehler& e) {
      EXPECT_EQ(e, GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen")) << e.meldung();
    }
    EXPECT_LE(hinweise, 16u);
    EXPECT_TRUE(reste(basis_).empty());
    fs::remove(ordner_ / "endlos");
  }
}

// The helper's texts reach the log, a scan's note and the test scan's window: control and format
// characters (a terminal's escapes, a bidirectional override) never do, and a text is cut short.
TEST_F(OcrHelferITest, FremdeTexteKommenGesaeubertUndGekuerzt) {
  const auto bild = test::fixture("rechnung.jpg");
  // ESC, BEL, U+202E, then 65,000 letters; the helper's line is cut at 64 KiB on the way.
  const std::string roh = "\\033[31m\\007\\342\\200\\256Sprachdaten $(head -c 65000 /dev/zero | tr '\\0' x)";
  const std::string gesaeubert = " [31m Sprachdaten " + std::string(300 - 18, 'x') + "…";
  {
    OcrHelfer ocr(skript("fehler", "printf \"fehler\\t" + roh + "\\n\"; exit 1"), basis_);
    try {
      ocr.erkennen({bild}, {"de-DE"});
      ADD_FAILURE() << "no error";
    } catch (const GeraeteFehler& e) {
      EXPECT_EQ(e.meldung(), gesaeubert);
    }
  }
  {
    OcrHelfer ocr(skript("hinweis", "printf \"hinweis\\t" + roh + "\\nseite\\nfertig\\n\""), basis_);
    std::vector<std::string> hinweise;
    ocr.beiFehlenderSprache([&](const std::string& text) { hinweise.push_back(text); });
    EXPECT_EQ(ocr.erkennen({bild}, {"de-DE"}).size(), 1u);
    EXPECT_EQ(hinweise, std::vector<std::string>{gesaeubert});
  }
  EXPECT_TRUE(reste(basis_).empty());
}

// A box off the page would put invisible text beyond it, or, far off, a number no PDF reader takes:
// such an answer fails, and the scan's PDF, built without the text layer as the scan path does
// then, stays valid.
TEST_F(OcrHelferITest, KastenAusserhalbDerSeiteErreichtDasPdfNicht) {
  const auto bild = test::fixture("rechnung.jpg");
  struct Fall {
    const char* name;
    std::string zeilen;
  };
  const Fall faelle[] = {
      {"line", "zeile\\t1e30\\t0\\t1e30\\t1e30\\tRechnung"},
      {"word", "zeile\\t0\\t0\\t1\\t1\\tRechnung\\nwort\\t1e30\\t1e30\\t-1e30\\t1e30\\tRechnung"},
      {"word wider than the page", "zeile\\t0\\t0\\t1\\t1\\tRechnung\\nwort\\t0.5\\t0.9\\t0.5\\t0.1\\tRechnung"},
      {"word reaching above the page", "zeile\\t0\\t0\\t1\\t1\\tRechnung\\nwort\\t0\\t1\\t1\\t1\\tRechnung"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    OcrHelfer ocr(skript("kasten", "printf 'seite\\n" + f.zeilen + "\\nfertig\\n'"), basis_);
    std::optional<std::vector<std::vector<OcrZeile>>> zeilen;
    try {
      zeilen = ocr.erkennen({bild}, {"de-DE"});
      ADD_FAILURE() << "no error";
    } catch (const GeraeteFehler& e) {
      EXPECT_EQ(e, GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen")) << e.meldung();
    }
    const auto pdf = PdfWerkzeug::pdf({bild}, 200, zeilen);
    ASSERT_TRUE(pdf);
    const auto pruefung = test::pdfTool("/usr/bin/qpdf", {"--check", "{}"}, *pdf);
    EXPECT_EQ(pruefung.status, 0) << pruefung.aus;
    fs::remove(ordner_ / "kasten");
  }
}

// A helper of another build (an update replaced it while this agent ran) is ended before anything
// of it is read; the scan says a restart is needed, every time.
TEST_F(OcrHelferITest, HelferEinesAnderenBausVerlangtNeustart) {
  const auto bild = test::fixture("rechnung.jpg");
  struct Fall {
    const char* name;
    fs::path helfer;
    std::string kennung;  // the agent's own
  };
  const Fall faelle[] = {
      {"the real helper, the agent of an older build", helfer_, "0.0.1+1/2"},
      {"the real helper, another protocol", helfer_, OcrKennung::eigene() + "x"},
      {"a newer helper", skript("neuer", "printf 'seite\\nfertig\\n'", "9.9.9+1/3"), OcrKennung::eigene()},
      {"a helper that announces nothing", ordner_ / "stumm", OcrKennung::eigene()},
  };
  test::schreibeDatei(ordner_ / "stumm", "#!/bin/sh\nprintf 'seite\\nfertig\\n'\n");
  ::chmod((ordner_ / "stumm").c_str(), 0755);
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    OcrHelfer ocr(f.helfer, basis_, OcrZeitgrenze{}, f.kennung);
    for (int versuch = 0; versuch < 2; ++versuch) {
      try {
        ocr.erkennen({bild}, {"de-DE"});
        ADD_FAILURE() << "no error";
      } catch (const GeraeteFehler& e) {
        EXPECT_EQ(e, GeraeteFehler::scannerFehler(ocrNeustartNoetig)) << e.meldung();
      }
    }
    EXPECT_TRUE(reste(basis_).empty());
  }
}

// The tag a foreign helper announces goes to the log as the helper's other texts do.
TEST_F(OcrHelferITest, FremdeKennungKommtGesaeubertInsLog) {
  const std::string kennung = "\342\200\256$(head -c 5000 /dev/zero | tr '\\0' k)";
  const auto p = ordner_ / "fremd";
  test::schreibeDatei(p, "#!/bin/sh\nprintf \"kennung\t" + kennung + "\n\"\n");
  ::chmod(p.c_str(), 0755);
  OcrHelfer ocr(p, basis_);
  try {
    ocr.erkennen({test::fixture("rechnung.jpg")}, {"de-DE"});
    ADD_FAILURE() << "no error";
  } catch (const GeraeteFehler& e) {
    EXPECT_EQ(e, GeraeteFehler::scannerFehler(ocrNeustartNoetig)) << e.meldung();
  }
  const auto zeilen = Journal::gemeinsam().letzteZeilen();
  ASSERT_FALSE(zeilen.empty());
  const auto& zeile = zeilen.back();
  const std::string erwartet = " gehört zu " + std::string(maxFremderText, 'k') + "…, dieses Programm zu ";
  EXPECT_NE(zeile.find(erwartet), std::string::npos) << zeile.substr(0, 200);
  EXPECT_EQ(zeile.find("\xe2\x80\xae"), std::string::npos);  // U+202E
}

// Another user who made the usual private folder first cannot stop recognition: it runs in a
// folder of its own beside it, and leaves nothing in it.
TEST_F(OcrHelferITest, FremderUeblicherOrdnerHaeltNichtAuf) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  fs::create_directories(basis_);
  ASSERT_EQ(::chown(basis_.c_str(), 65534, 65534), 0);
  OcrHelfer ocr(helfer_, basis_);
  const auto seiten = ocr.erkennen({test::fixture("rechnung.jpg")}, {"de-DE"});
  ASSERT_EQ(seiten.size(), 1u);
  EXPECT_FALSE(seiten[0].empty());
  EXPECT_TRUE(reste(basis_).empty());
  for (const auto& e : fs::directory_iterator(ordner_.pfad())) {
    if (e.path().filename().string().rfind("tmp-", 0) == 0) {
      EXPECT_TRUE(reste(e.path()).empty()) << e.path();
    }
  }
}

TEST_F(OcrHelferITest, FehlendeSpracheWirdEinmalGemeldet) {
  // Language data of English only: German is reported, once over two calls.
  const auto daten = ordner_ / "tessdata";
  fs::create_directories(daten);
  fs::create_symlink("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", daten / "eng.traineddata");
  const char* vorher = std::getenv("TESSDATA_PREFIX");
  const std::string alt = vorher ? vorher : "";
  ::setenv("TESSDATA_PREFIX", daten.c_str(), 1);
  OcrHelfer ocr(helfer_, basis_);
  std::vector<std::string> meldungen;
  ocr.beiFehlenderSprache([&](const std::string& text) { meldungen.push_back(text); });
  const auto bild = test::fixture("rechnung.jpg");
  const auto erste = ocr.erkennen({bild}, {"de-DE", "en-US"});
  ocr.erkennen({bild}, {"de-DE"});
  if (vorher) ::setenv("TESSDATA_PREFIX", alt.c_str(), 1);
  else ::unsetenv("TESSDATA_PREFIX");
  EXPECT_EQ(erste.size(), 1u);
  EXPECT_EQ(meldungen, std::vector<std::string>{"Texterkennung: Sprachdaten deu fehlen (" +
                                                (daten / "deu.traineddata").string() + ")"});
}

}  // namespace
}  // namespace pontivo
