#pragma once
// The plain records that cross the device interfaces. Immutable values once built; safe to pass
// between threads.
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

// One printer as the print service reports it.
struct DruckerInfo {
  std::string name;                  // queue name; the printer name jobs use
  bool standard = false;             // the print system's default printer
  bool duplex = false;
  bool farbe = false;
  std::vector<std::string> faecher = {};  // tray names, each usable as DruckOptionen::papierfach
  std::vector<std::string> formate = {};  // "A4", "A5", "A6", "Letter"
  std::vector<std::string> rohdruck = {}; // "zpl", "escpos"

  bool operator==(const DruckerInfo&) const = default;

  // Object with exactly "name", "standard", "duplex", "farbe", "faecher", "formate", "rohdruck";
  // every key is written, also for empty lists.
  JSONWert json() const;
  // Needs all seven keys with these types (list entries must be strings); nothing otherwise.
  static std::optional<DruckerInfo> ausJSON(const JSONWert& wert);
};

// One scanner.
struct ScannerInfo {
  std::string id;     // a job selects the scanner by it (ScanAuftrag::scannerId)
  std::string name;   // display name
  bool einzug = false;
  bool duplex = false;
  bool flachbett = false;

  bool operator==(const ScannerInfo&) const = default;

  // Object with exactly "id", "name", "einzug", "duplex", "flachbett".
  JSONWert json() const;
  // Needs all five keys with these types; nothing otherwise.
  static std::optional<ScannerInfo> ausJSON(const JSONWert& wert);
};

// The print options of one PDF job; all absent in the empty value.
struct DruckOptionen {
  std::optional<std::string> papierfach = std::nullopt;   // tray as the printer's tray option lists it
  std::optional<std::string> format = std::nullopt;       // paper size as the page-size option lists it
  std::optional<std::string> ausrichtung = std::nullopt;  // "quer" landscape; any other value portrait
  std::optional<std::string> skalierung = std::nullopt;   // "original": no fitting to the page

  bool operator==(const DruckOptionen&) const = default;
  // Empty options need no capability query of the printer.
  bool leer() const { return !papierfach && !format && !ausrichtung && !skalierung; }
};

// One scan request; an absent field leaves the choice to the scan service.
struct ScanAuftrag {
  std::optional<std::string> scannerId = std::nullopt;
  std::optional<bool> duplex = std::nullopt;          // feeder only
  std::optional<std::string> farbe = std::nullopt;    // "grau" and "sw" mean grey, anything else colour
  std::optional<std::string> quelle = std::nullopt;   // "einzug" or "flachbett"

  bool operator==(const ScanAuftrag&) const = default;
};

}  // namespace pontivo
