#include "QuenorKern/config/Arbeitsordner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "QuenorKern/documents/Uuid.h"

namespace pontivo {

namespace {

// Deeper folders than this are left alone: a helper writes its files flat.
constexpr int kTiefe = 16;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool derselbe(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in the folder open at `fd` ("." and ".." left out), read before anything is removed.
std::vector<std::string> namen(int fd) {
  std::vector<std::string> aus;
  // closedir closes the copy; `fd` stays open. The copy shares a lock on the folder, so no program
  // started meanwhile may inherit it.
  const int kopie = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kopie < 0) return aus;
  DIR* d = ::fdopendir(kopie);
  if (!d) {
    ::close(kopie);
    return aus;
  }
  ::rewinddir(d);  // the copy shares its position with `fd`
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") aus.emplace_back(n);
  }
  ::closedir(d);
  return aus;
}

// Empties the folder open at `fd`: links and files are unlinked, folders entered through a
// descriptor that refuses a link, so nothing outside is ever touched.
void leeren(int fd, int rest) {
  for (const auto& name : namen(fd)) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(fd, name.c_str(), 0);
      continue;
    }
    if (rest == 0) continue;
    Fd unter{::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (unter.fd < 0) continue;
    leeren(unter.fd, rest - 1);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Empties the folder open at `fd` and removes its entry `name` in the folder open at `eltern`,
// when that entry still is this folder. True when it is gone.
bool entfernenBei(int eltern, const std::string& name, int fd) {
  leeren(fd, kTiefe);
  struct stat ich {}, dort {};
  if (::fstat(fd, &ich) != 0 || ::fstatat(eltern, name.c_str(), &dort, AT_SYMLINK_NOFOLLOW) != 0 ||
      !derselbe(ich, dort))
    return false;
  return ::unlinkat(eltern, name.c_str(), AT_REMOVEDIR) == 0;
}

// "<vorsatz>" followed by a UUID as neueUuid makes it: only folders of our own making.
bool unsererName(std::string_view name, std::string_view vorsatz) {
  return name.starts_with(vorsatz) && istUuid(name.substr(vorsatz.size()));
}

Fd ordnerOeffnen(const std::filesystem::path& ordner) {
  return Fd{::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
}

[[noreturn]] void werfen(const char* was) { throw std::system_error(errno, std::system_category(), was); }

}  // namespace

Arbeitsordner::Arbeitsordner(const std::filesystem::path& basis, std::string_view vorsatz) {
  Fd eltern = ordnerOeffnen(basis);
  if (eltern.fd < 0) werfen("Arbeitsordner");
  for (int versuch = 0;; ++versuch) {
    const std::string name = std::string(vorsatz) + neueUuid();
    if (::mkdirat(eltern.fd, name.c_str(), 0700) != 0) werfen("Arbeitsordner");
    Fd fd{::openat(eltern.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.fd < 0) werfen("Arbeitsordner");
    // Held already, or gone once locked: another process's sweep took the new folder first.
    struct stat ich {}, dort {};
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.fd, &ich) == 0 &&
        ::fstatat(eltern.fd, name.c_str(), &dort, AT_SYMLINK_NOFOLLOW) == 0 && derselbe(ich, dort)) {
      pfad_ = basis / name;
      std::swap(fd_, fd.fd);
      return;
    }
    if (versuch == 2) {
      errno = ENOENT;
      werfen("Arbeitsordner");
    }
  }
}

Arbeitsordner::~Arbeitsordner() {
  if (fd_ < 0) return;
  Fd eltern = ordnerOeffnen(pfad_.parent_path());
  if (eltern.fd >= 0) entfernenBei(eltern.fd, pfad_.filename().string(), fd_);
  ::close(fd_);  // only now: no sweep may take it while it is being emptied
}

std::size_t Arbeitsordner::aufraeumen(const std::filesystem::path& basis, std::string_view vorsatz) {
  Fd eltern = ordnerOeffnen(basis);
  if (eltern.fd < 0) return 0;
  struct stat st {};
  // In a folder of another user that is not sticky, that user could move entries about.
  if (::fstat(eltern.fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != ::geteuid() && !(st.st_mode & S_ISVTX)))
    return 0;
  std::size_t entfernt = 0;
  for (const auto& name : namen(eltern.fd)) {
    if (!unsererName(name, vorsatz)) continue;
    Fd fd{::openat(eltern.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || st.st_uid != ::geteuid()) continue;
    // Held: a live process, this one included, still works in it.
    if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (entfernenBei(eltern.fd, name, fd.fd)) ++entfernt;
  }
  return entfernt;
}

void ordnerEntfernen(const std::filesystem::path& ordner) {
  Fd eltern = ordnerOeffnen(ordner.parent_path());
  if (eltern.fd < 0) return;
  const std::string name = ordner.filename().string();
  Fd fd{::openat(eltern.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (fd.fd >= 0) entfernenBei(eltern.fd, name, fd.fd);
}

}  // namespace pontivo
