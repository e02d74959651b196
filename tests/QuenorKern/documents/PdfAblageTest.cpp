/*
 * Checks how PdfAblage stores bytes under a wanted name without replacing a file that is already
 * there. A taken name gets a counter, a long name is cut so that counter and ending still fit, and
 * failures arrive as an AblageFehler. The tests compare the folder's complete listing with what
 * they expect, which also reveals leftover temporary files. One test stores from several threads
 * at once, and another uses up the names that the counter can give.
 */
#include "QuenorKern/documents/PdfAblage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

// The iterator also returns names that begin with a dot, so a hidden temporary file would show up
// in the set.
std::set<std::string> dateien(const std::filesystem::path& ordner) {
  std::set<std::string> aus;
  for (const auto& e : std::filesystem::directory_iterator(ordner)) aus.insert(e.path().filename().string());
  return aus;
}

// Lets an AblageFehler be compared as a value; other exceptions pass through and fail the test.
template <class F>
std::optional<AblageFehler> fehlerVon(F&& f) {
  try {
    f();
  } catch (const AblageFehler& e) {
    return e;
  }
  return std::nullopt;
}

std::string mal(std::string_view s, int n) {
  std::string aus;
  for (int i = 0; i < n; ++i) aus += s;
  return aus;
}

TEST(PdfAblageTest, ThreeStoresOfOneNameCountUp) {
  test::TempOrdner tmp;
  EXPECT_EQ(PdfAblage::speichern("eins", tmp.pfad(), "Rechnung 1", ".pdf"), "Rechnung 1.pdf");
  // The counter starts at 2, as the file without a number counts as the first.
  EXPECT_EQ(PdfAblage::speichern("zwei", tmp.pfad(), "Rechnung 1", ".pdf"), "Rechnung 1 (2).pdf");
  EXPECT_EQ(PdfAblage::speichern("drei", AblageOrdner{tmp.pfad()}, "Rechnung 1", ".pdf"),
            "Rechnung 1 (3).pdf");
  EXPECT_EQ(test::leseDatei(tmp / "Rechnung 1.pdf"), "eins");  // never replaced
  EXPECT_EQ(test::leseDatei(tmp / "Rechnung 1 (3).pdf"), "drei");
  EXPECT_EQ(dateien(tmp.pfad()).size(), 3u);
}

TEST(PdfAblageTest, EightThreadsStoringOneNameGiveEightFiles) {
  test::TempOrdner tmp;
  // Sized before the threads start: each one writes its own element, so no lock is needed and the
  // vector does not move.
  std::vector<std::string> namen(8);
  {
    // The jthread destructor joins, so the closing brace of this block waits for the eight stores
    // before the folder is listed.
    std::vector<std::jthread> faeden;
    for (int i = 0; i < 8; ++i)
      faeden.emplace_back([&, i] {
        namen[i] = PdfAblage::speichern("inhalt " + std::to_string(i), tmp.pfad(), "Scan", ".pdf");
      });
  }
  auto vorhanden = dateien(tmp.pfad());
  // A name returned twice would collapse in the set, and the count of eight below would then fail.
  EXPECT_EQ(vorhanden, std::set<std::string>(namen.begin(), namen.end()));
  EXPECT_EQ(vorhanden.size(), 8u);  // also: no temporary file left
  for (int i = 0; i < 8; ++i) EXPECT_EQ(test::leseDatei(tmp / namen[i]), "inhalt " + std::to_string(i));
}

TEST(PdfAblageTest, LongNamesAreCutToFitWithCounterAndEnding) {
  test::TempOrdner tmp;
  EXPECT_EQ(PdfAblage::speichern("x", tmp.pfad(), std::string(230, 'a'), ".pdf"),
            std::string(100, 'a') + ".pdf");
  const std::string lang = mal("語", 150);
  // Here the length in bytes decides, as this letter takes three in UTF-8. 78 * 3 + 4 for ".pdf"
  // gives 238, and one more letter 241. With " (2)" added, 77 * 3 + 8 gives 239, and 78 letters
  // would give 242.
  EXPECT_EQ(PdfAblage::speichern("x", tmp.pfad(), lang, ".pdf"), mal("語", 78) + ".pdf");
  EXPECT_EQ(PdfAblage::speichern("x", tmp.pfad(), lang, ".pdf"), mal("語", 77) + " (2).pdf");
}

TEST(PdfAblageTest, Failures) {
  test::TempOrdner tmp;
  test::schreibeDatei(tmp / "datei", "x");
  EXPECT_EQ(fehlerVon([&] { PdfAblage::speichern("x", tmp / "fehlt", "a", ".pdf"); }),
            AblageFehler::speichernFehlt("Ordner nicht vorhanden"));
  // A file in the folder's place is reported just like a missing folder.
  EXPECT_EQ(fehlerVon([&] { PdfAblage::speichern("x", tmp / "datei", "a", ".pdf"); }),
            AblageFehler::speichernFehlt("Ordner nicht vorhanden"));
  // Nothing left of the name: no file, no temporary file.
  EXPECT_EQ(fehlerVon([&] { PdfAblage::speichern("x", tmp.pfad(), "...", ".pdf"); }),
            AblageFehler::speichernFehlt("Kein freier Dateiname"));
  EXPECT_EQ(dateien(tmp.pfad()), std::set<std::string>{"datei"});

  if (::geteuid() != 0) {  // root may write anywhere
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    std::filesystem::create_directory(tmp / "zu");
    ::chmod((tmp / "zu").c_str(), 0500);
    EXPECT_EQ(fehlerVon([&] { PdfAblage::speichern("x", tmp / "zu", "a", ".pdf"); }),
              AblageFehler::speichernFehlt("Ordner nicht beschreibbar"));
  }
}

TEST(PdfAblageTest, AllNamesTakenLeavesNoTemporaryFile) {
  test::TempOrdner tmp;
  test::schreibeDatei(tmp / "a.pdf", "");
  // Together with a.pdf these are 1 + 9998 = 9999 files, so the counter has no free number left.
  for (int n = 2; n <= 9999; ++n) test::schreibeDatei(tmp / ("a (" + std::to_string(n) + ").pdf"), "");
  EXPECT_EQ(fehlerVon([&] { PdfAblage::speichern("x", tmp.pfad(), "a", ".pdf"); }),
            AblageFehler::speichernFehlt("Kein freier Dateiname"));
  // An unchanged count shows that the failed store removed what it had written.
  EXPECT_EQ(dateien(tmp.pfad()).size(), 9999u);
}

TEST(PdfAblageTest, WriteErrorsMapToCodes) {
  struct Fall {
    int fehlerNr;
    std::string code;
    std::string detail;
  };
  // A used-up quota counts as a full disk; the other two errors share the general code.
  const Fall faelle[] = {
      {ENOSPC, "datentraeger_voll", "Datenträger voll"},
      {EDQUOT, "datentraeger_voll", "Datenträger voll"},
      {EIO, "speichern_fehlt", "Schreiben nicht möglich"},
      {EACCES, "speichern_fehlt", "Schreiben nicht möglich"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.fehlerNr);
    // The mapping takes the errno value directly, so no full disk has to be produced.
    auto e = PdfAblage::schreibFehler(f.fehlerNr);
    EXPECT_EQ(e.code(), f.code);
    EXPECT_EQ(e.detail(), f.detail);
  }
}

}  // namespace
}  // namespace pontivo
