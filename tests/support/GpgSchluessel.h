#pragma once
// Publisher keys and packages for the update tests: one GnuPG home of its own with two signing
// keys, only the first exported into a keyring as the agent installs it, and Debian packages built
// with dpkg-deb. Needs gpg (check `verfuegbar()` first).
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempOrdner.h"

namespace pontivo::test {

class GpgSchluessel {
 public:
  static bool verfuegbar();

  GpgSchluessel();
  ~GpgSchluessel();
  GpgSchluessel(const GpgSchluessel&) = delete;
  GpgSchluessel& operator=(const GpgSchluessel&) = delete;

  // The keyring with the allowed key only (binary `gpg --export` form).
  std::filesystem::path ring() const { return ordner_.pfad() / "ring.gpg"; }
  const std::string& erlaubt() const { return erlaubt_; }  // fingerprint
  const std::string& fremd() const { return fremd_; }

  // A keyring with exactly these keys (binary `gpg --export` form) at `ziel`.
  void exportieren(const std::filesystem::path& ziel, const std::vector<std::string>& schluessel) const;

  // An ASCII-armoured detached signature of the file by the key.
  std::string signieren(const std::filesystem::path& datei, const std::string& schluessel) const;

 private:
  std::string neuerSchluessel(const std::string& name);

  TempOrdner ordner_;
  std::filesystem::path home_;
  std::string erlaubt_, fremd_;
};

// Builds `ziel` as a Debian package with that name and version and a small file whose content
// is `inhalt`; the build folder goes under `bau`.
void debBauen(const std::filesystem::path& bau, const std::string& name, const std::string& version,
              const std::string& inhalt, const std::filesystem::path& ziel);

}  // namespace pontivo::test
