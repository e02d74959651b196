/*
 * Takes an exclusive flock on a file inside the given folder and keeps the descriptor open as long
 * as the object lives. The constructor secures the folder first, then opens and locks; the result
 * starts as `unmoeglich`, so a failing step needs only to set the message. When the lock is taken
 * elsewhere, the holder's note is read back for that message.
 */
#include "QuenorKern/config/OrdnerSperre.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "QuenorKern/config/Orte.h"

namespace pontivo {

namespace {

std::string wer(int fd) {
  char puffer[256];
  const ssize_t n = ::pread(fd, puffer, sizeof puffer - 1, 0);
  // Empty file or failed read: the caller then leaves out the holder.
  if (n <= 0) return {};
  std::string text(puffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Only what a holder writes: digits, "auf", a host name.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

}  // namespace

OrdnerSperre::OrdnerSperre(const std::filesystem::path& ordner) {
  const std::string name = ordner.string();
  try {
    privatenOrdnerSichern(ordner);
  } catch (const std::exception& f) {
    meldung_ = std::string(f.what()) + "; ohne Sperre könnte ein zweiter Prozess dieselben Aufträge drucken";
    return;
  }
  const std::filesystem::path datei = ordner / dateiName;
  // No O_TRUNC, which would wipe the holder's note before the lock is decided. O_CLOEXEC keeps an
  // exec'd program from inheriting the descriptor and with it the lock.
  fd_ = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  int r = -1;
  if (fd_ >= 0) {
    do r = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
  }
  if (r == 0) {
    ergebnis_ = Ergebnis::gesichert;
    // Zeroed and filled to one byte less, so a cut-off name still ends in NUL.
    char rechner[HOST_NAME_MAX + 1] = {};
    ::gethostname(rechner, sizeof rechner - 1);
    const std::string ich = std::to_string(::getpid()) + " auf " + rechner + "\n";
    // Only a hint for a refused start: whether it gets written changes nothing about the lock.
    const bool hinweis = ::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, ich.data(), ich.size(), 0) > 0;
    static_cast<void>(hinweis);
    return;
  }
  if (fd_ >= 0 && errno == EWOULDBLOCK) {
    ergebnis_ = Ergebnis::besetzt;
    const std::string halter = wer(fd_);
    meldung_ = "Ordner " + name + " wird schon von einem anderen Prozess benutzt" +
               (halter.empty() ? std::string() : " (" + halter + ")") + "; dieser Start endet";
    ::close(fd_);
    fd_ = -1;
    return;
  }
  meldung_ = "Sperre " + datei.string() + " nicht zu setzen (" + std::strerror(errno) +
             "); ohne Sperre könnte ein zweiter Prozess dieselben Aufträge drucken";
  // Closed only after the message has used errno.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OrdnerSperre::~OrdnerSperre() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace pontivo
