/*
 * Makes and checks UUID text. Sixteen random bytes get their version and variant bits overwritten
 * and are then written as hex; the check looks only at length, hyphens and upper-case digits, not
 * at those bits.
 */
#include "QuenorKern/documents/Uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <random>

namespace pontivo {

std::string neueUuid() {
  std::array<std::uint8_t, 16> b{};
  size_t gelesen = 0;
  // A short read or a signal continues at the gap; another error leads to the fallback, which
  // refills every byte.
  while (gelesen < b.size()) {
    ssize_t n = ::getrandom(b.data() + gelesen, b.size() - gelesen, 0);
    if (n > 0) gelesen += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  if (gelesen < b.size()) {  // no kernel random: still unique enough for temporary names
    std::random_device zufall;
    for (auto& x : b) x = static_cast<std::uint8_t>(zufall());
  }
  // The low bits stay random: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char ziffern[] = "0123456789ABCDEF";
  std::string aus;
  aus.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) aus += '-';
    aus += ziffern[b[i] >> 4];
    aus += ziffern[b[i] & 0x0F];
  }
  return aus;
}

bool istUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace pontivo
