#pragma once
// Asks one paired server for an update offer, validates the offer, and downloads its package.
// Stateless: every function may run on any thread, any number at once. Blocking calls return
// promptly once their stop token is triggered (as the transport handles it).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/odoo/HTTPTransport.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/update/UpdateFehler.h"
#include "QuenorKern/update/UpdateInfo.h"

namespace pontivo::UpdateDienst {

// The largest package accepted (300 MiB); it is held in memory as a whole.
inline constexpr std::int64_t hoechstgroesse = 300LL * 1024 * 1024;
inline constexpr std::chrono::seconds pruefZeitlimit{20};
inline constexpr std::chrono::seconds ladeZeitlimit{120};

// Signed GET of the update endpoint through the pairing's client. The offer when the server offers
// a version newer than `aktuelleVersion`, else nothing. Throws UpdateFehler netz (transport
// failure), abgelehnt (status outside 2xx, also a 401/403 with no or another code),
// antwortUngueltig, adresseNichtErlaubt; OdooFehler getrennt, zeit, abgebrochen and the client's
// other errors pass unchanged.
std::optional<UpdateInfo> pruefen(const OdooKlient& klient, std::string_view aktuelleVersion, std::stop_token stopp = {});

// Reads a parsed answer. Nothing when it holds no newer version (whatever else it holds); throws
// UpdateFehler antwortUngueltig for a bad "datei" or "sha256", adresseNichtErlaubt for a package
// address that leaves the base's origin.
std::optional<UpdateInfo> lesen(const JSONWert& antwort, const std::string& base, std::string_view aktuelleVersion);

// "Odoo-Pontivo-<version>.deb", keeping only the version's digits and dots.
std::string dateiname(std::string_view version);

// Plain (unsigned) GET of the offer's package with "Accept: application/octet-stream", at most
// hoechstgroesse bytes; compares its SHA-256 with the offer's, then writes it atomically into
// `ordner` (created 0700 and checked to be ours and private) as dateiname(version), replacing a
// file of that name. Nothing is written before the checksum matched; a failure leaves no partial
// file. Returns the file. Throws UpdateFehler netz, abgelehnt, zuGross, pruefsummeFalsch, and
// std::filesystem::filesystem_error when the folder is unusable or the file cannot be written.
std::filesystem::path herunterladen(const UpdateInfo& angebot, HTTPTransport& transport,
                                    const std::filesystem::path& ordner, std::stop_token stopp = {});

}  // namespace pontivo::UpdateDienst
