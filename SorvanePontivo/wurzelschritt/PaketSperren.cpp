/*
 * Opens each lock file once, then tries to lock them in order; a conflict records the holder,
 * releases what was gained and starts over after a pause. These fcntl locks belong to the process,
 * and closing any descriptor of a file drops its locks on that file, so no other code in this
 * process may open and close these files while they are held.
 */
#include "SorvanePontivo/wurzelschritt/PaketSperren.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "QuenorGeraete/GanzeDatei.h"

namespace pontivo::WurzelSchritt {

namespace {

using namespace std::chrono_literals;

// Start and length stay zero, which covers the file from its first byte to its end, however far it
// grows.
struct flock sperrAngabe(short art) {
  struct flock s {};
  s.l_type = art;
  s.l_whence = SEEK_SET;
  return s;
}

}  // namespace

std::optional<std::string> programmName(pid_t pid) {
  auto name = ganzeDatei("/proc/" + std::to_string(pid) + "/comm");
  if (!name) return std::nullopt;
  while (!name->empty() && name->back() == '\n') name->pop_back();
  return name;
}

PaketSperren::PaketSperren(const std::vector<std::filesystem::path>& dateien,
                           std::chrono::steady_clock::time_point ende, std::stop_token stopp) {
  std::vector<std::filesystem::path> namen;
  for (const auto& datei : dateien) {
    const int fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0) continue;
    fds_.push_back(fd);
    namen.push_back(datei);
  }
  for (;;) {
    std::size_t genommen = 0;
    for (; genommen < fds_.size(); ++genommen) {
      struct flock s = sperrAngabe(F_WRLCK);
      if (::fcntl(fds_[genommen], F_SETLK, &s) == 0) continue;
      if (errno != EACCES && errno != EAGAIN) continue;  // a file that takes no lock holds nobody up
      // Who holds it, named as apt names it; a lock that names no process gives the file alone.
      belegt_ = namen[genommen].string() + " gehalten";
      struct flock frage = sperrAngabe(F_WRLCK);
      // The query overwrites its argument; F_UNLCK means the holder let go in the meantime, and
      // only the file is named.
      if (::fcntl(fds_[genommen], F_GETLK, &frage) == 0 && frage.l_type != F_UNLCK && frage.l_pid > 0) {
        belegt_ += " von Prozess " + std::to_string(frage.l_pid);
        if (const auto name = programmName(frage.l_pid)) belegt_ += " (" + *name + ")";
      }
      break;
    }
    // Also true at once when no file could be opened, as 0 equals 0.
    if (genommen == fds_.size()) {
      gehalten_ = true;
      belegt_.clear();
      return;
    }
    // With the third file busy, genommen is 2 and the locks at 0 and 1 are released.
    for (std::size_t i = 0; i < genommen; ++i) {
      struct flock s = sperrAngabe(F_UNLCK);
      ::fcntl(fds_[i], F_SETLK, &s);
    }
    if (stopp.stop_requested() || std::chrono::steady_clock::now() >= ende) return;
    std::this_thread::sleep_for(200ms);
  }
}

PaketSperren::~PaketSperren() {
  for (const int fd : fds_) ::close(fd);
}

}  // namespace pontivo::WurzelSchritt
