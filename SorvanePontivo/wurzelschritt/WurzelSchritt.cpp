#include "SorvanePontivo/wurzelschritt/WurzelSchritt.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "QuenorGeraete/GanzeDatei.h"
#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/config/Hex.h"
#include "QuenorKern/update/PaketPruefung.h"
#include "QuenorKern/update/UpdateArgumente.h"
#include "QuenorKern/update/Versionen.h"
#include "SorvanePontivo/wurzelschritt/Abschirmung.h"
#include "SorvanePontivo/wurzelschritt/PaketSperren.h"

namespace pontivo::WurzelSchritt {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

struct Abbruch {
  std::string grund;
};

[[noreturn]] void nein(std::string grund) { throw Abbruch{std::move(grund)}; }

constexpr std::string_view reparaturText = "run dpkg --configure -a as root";
constexpr std::string_view unterbrochenText = "dpkg was interrupted; run dpkg --configure -a as root";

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
  Sperre(const fs::path& datei, Uhr::time_point ende, std::stop_token stopp) {
    fd_ = ::open(datei.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) nein("Sperre nicht anlegbar: " + fehlerText(errno));
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) nein("Sperre: " + fehlerText(errno));
      if (stopp.stop_requested()) nein("abgebrochen beim Warten auf eine andere Installation");
      if (Uhr::now() >= ende) nein("eine andere Installation läuft noch");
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

// Holds the package system's locks, within the bound; refuses naming the one held by another tool.
// apt-get would refuse at once for its download archive's lock, and a wait inside apt-get could
// not be ended without ending apt-get.
std::unique_ptr<PaketSperren> paketSperrenHalten(const Orte& o, Uhr::time_point ende, std::stop_token stopp) {
  auto sperren = std::make_unique<PaketSperren>(o.paketSperren, ende, stopp);
  if (sperren->gehalten()) return sperren;
  if (stopp.stop_requested()) nein("abgebrochen beim Warten auf die Paketverwaltung: " + sperren->belegt());
  nein("Paketverwaltung belegt: " + sperren->belegt());
}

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

// apt-get's reason in one line: a signal that ended it, the first unmet dependency, the lock, or its
// first error.
std::string aptGrund(const Prozess::Ergebnis& r) {
  // Not one of ours (it gets none): dpkg may have stopped halfway, and the reason says how to mend it.
  if (r.ende == Prozess::Ende::signal)
    return "apt-get fehlgeschlagen: Signal " + std::to_string(r.status) + "; " + std::string(reparaturText);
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
  if (erste.starts_with("dpkg was interrupted")) return std::string(unterbrochenText);
  if (erste.empty()) erste = letzteZeile(r.fehler);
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

// The package system as dpkg left it: refused with the one-line reason when a run was interrupted.
void nichtUnterbrochen(const Orte& o, std::stop_token stopp) {
  const auto r = werkzeug(o.dpkgQuery, {"--show", "--showformat=${Status} ${binary:Package}\\n"}, 60s,
                          std::move(stopp));
  if (r.ende != Prozess::Ende::beendet || r.status != 0) return;  // the version check below then says it
  if (const auto grund = unterbrochen(r.aus)) nein(*grund);
}

// Whether apt-get refused only because another tool took one of the locks after we looked.
bool nurGesperrt(const Prozess::Ergebnis& r) {
  return r.ende == Prozess::Ende::beendet && r.status != 0 && aptGrund(r).starts_with("Paketverwaltung belegt");
}

// apt-get to its end: no stop and no time limit reach it, and its output goes to files, so it
// never depends on this process reading a pipe. The package system's locks were free a moment ago;
// the step does any waiting for them itself.
Prozess::Ergebnis aptGetBisZumEnde(const Orte& o, const fs::path& kopie, const fs::path& ordner) {
  Prozess::Ergebnis r;
  const fs::path ausDatei = ordner / "apt.aus", fehlerDatei = ordner / "apt.fehler";
  std::error_code weg;
  fs::remove(ausDatei, weg);
  fs::remove(fehlerDatei, weg);
  const int aus = ::open(ausDatei.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int fehler = ::open(fehlerDatei.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (aus < 0 || fehler < 0) {
    if (aus >= 0) ::close(aus);
    if (fehler >= 0) ::close(fehler);
    nein("kein Protokoll für apt-get: " + fehlerText(errno));
  }
  pid_t pid = -1;
  const int start = Prozess::starten(
      pid, o.aptGet,
      {"install", "-y", "-q", "--no-install-recommends", "--no-remove", "-o", "DPkg::Lock::Timeout=0", "-o",
       "Dpkg::Use-Pty=0", "-o", "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold", "--",
       kopie.string()},
      aus, fehler);
  ::close(aus);
  ::close(fehler);
  if (start != 0) nein("apt-get nicht startbar: " + fehlerText(start));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) nein("apt-get: " + fehlerText(errno));
  }
  if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else {
    r.ende = Prozess::Ende::signal;
    r.status = WTERMSIG(status);
  }
  r.aus = ganzeDatei(ausDatei).value_or("");
  r.fehler = ganzeDatei(fehlerDatei).value_or("");
  return r;
}

void pruefen(const std::vector<std::string>& a, const Orte& o, std::stop_token stopp,
             const std::function<void(const std::string&)>& hinweis) {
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

  // Every wait of the step ends at this one bound; the installation itself has none.
  const auto ende = Uhr::now() + o.sperrFrist;
  Sperre sperre(o.sperre, ende, stopp);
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

  // Through apt, so a new dependency comes from the configured sources and one that cannot be met
  // refuses before anything is unpacked; nothing is ever removed for it. dpkg's states count only
  // while the step holds the package system's locks: then no other tool is installing, and a
  // package found unfinished was really left so. The locks go before apt-get starts (it takes
  // them itself); when another tool takes one in between, apt-get refuses before it changes
  // anything and the step waits and looks again.
  Prozess::Ergebnis apt;
  std::optional<Abschirmung> abschirmung;
  for (;;) {
    {
      const auto sperren = paketSperrenHalten(o, ende, stopp);
      nichtUnterbrochen(o, stopp);
      const auto installiert = installierteVersion(o, stopp);
      if (!installiert) nein("installierte Version unbekannt");
      if (!Versionen::neuer(version, *installiert)) nein("nicht neuer als die installierte Version " + *installiert);
    }
    if (!abschirmung) abschirmung.emplace(o.systemdLaeuft, o.systemBus, hinweis);
    apt = aptGetBisZumEnde(o, kopie, ordner.pfad());
    if (!nurGesperrt(apt) || stopp.stop_requested() || Uhr::now() >= ende) break;
    std::this_thread::sleep_for(200ms);
  }
  abschirmung.reset();
  if (apt.ende != Prozess::Ende::beendet || apt.status != 0) nein(aptGrund(apt));
  // Whatever was asked of the step meanwhile, it says what apt-get did.
  const auto danach = installierteVersion(o, {});
  if (danach != version) nein("nach apt-get installiert: " + danach.value_or("nichts"));
}

}  // namespace

std::optional<std::string> unterbrochen(std::string_view statusZeilen) {
  // Cut off in the middle of their installation first, then those only waiting for triggers.
  static constexpr std::string_view halb[] = {"half-installed", "unpacked", "half-configured"};
  static constexpr std::string_view trigger[] = {"triggers-awaited", "triggers-pending"};
  std::vector<std::string> vorn, hinten;
  while (!statusZeilen.empty()) {
    const auto ende = statusZeilen.find('\n');
    const std::string_view zeile = statusZeilen.substr(0, ende);
    statusZeilen = ende == std::string_view::npos ? std::string_view() : statusZeilen.substr(ende + 1);
    // "<want> <flag> <status> <package>"
    std::vector<std::string_view> w;
    for (std::size_t a = 0; a < zeile.size() && w.size() < 4;) {
      const auto b = zeile.find(' ', a);
      if (b != a) w.push_back(zeile.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
      if (b == std::string_view::npos) break;
      a = b + 1;
    }
    if (w.size() != 4) continue;
    const auto ist = [&](const auto& liste) {
      return std::find(std::begin(liste), std::end(liste), w[2]) != std::end(liste);
    };
    if (ist(halb) || w[1] == "reinstreq") {
      vorn.push_back(std::string(w[3]) + " " + std::string(ist(halb) ? w[2] : w[1]));
    } else if (ist(trigger)) {
      hinten.push_back(std::string(w[3]) + " " + std::string(w[2]));
    }
  }
  vorn.insert(vorn.end(), hinten.begin(), hinten.end());
  if (vorn.empty()) return std::nullopt;
  std::string liste;
  for (std::size_t i = 0; i < vorn.size() && i < 3; ++i) liste += (i ? ", " : "") + vorn[i];
  if (vorn.size() > 3) liste += ", …";
  return "dpkg was interrupted (" + liste + "); run dpkg --configure -a as root";
}

Orte installierteOrte(std::string fingerabdruck) {
  return {"/usr/share/sorvane-pontivo/update-keyring.gpg",
          std::move(fingerabdruck),
          "/usr/bin/gpgv",
          "/usr/bin/dpkg-deb",
          "/usr/bin/dpkg-query",
          "/usr/bin/apt-get",
          "/var/tmp",
          "/run/sorvane-pontivo-update.lock",
          {"/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock", "/var/cache/apt/archives/lock"},
          std::chrono::seconds(120),
          "/run/systemd/system",
          "unix:path=/run/dbus/system_bus_socket"};
}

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
               std::string& grund, const std::function<void(const std::string&)>& hinweis) {
  try {
    pruefen(argumente, orte, std::move(stopp), hinweis);
    return 0;
  } catch (const Abbruch& a) {
    grund = a.grund;
  } catch (const std::exception& e) {
    grund = e.what();
  }
  return 1;
}

}  // namespace pontivo::WurzelSchritt
