#pragma once
// What the agent hands to the root step of the self-update, and what the root step accepts: both
// sides use these tests, so the root step never trusts the agent's. Pure and reentrant.
#include <string>
#include <string_view>

namespace pontivo::UpdateArgumente {

// An absolute path of letters, marks and digits of any script (Unicode categories L, M and N),
// "/", "-", "_", "." and blank, in valid UTF-8, without "..".
bool pfadSicher(std::string_view pfad);

// Exactly 64 lower-case hexadecimal digits.
bool pruefsummeSicher(std::string_view sha256);

// Digits and dots only, not empty (what a package version may be).
bool versionSicher(std::string_view version);

// The version's ASCII digits and dots, in order.
std::string versionGefiltert(std::string_view version);

}  // namespace pontivo::UpdateArgumente
