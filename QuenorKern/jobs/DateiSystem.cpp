/*
 * Hands each call straight to the operating system and keeps no state of its own. Results and
 * errno reach the caller unchanged, and an interrupted call is not repeated here, so callers must
 * handle EINTR and short reads or writes themselves.
 */
#include "QuenorKern/jobs/DateiSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pontivo {

namespace {

class PosixDateiSystem final : public DateiSystem {
 public:
  int oeffnen(const std::filesystem::path& pfad, int flags, mode_t modus) override {
    // O_CLOEXEC keeps the descriptor from leaking into a program started by exec.
    return ::open(pfad.c_str(), flags | O_CLOEXEC, modus);
  }
  ssize_t lesen(int fd, void* puffer, std::size_t n) override { return ::read(fd, puffer, n); }
  ssize_t lesenAb(int fd, void* puffer, std::size_t n, off_t ab) override { return ::pread(fd, puffer, n, ab); }
  ssize_t schreiben(int fd, const void* daten, std::size_t n) override { return ::write(fd, daten, n); }
  off_t groesse(int fd) override {
    struct stat st {};
    // Without the -1 a failed fstat would look like an empty file, because st starts zeroed.
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  int rechte(int fd, mode_t modus) override { return ::fchmod(fd, modus); }
  int rechteVon(const std::filesystem::path& pfad, mode_t modus) override { return ::chmod(pfad.c_str(), modus); }
  int syncen(int fd) override { return ::fsync(fd); }
  int schliessen(int fd) override { return ::close(fd); }
  int umbenennen(const std::filesystem::path& von, const std::filesystem::path& nach) override {
    return ::rename(von.c_str(), nach.c_str());
  }
  int loeschen(const std::filesystem::path& pfad) override { return ::unlink(pfad.c_str()); }
  int ordnerMachen(const std::filesystem::path& pfad, mode_t modus) override { return ::mkdir(pfad.c_str(), modus); }
  bool istOrdner(const std::filesystem::path& pfad) override {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(pfad.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

}  // namespace

std::shared_ptr<DateiSystem> DateiSystem::posix() {
  // A local static is initialised once even when several threads arrive together.
  static const std::shared_ptr<DateiSystem> ds = std::make_shared<PosixDateiSystem>();
  return ds;
}

}  // namespace pontivo
