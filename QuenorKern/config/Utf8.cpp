/*
 * Checks, repairs and writes UTF-8. sequenz() judges one character at a position that must lie
 * inside the text and returns its length, or 0 along with the number of bytes to skip. gueltig()
 * and bereinigt() step through a text with it, the one stopping at the first error, the other
 * putting U+FFFD in its place. anhaengen() goes the other way, from code point to bytes.
 */
#include "QuenorKern/config/Utf8.h"

namespace pontivo::Utf8 {

std::size_t sequenz(std::string_view bytes, std::size_t pos, std::size_t* ungueltig) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::size_t rest = bytes.size() - pos;
  const unsigned char erstes = b(pos);
  if (erstes < 0x80) return 1;
  std::size_t laenge = 0;
  unsigned char min2 = 0x80, max2 = 0xBF;  // the second byte's range narrows for some leads
  if (erstes >= 0xC2 && erstes <= 0xDF) {
    laenge = 2;
  } else if (erstes >= 0xE0 && erstes <= 0xEF) {
    laenge = 3;
    // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
    // encode a surrogate.
    if (erstes == 0xE0) min2 = 0xA0;
    if (erstes == 0xED) max2 = 0x9F;
  } else if (erstes >= 0xF0 && erstes <= 0xF4) {
    laenge = 4;
    if (erstes == 0xF0) min2 = 0x90;
    if (erstes == 0xF4) max2 = 0x8F;
  }
  std::size_t gut = 1;
  if (laenge != 0) {
    for (; gut < laenge && gut < rest; ++gut) {
      const unsigned char c = b(pos + gut);
      const unsigned char lo = gut == 1 ? min2 : 0x80, hi = gut == 1 ? max2 : 0xBF;
      if (c < lo || c > hi) break;
    }
    if (gut == laenge) return laenge;
  }
  // At least 1, so bereinigt() moves on: E2 82 before "A" gives 2, hence one replacement for both
  // bytes.
  if (ungueltig) *ungueltig = gut;
  return 0;
}

bool gueltig(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequenz(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string bereinigt(std::string_view bytes) {
  std::string aus;
  aus.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t schlecht = 0;
    const std::size_t n = sequenz(bytes, i, &schlecht);
    if (n != 0) {
      aus.append(bytes.substr(i, n));
      i += n;
    } else {
      aus.append("\xEF\xBF\xBD");
      i += schlecht;
    }
  }
  return aus;
}

// The lead byte carries length and top bits, each further byte six bits: U+20AC becomes E2 82 AC.
void anhaengen(std::string& ziel, char32_t c) {
  if (c < 0x80) {
    ziel.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    ziel.push_back(static_cast<char>(0xC0 | (c >> 6)));
    ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    ziel.push_back(static_cast<char>(0xE0 | (c >> 12)));
    ziel.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    ziel.push_back(static_cast<char>(0xF0 | (c >> 18)));
    ziel.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    ziel.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    ziel.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace pontivo::Utf8
