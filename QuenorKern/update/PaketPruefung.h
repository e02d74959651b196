#pragma once
// The text tests that decide whether a downloaded package may be installed: the publisher
// signature as gpgv reports it, the allowed publisher keys as the installed keyring holds them,
// and name and version as dpkg-deb reads them from the package. Pure, stateless, reentrant; bad or
// empty input gives false or nothing, never an exception.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontivo::PaketPruefung {

// The Debian package name of the agent; a package of any other name is never installed.
inline constexpr std::string_view paketName = "sorvane-pontivo";

// The fingerprints (40 upper-case hex digits) of the primary keys (version 4) in an OpenPGP
// keyring as `gpg --export` writes it (binary packets, no armour). Nothing readable: empty.
std::vector<std::string> fingerabdruecke(std::string_view schluesselring);

// The status lines of `gpgv --status-fd 1` (its standard output only). True when every signature
// in it is good: at least one GOODSIG, as many VALIDSIG lines, each naming as primary key (or, when
// it names none, as signing key) one of `erlaubte` (hex, any case), and no BADSIG, ERRSIG, EXPSIG,
// EXPKEYSIG, REVKEYSIG or NO_PUBKEY. Only lines that begin with "[GNUPG:] " count.
bool signaturOk(std::string_view gpgvStatus, const std::vector<std::string>& erlaubte);

// The output of `dpkg-deb --field <package> Package Version`. The version when the package's name is
// paketName and its version consists of digits and dots only; nothing otherwise, also when a field
// is missing or appears twice.
std::optional<std::string> paketVersion(std::string_view dpkgAusgabe);

}  // namespace pontivo::PaketPruefung
