#pragma once
// Safe base names for stored documents: letters and digits of any script kept, the rest
// neutralised, bounded in characters and bytes, with a readable fallback when nothing usable is
// left. Pure functions.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pontivo::Dateiname {

inline constexpr std::size_t maxLaenge = 100;  // Unicode scalars of a base name
inline constexpr std::size_t maxBytes = 200;   // UTF-8 bytes of a base name

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9.
const std::set<std::string>& reserviert();

// "rechnung" -> "Rechnung", ..., anything else "Dokument".
std::string formularname(std::string_view formular);

// A base name without ending from the wished name. When nothing usable remains (empty, or only
// dots and underscores, before or after cutting), the fallback "<form name> yyyy-MM-dd HH-mm-ss"
// in `zeitzone` (an IANA id; empty: the system's zone) is used.
std::string bereinigen(const std::optional<std::string>& name, std::string_view formular,
                       std::chrono::system_clock::time_point ortszeit,
                       std::string_view zeitzone = {}, bool windowsRegeln = false);

// At most `maxZeichen` scalars and `maxByte` UTF-8 bytes, never splitting a scalar; then trimEnde.
std::string kuerzen(std::string_view text, std::size_t maxZeichen, long long maxByte);

// Without trailing "." and " ".
std::string trimEnde(std::string_view text);

// The first free "<name><counter><endung>" in `ordner` (counter "", " (2)" ... " (9999)", the
// name cut so that all of it fits 240 bytes), or nothing.
std::optional<std::filesystem::path> freierPfad(
    const std::filesystem::path& ordner, std::string_view name, std::string_view endung,
    const std::function<bool(const std::filesystem::path&)>& existiert);

// " (n)" for n > 1, empty for 1: the counter of the n-th try.
std::string zaehler(int n);

}  // namespace pontivo::Dateiname
