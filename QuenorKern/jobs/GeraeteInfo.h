#pragma once
// The body of the device report: which printers and scanners this computer offers, with their
// capabilities. Pure functions; the bytes are both the request body and the input of the
// fingerprint the run sends with every poll, so equal content always gives equal bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/documents/GeraeteDaten.h"

namespace pontivo::GeraeteInfo {

// What the report says as the operating system.
inline constexpr std::string_view betriebssystem = "linux";
// A server need not take more than this many trays and paper sizes of one printer.
inline constexpr std::size_t hoechstensFaecher = 32;
inline constexpr std::size_t hoechstensFormate = 64;

// "name", "standard", "duplex", "farbe" always; "faecher" (first 32), "formate" (first 64) and
// "rohdruck" only when not empty. Independent of DruckerInfo's own JSON form.
JSONWert druckerObjekt(const DruckerInfo& drucker);
// "id", "name", "einzug", "duplex", "flachbett".
JSONWert scannerObjekt(const ScannerInfo& scanner);

// The report object written by JSONSchreiber::daten, with exactly "app_version", "drucker",
// "faehigkeiten", "os", "scan_nur_lokal" and "scanner". A scan service that cannot scan at all is
// shown on this computer (log, test scan, the scan job's result), not here.
std::string body(const std::vector<DruckerInfo>& drucker, const std::vector<ScannerInfo>& scanner,
                 bool scanNurLokal, std::string_view appVersion, const std::vector<std::string>& faehigkeiten);

}  // namespace pontivo::GeraeteInfo
