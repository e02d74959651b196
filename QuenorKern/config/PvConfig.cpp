/*
 * Looks for a prescribed server in small JSON files at an ordered list of places. Each path is
 * read with a size limit, its bytes are evaluated to a server or a German reason, and the outcome
 * is recorded per file. The first file that yields a server takes effect; later usable ones are
 * only marked as unused. Choosing works on that finished list, so display and choice can share one
 * pass over the files.
 */
#include "QuenorKern/config/PvConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/odoo/Adresse.h"

namespace pontivo {
namespace {

using Server = Konfiguration::VorgegebenerServer;

constexpr std::size_t kMaxBytes = 1u << 20;
// Editors on other systems save JSON with a byte-order mark; it carries no meaning.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// `grund` must be looked at before `bytes`, which may hold a partial file when reading failed or
// the limit was passed.
struct Inhalt {
  bool vorhanden = false;
  std::string bytes;
  std::string grund;  // set when present but unreadable
};

// Whole regular file, at most kMaxBytes; a FIFO never blocks us.
Inhalt leseKlein(const std::filesystem::path& pfad) {
  Inhalt i;
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait. The type is then checked on
  // the open descriptor, so check and reading concern the same file.
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a missing file or directory counts as absent; any other error, such as denied
    // permission, is reported as a present file.
    if (errno != ENOENT && errno != ENOTDIR) {
      i.vorhanden = true;
      i.grund = std::string("nicht lesbar (") + std::strerror(errno) + ")";
    }
    return i;
  }
  i.vorhanden = true;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    i.grund = "keine gewöhnliche Datei";
  } else {
    char puffer[16384];
    while (true) {
      const ssize_t n = ::read(fd, puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        i.grund = std::string("nicht lesbar (") + std::strerror(errno) + ")";
        break;
      }
      if (n == 0) break;
      i.bytes.append(puffer, static_cast<std::size_t>(n));
      // Counts the bytes actually read, so the limit also holds for a file that grows meanwhile.
      if (i.bytes.size() > kMaxBytes) {
        i.grund = "zu groß";
        break;
      }
    }
  }
  ::close(fd);
  return i;
}

// The server of one file's bytes, or why there is none.
std::optional<Server> auswerten(std::string_view bytes, std::string& grund) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  auto wert = JSONWert::parse(bytes);
  if (!wert) {
    grund = "kein gültiges JSON";
    return std::nullopt;
  }
  if (wert->art() != JSONWert::Art::objekt) {
    grund = "kein JSON-Objekt";
    return std::nullopt;
  }
  const JSONWert* base = wert->finde("base");
  if (!base) {
    grund = "\"base\" fehlt";
    return std::nullopt;
  }
  if (!base->alsText()) {
    grund = "\"base\" ist kein Text";
    return std::nullopt;
  }
  auto normal = OdooAdresse::normalisieren(*base->alsText());
  if (!normal) {
    grund = "\"base\" ist keine https-Adresse";
    return std::nullopt;
  }
  const JSONWert* name = wert->finde("name");
  // A missing `name`, or one that is not text, is no error: the normalised address is displayed
  // instead.
  std::string anzeige = name && name->alsText() ? *name->alsText() : *normal;
  return Server{*normal, std::move(anzeige), KonfigRang::installation, true};
}

}  // namespace

std::vector<std::filesystem::path> PvConfig::suchOrte(const Orte& orte) {
  return orte.pvConfigOrte();
}

std::optional<Konfiguration::VorgegebenerServer> PvConfig::lesen(std::string_view bytes) {
  std::string grund;
  return auswerten(bytes, grund);
}

// Reads all places even after one applies, so that each gets its entry, in the order given. With
// broken JSON first and two good files after it, the states are `uebersprungen`, `gilt`,
// `nichtVerwendet`.
std::vector<PvConfig::Datei> PvConfig::pruefen(const std::vector<std::filesystem::path>& orte) {
  std::vector<Datei> dateien;
  bool gefunden = false;
  for (const auto& ort : orte) {
    Datei d;
    d.pfad = ort;
    const Inhalt inhalt = leseKlein(ort);
    if (!inhalt.vorhanden) {
      d.zustand = Datei::Zustand::fehlt;
    } else if (!inhalt.grund.empty()) {
      d.zustand = Datei::Zustand::uebersprungen;
      d.grund = inhalt.grund;
    } else if ((d.server = auswerten(inhalt.bytes, d.grund))) {
      d.zustand = gefunden ? Datei::Zustand::nichtVerwendet : Datei::Zustand::gilt;
      gefunden = true;
    } else {
      // auswerten has already put the reason into `d.grund`.
      d.zustand = Datei::Zustand::uebersprungen;
    }
    dateien.push_back(std::move(d));
  }
  return dateien;
}

// A list from pruefen holds at most one `gilt`, so the first match is the only one.
std::optional<Konfiguration::VorgegebenerServer> PvConfig::gewaehlt(const std::vector<Datei>& dateien) {
  for (const auto& d : dateien)
    if (d.zustand == Datei::Zustand::gilt) return d.server;
  return std::nullopt;
}

// Nothing is cached; each call reads the files again.
std::optional<Konfiguration::VorgegebenerServer> PvConfig::suchen(
    const std::vector<std::filesystem::path>& orte) {
  return gewaehlt(pruefen(orte));
}

}  // namespace pontivo
