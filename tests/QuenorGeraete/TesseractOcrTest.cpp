/*
 * Pins down how language codes such as de-DE become Tesseract's language text and how missing
 * language data is reported. Both tests put stub .traineddata files into a temporary folder and
 * pass it to TesseractOcr, so the files there decide which languages count as installed.
 */
#include "QuenorGeraete/TesseractOcr.h"

#include <gtest/gtest.h>

#include "support/TempOrdner.h"

namespace pontivo {
namespace {

TEST(TesseractOcrTest, SprachenNurAusDerTabelleUndNurInstallierte) {
  test::TempOrdner daten;
  for (const char* n : {"deu", "eng", "pol"}) test::schreibeDatei(daten / (std::string(n) + ".traineddata"), "x");
  const TesseractOcr ocr(daten.pfad());
  using V = std::vector<std::string>;
  // The text keeps the order of the request and names a repeated language once; a code that yields
  // nothing is skipped, and English stands in when none is left.
  const std::pair<V, std::string> faelle[] = {
      {{"de-DE", "en-US"}, "deu+eng"},
      {{"en-US", "de-DE"}, "eng+deu"},
      {{"de-DE", "de-DE"}, "deu"},
      {{"pl-PL", "fr-FR"}, "pol"},       // French data is not installed
      {{"fr-FR"}, "eng"},                // nothing left: English
      {{}, "eng"},
      {{"deu", "de", "../deu"}, "eng"},  // only the table's codes, never a name passed through
  };
  for (const auto& [codes, text] : faelle) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ocr.sprachenText(codes), text);
  }
}

TEST(TesseractOcrTest, FehlendeSpracheWirdEinmalMitNamenGemeldet) {
  test::TempOrdner daten;
  test::schreibeDatei(daten / "eng.traineddata", "x");
  TesseractOcr ocr(daten.pfad());
  std::vector<std::string> meldungen;
  ocr.beiFehlenderSprache([&](const std::string& text) { meldungen.push_back(text); });
  EXPECT_EQ(ocr.sprachenText({"fr-FR", "en-US"}), "eng");
  // The first call already reported fra, so this one adds only pol and the next adds nothing.
  EXPECT_EQ(ocr.sprachenText({"fr-FR", "pl-PL"}), "eng");
  EXPECT_EQ(ocr.sprachenText({"fr-FR"}), "eng");
  EXPECT_EQ(meldungen, (std::vector<std::string>{
                           "Texterkennung: Sprachdaten fra fehlen (" + (daten / "fra.traineddata").string() + ")",
                           "Texterkennung: Sprachdaten pol fehlen (" + (daten / "pol.traineddata").string() + ")"}));
}

}  // namespace
}  // namespace pontivo
