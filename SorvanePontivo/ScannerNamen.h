#pragma once
// How a scanner is named to the user in the settings and on the command line: by its name, and
// where another listed scanner has the same name (two of one model), by its name and its device
// name, "Name (device)".
#include <string>
#include <vector>

#include "QuenorKern/documents/GeraeteDaten.h"

namespace pontivo {

// Whether another scanner of `alle` has the name of `s`.
bool nameDoppelt(const std::vector<ScannerInfo>& alle, const ScannerInfo& s);
std::string scannerAnzeigename(const std::vector<ScannerInfo>& alle, const ScannerInfo& s);

}  // namespace pontivo
