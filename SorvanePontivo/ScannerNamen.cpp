/*
 * Counts how often a name occurs in the list; s is expected to be in it itself, so only a second
 * hit makes the name ambiguous.
 */
#include "SorvanePontivo/ScannerNamen.h"

#include <algorithm>

namespace pontivo {

bool nameDoppelt(const std::vector<ScannerInfo>& alle, const ScannerInfo& s) {
  return std::count_if(alle.begin(), alle.end(), [&](const ScannerInfo& a) { return a.name == s.name; }) > 1;
}

std::string scannerAnzeigename(const std::vector<ScannerInfo>& alle, const ScannerInfo& s) {
  return nameDoppelt(alle, s) ? s.name + " (" + s.id + ")" : s.name;
}

}  // namespace pontivo
