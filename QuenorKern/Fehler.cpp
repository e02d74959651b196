/*
 * Builds the quoted form in one pass over the bytes, with short escapes for common cases and a hex
 * form for other control bytes.
 */
#include "QuenorKern/Fehler.h"

#include <cstdio>

namespace pontivo {

std::string inAnfuehrung(const std::string& text) {
  std::string aus = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': aus += "\\\""; break;
      case '\\': aus += "\\\\"; break;
      case '\n': aus += "\\n"; break;
      case '\r': aus += "\\r"; break;
      case '\t': aus += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char puffer[12];
          std::snprintf(puffer, sizeof puffer, "\\u{%x}", c);
          aus += puffer;
        } else {
          aus.push_back(static_cast<char>(c));
        }
    }
  }
  return aus + "\"";
}

}  // namespace pontivo
