/*
 * Reads, replaces and appends files through POSIX calls and turns their errors into plain results.
 * A replace builds the new content under a temporary name and renames it into place; an append
 * writes to the existing file and repairs a torn end first. Both share the write loop and the
 * folder sync. The counter behind the temporary names is the only state kept between calls.
 */
#include "QuenorKern/jobs/DauerDatei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace pontivo::DauerDatei {
namespace fs = std::filesystem;

namespace {

// Owns one descriptor and closes it on each early return. Copying is forbidden because two owners
// would close the same number twice, perhaps after it was given to another file.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Close and report the result: on some file systems a write error shows up only here.
  bool schliessen() {
    int fd = fd_;
    // Cleared before the close, so the destructor does not close the number again, even when this
    // close fails.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool allesSchreiben(int fd, std::string_view daten) {
  while (!daten.empty()) {
    ssize_t n = ::write(fd, daten.data(), daten.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part: of 10 bytes with 4 written, the next round sends the remaining 6.
    daten.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ordnerSyncen(const fs::path& ordner) {
  // A bare file name has an empty parent path, which stands for the current folder.
  Fd fd(::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return false;
  return ::fsync(fd.get()) == 0;
}

// For "a.json", process 42 and counter 0 this gives ".a.json.42.0.tmp". The process id separates
// processes, the counter separates calls within one. resteEntfernen recognises this pattern, so
// change both together.
std::string tempName(const fs::path& datei) {
  static std::atomic<unsigned long> zaehler{0};
  std::string name(1, '.');
  name.append(datei.filename().string()).append(".").append(std::to_string(::getpid()));
  name.append(".").append(std::to_string(zaehler.fetch_add(1))).append(".tmp");
  return name;
}

}  // namespace

std::optional<std::string> lesen(const fs::path& datei) {
  Fd fd(::open(datei.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  std::string inhalt;
  char puffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error midway gives nothing rather than the part read so far, which a caller could take
      // for the whole file.
      return std::nullopt;
    }
    if (n == 0) break;
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return inhalt;
}

bool ordnerAnlegen(const fs::path& ordner) {
  if (ordner.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(ordner, ec)) return true;
  const fs::path eltern = ordner.parent_path();
  // Parents come first: for "/a/b/c" with only "/a" present, "/a/b" is made before "/a/b/c". The
  // root is its own parent, which the comparison catches to end the recursion.
  if (eltern != ordner && !ordnerAnlegen(eltern)) return false;
  if (::mkdir(ordner.c_str(), 0777) != 0) {
    // Somebody else may have made the folder since the check above; that is fine as long as it is
    // a folder and not a file.
    if (errno == EEXIST && fs::is_directory(ordner, ec)) return true;
    return false;
  }
  ordnerSyncen(eltern);
  return true;
}

bool ersetzen(const fs::path& datei, std::string_view inhalt, bool privat) {
  const fs::path ordner = datei.parent_path();
  if (!ordnerAnlegen(ordner)) return false;
  // rename is atomic only within one file system, hence the same folder.
  const fs::path temp = ordner / tempName(datei);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privat ? 0600 : 0666));
  if (!fd.ok()) return false;
  // The mode given to open is cut by the umask, so fchmod sets it exactly. The fsync must come
  // before the rename, or a power loss could leave the final name with incomplete content.
  bool gut = (!privat || ::fchmod(fd.get(), 0600) == 0) && allesSchreiben(fd.get(), inhalt) &&
             ::fsync(fd.get()) == 0;
  // The close stands first so that it runs even when gut is already false; its failure also
  // prevents the rename.
  gut = fd.schliessen() && gut;
  if (gut && ::rename(temp.c_str(), datei.c_str()) == 0) {
    ordnerSyncen(ordner);
    return true;
  }
  ::unlink(temp.c_str());
  return false;
}

namespace {

// Opens the journal for appending (read access too, to look at its last byte); creates it with mode 0600 when missing. `neu` tells whether
// this call created it.
int oeffnenZumAnhaengen(const fs::path& datei, bool& neu) {
  neu = false;
  int fd = ::open(datei.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (!ordnerAnlegen(datei.parent_path())) return -1;
  // O_EXCL lets only one of several simultaneous callers create the file. The others get EEXIST
  // and open it below with `neu` still false.
  fd = ::open(datei.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    neu = true;
    if (::fchmod(fd, 0600) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  if (errno != EEXIST) return -1;
  return ::open(datei.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
}

}  // namespace

bool zeileAnhaengen(const fs::path& datei, std::string_view zeile) {
  bool neu = false;
  Fd fd(oeffnenZumAnhaengen(datei, neu));
  if (!fd.ok()) return false;
  std::string daten;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  // An empty file has no last byte to look at. If the file ends in "abc" and the line is "x\n",
  // the bytes written are "\nx\n".
  if (st.st_size > 0) {
    char letztes = '\n';
    ssize_t n;
    do n = ::pread(fd.get(), &letztes, 1, st.st_size - 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    if (letztes != '\n') daten.push_back('\n');
  }
  daten.append(zeile);
  if (!allesSchreiben(fd.get(), daten) || ::fsync(fd.get()) != 0) return false;
  if (!fd.schliessen()) return false;
  // Only a new file needs this: its folder entry must be durable too, while an existing one
  // already has its entry.
  if (neu && !ordnerSyncen(datei.parent_path())) return false;
  return true;
}

bool beiseitelegen(const fs::path& datei) {
  auto inhalt = lesen(datei);
  if (!inhalt) return false;
  fs::path ziel = datei;
  // Appended to the full name, so "a.json" becomes "a.json.defekt".
  ziel += ".defekt";
  return ersetzen(ziel, *inhalt, true);
}

std::size_t resteEntfernen(const fs::path& ordner) {
  std::size_t weg = 0;
  std::error_code fehler;
  // A folder that cannot be opened sets the error, the loop does not run and the result is 0.
  for (fs::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    const std::string name = it->path().filename().string();
    // "." + the file's name + "." + something that makes it unique + ".tmp"
    const std::size_t zweiter = name.find('.', 1);
    // The last test demands a part between name and ending: ".a.tmp" has its second dot at 2 and 2
    // + 4 >= 6, so it stays; ".a.1.tmp" has 6 < 8 and is removed.
    if (name.front() != '.' || !name.ends_with(".tmp") || zweiter == std::string::npos || zweiter + 4 >= name.size())
      continue;
    std::error_code f;
    // is_regular_file follows links, so links are ruled out separately.
    if (!it->is_regular_file(f) || it->is_symlink(f)) continue;
    if (fs::remove(it->path(), f)) ++weg;
  }
  return weg;
}

}  // namespace pontivo::DauerDatei
