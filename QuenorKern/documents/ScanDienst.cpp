/*
 * Answers for a machine without scanning: both calls finish immediately, ignoring job and stop
 * token.
 */
#include "QuenorKern/documents/ScanDienst.h"

namespace pontivo {

std::vector<ScannerInfo> KeinScanDienst::scanner(std::stop_token) { return {}; }

std::vector<std::string> KeinScanDienst::scannen(const ScanAuftrag&, std::stop_token) {
  throw GeraeteFehler(GeraeteFehlerArt::keinScanner);
}

}  // namespace pontivo
