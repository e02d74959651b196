#pragma once
// The preset-server file "pv-config.json": names the Odoo server of a computer without a managed
// profile. Read once at launch; the result becomes Konfiguration::pvConfigServer. Stateless.
#include <filesystem>
#include <optional>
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
// One file's bytes: a JSON object with "base" (an https address) and optionally "name".
std::optional<Konfiguration::VorgegebenerServer> lesen(std::string_view bytes);

}  // namespace pontivo::PvConfig
