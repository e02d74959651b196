#pragma once
// One update offer of a paired server, as the check has validated it. A plain value.
#include <optional>
#include <string>

namespace pontivo {

struct UpdateInfo {
  // As the server sent it; always a valid version and newer than the running one at the check.
  std::string version;
  // The package address, always on the origin of the offering server.
  std::string datei;
  // SHA-256 of the package bytes: 64 lower-case hexadecimal digits.
  std::string sha256;
  // The offering server's base ("https://host[:port]").
  std::string base;
  // The publisher's detached OpenPGP signature of the package (ASCII armour), when the server sent
  // one as text. An offer without it can be shown but never installed.
  std::optional<std::string> signatur;

  bool operator==(const UpdateInfo&) const = default;
};

}  // namespace pontivo
