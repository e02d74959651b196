#include "QuenorKern/config/Orte.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "QuenorKern/config/Arbeitsordner.h"
#include "QuenorKern/config/Journal.h"

namespace pontivo {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlistName = "com.sorvane.pontivo.plist";

struct Passwort {
  std::string name;
  std::string heim;
};

std::optional<Passwort> passwortEintrag(uid_t uid) {
  long groesse = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> puffer(groesse > 0 ? static_cast<std::size_t>(groesse) : 16384);
  while (true) {
    passwd eintrag{};
    passwd* ergebnis = nullptr;
    const int rc = getpwuid_r(uid, &eintrag, puffer.data(), puffer.size(), &ergebnis);
    if (rc == ERANGE && puffer.size() < (1u << 20)) {
      puffer.resize(puffer.size() * 2);
      continue;
    }
    if (rc != 0 || !ergebnis) return std::nullopt;
    return Passwort{eintrag.pw_name ? eintrag.pw_name : "", eintrag.pw_dir ? eintrag.pw_dir : ""};
  }
}

// An XDG variable counts only when it holds an absolute path (the base-directory rules).
std::optional<fs::path> xdg(const char* name) {
  const char* wert = std::getenv(name);
  if (!wert || wert[0] != '/') return std::nullopt;
  return fs::path(wert);
}

// The runtime folder is used only when it is ours and closed to everyone else.
bool laufzeitOrdnerBrauchbar(const fs::path& ordner, uid_t uid) {
  struct stat st {};
  if (lstat(ordner.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// The folders used instead of a usual one that another user holds, for the rest of the process.
// Each is held (Arbeitsordner) while the process lives and removed with it when it ends normally,
// so each start does not leave one more behind; those of a killed process are swept by the next
// process that needs one.
struct Ersatzordner {
  struct Eintrag {
    std::unique_ptr<Arbeitsordner> ordner;
    pid_t prozess;  // the one that made it
  };
  std::mutex lock;
  std::map<fs::path, Eintrag> ordner;  // guarded by lock
  ~Ersatzordner() {
    // A forked child that ends must not take its parent's folders.
    for (auto& [ueblich, ersatz] : ordner)
      if (ersatz.prozess != ::getpid()) static_cast<void>(ersatz.ordner.release());
  }
};

Ersatzordner& ersatzordner() {
  static Ersatzordner e;
  return e;
}

}  // namespace

Orte::Orte(OrteWurzeln wurzeln) : w_(std::move(wurzeln)) {}

Orte Orte::system() {
  OrteWurzeln w;
  w.uid = geteuid();
  const auto pw = passwortEintrag(w.uid);
  if (pw) w.loginName = pw->name;
  // The home folder may come from the environment (it only moves the user's own files); the
  // password database is the fallback.
  fs::path heim;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    heim = h;
  } else if (pw && !pw->heim.empty()) {
    heim = pw->heim;
  } else {
    heim = "/";
  }
  w.datenBasis = xdg("XDG_DATA_HOME").value_or(heim / ".local/share");
  w.zustandBasis = xdg("XDG_STATE_HOME").value_or(heim / ".local/state");
  w.konfigBasis = xdg("XDG_CONFIG_HOME").value_or(heim / ".config");
  w.cacheBasis = xdg("XDG_CACHE_HOME").value_or(heim / ".cache");
  if (auto laufzeit = xdg("XDG_RUNTIME_DIR"); laufzeit && laufzeitOrdnerBrauchbar(*laufzeit, w.uid))
    w.laufzeitBasis = *laufzeit;
  return Orte(std::move(w));
}

fs::path Orte::supportOrdner() const { return w_.datenBasis / "Sorvane" / "Pontivo"; }
fs::path Orte::logDatei() const { return w_.zustandBasis / "Sorvane" / "Pontivo" / "pontivo.log"; }
fs::path Orte::benutzerEbene() const { return w_.konfigBasis / "Sorvane" / kPlistName; }
fs::path Orte::installationsEbene() const { return w_.etc / "xdg" / "Sorvane" / kPlistName; }
fs::path Orte::verwaltetGeraet() const {
  return w_.etc / "Sorvane" / "Managed Preferences" / kPlistName;
}

std::optional<fs::path> Orte::verwaltetBenutzer() const {
  const std::string& name = w_.loginName;
  // "." would point at the device profile's folder, so it is refused along with "/" and "..".
  if (name.empty() || name == "." || name.find('/') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
    return std::nullopt;
  return w_.etc / "Sorvane" / "Managed Preferences" / name / kPlistName;
}

std::vector<fs::path> Orte::pvConfigOrte() const {
  return {w_.etc / "Sorvane" / "Pontivo" / "pv-config.json", supportOrdner() / "pv-config.json"};
}

fs::path Orte::tempWurzel() const {
  if (w_.laufzeitBasis) return *w_.laufzeitBasis / "Sorvane-Pontivo";
  return w_.tmp / ("sorvane-pontivo-" + std::to_string(w_.uid));
}

fs::path Orte::updateOrdner() const {
  return w_.cacheBasis / "Sorvane" / "Pontivo" / "QuenorUpdate";
}

fs::path Orte::autostartDatei() const {
  return w_.konfigBasis / "autostart" / "com.sorvane.pontivo.desktop";
}

fs::path privatenOrdnerSichern(const fs::path& ordner) {
  auto fehler = [&](const std::string& grund) {
    return PrivatOrdnerFehler("Ordner " + ordner.string() + " " + grund);
  };
  if (ordner.empty() || !ordner.is_absolute()) throw fehler("ist kein absoluter Pfad");
  fs::path bisher;
  for (const auto& teil : ordner) {
    bisher /= teil;
    if (bisher == bisher.root_path()) continue;
    if (mkdir(bisher.c_str(), 0700) != 0 && errno != EEXIST)
      throw PrivatOrdnerFehler("Ordner " + bisher.string() + " nicht anlegbar: " + std::strerror(errno));
  }
  // Check and narrow what is there now through one descriptor, so a link swapped in cannot be
  // followed and the mode is changed on the very folder that was checked.
  const int fd = open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int nummer = errno;
    struct stat st {};
    if (lstat(ordner.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) throw fehler("ist ein Link");
    if (nummer == ENOTDIR) throw fehler("ist kein Ordner");
    throw fehler(std::string("nicht lesbar: ") + std::strerror(nummer));
  }
  struct Schliessen {
    int fd;
    ~Schliessen() { close(fd); }
  } schliessen{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) throw fehler(std::string("nicht lesbar: ") + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) throw fehler("ist kein Ordner");
  if (st.st_uid != geteuid()) throw fehler("gehört einem anderen Benutzer");
  if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0)
    throw fehler(std::string("nicht auf 0700 setzbar: ") + std::strerror(errno));
  return ordner;
}

std::optional<fs::path> privaterOrdner(const fs::path& ordner) {
  try {
    return privatenOrdnerSichern(ordner);
  } catch (const PrivatOrdnerFehler&) {
    return std::nullopt;
  }
}

fs::path tempWurzelSichern(const fs::path& wurzel) {
  Ersatzordner& e = ersatzordner();
  const std::lock_guard<std::mutex> halter(e.lock);
  auto& ersatz = e.ordner;
  if (const auto it = ersatz.find(wurzel); it != ersatz.end()) {
    if (const auto ordner = privaterOrdner(it->second.ordner->pfad())) return *ordner;
    ersatz.erase(it);  // gone and taken again meanwhile: a fresh one below
  } else {
    try {
      return privatenOrdnerSichern(wurzel);
    } catch (const PrivatOrdnerFehler&) {
      // Ours in any form is for our own user to mend; only what another user put there is
      // worked around.
      struct stat st {};
      if (lstat(wurzel.c_str(), &st) != 0 || st.st_uid == geteuid()) throw;
    }
  }
  const fs::path eltern = wurzel.parent_path();
  const std::string vorsatz = wurzel.filename().string() + "-";
  // Those of processes that were killed; a live process holds its own.
  Arbeitsordner::aufraeumen(eltern, vorsatz);
  std::unique_ptr<Arbeitsordner> ordner;
  try {
    ordner = std::make_unique<Arbeitsordner>(eltern, vorsatz);
  } catch (const std::system_error& f) {
    throw PrivatOrdnerFehler("Ordner " + wurzel.string() + "-<UUID> nicht anlegbar: " + f.code().message());
  }
  const fs::path neu = privatenOrdnerSichern(ordner->pfad());
  ersatz[wurzel] = {std::move(ordner), ::getpid()};
  Journal::gemeinsam().info("Ordner " + wurzel.string() + " gehört einem anderen Benutzer; stattdessen " +
                            neu.string());
  return neu;
}

}  // namespace pontivo
