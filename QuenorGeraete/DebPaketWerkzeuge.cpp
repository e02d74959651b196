/*
 * Runs gpgv and dpkg-deb on a package file and accepts an answer only when the tool ended by
 * itself with status 0. The signature arrives in memory but is handed to gpgv as a file, so a
 * guard object keeps it beside the package for the length of the call. PaketPruefung then judges
 * the captured output of either tool.
 */
#include "QuenorGeraete/DebPaketWerkzeuge.h"

#include <fcntl.h>
#include <unistd.h>

#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/update/PaketPruefung.h"

namespace pontivo {

namespace {

// A signature file only we can read, under a name nobody could have placed before us.
class SignaturDatei {
 public:
  SignaturDatei(const std::filesystem::path& ordner, std::string_view inhalt) {
    pfad_ = ordner / (".signatur-" + Pv1::zufallHex(8) + ".asc");
    // O_EXCL makes an existing name, even a link, fail instead of being overwritten.
    const int fd = ::open(pfad_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    angelegt_ = true;
    const bool geschrieben = allesSchreiben(fd, inhalt);
    // The close comes first in the condition so that the descriptor is released even after a
    // failed write.
    gut_ = ::close(fd) == 0 && geschrieben;
  }
  ~SignaturDatei() {
    // After a failed open the name may belong to another file, so only a file created here is
    // removed; a half-written one goes too.
    if (angelegt_) ::unlink(pfad_.c_str());
  }
  SignaturDatei(const SignaturDatei&) = delete;
  SignaturDatei& operator=(const SignaturDatei&) = delete;
  bool gut() const { return gut_; }
  const std::filesystem::path& pfad() const { return pfad_; }

 private:
  std::filesystem::path pfad_;
  bool angelegt_ = false;
  bool gut_ = false;
};

}  // namespace

bool DebPaketWerkzeuge::herausgeberOk(const std::filesystem::path& paket, std::string_view signatur,
                                      std::stop_token stopp) const {
  // Only the key the root step pins: an offer it would refuse is refused before the password.
  if (signatur.empty() || e_.fingerabdruck.empty()) return false;
  const std::vector<std::string> erlaubte{e_.fingerabdruck};
  // Must outlive the gpgv run, since its destructor deletes the file on every return below.
  SignaturDatei datei(paket.parent_path(), signatur);
  if (!datei.gut()) return false;
  // Status lines go to descriptor 1 and so land in r.aus; "--" keeps a path from being read as an
  // option, and the signature has to precede the signed file.
  const auto r = e_.laeufer(e_.gpgv,
                            {"--status-fd", "1", "--keyring", e_.schluesselring.string(), "--", datei.pfad().string(),
                             paket.string()},
                            e_.zeitlimit, stopp);
  return r.ende == Prozess::Ende::beendet && r.status == 0 && PaketPruefung::signaturOk(r.aus, erlaubte);
}

std::optional<std::string> DebPaketWerkzeuge::paketVersion(const std::filesystem::path& paket,
                                                           std::stop_token stopp) const {
  const auto r = e_.laeufer(e_.dpkgDeb, {"--field", "--", paket.string(), "Package", "Version"}, e_.zeitlimit, stopp);
  if (r.ende != Prozess::Ende::beendet || r.status != 0) return std::nullopt;
  return PaketPruefung::paketVersion(r.aus);
}

}  // namespace pontivo
