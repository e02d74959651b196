/*
 * Writes bytes as hex text by looking up each half byte in a digit table; 0x1F gives "1f".
 */
#include "QuenorKern/config/Hex.h"

namespace pontivo::Hex {

std::string kodieren(std::string_view bytes) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string aus;
  aus.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    aus.push_back(ziffern[b >> 4]);
    aus.push_back(ziffern[b & 0x0F]);
  }
  return aus;
}

}  // namespace pontivo::Hex
