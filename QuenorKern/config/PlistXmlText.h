#pragma once
// The texts of XML property-list values, read and written by our own code: numbers and dates in
// their exact form, and texts with entity references in time linear in their length. libplist
// alone reads a malformed real as 0 or a prefix and any real through the locale's atof, "010" as
// octal, dates only within 32 bits around 2001 (others as 1932-12-13T20:45:52Z), and moves the
// rest of a text once per entity reference (a 1 MB text of references takes seconds).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontivo::plistxml {

// An <integer> as the platform reads it: optional sign, decimal digits or "0x" and hex digits,
// blanks around. Beyond 64 bits it is a real of the same value (`gross`); beyond a double it is
// malformed.
struct Ganz {
  enum class Art { gut, zuGross, kaputt } art = Art::kaputt;
  std::int64_t wert = 0;
  double gross = 0;
};
Ganz ganz(std::string_view text);

// A <real>: optional sign, decimal digits with an optional point and exponent, or "nan", "inf",
// "infinity" in any case; blanks around. Nothing when malformed or beyond the range of a double.
std::optional<double> zahl(std::string_view text);

// A <date> "YYYY-MM-DDThh:mm:ssZ" (a year of 4 to 8 digits, "-" before it for years before 1;
// seconds may have a fraction), blanks around: seconds since 2001-01-01 UTC. Nothing when
// malformed or not a date of the calendar.
std::optional<double> datum(std::string_view text);
// The same form for `sekunden`, the fraction only when there is one, so that `datum` reads it
// back exactly. Nothing when XML cannot hold it (not finite, beyond about 95 million years, or a
// fraction that does not read back, as one a hair below 0).
std::optional<std::string> datumText(double sekunden);

// The content of a <string> or <key> as the parser takes it: character data with the five named
// and the numeric references, comments left out, CDATA sections as they are. Nothing when a
// reference is malformed or names no character of UTF-8 (`nul` set when it names U+0000), or
// when the content holds other markup.
std::optional<std::string> text(std::string_view inhalt, bool& nul);
// `text` as CDATA sections, which the parser copies without looking at references.
std::string alsCdata(std::string_view text);

}  // namespace pontivo::plistxml
