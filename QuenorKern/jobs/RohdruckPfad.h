#pragma once
// The raw-print path: a ZPL or ESC/POS document goes byte for byte to one named printer that
// speaks its language, after the download, the printer and language checks and, for ZPL, the
// document check. No state; one instance may serve several executors.
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"

namespace pontivo {

class RohdruckPfad final : public AuftragsPfad {
 public:
  std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                             std::stop_token stopp) override;
};

}  // namespace pontivo
