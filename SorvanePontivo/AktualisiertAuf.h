#pragma once
// The version a self-update just installed, handed across the relaunch in the user-level setting
// "QuenorAktualisiertAuf". Read once at start: the key is removed whatever it holds, and the
// version counts only when it is the one now running.
#include <optional>
#include <string>

namespace pontivo {

class Konfiguration;

inline constexpr const char* aktualisiertAufSchluessel = "QuenorAktualisiertAuf";

// The running version when the key named it, else nothing. Removes the key when the user level has
// it (a failure is logged in the application's log). Never throws.
std::optional<std::string> aktualisiertAufUebernehmen(Konfiguration& konfig, const std::string& laufendeVersion);

}  // namespace pontivo
