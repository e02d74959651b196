#pragma once
// The preset-server file "pv-config.json": names the Odoo server of a computer without a managed
// profile. Read once at launch; the result becomes Konfiguration::pvConfigServer. Stateless.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Orte.h"

namespace pontivo::PvConfig {

// Installation-wide file first, then the one in the user's support folder.
std::vector<std::filesystem::path> suchOrte(const Orte& orte);
// The server of the first location whose file is valid; missing or invalid files are skipped.
std::optional<Konfiguration::VorgegebenerServer> suchen(
    const std::vector<std::filesystem::path>& orte);
// One file's bytes: a JSON object with "base" (an https address) and optionally "name". A leading
// UTF-8 byte-order mark is allowed.
std::optional<Konfiguration::VorgegebenerServer> lesen(std::string_view bytes);

// What one location holds, for the start-up log and "--show-config".
struct Datei {
  enum class Zustand {
    fehlt,           // no file there
    gilt,            // the first valid file: its server is the one used
    nichtVerwendet,  // valid, but a file before it counts
    uebersprungen,   // present but unusable; `grund` says why
  };
  std::filesystem::path pfad;
  Zustand zustand = Zustand::fehlt;
  std::string grund;
  std::optional<Konfiguration::VorgegebenerServer> server;  // gilt, nichtVerwendet
  bool operator==(const Datei&) const = default;
};
// Every location in search order with its state; reads each file once.
std::vector<Datei> pruefen(const std::vector<std::filesystem::path>& orte);
// The server of the file that counts, as `suchen` finds it.
std::optional<Konfiguration::VorgegebenerServer> gewaehlt(const std::vector<Datei>& dateien);

}  // namespace pontivo::PvConfig
