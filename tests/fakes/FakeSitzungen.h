/*
 * Answers whether several users are logged in from a flag the test can flip mid-run, and counts
 * the queries; both are atomic, so another thread may ask meanwhile.
 */
#pragma once
// Logged-in users as a test sets them.
#include <atomic>

#include "QuenorKern/pairing/Sitzungen.h"

namespace pontivo::test {

class FakeSitzungen final : public Sitzungen {
 public:
  explicit FakeSitzungen(bool mehrere = false) : mehrere_(mehrere) {}
  bool mehrereBenutzerAngemeldet() const override {
    ++abfragen_;
    return mehrere_.load();
  }
  void setzeMehrere(bool m) { mehrere_ = m; }
  int abfragen() const { return abfragen_.load(); }

 private:
  std::atomic<bool> mehrere_;
  mutable std::atomic<int> abfragen_{0};
};

}  // namespace pontivo::test
