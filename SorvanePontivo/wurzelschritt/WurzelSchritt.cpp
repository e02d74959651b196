#include "SorvanePontivo/wurzelschritt/WurzelSchritt.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/config/Hex.h"
#include "QuenorKern/update/PaketPruefung.h"
#include "QuenorKern/update/UpdateArgumente.h"
#include "QuenorKern/update/Versionen.h"

namespace pontivo::WurzelSchritt {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Abbruch {
  std::string grund;
};

[[noreturn]] void nein(std::string grund) { throw Abbruch{std::move(grund)}; }

std::string fehlerText(int nummer) { return std::strerror(nummer); }

std::string letzteZeile(const std::string& text);

// The private folder: made with mode 0700 by root, removed with everything in it.
class PrivaterOrdner {
 public:
  explicit PrivaterOrdner(const fs::path& basis) {
    std::string muster = (basis / "sorvane-upd.XXXXXX").string();
    if (!::mkdtemp(muster.data())) nein("kein privater Ordner: " + fehlerText(errno));
    pfad_ = muster;
  }
  ~PrivaterOrdner() {
    std::error_code ec;
    fs::remove_all(pfad_, ec);
  }
  PrivaterOrdner(const PrivaterOrdner&) = delete;
  PrivaterOrdner& operator=(const PrivaterOrdner&) = delete;
  const fs::path& pfad() const { return pfad_; }

 private:
  fs::path pfad_;
};

// One run of the step at a time, so a second one started meanwhile waits and then judges the
// version the first installed; and a private folder found without its run is a leftover.
class Sperre {
 public:
  Sperre(const fs::path& datei, std::chrono::seconds frist, std::stop_token stopp) {
    fd_ = ::open(datei.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) nein("Sperre nicht anlegbar: " + fehlerText(errno));
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) nein("Sperre: " + fehlerText(errno));
      if (stopp.stop_requested()) nein("abgebrochen");
      if (std::chrono::steady_clock::now() >= ende) nein("eine andere Installation läuft noch");
      std::this_thread::sleep_for(200ms);
    }
  }
  ~Sperre() {
    if (fd_ >= 0) ::close(fd_);
  }
  Sperre(const Sperre&) = delete;
  Sperre& operator=(const Sperre&) = delete;

 private:
  int fd_ = -1;
};

// Private folders of runs that were killed before they could remove them (each a full copy of a
// package). Only root's own folders count: anyone may create names in /var/tmp. A folder younger
// than the longest run may still belong to a step of another version that took no lock.
void resteEntfernen(const fs::path& basis) {
  const auto grenze = fs::file_time_type::clock::now() - std::chrono::minutes(15);
  std::error_code ec;
  for (fs::directory_iterator it(basis, ec), ende; !ec && it != ende; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("sorvane-upd.")) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) continue;
    std::error_code weg;
    const auto zeit = fs::last_write_time(it->path(), weg);
    if (weg || zeit > grenze) continue;
    fs::remove_all(it->path(), weg);
  }
}

std::string ohneRaender(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1));
}

// apt-get's reason in one line: the first unmet dependency, the lock, or its first error.
std::string aptGrund(const Prozess::Ergebnis& r) {
  const auto unerfuellt = r.aus.find("unmet dependencies:");
  if (unerfuellt != std::string::npos) {
    const auto anfang = r.aus.find('\n', unerfuellt);
    const std::string zeile =
        anfang == std::string::npos ? "" : ohneRaender(r.aus.substr(anfang + 1, r.aus.find('\n', anfang + 1) - anfang - 1));
    return "Abhängigkeiten nicht erfüllbar" + (zeile.empty() ? std::string() : ": " + zeile);
  }
  std::string erste;
  std::string_view rest = r.fehler;
  while (!rest.empty()) {
    const auto ende = rest.find('\n');
    const std::string_view zeile = rest.substr(0, ende);
    if (zeile.starts_with("E: ")) {
      erste = ohneRaender(zeile.substr(3));
      break;
    }
    rest = ende == std::string_view::npos ? std::string_view() : rest.substr(ende + 1);
  }
  if (erste.starts_with("Could not get lock")) return "Paketverwaltung belegt: " + erste;
  if (erste.empty()) erste = r.ende == Prozess::Ende::beendet ? letzteZeile(r.fehler) : "Zeitlimit";
  return "apt-get fehlgeschlagen: " + erste;
}

// The last line a tool wrote to standard error, for the reason of a refusal.
std::string letzteZeile(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const auto pos = t.rfind('\n');
  return pos == std::string::npos ? t : t.substr(pos + 1);
}

Prozess::Ergebnis werkzeug(const std::string& programm, const std::vector<std::string>& argumente,
                           std::chrono::milliseconds frist, std::stop_token stopp) {
  auto r = Prozess::laufen(programm, argumente, frist, std::move(stopp));
  if (r.ende == Prozess::Ende::gestoppt) nein("abgebrochen");
  return r;
}

// The installed version of the agent's package, when dpkg has it fully installed.
std::optional<std::string> installierteVersion(const Orte& o, std::stop_token stopp) {
  const auto r = werkzeug(o.dpkgQuery, {"--show", "--showformat=${Status}\\n${Version}\\n", "--",
                                        std::string(PaketPruefung::paketName)},
                          60s, std::move(stopp));
  if (r.ende != Prozess::Ende::beendet || r.status != 0) return std::nullopt;
  const auto zeilenende = r.aus.find('\n');
  if (zeilenende == std::string::npos) return std::nullopt;
  const std::string status = r.aus.substr(0, zeilenende);
  std::string version = r.aus.substr(zeilenende + 1);
  while (!version.empty() && version.back() == '\n') version.pop_back();
  if (!status.ends_with(" ok installed") || version.empty()) return std::nullopt;
  return version;
}

void pruefen(const std::vector<std::string>& a, const Orte& o, std::stop_token stopp) {
  if (a.size() != 4) nein("vier Argumente erwartet");
  const std::string &paket = a[0], &signatur = a[1], &sha = a[2], &version = a[3];
  if (!UpdateArgumente::pfadSicher(paket)) nein("Paketpfad unzulässig");
  if (!UpdateArgumente::pfadSicher(signatur)) nein("Signaturpfad unzulässig");
  if (!UpdateArgumente::pruefsummeSicher(sha)) nein("Prüfsumme unzulässig");
  if (!UpdateArgumente::versionSicher(version)) nein("Version unzulässig");

  // Each original is opened once and copied from that descriptor: what is checked below is
  // exactly what was read, whatever happens to the user's path meanwhile.
  std::string grund;
  auto paketQuelle = oeffnen(paket, hoechstgroesse, grund);
  if (!paketQuelle) nein("Paket: " + grund);
  auto signaturQuelle = oeffnen(signatur, hoechstgroesse, grund);
  if (!signaturQuelle) nein("Signatur: " + grund);

  Sperre sperre(o.sperre, o.sperrFrist, stopp);
  resteEntfernen(o.tempBasis);
  PrivaterOrdner ordner(o.tempBasis);
  const fs::path kopie = ordner.pfad() / "u.deb";
  const fs::path sigKopie = ordner.pfad() / "u.asc";
  const auto summe = kopieren(*paketQuelle, kopie, hoechstgroesse, grund);
  if (!summe) nein("Paket: " + grund);
  if (!kopieren(*signaturQuelle, sigKopie, hoechstgroesse, grund)) nein("Signatur: " + grund);
  if (*summe != sha) nein("Prüfsumme stimmt nicht");

  // Only the publisher's own primary key counts, not whatever else the keyring holds.
  if (o.fingerabdruck.empty()) nein("kein Herausgeberschlüssel eingebaut");
  const auto gpgv = werkzeug(o.gpgv,
                             {"--homedir", ordner.pfad().string(), "--status-fd", "1", "--keyring", o.schluesselring,
                              "--", sigKopie.string(), kopie.string()},
                             120s, stopp);
  if (gpgv.ende != Prozess::Ende::beendet || gpgv.status != 0 ||
      !PaketPruefung::signaturOk(gpgv.aus, {o.fingerabdruck}))
    nein("Signatur ungültig");

  const auto felder = werkzeug(o.dpkgDeb, {"--field", "--", kopie.string(), "Package", "Version"}, 60s, stopp);
  const auto paketVersion = felder.ende == Prozess::Ende::beendet && felder.status == 0
                                ? PaketPruefung::paketVersion(felder.aus)
                                : std::nullopt;
  if (!paketVersion) nein("kein Paket von " + std::string(PaketPruefung::paketName));
  if (*paketVersion != version) nein("Version stimmt nicht: " + *paketVersion);
  const auto installiert = installierteVersion(o, stopp);
  if (!installiert) nein("installierte Version unbekannt");
  if (!Versionen::neuer(version, *installiert)) nein("nicht neuer als die installierte Version " + *installiert);

  // Through apt, so a new dependency comes from the configured sources and one that cannot be met
  // refuses before anything is unpacked; nothing is ever removed for it; a lock held by another
  // tool is waited for.
  const auto apt = werkzeug(o.aptGet,
                            {"install", "-y", "-q", "--no-install-recommends", "--no-remove",
                             "-o", "DPkg::Lock::Timeout=" + std::to_string(o.sperrFrist.count()),
                             "-o", "Dpkg::Use-Pty=0", "-o", "Dpkg::Options::=--force-confdef",
                             "-o", "Dpkg::Options::=--force-confold", "--", kopie.string()},
                            o.sperrFrist + 420s, stopp);
  if (apt.ende != Prozess::Ende::beendet || apt.status != 0) nein(aptGrund(apt));
  const auto danach = installierteVersion(o, stopp);
  if (danach != version) nein("nach apt-get installiert: " + danach.value_or("nichts"));
}

}  // namespace

Quelle::~Quelle() {
  if (fd_ >= 0) ::close(fd_);
}

int Quelle::schliessen() {
  const int r = ::close(fd_);
  fd_ = -1;
  return r;
}

Quelle& Quelle::operator=(Quelle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

std::optional<Quelle> oeffnen(const fs::path& pfad, std::uint64_t hoechstens, std::string& grund) {
  // O_NONBLOCK: opening a FIFO or a device must not wait; for a regular file it changes nothing.
  Quelle q(::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (q.fd() < 0) {
    grund = errno == ELOOP ? "ein Verweis" : "nicht lesbar: " + fehlerText(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(q.fd(), &st) != 0) {
    grund = "nicht lesbar: " + fehlerText(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    grund = "keine gewöhnliche Datei";
    return std::nullopt;
  }
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > hoechstens) {
    grund = "zu groß";
    return std::nullopt;
  }
  const int flags = ::fcntl(q.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(q.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    grund = "nicht lesbar: " + fehlerText(errno);
    return std::nullopt;
  }
  return q;
}

std::optional<std::string> kopieren(const Quelle& quelle, const fs::path& ziel, std::uint64_t hoechstens,
                                    std::string& grund) {
  Quelle aus(::open(ziel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (aus.fd() < 0) {
    grund = "Kopie nicht anlegbar: " + fehlerText(errno);
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    grund = "keine Prüfsumme";
    return std::nullopt;
  }
  std::vector<char> puffer(1 << 20);
  std::uint64_t gesamt = 0;
  for (;;) {
    const ssize_t n = ::read(quelle.fd(), puffer.data(), puffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      grund = "nicht lesbar: " + fehlerText(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    gesamt += static_cast<std::uint64_t>(n);
    if (gesamt > hoechstens) {
      grund = "zu groß";
      return std::nullopt;
    }
    EVP_DigestUpdate(md.get(), puffer.data(), static_cast<std::size_t>(n));
    for (ssize_t geschrieben = 0; geschrieben < n;) {
      const ssize_t w = ::write(aus.fd(), puffer.data() + geschrieben, static_cast<std::size_t>(n - geschrieben));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        grund = "Kopie nicht schreibbar: " + fehlerText(errno);
        return std::nullopt;
      }
      geschrieben += w;
    }
  }
  unsigned char summe[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  if (EVP_DigestFinal_ex(md.get(), summe, &laenge) != 1 || aus.schliessen() != 0) {
    grund = "Kopie nicht schreibbar";
    return std::nullopt;
  }
  return Hex::kodieren(std::string_view(reinterpret_cast<const char*>(summe), laenge));
}

int ausfuehren(const std::vector<std::string>& argumente, const Orte& orte, std::stop_token stopp,
               std::string& grund) {
  try {
    pruefen(argumente, orte, std::move(stopp));
    return 0;
  } catch (const Abbruch& a) {
    grund = a.grund;
  } catch (const std::exception& e) {
    grund = e.what();
  }
  return 1;
}

}  // namespace pontivo::WurzelSchritt
