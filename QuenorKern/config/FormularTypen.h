#pragma once
// The document types ("forms") with their own print settings.
#include <array>
#include <string_view>

namespace pontivo::FormularTypen {

inline constexpr std::array<std::string_view, 8> fest = {
    "rechnung", "gutschrift", "lieferschein", "angebot", "auftrag", "bestellung", "etikett",
    "sonstiges"};

// 1 to 40 characters of a-z, 0-9, "_" and "-".
inline bool gueltig(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace pontivo::FormularTypen
