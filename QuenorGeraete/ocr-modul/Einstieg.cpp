// The recognition module the agent loads at its first recognition (OcrModul): its one exported
// entry makes the service (after the loader compared the tag, OcrKennung.h); `melden`, when given, hears of missing language data.
#include "QuenorGeraete/OcrKennung.h"
#include "QuenorGeraete/TesseractOcr.h"

// The loader checks this before it calls anything else of the module.
extern "C" __attribute__((visibility("default"))) const char* pontivo_ocr_kennung() {
  static const std::string kennung = pontivo::OcrKennung::eigene();
  return kennung.c_str();
}

extern "C" __attribute__((visibility("default"))) pontivo::OcrDienst* pontivo_ocr_neu(
    const std::function<void(const std::string&)>* melden) {
  auto* ocr = new pontivo::TesseractOcr();
  if (melden) ocr->beiFehlenderSprache(*melden);
  return ocr;
}
