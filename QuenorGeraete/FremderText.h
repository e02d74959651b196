#pragma once
// A text another program wrote (a helper's error or note), made fit for the log, a scan's note and
// a window: invalid UTF-8 as U+FFFD, control characters (C0, DEL, C1, the line and paragraph
// separators) as blanks, format characters (a bidirectional override, the zero-width ones) left
// out, and at most `maxZeichen` characters, a cut text ending in "…".
#include <cstddef>
#include <string>
#include <string_view>

namespace pontivo {

inline constexpr std::size_t maxFremderText = 300;

std::string fremderText(std::string_view roh, std::size_t maxZeichen = maxFremderText);

}  // namespace pontivo
