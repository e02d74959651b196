/*
 * Keeps print data in a private file for as long as its owning object lives: anlegen writes it,
 * moving passes the ownership on and the destructor deletes it. Files left behind, for instance by
 * a crash, are removed by aufraeumen, which recognises them by name and age.
 */
#include "QuenorKern/jobs/TempDruckDatei.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "QuenorKern/documents/Uuid.h"
#include "QuenorKern/jobs/AllesSchreiben.h"

namespace pontivo {

namespace {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" followed by ".pdf" or ".raw": only our own files.
bool unsererName(std::string_view name) {
  if (name.size() != 40) return false;
  const std::string_view endung = name.substr(36);
  return (endung == ".pdf" || endung == ".raw") && istUuid(name.substr(0, 36));
}

}  // namespace

TempDruckDatei::Ordner TempDruckDatei::ordnerIn(const Orte& orte) {
  // Captures `orte` by value, so the function may outlive the argument; the folders are secured
  // anew on every call.
  return [orte] { return privatenOrdnerSichern(tempWurzelSichern(orte.tempWurzel()) / "QuenorPV"); };
}

std::optional<TempDruckDatei> TempDruckDatei::anlegen(const std::filesystem::path& ordner, std::string_view daten,
                                                      std::string_view endung) {
  TempDruckDatei datei(ordner / (neueUuid() + std::string(endung)));
  // O_EXCL refuses a name that already exists, even as a symbolic link.
  const int fd = ::open(datei.pfad_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    datei.pfad_.clear();  // not ours: never remove it
    return std::nullopt;
  }
  bool gut = allesSchreiben(fd, daten);
  if (::fchmod(fd, 0600) != 0) gut = false;  // whatever the umask did
  if (::close(fd) != 0) gut = false;
  if (!gut) return std::nullopt;  // the destructor removes the partial file
  return datei;
}

std::size_t TempDruckDatei::aufraeumen(const std::filesystem::path& ordner, std::int64_t jetzt,
                                       std::chrono::seconds alter) {
  const int dfd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return 0;
  // On success the stream owns dfd, so closedir closes both.
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return 0;
  }
  std::size_t entfernt = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!unsererName(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // With jetzt 1000 and alter 300, a file from 700 stays and one from 699 goes.
    if (st.st_mtime >= jetzt - alter.count()) continue;
    if (::unlinkat(dfd, e->d_name, 0) == 0) ++entfernt;
  }
  ::closedir(d);
  return entfernt;
}

TempDruckDatei::TempDruckDatei(TempDruckDatei&& andere) noexcept : pfad_(std::move(andere.pfad_)) {
  // A moved-from string need not be empty; a leftover path would delete the new owner's file.
  andere.pfad_.clear();
}

TempDruckDatei::~TempDruckDatei() {
  if (!pfad_.empty()) ::unlink(pfad_.c_str());
}

}  // namespace pontivo
