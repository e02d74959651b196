/*
 * Lays out a fake home, etc and tmp below one temporary folder and writes configuration files
 * there with a chosen mode and owner. legeVerwaltet is lege with the managed owner filled in, and
 * fixture supplies bytes from the source tree. Setup steps that fail throw, so a test does not go
 * on with a half-prepared file.
 */
#include "support/KonfigUmgebung.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace pontivo::test {
namespace fs = std::filesystem;

namespace {
OrteWurzeln wurzeln(const fs::path& basis) {
  OrteWurzeln w;
  w.datenBasis = basis / "home/.local/share";
  w.zustandBasis = basis / "home/.local/state";
  w.konfigBasis = basis / "home/.config";
  w.cacheBasis = basis / "home/.cache";
  w.etc = basis / "etc";
  w.tmp = basis / "tmp";
  w.uid = geteuid();
  w.loginName = "anna";
  return w;
}
}  // namespace

// ordner_ is declared before orte_, so the folder exists when its path is read here.
KonfigUmgebung::KonfigUmgebung()
    : orte_(wurzeln(ordner_.pfad())), verwalter_(istRoot() ? 0 : geteuid()) {}

bool KonfigUmgebung::istRoot() { return geteuid() == 0; }

void KonfigUmgebung::lege(const fs::path& ziel, std::string_view bytes, mode_t modus,
                          std::optional<uid_t> besitzer) {
  fs::create_directories(ziel.parent_path());
  schreibeDatei(ziel, bytes);
  // Set explicitly because the umask would cut down a mode given at creation.
  if (::chmod(ziel.c_str(), modus) != 0) throw std::runtime_error("chmod " + ziel.string());
  // A group of -1 leaves the group unchanged.
  if (besitzer && ::chown(ziel.c_str(), *besitzer, static_cast<gid_t>(-1)) != 0)
    throw std::runtime_error("chown " + ziel.string());
}

void KonfigUmgebung::legeVerwaltet(const fs::path& ziel, std::string_view bytes) const {
  lege(ziel, bytes, 0644, verwalter_);
}

std::string KonfigUmgebung::fixture(const std::string& name) {
  const fs::path pfad = fs::path(PONTIVO_QUELLEN) / "tests/fixtures/config" / name;
  if (!fs::exists(pfad)) throw std::runtime_error("fixture missing: " + pfad.string());
  return leseDatei(pfad);
}

}  // namespace pontivo::test
