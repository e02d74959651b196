/*
 * Writes the bytes to a temporary file, forces them to disk and only then tries final names until
 * one is free. The folder is opened once and file names are resolved against that descriptor, so
 * renaming the folder meanwhile cannot split the work over two places. Failures leave as
 * AblageFehler, while two guard objects close descriptors and delete the unfinished file.
 */
#include "QuenorKern/documents/PdfAblage.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "QuenorKern/documents/Dateiname.h"
#include "QuenorKern/documents/Uuid.h"

namespace pontivo::PdfAblage {
namespace {

constexpr long long pfadBytes = 240;

bool voll(int fehlerNr) { return fehlerNr == ENOSPC || fehlerNr == EDQUOT; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership so that the destructor closes nothing: a second close could hit a number
  // another thread has just been given.
  int freigeben() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Removes the temporary file on every way out unless it was moved.
struct TempAufraeumen {
  int ordner;
  std::string name;
  bool aktiv = true;
  ~TempAufraeumen() {
    if (aktiv) ::unlinkat(ordner, name.c_str(), 0);
  }
};

// Exclusive move of `von` to `nach` inside the folder: 0 or the error number.
int exklusivUmbenennen(int ordner, const std::string& von, const std::string& nach) {
  if (::renameat2(ordner, von.c_str(), ordner, nach.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int fehlerNr = errno;
  // These three mean that the flag or the call is unsupported; other errors, EEXIST included, go
  // to the caller.
  if (fehlerNr != EINVAL && fehlerNr != ENOSYS && fehlerNr != EOPNOTSUPP) return fehlerNr;
  // The file system refuses the flag: a hard link fails just as exclusively on a taken name.
  if (::linkat(ordner, von.c_str(), ordner, nach.c_str(), 0) != 0) return errno;
  ::unlinkat(ordner, von.c_str(), 0);
  return 0;
}

}  // namespace

AblageFehler schreibFehler(int fehlerNr) {
  return voll(fehlerNr) ? AblageFehler::datentraegerVoll()
                        : AblageFehler::speichernFehlt("Schreiben nicht möglich");
}

std::string speichern(std::string_view daten, const std::filesystem::path& ordner,
                      std::string_view name, std::string_view endung) {
  Fd verzeichnis(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (verzeichnis.get() < 0) throw AblageFehler::speichernFehlt("Ordner nicht vorhanden");
  if (::faccessat(verzeichnis.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    throw AblageFehler::speichernFehlt("Ordner nicht beschreibbar");

  const std::string temp = ".sorvane-" + neueUuid() + ".tmp";
  Fd datei(::openat(verzeichnis.get(), temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (datei.get() < 0) throw schreibFehler(errno);
  // Armed only once the file exists, and declared after verzeichnis so that it is destroyed first,
  // while the folder descriptor it needs is still open.
  TempAufraeumen aufraeumen{verzeichnis.get(), temp};
  // write may take fewer bytes than offered, so the loop resumes at the offset; empty data skips
  // it and stores an empty file.
  for (size_t geschrieben = 0; geschrieben < daten.size();) {
    ssize_t n = ::write(datei.get(), daten.data() + geschrieben, daten.size() - geschrieben);
    if (n > 0) {
      geschrieben += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 sets no errno, so EIO stands in for it.
      throw schreibFehler(n < 0 ? errno : EIO);
    }
  }
  // A file under its final name is complete: on disk before the rename makes it visible.
  if (::fsync(datei.get()) != 0) throw schreibFehler(errno);
  // Some file systems report a delayed write error only on close, so its result is checked too.
  if (::close(datei.freigeben()) != 0) throw schreibFehler(errno);

  for (int n = 1; n <= 9999; ++n) {
    const std::string zaehler = Dateiname::zaehler(n);
    // The limit covers the whole name in bytes: with " (2)" and ".pdf", 240 - 4 - 4 leaves 232 for
    // the base, recomputed for each counter.
    const std::string basis =
        Dateiname::kuerzen(name, Dateiname::maxLaenge,
                           pfadBytes - static_cast<long long>(zaehler.size()) -
                               static_cast<long long>(endung.size()));
    if (basis.empty()) break;
    const std::string ziel = basis + zaehler + std::string(endung);
    const int fehlerNr = exklusivUmbenennen(verzeichnis.get(), temp, ziel);
    if (fehlerNr == 0) {
      aufraeumen.aktiv = false;
      ::fsync(verzeichnis.get());
      return ziel;
    }
    if (fehlerNr == EEXIST) continue;
    if (voll(fehlerNr)) throw AblageFehler::datentraegerVoll();
    throw AblageFehler::speichernFehlt("Umbenennen nicht möglich (" + std::to_string(fehlerNr) + ")");
  }
  throw AblageFehler::speichernFehlt("Kein freier Dateiname");
}

}  // namespace pontivo::PdfAblage
