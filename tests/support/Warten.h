#pragma once
// Polls a condition until it holds or a generous limit passes; tests assert the outcome, never the time.
#include <chrono>
#include <functional>
#include <thread>

namespace pontivo::test {

inline bool warteBis(const std::function<bool()>& bedingung,
                     std::chrono::milliseconds hoechstens = std::chrono::seconds(20)) {
  const auto ende = std::chrono::steady_clock::now() + hoechstens;
  while (!bedingung()) {
    if (std::chrono::steady_clock::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace pontivo::test
