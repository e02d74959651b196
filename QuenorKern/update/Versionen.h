#pragma once
// Dotted version numbers: 1 to 4 pieces, each a decimal integer of 0...99999 ("+3" reads as 3,
// "-0" as 0, "007" as 7). Pure and reentrant.
#include <string_view>

namespace pontivo::Versionen {

// True when both texts are valid versions and `a` is greater; missing pieces count as 0, so 1.2
// and 1.2.0 are equal. Any invalid text gives false.
bool neuer(std::string_view a, std::string_view als);

}  // namespace pontivo::Versionen
