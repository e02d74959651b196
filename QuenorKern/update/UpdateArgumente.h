#pragma once
// What the agent hands to the root step of the self-update, and what the root step accepts: both
// sides use these tests, so the root step never trusts the agent's. Pure and reentrant.
#include <string>
#include <string_view>

namespace pontivo::UpdateArgumente {

// An absolute path in valid UTF-8, without "..", of characters of any script, punctuation and
// symbols (every home a Debian user name may give, such as /home/anna.berg@firma.example) and the
// blank; no control or format character, no other separator, no unassigned code point. Neither
// the agent nor the root step hands a path to a shell.
bool pfadSicher(std::string_view pfad);

// Exactly 64 lower-case hexadecimal digits.
bool pruefsummeSicher(std::string_view sha256);

// Digits and dots only, not empty (what a package version may be).
bool versionSicher(std::string_view version);

// The version's ASCII digits and dots, in order.
std::string versionGefiltert(std::string_view version);

// The root step's first line on its standard output, written as soon as it runs (the password
// dialog is past): the agent then waits for its outcome beyond the dialog's limit.
inline constexpr std::string_view gestartet = "gestartet";

}  // namespace pontivo::UpdateArgumente
