#pragma once
// Checks a ZPL document before it goes to a printer: size, text, the ^XA ... ^XZ frame and no
// command that changes the printer's stored configuration. Pure; never throws.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace pontivo::ZplPruefung {

inline constexpr std::size_t hoechstgroesse = 262144;

// Two-letter codes that are blocked; every code beginning with "N" is blocked as well.
const std::set<std::string>& gesperrteCodes();

struct Ergebnis {
  enum class Art { ungueltig, gesperrt, ok };
  Art art = Art::ok;
  std::string text;  // ungueltig: why; gesperrt: prefix character + upper-cased code

  static Ergebnis ungueltig(std::string warum) { return {Art::ungueltig, std::move(warum)}; }
  static Ergebnis gesperrt(std::string befehl) { return {Art::gesperrt, std::move(befehl)}; }
  static Ergebnis ok() { return {Art::ok, {}}; }
  bool operator==(const Ergebnis&) const = default;
};

// Prefix changes (^CC, ~CC, ^CT, ~CT) are followed: the new character starts commands too.
// Set-Get-Do commands ("! U1 ...", "! U ...", "! UTILITIES", and the JSON form "{}{...}") are
// blocked wherever they stand, with their first word ("! U1", "{}{\"device.reset\"").
Ergebnis pruefen(std::string_view dokument);

}  // namespace pontivo::ZplPruefung
