#pragma once
// How the core reaches scanners. One instance for the whole process; it runs one scan at a time
// and refuses a concurrent one with scannerBelegt. `scannen` blocks until the scan is over and
// ends early when `stopp` is requested.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuenorKern/documents/GeraeteDaten.h"
#include "QuenorKern/documents/GeraeteFehler.h"

namespace pontivo {

// The message of a scan that refused to run because the program was updated under it (a scan
// helper of another build); the job's detail and the log carry it as it stands.
inline constexpr const char* scanNeustartNoetig =
    "Scan: das Programm wurde aktualisiert, bitte Pontivo neu starten (Neustart nötig)";

class ScanDienst {
 public:
  virtual ~ScanDienst() = default;

  // The known scanners in the service's order; never throws (a service that cannot list gives
  // the empty list).
  virtual std::vector<ScannerInfo> scanner(std::stop_token stopp = {}) = 0;

  // The pages in page order, each the bytes of one JPEG image. Throws GeraeteFehler (only a
  // per-scan folder that cannot be created gives the file system's own error).
  virtual std::vector<std::string> scannen(const ScanAuftrag& auftrag,
                                           std::stop_token stopp = {}) = 0;

  // Why the service cannot scan at all (a missing part of the installation, or `scanNeustartNoetig`
  // when an update replaced a part under the running agent), for the log and a scan job's result;
  // nothing when it can. An empty scanner list alone cannot tell this apart from a computer without
  // scanners.
  virtual std::optional<std::string> stoerung() const { return std::nullopt; }
};

// A machine without scanning: no scanners, every scan fails with keinScanner.
class KeinScanDienst final : public ScanDienst {
 public:
  std::vector<ScannerInfo> scanner(std::stop_token stopp = {}) override;
  std::vector<std::string> scannen(const ScanAuftrag& auftrag,
                                   std::stop_token stopp = {}) override;
};

}  // namespace pontivo
