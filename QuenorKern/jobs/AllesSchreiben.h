#pragma once
// All of `daten` written to `fd`, going on after an interrupted or short write; false once the
// descriptor takes no more (errno then says why, unless it took nothing without an error). Header
// only: the helper programs use it without the libraries.
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pontivo {

inline bool allesSchreiben(int fd, std::string_view daten) {
  while (!daten.empty()) {
    const ssize_t n = ::write(fd, daten.data(), daten.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    daten.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace pontivo
