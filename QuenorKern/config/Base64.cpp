/*
 * Converts bytes to padded Base64 and back, three bytes to four characters at a time. Both
 * directions share one alphabet, which the decoder inverts into a lookup table on each call.
 * Malformed text gives no result at all, never a partial one.
 */
#include "QuenorKern/config/Base64.h"

#include <array>

namespace pontivo::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string kodieren(std::string_view daten) {
  std::string aus;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  aus.reserve((daten.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= daten.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(daten[i]) << 16 |
                       static_cast<unsigned char>(daten[i + 1]) << 8 |
                       static_cast<unsigned char>(daten[i + 2]);
    aus += kAlphabet[n >> 18];
    aus += kAlphabet[(n >> 12) & 63];
    aus += kAlphabet[(n >> 6) & 63];
    aus += kAlphabet[n & 63];
  }
  if (const std::size_t rest = daten.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(daten[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(daten[i + 1]) << 8;
    aus += kAlphabet[n >> 18];
    aus += kAlphabet[(n >> 12) & 63];
    aus += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    aus += '=';
  }
  return aus;
}

std::optional<std::string> lesen(std::string_view text) {
  // Unpadded text is refused here; empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::array<int, 256> wert;
  wert.fill(-1);
  for (int i = 0; i < 64; ++i) wert[static_cast<unsigned char>(kAlphabet[i])] = i;
  std::string aus;
  aus.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool letzter = i + 4 == text.size();
    int v[4];
    int fuell = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Elsewhere '=' falls through to the table, where it is -1 and so refused.
      if (c == '=' && letzter && k >= 2) {
        v[k] = 0;
        ++fuell;
        continue;
      }
      if (fuell > 0) return std::nullopt;  // data after padding
      v[k] = wert[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000; with two fill characters only the top byte,
    // "M", is kept.
    const unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    aus += static_cast<char>(n >> 16);
    if (fuell < 2) aus += static_cast<char>((n >> 8) & 255);
    if (fuell < 1) aus += static_cast<char>(n & 255);
  }
  return aus;
}

}  // namespace pontivo::Base64
