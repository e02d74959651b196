#pragma once
// The texts of XML property-list values, read by our own code: numbers and dates in their exact
// form, and texts with entity references in time linear in their length. libplist alone reads a
// malformed real as 0 or a prefix and any real through the locale's atof, "010" as octal, dates
// only within 32 bits around 2001 (others as 1932-12-13T20:45:52Z), and moves the rest of a text
// once per entity reference (a 1 MB text of references takes seconds). The written forms are in
// PlistXmlSchreiber.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontivo::plistxml {

inline constexpr std::int64_t kEpoche2001 = 978307200;  // 2001-01-01 in Unix seconds

// An <integer>: optional sign, decimal digits or "0x" and hex digits, blanks around. Beyond 64
// bits it is kept as its text without the blanks (`gross`), so it is never read as another number.
struct Ganz {
  enum class Art { gut, gross, kaputt } art = Art::kaputt;
  std::int64_t wert = 0;
  std::string text;
};
Ganz ganz(std::string_view text);

// A <real>: optional sign, decimal digits with an optional point and exponent, or "nan", "inf",
// "infinity" in any case; blanks around. Nothing when malformed or beyond the range of a double.
std::optional<double> zahl(std::string_view text);

// A <date> "YYYY-MM-DDThh:mm:ssZ" (a year of 4 to 8 digits, "-" before it for years before 1;
// seconds may have a fraction), blanks around; from the end, the seconds, the minutes, the hour
// with its "T" and the "Z" may be missing (a missing field is 0, a missing "Z" is UTC, as files in
// use hold them). Seconds since 2001-01-01 UTC, and the fraction's digits as they stand. Nothing
// when malformed or not a date of the calendar.
struct Zeitpunkt {
  double sekunden = 0;
  std::string bruch;
};
std::optional<Zeitpunkt> datum(std::string_view text);

// The content of a <string> or <key> as the parser takes it: character data with the five named
// and the numeric references, comments left out, CDATA sections as they are. Nothing when a
// reference is malformed or names no character of UTF-8 (`nul` set when it names U+0000), or
// when the content holds other markup.
std::optional<std::string> text(std::string_view inhalt, bool& nul);
// `text` as CDATA sections, which the parser copies without looking at references.
std::string alsCdata(std::string_view text);

}  // namespace pontivo::plistxml
