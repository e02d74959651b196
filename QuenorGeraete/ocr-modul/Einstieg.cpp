// The recognition module the agent loads at its first recognition (OcrModul): its one exported
// entry makes the service.
#include "QuenorGeraete/TesseractOcr.h"

extern "C" __attribute__((visibility("default"))) pontivo::OcrDienst* pontivo_ocr_neu() {
  return new pontivo::TesseractOcr();
}
