#pragma once
// Lets GoogleTest print JSON values in failure messages.
#include <ostream>

#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

inline void PrintTo(const JSONWert& w, std::ostream* os) {
  const std::string liste = JSONSchreiber::daten(JSONWert::Liste{w});
  *os << liste.substr(1, liste.size() - 2);
}

}  // namespace pontivo
