#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pontivo::Base64 {
// Standard alphabet with padding, in one line.
std::string kodieren(std::string_view daten);
// The same form, nothing else accepted (no blanks, no line breaks, no data after padding).
std::optional<std::string> lesen(std::string_view text);
}  // namespace pontivo::Base64
