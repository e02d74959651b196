/*
 * Decodes foreign bytes one code point at a time, sorts each by its Unicode category and
 * re-encodes what may stay.
 */
#include "QuenorGeraete/FremderText.h"

#include <unicode/uchar.h>

#include "QuenorKern/config/Utf8.h"

namespace pontivo {

std::string fremderText(std::string_view roh, std::size_t maxZeichen) {
  std::string aus;
  std::size_t zeichen = 0;
  for (std::size_t pos = 0; pos < roh.size();) {
    std::size_t ungueltig = 0;
    const std::size_t laenge = Utf8::sequenz(roh, pos, &ungueltig);
    char32_t c = 0xFFFD;
    if (laenge == 0) {
      pos += ungueltig;
    } else {
      const auto* b = reinterpret_cast<const unsigned char*>(roh.data() + pos);
      // Strips the length bits of the lead byte: for E2 80 A6 the mask is 0x0F, leaving 2, and the
      // loop builds 0x2026.
      c = laenge == 1 ? b[0] : b[0] & (0xFF >> (laenge + 1));
      for (std::size_t k = 1; k < laenge; ++k) c = (c << 6) | (b[k] & 0x3F);
      pos += laenge;
    }
    const auto art = u_charType(static_cast<UChar32>(c));
    if (art == U_FORMAT_CHAR) continue;
    // Tested only when another visible character follows: with a limit of 3, "abc" stays whole and
    // "abcd" becomes "abc…".
    if (zeichen == maxZeichen) return aus + "…";
    const bool steuer = art == U_CONTROL_CHAR || art == U_LINE_SEPARATOR || art == U_PARAGRAPH_SEPARATOR;
    Utf8::anhaengen(aus, steuer ? U' ' : c);
    ++zeichen;
  }
  return aus;
}

}  // namespace pontivo
