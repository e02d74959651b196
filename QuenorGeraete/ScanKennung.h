#pragma once
// The tag the scan service and its helper `pontivo-scan` must share (HelferKennung.h). A helper of
// another build is ended before anything of it is read, and the scan says a restart is needed.
#include <string>

#include "QuenorGeraete/HelferKennung.h"

namespace pontivo::ScanKennung {

// Raised whenever the lines between service and helper change.
inline constexpr int schnittstelle = 1;

inline std::string eigene() { return HelferKennung::fuer(schnittstelle); }

}  // namespace pontivo::ScanKennung
