#pragma once
// The system calls under the durable file steps (DauerDatei), one virtual per call, so a test can
// record what reaches the disk and in which order (write, fsync, rename, folder fsync, unlink), or
// make a call fail as a full or broken disk would. Every call behaves like the POSIX call named
// beside it: -1 (or a negative size) with errno set on failure. Descriptors are the
// implementation's own; only the calls of the same instance accept them.
//
// Implementations are thread-safe. `posix()` is the real one; a decorator forwards to another
// instance (see tests/support/SpeicherDateisystem.h for the recording one).
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace pontivo {

class DateiSystem {
 public:
  virtual ~DateiSystem() = default;

  virtual int oeffnen(const std::filesystem::path& pfad, int flags, mode_t modus) = 0;  // open
  virtual ssize_t lesen(int fd, void* puffer, std::size_t n) = 0;                       // read
  virtual ssize_t lesenAb(int fd, void* puffer, std::size_t n, off_t ab) = 0;           // pread
  virtual ssize_t schreiben(int fd, const void* daten, std::size_t n) = 0;              // write
  virtual off_t groesse(int fd) = 0;                                                    // fstat: st_size
  virtual int rechte(int fd, mode_t modus) = 0;                                         // fchmod
  virtual int rechteVon(const std::filesystem::path& pfad, mode_t modus) = 0;           // chmod
  // A folder opened with O_DIRECTORY is synced the same way: that makes its entries durable.
  virtual int syncen(int fd) = 0;                                                       // fsync
  virtual int schliessen(int fd) = 0;                                                   // close
  virtual int umbenennen(const std::filesystem::path& von, const std::filesystem::path& nach) = 0;  // rename
  virtual int loeschen(const std::filesystem::path& pfad) = 0;                          // unlink
  virtual int ordnerMachen(const std::filesystem::path& pfad, mode_t modus) = 0;        // mkdir
  virtual bool istOrdner(const std::filesystem::path& pfad) = 0;                        // stat: S_ISDIR

  // The operating system's calls; one shared instance.
  static std::shared_ptr<DateiSystem> posix();
};

// Forwards every call to another instance; a test overrides the calls it wants to change.
class DateiSystemHuelle : public DateiSystem {
 public:
  explicit DateiSystemHuelle(std::shared_ptr<DateiSystem> innen) : innen_(std::move(innen)) {}
  int oeffnen(const std::filesystem::path& p, int f, mode_t m) override { return innen_->oeffnen(p, f, m); }
  ssize_t lesen(int fd, void* b, std::size_t n) override { return innen_->lesen(fd, b, n); }
  ssize_t lesenAb(int fd, void* b, std::size_t n, off_t ab) override { return innen_->lesenAb(fd, b, n, ab); }
  ssize_t schreiben(int fd, const void* d, std::size_t n) override { return innen_->schreiben(fd, d, n); }
  off_t groesse(int fd) override { return innen_->groesse(fd); }
  int rechte(int fd, mode_t m) override { return innen_->rechte(fd, m); }
  int rechteVon(const std::filesystem::path& p, mode_t m) override { return innen_->rechteVon(p, m); }
  int syncen(int fd) override { return innen_->syncen(fd); }
  int schliessen(int fd) override { return innen_->schliessen(fd); }
  int umbenennen(const std::filesystem::path& v, const std::filesystem::path& n) override { return innen_->umbenennen(v, n); }
  int loeschen(const std::filesystem::path& p) override { return innen_->loeschen(p); }
  int ordnerMachen(const std::filesystem::path& p, mode_t m) override { return innen_->ordnerMachen(p, m); }
  bool istOrdner(const std::filesystem::path& p) override { return innen_->istOrdner(p); }

 protected:
  const std::shared_ptr<DateiSystem> innen_;
};

}  // namespace pontivo
