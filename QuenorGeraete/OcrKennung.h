#pragma once
// The tag the recognition module and the program that loads it must share: this build's version
// and number and the interface's own number. A module of another build (files replaced by an
// update while an agent of the old version runs) is refused instead of called.
#include <string>

#include "BuildInfo.h"

namespace pontivo::OcrKennung {

// Raised whenever OcrDienst or the module's entry changes.
inline constexpr int schnittstelle = 1;

// The module's exported function that returns its tag.
inline constexpr const char* symbol = "pontivo_ocr_kennung";

// Internal to each side: the module's copy must never resolve to the program's.
static inline std::string eigene() {
  return std::string(build::version) + "+" + build::nummer + "/" + std::to_string(schnittstelle);
}

}  // namespace pontivo::OcrKennung
