#pragma once
// One page of an edited scan: which scanned page to take and how far to turn it clockwise.
#include <cstdint>

namespace pontivo {

struct SeitenPlan {
  std::int64_t quelle = 0;  // index into the scanned pages, from 0
  std::int64_t drehen = 0;  // degrees clockwise

  SeitenPlan() = default;
  // Brings the angle into 0...359 (-90 gives 270, 450 gives 90); the fields stay settable after.
  SeitenPlan(std::int64_t q, std::int64_t grad) : quelle(q), drehen(grad % 360) {
    if (drehen < 0) drehen += 360;
  }

  bool operator==(const SeitenPlan&) const = default;
};

}  // namespace pontivo
