#pragma once
// What the installer asks of the system's package tools about a downloaded package. The Debian
// implementation (DebPaketWerkzeuge, QuenorGeraete) runs gpgv and dpkg-deb; tests script answers.
// Calls block, never throw, may run on any thread, and end promptly once `stopp` is triggered
// (then with the refusing answer).
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace pontivo {

class PaketWerkzeuge {
 public:
  virtual ~PaketWerkzeuge() = default;

  // Whether the build knows its publisher's key: without it no package can ever pass, and the
  // user is told so before anything is downloaded.
  virtual bool schluesselEingebaut() const { return true; }

  // True when `signatur` (a detached OpenPGP signature, as the offer carries it) is a good signature
  // of the package's bytes by the publisher's key, the same primary key the root step accepts.
  virtual bool herausgeberOk(const std::filesystem::path& paket, std::string_view signatur,
                             std::stop_token stopp = {}) const = 0;

  // The package's version when it is the agent's package (PaketPruefung::paketName) with a version
  // of digits and dots; nothing otherwise, also when the package cannot be read.
  virtual std::optional<std::string> paketVersion(const std::filesystem::path& paket,
                                                  std::stop_token stopp = {}) const = 0;
};

}  // namespace pontivo
