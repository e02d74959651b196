/*
 * One mutex guards flag and value together, so whoever sees the flag set also sees the finished
 * answer.
 */
#include "SorvanePontivo/VorschauAntwort.h"

namespace pontivo {

bool VorschauAntwort::geben(Plan plan) {
  {
    std::scoped_lock sperre(lock_);
    if (gegeben_) return false;
    gegeben_ = true;
    plan_ = std::move(plan);
  }
  signal_.notify_all();
  return true;
}

bool VorschauAntwort::gegeben() const {
  std::scoped_lock sperre(lock_);
  return gegeben_;
}

VorschauAntwort::Plan VorschauAntwort::warten(std::stop_token stopp) {
  {
    std::unique_lock sperre(lock_);
    signal_.wait(sperre, stopp, [&] { return gegeben_; });
    if (gegeben_) return plan_;
  }
  geben(std::nullopt);  // stopped first: nothing, and any later answer is ignored
  // Read again, since an answer may arrive between the two locked blocks; the empty one then loses
  // and that answer is returned.
  std::scoped_lock sperre(lock_);
  return plan_;
}

}  // namespace pontivo
