#include "QuenorKern/jobs/DauerDatei.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace pontivo::DauerDatei {
namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  Fd(DateiSystem& ds, int fd) : ds_(ds), fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ds_.schliessen(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Close and report the result: on some file systems a write error shows up only here.
  bool schliessen() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ds_.schliessen(fd) == 0;
  }

 private:
  DateiSystem& ds_;
  int fd_;
};

bool allesSchreiben(DateiSystem& ds, int fd, std::string_view daten) {
  while (!daten.empty()) {
    ssize_t n = ds.schreiben(fd, daten.data(), daten.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    daten.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ordnerSyncen(DateiSystem& ds, const fs::path& ordner) {
  Fd fd(ds, ds.oeffnen(ordner.empty() ? fs::path(".") : ordner, O_RDONLY | O_DIRECTORY, 0));
  if (!fd.ok()) return false;
  return ds.syncen(fd.get()) == 0;
}

std::string tempName(const fs::path& datei) {
  static std::atomic<unsigned long> zaehler{0};
  std::string name(1, '.');
  name.append(datei.filename().string()).append(".").append(std::to_string(::getpid()));
  name.append(".").append(std::to_string(zaehler.fetch_add(1))).append(".tmp");
  return name;
}

enum class Lesen { da, fehlt, unlesbar };

Lesen allesLesen(DateiSystem& ds, const fs::path& datei, std::string& inhalt) {
  Fd fd(ds, ds.oeffnen(datei, O_RDONLY, 0));
  if (!fd.ok()) return errno == ENOENT ? Lesen::fehlt : Lesen::unlesbar;
  char puffer[65536];
  for (;;) {
    ssize_t n = ds.lesen(fd.get(), puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Lesen::unlesbar;
    }
    if (n == 0) return Lesen::da;
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
}

fs::path defektName(const fs::path& datei) {
  fs::path ziel = datei;
  ziel += ".defekt";
  return ziel;
}

}  // namespace

std::optional<std::string> lesen(const fs::path& datei, DateiSystem& ds) {
  std::string inhalt;
  if (allesLesen(ds, datei, inhalt) != Lesen::da) return std::nullopt;
  return inhalt;
}

Ladung laden(const fs::path& datei, DateiSystem& ds) {
  Ladung l;
  std::string inhalt;
  switch (allesLesen(ds, datei, inhalt)) {
    case Lesen::da:
      l.inhalt = std::move(inhalt);
      return l;
    case Lesen::fehlt:
      return l;
    case Lesen::unlesbar:
      break;
  }
  const std::string grund = std::strerror(errno);
  // Nothing can be copied from a file that cannot be read: move it out of the way instead, and
  // make the move durable before anybody writes a new file under the old name.
  const fs::path ziel = defektName(datei);
  if (ds.umbenennen(datei, ziel) == 0 && ordnerSyncen(ds, datei.parent_path())) {
    l.fehler = datei.string() + " nicht lesbar (" + grund + "), beiseitegelegt als " + ziel.filename().string();
  } else {
    l.gesperrt = true;
    l.fehler = datei.string() + " nicht lesbar (" + grund + ") und nicht beiseitezulegen; wird nicht überschrieben";
  }
  return l;
}

bool ordnerAnlegen(const fs::path& ordner, DateiSystem& ds) {
  if (ordner.empty()) return true;
  if (ds.istOrdner(ordner)) return true;
  const fs::path eltern = ordner.parent_path();
  if (eltern != ordner && !ordnerAnlegen(eltern, ds)) return false;
  if (ds.ordnerMachen(ordner, 0777) != 0) return errno == EEXIST && ds.istOrdner(ordner);
  // The new folder is only found after a power loss once its parent is synced.
  return ordnerSyncen(ds, eltern);
}

bool ersetzen(const fs::path& datei, std::string_view inhalt, bool privat, DateiSystem& ds) {
  const fs::path ordner = datei.parent_path();
  if (!ordnerAnlegen(ordner, ds)) return false;
  const fs::path temp = ordner / tempName(datei);
  Fd fd(ds, ds.oeffnen(temp, O_WRONLY | O_CREAT | O_EXCL, privat ? 0600 : 0666));
  if (!fd.ok()) return false;
  // The data must be on disk before the rename can make it the file: otherwise a power loss may
  // leave the new name over an empty or cut file.
  bool gut = (!privat || ds.rechte(fd.get(), 0600) == 0) && allesSchreiben(ds, fd.get(), inhalt) &&
             ds.syncen(fd.get()) == 0;
  gut = fd.schliessen() && gut;
  // Only a synced folder keeps the rename: until then a power loss may bring the old file back.
  if (gut && ds.umbenennen(temp, datei) == 0) return ordnerSyncen(ds, ordner);
  ds.loeschen(temp);
  return false;
}

namespace {

// Opens the journal for appending (read access too, to look at its last byte); creates it with
// mode 0600 when missing. `neu` tells whether this call created it.
int oeffnenZumAnhaengen(DateiSystem& ds, const fs::path& datei, bool& neu) {
  neu = false;
  int fd = ds.oeffnen(datei, O_RDWR | O_APPEND, 0);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (!ordnerAnlegen(datei.parent_path(), ds)) return -1;
  fd = ds.oeffnen(datei, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    neu = true;
    if (ds.rechte(fd, 0600) != 0) {
      ds.schliessen(fd);
      return -1;
    }
    return fd;
  }
  if (errno != EEXIST) return -1;
  return ds.oeffnen(datei, O_RDWR | O_APPEND, 0);
}

}  // namespace

bool zeileAnhaengen(const fs::path& datei, std::string_view zeile, DateiSystem& ds) {
  bool neu = false;
  Fd fd(ds, oeffnenZumAnhaengen(ds, datei, neu));
  if (!fd.ok()) return false;
  std::string daten;
  const off_t groesse = ds.groesse(fd.get());
  if (groesse < 0) return false;
  if (groesse > 0) {
    char letztes = '\n';
    ssize_t n;
    do n = ds.lesenAb(fd.get(), &letztes, 1, groesse - 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    if (letztes != '\n') daten.push_back('\n');
  }
  daten.append(zeile);
  if (!allesSchreiben(ds, fd.get(), daten) || ds.syncen(fd.get()) != 0) return false;
  if (!fd.schliessen()) return false;
  // A new file's name is durable only with its folder: the line alone is not enough.
  if (neu && !ordnerSyncen(ds, datei.parent_path())) return false;
  return true;
}

bool beiseitelegen(const fs::path& datei, DateiSystem& ds) {
  auto inhalt = lesen(datei, ds);
  if (!inhalt) return false;
  return ersetzen(defektName(datei), *inhalt, true, ds);
}

std::size_t resteEntfernen(const fs::path& ordner) {
  std::size_t weg = 0;
  std::error_code fehler;
  for (fs::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    const std::string name = it->path().filename().string();
    // "." + the file's name + "." + something that makes it unique + ".tmp"
    const std::size_t zweiter = name.find('.', 1);
    if (name.front() != '.' || !name.ends_with(".tmp") || zweiter == std::string::npos || zweiter + 4 >= name.size())
      continue;
    std::error_code f;
    if (!it->is_regular_file(f) || it->is_symlink(f)) continue;
    if (fs::remove(it->path(), f)) ++weg;
  }
  return weg;
}

}  // namespace pontivo::DauerDatei
