#include "QuenorKern/update/UpdateArgumente.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace pontivo::UpdateArgumente {

bool pfadSicher(std::string_view pfad) {
  if (pfad.empty() || pfad.front() != '/' || pfad.find("..") != std::string_view::npos) return false;
  if (pfad.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pfad.data());
  const auto laenge = static_cast<std::int32_t>(pfad.size());
  std::int32_t i = 0;
  while (i < laenge) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, laenge, c);
    if (c < 0) return false;
    if (c == ' ') continue;
    // Control and format characters, separators other than the blank, and code points without a
    // character: what could hide or reorder a part of the path, or break a line of the log.
    constexpr auto verboten = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK |
                              U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
    if ((U_GET_GC_MASK(c) & verboten) != 0) return false;
  }
  return true;
}

bool pruefsummeSicher(std::string_view sha256) {
  if (sha256.size() != 64) return false;
  for (const char c : sha256)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool versionSicher(std::string_view version) {
  if (version.empty()) return false;
  for (const char c : version)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

std::string versionGefiltert(std::string_view version) {
  std::string aus;
  for (const char c : version)
    if ((c >= '0' && c <= '9') || c == '.') aus.push_back(c);
  return aus;
}

}  // namespace pontivo::UpdateArgumente
