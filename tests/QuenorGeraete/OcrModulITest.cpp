// The recognition module as the application loads it: built next to the device library, found by
// OcrModul::nebenProgramm, loaded at the first recognition.
#include "QuenorGeraete/OcrModul.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "QuenorGeraete/OcrKennung.h"
#include "support/Testbilder.h"

namespace pontivo {
namespace {

const std::filesystem::path kBau = PONTIVO_BAU;

TEST(OcrModulITest, LaedtBeimErstenErkennenUndErkennt) {
  if (!std::filesystem::exists("/usr/share/tesseract-ocr/5/tessdata/deu.traineddata"))
    GTEST_SKIP() << "Tesseract language data deu is not installed";
  // The application's executable sits in SorvanePontivo/ of the build tree.
  const auto modul = OcrModul::nebenProgramm(kBau / "SorvanePontivo" / "sorvane-pontivo");
  EXPECT_EQ(modul, kBau / "QuenorGeraete" / "pontivo-ocr.so");
  OcrModul ocr(modul);
  const auto seiten = ocr.erkennen({test::fixture("rechnung.jpg")}, {"de-DE"});
  ASSERT_EQ(seiten.size(), 1u);
  bool gefunden = false;
  for (const auto& z : seiten[0]) gefunden = gefunden || z.text.find("Rechnung") != std::string::npos;
  EXPECT_TRUE(gefunden);
  // A failure inside the module arrives as the device error it is.
  try {
    ocr.erkennen({"kein Bild"}, {"de-DE"});
    ADD_FAILURE() << "no error";
  } catch (const GeraeteFehler& f) {
    EXPECT_EQ(f, GeraeteFehler::scannerFehler("Bild nicht lesbar"));
  }
}

// A module whose tag is not the program's (an update replaced it while this agent ran) is never
// called; the scan says a restart is needed, every time.
TEST(OcrModulITest, ModulEinesAnderenBausVerlangtNeustart) {
  const auto modul = OcrModul::nebenProgramm(kBau / "SorvanePontivo" / "sorvane-pontivo");
  for (const std::string& kennung : std::vector<std::string>{"0.0.1+1/1", OcrKennung::eigene() + "x", ""}) {
    SCOPED_TRACE(kennung);
    OcrModul ocr(modul, kennung);
    for (int versuch = 0; versuch < 2; ++versuch) {
      try {
        ocr.erkennen({test::fixture("rechnung.jpg")}, {"de-DE"});
        ADD_FAILURE() << "no error";
      } catch (const GeraeteFehler& f) {
        EXPECT_EQ(f, GeraeteFehler::scannerFehler(OcrModul::neustartNoetig));
      }
    }
  }
}

TEST(OcrModulITest, OhneModulIstTexterkennungNichtVerfuegbar) {
  OcrModul ocr("/nonexistent/pontivo-ocr.so");
  EXPECT_TRUE(ocr.erkennen({}, {}).empty());
  try {
    ocr.erkennen({test::fixture("rechnung.jpg")}, {});
    ADD_FAILURE() << "no error";
  } catch (const GeraeteFehler& f) {
    EXPECT_EQ(f, GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar"));
  }
}

}  // namespace
}  // namespace pontivo
