#include "QuenorKern/config/BenutzerKonfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "QuenorKern/jobs/AllesSchreiben.h"

namespace pontivo {
namespace fs = std::filesystem;

namespace {

std::mutex& schreibLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string> teile(std::string_view schluessel) {
  std::vector<std::string> aus;
  std::size_t anfang = 0;
  while (anfang <= schluessel.size()) {
    auto punkt = schluessel.find('.', anfang);
    if (punkt == std::string_view::npos) punkt = schluessel.size();
    if (punkt > anfang) aus.emplace_back(schluessel.substr(anfang, punkt - anfang));
    anfang = punkt + 1;
  }
  return aus;
}

const PlistDateiQuelle* benutzerDatei(const Konfiguration& konfig) {
  for (const auto& q : konfig.quellen())
    if (q->rang() == KonfigRang::benutzer)
      if (auto* datei = dynamic_cast<const PlistDateiQuelle*>(q.get())) return datei;
  return nullptr;
}

// Why a step failed, with the system's reason (errno, read before anything else can change it).
std::string mitGrund(const fs::path& wo, const char* was, int nummer = errno) {
  return wo.string() + was + " (" + std::strerror(nummer) + ")";
}

[[noreturn]] void nichtGespeichert(std::string grund) {
  throw Fehler<BenutzerKonfig::SchreibFehler>(BenutzerKonfig::SchreibFehler::nichtGespeichert, std::move(grund));
}

enum class Lesen { fehlt, gut, defekt, fehler };

// `grund` says why for Lesen::fehler.
Lesen leseWurzel(const fs::path& datei, PlistWert::Dict& wurzel, std::string& grund) {
  const int fd = ::open(datei.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Lesen::fehlt;
    grund = mitGrund(datei, ": nicht lesbar");
    return Lesen::fehler;
  }
  std::string bytes;
  char puffer[65536];
  Lesen ergebnis = Lesen::gut;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    grund = mitGrund(datei, ": nicht lesbar");
    ergebnis = Lesen::fehler;
  } else if (!S_ISREG(st.st_mode)) {
    grund = datei.string() + ": keine reguläre Datei";
    ergebnis = Lesen::fehler;
  }
  while (ergebnis == Lesen::gut) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      grund = mitGrund(datei, ": nicht lesbar");
      ergebnis = Lesen::fehler;
    }
    if (n <= 0) break;
    bytes.append(puffer, static_cast<std::size_t>(n));
    if (bytes.size() > PlistWert::maxBytes) break;  // refused by the reader: kept aside below
  }
  ::close(fd);
  if (ergebnis != Lesen::gut) return ergebnis;
  if (bytes.empty()) return Lesen::fehlt;
  auto wert = PlistWert::lesen(bytes);
  if (!wert || !wert->alsDict()) return Lesen::defekt;
  wurzel = std::move(*wert->alsDict());
  return Lesen::gut;
}

// Why the folder cannot be made, or nothing.
std::optional<std::string> ordnerAnlegen(const fs::path& ordner) {
  fs::path bisher;
  for (const auto& teil : ordner) {
    bisher /= teil;
    if (bisher == bisher.root_path()) continue;
    if (::mkdir(bisher.c_str(), 0700) != 0 && errno != EEXIST)
      return "Ordner " + mitGrund(bisher, " nicht anlegbar");
  }
  return std::nullopt;
}

// Why `datei` could not be replaced, or nothing; it then stays as it was.
std::optional<std::string> atomarErsetzen(const fs::path& datei, std::string_view inhalt) {
  const fs::path ordner = datei.parent_path();
  if (auto grund = ordnerAnlegen(ordner)) return grund;
  std::string name = ".";
  name += datei.filename().string();
  name += ".XXXXXX";
  std::string vorlage = (ordner / name).string();
  const int fd = ::mkostemp(vorlage.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return mitGrund(ordner, ": keine temporäre Datei anlegbar");
  std::optional<std::string> grund;
  errno = 0;
  if (!allesSchreiben(fd, inhalt) || ::fsync(fd) != 0)
    grund = mitGrund(datei, ": nicht schreibbar", errno != 0 ? errno : EIO);
  if (::close(fd) != 0 && !grund) grund = mitGrund(datei, ": nicht schreibbar");
  if (!grund && ::rename(vorlage.c_str(), datei.c_str()) != 0) grund = mitGrund(datei, ": nicht ersetzbar");
  if (grund) {
    ::unlink(vorlage.c_str());
    return grund;
  }
  // The new file is in place and in force; only whether it survives a crash is left to the folder.
  const int dfd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PlistWert> BenutzerKonfig::eintragen(const PlistWert* bestehend,
                                                   const std::vector<std::string>& teile,
                                                   const std::optional<PlistWert>& wert) {
  PlistWert::Dict dict;
  if (bestehend && bestehend->alsDict()) dict = *bestehend->alsDict();
  if (teile.empty()) return wert;
  if (teile.size() == 1) {
    if (wert) dict.insert_or_assign(teile.front(), *wert);
    else dict.erase(teile.front());
  } else {
    auto it = dict.find(teile.front());
    const std::vector<std::string> rest(teile.begin() + 1, teile.end());
    auto neu = eintragen(it != dict.end() ? &it->second : nullptr, rest, wert);
    if (neu) dict.insert_or_assign(teile.front(), std::move(*neu));
    else dict.erase(teile.front());
  }
  std::optional<PlistWert> aus;
  if (!dict.empty()) aus.emplace(std::move(dict));
  return aus;
}

void BenutzerKonfig::schreiben(Konfiguration& konfig, std::string_view pfad,
                               std::optional<PlistWert> wert) {
  // An empty key first: its lookup would find a whole (possibly managed) root and refuse.
  const auto p = teile(pfad);
  if (p.empty()) return;
  if (auto t = konfig.treffer(pfad); t && gesperrt(t->rang))
    throw Fehler<SchreibFehler>(SchreibFehler::gesperrt, std::string(pfad));
  if (p.back() == "FolderBookmark") return;

  if (const PlistDateiQuelle* quelle = benutzerDatei(konfig)) {
    const fs::path& datei = quelle->url();
    std::lock_guard<std::mutex> lock(schreibLock());
    PlistWert::Dict wurzel;
    std::string lesefehler;
    const Lesen lesen = leseWurzel(datei, wurzel, lesefehler);
    if (lesen == Lesen::fehler) nichtGespeichert(lesefehler);  // never overwrite what we could not read
    if (lesen == Lesen::defekt) {
      // Keep an undecodable file aside instead of silently dropping its other settings.
      const fs::path defekt = datei.string() + ".defekt";
      if (::rename(datei.c_str(), defekt.c_str()) != 0)
        nichtGespeichert(mitGrund(datei, ": nicht beiseitezulegen"));
    }
    {  // the root with the change, written back whole
      auto it = wurzel.find(p.front());
      const PlistWert* bisher = it != wurzel.end() ? &it->second : nullptr;
      const std::optional<PlistWert> neu =
          p.size() == 1 ? wert
                        : eintragen(bisher, std::vector<std::string>(p.begin() + 1, p.end()), wert);
      if (neu) wurzel.insert_or_assign(p.front(), *neu);
      else wurzel.erase(p.front());
      // The whole file is written back: a value XML cannot hold (a date another writer put there)
      // would change, so nothing is written.
      const PlistWert inhalt(std::move(wurzel));
      if (auto hindernis = inhalt.xmlHindernis())
        throw Fehler<SchreibFehler>(SchreibFehler::nichtDarstellbar, *hindernis);
      // A file the next start would refuse (past the size bound) is not written at all.
      const std::string xml = inhalt.alsXml();
      if (const auto zurueck = PlistWert::lesenMitGrund(xml); !zurueck.wert)
        throw Fehler<SchreibFehler>(SchreibFehler::nichtDarstellbar, "Einstellungsdatei " + zurueck.grund);
      if (auto grund = atomarErsetzen(datei, xml)) nichtGespeichert(std::move(*grund));
    }
  }
  konfig.neuLaden();
}

}  // namespace pontivo
