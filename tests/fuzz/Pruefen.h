#pragma once
// What every fuzz target shares: the input as text, and a check that stops the run with a message
// when a property of the parser does not hold (libFuzzer then keeps the input as a crash).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pontivo::fuzz {

inline std::string_view text(const std::uint8_t* daten, std::size_t groesse) {
  return {reinterpret_cast<const char*>(daten), groesse};
}

inline void muss(bool bedingung, const char* was) {
  if (bedingung) return;
  std::fprintf(stderr, "verletzt: %s\n", was);
  std::abort();
}

}  // namespace pontivo::fuzz
