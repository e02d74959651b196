// The recognition module the agent loads at its first recognition (OcrModul): its one exported
// entry makes the service; `melden`, when given, hears of missing language data.
#include "QuenorGeraete/TesseractOcr.h"

extern "C" __attribute__((visibility("default"))) pontivo::OcrDienst* pontivo_ocr_neu(
    const std::function<void(const std::string&)>* melden) {
  auto* ocr = new pontivo::TesseractOcr();
  if (melden) ocr->beiFehlenderSprache(*melden);
  return ocr;
}
