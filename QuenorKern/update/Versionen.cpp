/*
 * Decides whether one dotted version is newer than another by comparing integers, not characters.
 * Each text is split at its dots and each piece is parsed and range-checked. One bad piece
 * invalidates the whole text, which the comparison answers with false.
 */
#include "QuenorKern/update/Versionen.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace pontivo::Versionen {

namespace {

constexpr std::int64_t kHoechsterTeil = 99999;

// One piece as the standard integer reading accepts it: an optional "+" or "-", then at least one
// ASCII digit, nothing else; the value must fit 64 bits.
std::optional<std::int64_t> zahl(std::string_view text) {
  bool negativ = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negativ = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t wert = 0;
  const std::uint64_t grenze = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negativ ? 1 : 0);
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto ziffer = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that wert * 10 + ziffer can neither pass grenze nor wrap.
    if (wert > (grenze - ziffer) / 10) return std::nullopt;
    wert = wert * 10 + ziffer;
  }
  // Subtracting 1 on both sides of the negation reaches the 64-bit minimum without overflow; zero
  // is split off because wert - 1 would wrap.
  if (negativ) return wert == 0 ? 0 : -static_cast<std::int64_t>(wert - 1) - 1;
  return static_cast<std::int64_t>(wert);
}

std::optional<std::vector<std::int64_t>> teile(std::string_view text) {
  std::vector<std::int64_t> werte;
  for (;;) {
    const auto punkt = text.find('.');
    const auto wert = zahl(text.substr(0, punkt));
    if (!wert || *wert < 0 || *wert > kHoechsterTeil) return std::nullopt;
    werte.push_back(*wert);
    if (werte.size() > 4) return std::nullopt;
    if (punkt == std::string_view::npos) return werte;
    // After a trailing dot the rest is empty, which zahl rejects next round: "1." is invalid.
    text.remove_prefix(punkt + 1);
  }
}

}  // namespace

bool neuer(std::string_view a, std::string_view als) {
  const auto x = teile(a);
  const auto y = teile(als);
  if (!x || !y) return false;
  const std::size_t n = std::max(x->size(), y->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t p = i < x->size() ? (*x)[i] : 0;
    const std::int64_t q = i < y->size() ? (*y)[i] : 0;
    // The first difference decides: for 1.10 against 1.9, 10 > 9 gives true.
    if (p != q) return p > q;
  }
  return false;
}

}  // namespace pontivo::Versionen
