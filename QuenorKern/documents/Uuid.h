#pragma once
#include <string>
#include <string_view>

namespace pontivo {

// A new random (version 4) UUID in canonical upper-case form, 36 characters.
std::string neueUuid();
// True for exactly that form: upper-case hex digits, hyphens after 8, 12, 16 and 20 of them.
bool istUuid(std::string_view text);

}  // namespace pontivo
