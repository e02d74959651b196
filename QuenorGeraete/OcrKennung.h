#pragma once
// The tag the agent and its recognition helper must share (HelferKennung.h). A helper of another
// build is ended before it is used, and the scan says a restart is needed.
#include <string>

#include "QuenorGeraete/HelferKennung.h"

namespace pontivo::OcrKennung {

// Raised whenever the lines between agent and helper change.
inline constexpr int schnittstelle = 2;

inline constexpr const char* zeile = HelferKennung::zeile;

inline std::string eigene() { return HelferKennung::fuer(schnittstelle); }

}  // namespace pontivo::OcrKennung
