/*
 * Derives wall and monotonic time from one atomic millisecond counter, so both move together,
 * whether through a wait or a direct change by the test.
 */
#pragma once
// Manual time for tests: waiting advances the clock at once, so tests never sleep.
#include <atomic>
#include <mutex>
#include <vector>

#include "QuenorKern/config/Uhr.h"

namespace pontivo::test {

class FakeUhr final : public Uhr {
 public:
  explicit FakeUhr(std::int64_t start = 1'700'000'000) : ms_(start * 1000) {}
  std::int64_t pcZeit() const override { return ms_.load() / 1000; }
  std::int64_t monoton() const override { return ms_.load() / 1000; }
  std::int64_t monotonMs() const override { return ms_.load(); }
  bool warte(std::chrono::milliseconds dauer, std::stop_token stopp) const override {
    // A stop requested beforehand leaves log and clock untouched; one arriving later returns false
    // with both already changed.
    if (stopp.stop_requested()) return false;
    {
      std::scoped_lock l(mu_);
      wartezeiten_.push_back(dauer);
    }
    ms_ += dauer.count();
    return !stopp.stop_requested();
  }
  void vorstellen(std::chrono::milliseconds d) { ms_ += d.count(); }
  // Moves the monotonic readings too, even backwards: 5 after 9 makes monotonMs() drop from 9000
  // to 5000.
  void setzeSekunden(std::int64_t s) { ms_ = s * 1000; }
  std::vector<std::chrono::milliseconds> wartezeiten() const {
    std::scoped_lock l(mu_);
    return wartezeiten_;
  }

 private:
  mutable std::atomic<std::int64_t> ms_;
  mutable std::mutex mu_;
  mutable std::vector<std::chrono::milliseconds> wartezeiten_;  // guarded by mu_
};

}  // namespace pontivo::test
