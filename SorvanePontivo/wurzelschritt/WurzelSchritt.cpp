#include "SorvanePontivo/wurzelschritt/WurzelSchritt.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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

  const auto dpkg = werkzeug(o.dpkg, {"-i", kopie.string()}, 480s, stopp);
  if (dpkg.ende != Prozess::Ende::beendet || dpkg.status != 0)
    nein("dpkg fehlgeschlagen: " + letzteZeile(dpkg.fehler));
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
