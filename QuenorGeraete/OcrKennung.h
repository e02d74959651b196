#pragma once
// The tag the agent and its recognition helper must share: this build's version and number and the
// protocol's own number. A helper of another build (files replaced by an update while an agent of
// the old version runs) is ended before it is used, and the scan says a restart is needed.
#include <string>

#include "BuildInfo.h"

namespace pontivo::OcrKennung {

// Raised whenever the lines between agent and helper change.
inline constexpr int schnittstelle = 2;

// The helper's first line: "kennung", then the tag.
inline constexpr const char* zeile = "kennung";

inline std::string eigene() {
  return std::string(build::version) + "+" + build::nummer + "/" + std::to_string(schnittstelle);
}

}  // namespace pontivo::OcrKennung
