#pragma once
// Text recognition of scanned pages. Optional: where none is set, scans carry no text layer.
// Stateless towards its callers; several executors may call it at the same time.
#include <stop_token>
#include <string>
#include <vector>

#include "QuenorKern/documents/GeraeteFehler.h"
#include "QuenorKern/documents/OcrZeile.h"

namespace pontivo {

// The message of a recognition that refused to run because the program was updated under it (a
// module or helper of another build); the scan's note and the log carry it as it stands.
inline constexpr const char* ocrNeustartNoetig =
    "Texterkennung: das Programm wurde aktualisiert, bitte Pontivo neu starten (Neustart nötig)";

class OcrDienst {
 public:
  virtual ~OcrDienst() = default;

  // One entry per page in page order, each the recognised lines of that page. `sprachen` are
  // recognition language codes ("de-DE"); empty leaves the engine's defaults. Throws
  // GeraeteFehler::scannerFehler for a page image it cannot read; the first failing page ends
  // the call. A call that returns has decoded every page in full (callers rely on that and do not
  // test-decode the pages again).
  virtual std::vector<std::vector<OcrZeile>> erkennen(const std::vector<std::string>& seiten,
                                                      const std::vector<std::string>& sprachen,
                                                      std::stop_token stopp = {}) = 0;
};

}  // namespace pontivo
