/*
 * Holds a per-user file lock taken with flock. standardDatei picks the path, the constructor opens
 * the file and tries the lock once, and the open descriptor keeps the lock until the destructor
 * closes it.
 */
#include "SorvanePontivo/EinzelInstanz.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "QuenorKern/config/Orte.h"

namespace pontivo {

namespace {

constexpr const char* dateiName = "com.sorvane.pontivo.lock";

}  // namespace

std::optional<std::filesystem::path> EinzelInstanz::standardDatei() {
  if (const char* laufzeit = std::getenv("XDG_RUNTIME_DIR"); laufzeit && laufzeit[0] == '/') {
    return std::filesystem::path(laufzeit) / dateiName;
  }
  // /tmp is shared: the folder must be a real folder of ours, closed to everybody else.
  const auto ordner = privaterOrdner("/tmp/sorvane-pontivo-" + std::to_string(::getuid()));
  if (!ordner) return std::nullopt;
  return *ordner / dateiName;
}

EinzelInstanz::EinzelInstanz(const std::filesystem::path& datei) {
  // O_CLOEXEC keeps the descriptor out of programs started later; an inherited copy would keep the
  // lock held after this process has ended.
  fd_ = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    grund_ = datei.string() + ": " + std::strerror(errno);
    return;
  }
  int r;
  // A signal can interrupt flock with EINTR, which says nothing about the lock, so that case tries
  // again.
  do {
    r = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    ergebnis_ = Ergebnis::gesichert;
  } else if (errno == EWOULDBLOCK) {
    ergebnis_ = Ergebnis::besetzt;
  } else {
    grund_ = datei.string() + ": " + std::strerror(errno);
  }
}

EinzelInstanz::~EinzelInstanz() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace pontivo
