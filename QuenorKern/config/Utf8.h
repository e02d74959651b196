#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). Pure functions.
#include <cstddef>
#include <string>
#include <string_view>

namespace pontivo::Utf8 {

// Length of the well-formed sequence at `pos`, or 0 when the bytes there are not one; then
// `ungueltig` holds the length of the maximal ill-formed subpart (at least 1).
std::size_t sequenz(std::string_view bytes, std::size_t pos, std::size_t* ungueltig = nullptr);
bool gueltig(std::string_view bytes);
// Every maximal ill-formed subpart becomes U+FFFD; valid text comes back unchanged.
std::string bereinigt(std::string_view bytes);
// Appends the code point (at most U+10FFFF, no surrogate) in UTF-8.
void anhaengen(std::string& ziel, char32_t codepunkt);

}  // namespace pontivo::Utf8
