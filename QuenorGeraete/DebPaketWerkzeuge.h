#pragma once
// The package checks on Debian: the publisher signature with gpgv against the keyring installed
// with the agent (root-owned, never taken from the user's GnuPG home), by the one primary key the
// root step accepts too, name and version with
// dpkg-deb. Only the tools' status output decides, through the text tests of PaketPruefung, and a
// tool must also exit with 0. Thread-safe; the settings never change after construction.
#include <chrono>
#include <filesystem>
#include <string>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/update/PaketWerkzeuge.h"

namespace pontivo {

class DebPaketWerkzeuge final : public PaketWerkzeuge {
 public:
  struct Einstellungen {
    // The allowed publisher keys, exported in binary form (`gpg --export`).
    std::filesystem::path schluesselring = "/usr/share/sorvane-pontivo/update-keyring.gpg";
    // The publisher's primary key (40 hex digits), the only one the root step accepts; the
    // application sets the one built in. Empty: no package passes.
    std::string fingerabdruck;
    std::string gpgv = "/usr/bin/gpgv";
    std::string dpkgDeb = "/usr/bin/dpkg-deb";
    std::chrono::milliseconds zeitlimit{std::chrono::seconds(60)};
    Prozess::Laeufer laeufer = Prozess::laufen;
  };

  DebPaketWerkzeuge() : DebPaketWerkzeuge(Einstellungen{}) {}
  explicit DebPaketWerkzeuge(Einstellungen e) : e_(std::move(e)) {}

  bool schluesselEingebaut() const override { return !e_.fingerabdruck.empty(); }
  // Writes the signature into a fresh private file beside the package for gpgv and removes it after.
  bool herausgeberOk(const std::filesystem::path& paket, std::string_view signatur,
                     std::stop_token stopp = {}) const override;
  std::optional<std::string> paketVersion(const std::filesystem::path& paket, std::stop_token stopp = {}) const override;

 private:
  Einstellungen e_;
};

}  // namespace pontivo
