/*
 * Tests the menu's test print and test scan in two halves: running the job against faked devices,
 * which yields an outcome, and showing an outcome through a faked user interface. The showing half
 * gets outcomes written by hand, so its paths need no device. The fake interface logs its calls in
 * one list, which lets the tests compare both what was shown and in which order. Saved files go to
 * a temporary folder and are read back.
 */
#include "SorvanePontivo/MenueTests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "QuenorKern/config/Texte.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/ScanDienst.h"
#include "tests/support/TempOrdner.h"

namespace pontivo {
namespace {

namespace fs = std::filesystem;

// Plays the user with answers set beforehand; an empty ort is a cancelled save dialog. Each call
// leaves one entry in gezeigt: the text of a hint, "frage" for the PDF offer, or "sichern:" and
// the suggested path for the save dialog.
class SkriptOberflaeche final : public TestOberflaeche {
 public:
  bool pdfJa = false;
  std::optional<fs::path> ort;
  std::vector<std::string> gezeigt;
  void hinweis(const std::string& text) override { gezeigt.push_back(text); }
  bool pdfAnbieten() override { gezeigt.push_back("frage"); return pdfJa; }
  std::optional<fs::path> speicherOrt(const std::string& vorschlag) override {
    gezeigt.push_back("sichern:" + vorschlag);
    return ort;
  }
};

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, so a missing file
// fails a comparison instead of throwing.
std::string lies(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Devices that fail with a given error.
class VersagenderDruck final : public DruckDienst {
 public:
  using DruckDienst::drucken;
  // Must be set before drucken runs, since rethrowing a null pointer is undefined. The pointer
  // keeps the exception's real type, which decides the reported text.
  std::exception_ptr fehler;
  std::vector<DruckerInfo> drucker(std::stop_token) override { return {DruckerInfo{"Buero"}}; }
  void drucken(const fs::path&, const std::optional<std::string>&, int, std::optional<bool>, std::stop_token) override {
    std::rethrow_exception(fehler);
  }
};

class VersagenderScan final : public ScanDienst {
 public:
  std::exception_ptr fehler;
  std::vector<ScannerInfo> scanner(std::stop_token) override { return {}; }
  std::vector<std::string> scannen(const ScanAuftrag&, std::stop_token) override { std::rethrow_exception(fehler); }
};

// The menu names a device error as the command line does ("FEHLER: druckFehler: …").
TEST(MenueTestFehler, TragenDenFallnamenWieDieKommandozeile) {
  test::TempOrdner ordner;
  struct Fall { const char* name; std::exception_ptr fehler; std::string text; };
  // A device error gives its case name, followed by a colon and the message if it has one; another
  // exception gives its message alone.
  const Fall faelle[] = {
      {"mitMeldung", std::make_exception_ptr(GeraeteFehler::druckFehler("lp: Ziel nicht bereit")),
       "druckFehler: lp: Ziel nicht bereit"},
      {"ohneMeldung", std::make_exception_ptr(GeraeteFehler(GeraeteFehlerArt::druckerOffline)), "druckerOffline"},
      {"andererFehler", std::make_exception_ptr(std::runtime_error("Datei fehlt")), "Datei fehlt"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    VersagenderDruck druck;
    druck.fehler = f.fehler;
    EXPECT_EQ(testDruckAusfuehren(druck, ordner.pfad()).fehler, f.text);
  }
  VersagenderScan scan;
  scan.fehler = std::make_exception_ptr(GeraeteFehler::scannerFehler("Scanner antwortet nicht"));
  EXPECT_EQ(testScanAusfuehren(scan).fehler, std::string("scannerFehler: Scanner antwortet nicht"));
}

TEST(MenueTestDruck, Ausgaenge) {
  // Set before the table is built: the expected texts are looked up there and must be in the same
  // language as the shown ones.
  Texte::setzeSprache("en");
  test::TempOrdner ordner;
  const fs::path gut = ordner / "Testseite.pdf";
  // The folder "fehlt" is never created, so a save to this path fails.
  const fs::path schlecht = ordner / "fehlt" / "Testseite.pdf";
  struct Fall {
    const char* name;
    TestDruckAusgang ausgang;
    bool pdfJa;
    std::optional<fs::path> ort;
    std::vector<std::string> erwartet;
  };
  // An outcome holds the error, the flag for no printer and the page's bytes. The flag decides the
  // path: with false the error "lp: refused" is shown, with true the error "x" stays unshown and
  // the PDF is offered. A successful save adds no further text.
  const std::vector<Fall> faelle = {
      {"angenommen", {std::nullopt, false, "%PDF"}, false, std::nullopt, {Texte::t("test.gedruckt")}},
      {"fehler mit druckern", {"lp: refused", false, "%PDF"}, false, std::nullopt,
       {Texte::t("test.fehler", {"lp: refused"})}},
      {"kein drucker, abgelehnt", {"x", true, "%PDF"}, false, std::nullopt, {"frage"}},
      {"kein drucker, kein ort", {"x", true, "%PDF"}, true, std::nullopt, {"frage", "sichern:Testseite.pdf"}},
      {"kein drucker, gesichert", {"x", true, "%PDF"}, true, gut, {"frage", "sichern:Testseite.pdf"}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    SkriptOberflaeche ui;
    ui.pdfJa = fall.pdfJa;
    ui.ort = fall.ort;
    testDruckZeigen(fall.ausgang, ui, std::nullopt);
    EXPECT_EQ(ui.gezeigt, fall.erwartet);
  }
  EXPECT_EQ(lies(gut), "%PDF");

  // A save that fails is reported with its reason.
  SkriptOberflaeche ui;
  ui.pdfJa = true;
  ui.ort = schlecht;
  testDruckZeigen({"x", true, "%PDF"}, ui, std::nullopt);
  // The three entries are the question, the save dialog and the error text.
  ASSERT_EQ(ui.gezeigt.size(), 3u);
  EXPECT_NE(ui.gezeigt[2].find(schlecht.string()), std::string::npos) << ui.gezeigt[2];
  // Filled with an empty reason, the text is just the part before the reason, and rfind at
  // position 0 matches only at the start. This needs the reason to stand last in the text.
  EXPECT_EQ(ui.gezeigt[2].rfind(Texte::t("test.fehler", {""}), 0), 0u) << ui.gezeigt[2];
}

// Notes the page it was given, its mode and its bytes at the moment of printing.
class MerkenderDruck final : public DruckDienst {
 public:
  using DruckDienst::drucken;
  std::optional<fs::path> seite;
  // Stays 0 if the page cannot be examined, which then fails the comparison with 0600.
  mode_t modus = 0;
  std::string inhalt;
  std::vector<DruckerInfo> drucker(std::stop_token) override { return {}; }
  void drucken(const fs::path& pdf, const std::optional<std::string>&, int, std::optional<bool>,
               std::stop_token) override {
    seite = pdf;
    struct stat st {};
    // lstat does not follow a link, so the mode is that of the entry itself; the mask drops the
    // file type and keeps the permission and special bits.
    if (::lstat(pdf.c_str(), &st) == 0) modus = st.st_mode & 07777;
    inhalt = lies(pdf);
  }
};

// The test page is a new file of the user's own in the checked private folder, gone afterwards;
// a folder that is not private (here: a link to one) gets no page at all.
TEST(MenueTestDruck, SeiteNurImPrivatenOrdner) {
  test::TempOrdner ordner;
  const fs::path privat = ordner / "privat";
  fs::create_directory(privat);
  fs::permissions(privat, fs::perms::owner_all, fs::perm_options::replace);
  // With an empty umask a new file keeps exactly the mode it was created with, so 0600 below has
  // to come from the tested code and not from the process setting.
  const mode_t alt = ::umask(0);

  MerkenderDruck druck;
  const auto a = testDruckAusfuehren(druck, privat);
  EXPECT_EQ(a.fehler, std::nullopt);
  ASSERT_TRUE(druck.seite);
  EXPECT_EQ(druck.seite->parent_path(), privat);
  EXPECT_EQ(druck.modus, 0600u);
  EXPECT_EQ(druck.inhalt.rfind("%PDF", 0), 0u);
  EXPECT_FALSE(fs::exists(*druck.seite));

  fs::create_directory_symlink(privat, ordner / "verweis");
  MerkenderDruck ueberVerweis;
  const auto b = testDruckAusfuehren(ueberVerweis, ordner / "verweis");
  ::umask(alt);
  // An unset page means that drucken was not called at all for the linked folder.
  EXPECT_FALSE(ueberVerweis.seite);
  ASSERT_TRUE(b.fehler);
  EXPECT_NE(b.fehler->find((ordner / "verweis").string()), std::string::npos) << *b.fehler;
  EXPECT_TRUE(b.keinDrucker);  // the offer to keep the page as a PDF still stands
  // Proves both that the first page was removed and that nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(privat));
}

TEST(MenueTestScan, Ausgaenge) {
  Texte::setzeSprache("en");
  test::TempOrdner ordner;
  const fs::path gut = ordner / "Testscan.pdf";
  struct Fall {
    const char* name;
    TestScanAusgang ausgang;
    std::optional<fs::path> ort;
    std::vector<std::string> erwartet;
  };
  // An outcome holds the error and the scan's bytes. An error is shown without a save dialog, even
  // though a place is set; a cancelled dialog ends silently; only a finished save is confirmed.
  const std::vector<Fall> faelle = {
      {"scan fehlgeschlagen", {"keinScanner", ""}, gut, {Texte::t("test.scanFehler", {"keinScanner"})}},
      {"abgebrochen", {std::nullopt, "%PDF-1"}, std::nullopt, {"sichern:Testscan.pdf"}},
      {"gesichert", {std::nullopt, "%PDF-1"}, gut, {"sichern:Testscan.pdf", Texte::t("test.scanOk")}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    SkriptOberflaeche ui;
    ui.ort = fall.ort;
    testScanZeigen(fall.ausgang, ui, std::nullopt);
    EXPECT_EQ(ui.gezeigt, fall.erwartet);
  }
  EXPECT_EQ(lies(gut), "%PDF-1");

  SkriptOberflaeche ui;
  ui.ort = ordner / "fehlt" / "Testscan.pdf";
  testScanZeigen({std::nullopt, "%PDF-1"}, ui, std::nullopt);
  // The dialog comes first, then the error text of the failed save.
  ASSERT_EQ(ui.gezeigt.size(), 2u);
  EXPECT_EQ(ui.gezeigt[1].rfind(Texte::t("test.scanFehler", {""}), 0), 0u) << ui.gezeigt[1];
}

// The save dialogs open in the user's documents folder, not in the folder the agent was started
// from (for a login item: the home folder, for scripts/run: the source tree).
TEST(MenueTestSichern, SchlagenDenDokumentenordnerVor) {
  Texte::setzeSprache("en");
  const fs::path dokumente = "/home/anna/Dokumente";
  SkriptOberflaeche scan;
  // No place is set, so the dialog counts as cancelled: nothing is written and the folder need not
  // exist.
  testScanZeigen({std::nullopt, "%PDF-1"}, scan, dokumente);
  EXPECT_EQ(scan.gezeigt, std::vector<std::string>{"sichern:" + (dokumente / "Testscan.pdf").string()});
  SkriptOberflaeche druck;
  druck.pdfJa = true;
  testDruckZeigen({"x", true, "%PDF"}, druck, dokumente);
  EXPECT_EQ(druck.gezeigt, (std::vector<std::string>{"frage", "sichern:" + (dokumente / "Testseite.pdf").string()}));
}

}  // namespace
}  // namespace pontivo
