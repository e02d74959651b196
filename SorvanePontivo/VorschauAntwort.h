#pragma once
// The one answer of one scan preview, shared between the job's thread that waits for it and the
// GUI thread that gives it (upload, discard, closing the window, the time limit, quitting). The
// first answer wins; every later one is ignored. Thread-safe.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "QuenorKern/documents/SeitenPlan.h"

namespace pontivo {

class VorschauAntwort {
 public:
  using Plan = std::optional<std::vector<SeitenPlan>>;

  // True when this call gave the answer, false when one was given before.
  bool geben(Plan plan);
  bool gegeben() const;
  // Blocks until the answer is given. When stop is requested first, answers nothing itself.
  Plan warten(std::stop_token stopp);

 private:
  mutable std::mutex lock_;
  std::condition_variable_any signal_;
  bool gegeben_ = false;  // guarded by lock_
  Plan plan_;             // guarded by lock_
};

}  // namespace pontivo
