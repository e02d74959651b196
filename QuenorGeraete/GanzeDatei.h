#pragma once
// A regular file read whole, never through a link; nothing on any failure. Header only: the
// helpers use it without the device library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

namespace pontivo {

inline std::optional<std::string> ganzeDatei(const std::filesystem::path& pfad) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> inhalt;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string s;
    s.reserve(static_cast<std::size_t>(st.st_size));
    char b[65536];
    for (;;) {
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        inhalt = std::move(s);
        break;
      }
      s.append(b, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return inhalt;
}

}  // namespace pontivo
