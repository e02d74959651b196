/*
 * Parses the character content of XML property-list elements into integers, doubles, instants and
 * UTF-8 texts, and wraps text as CDATA. The number and date readers first trim blanks, then check
 * the whole grammar themselves, so a valid prefix followed by other characters is malformed. Dates
 * are read field by field through a shared position that moves only on a match, then turned into
 * days by integer calendar arithmetic. Failure comes back as an empty optional or the `kaputt`
 * kind. The one state kept between calls is a cached C locale.
 */
#include "QuenorKern/config/PlistXmlText.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QuenorKern/config/Utf8.h"

namespace pontivo::plistxml {
namespace {

// strchr also finds the terminating NUL of its list, so '\0' is excluded by hand; otherwise a NUL
// at either end would be trimmed like a blank.
std::string_view ohneRand(std::string_view t) {
  while (!t.empty() && std::strchr(" \t\r\n", t.front()) && t.front() != '\0') t.remove_prefix(1);
  while (!t.empty() && std::strchr(" \t\r\n", t.back()) && t.back() != '\0') t.remove_suffix(1);
  return t;
}

bool ziffer(char c) { return c >= '0' && c <= '9'; }

// Created on first use and kept for the life of the process, so callers must not free it.
locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

// Only `a` is folded, so `b` must be given in lower-case letters.
bool gleichOhneFall(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != b[i]) return false;
  return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t tageSeit1970(std::int64_t j, unsigned m, unsigned t) {
  // The year is counted from March, which puts the leap day last; January and February therefore
  // belong to the year before. 2001-01-01 becomes year 2000, day 306, and yields 11323 days, which
  // times 86400 is kEpoche2001.
  j -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: year -1 gives era
  // -1 and year 399 within it.
  const std::int64_t era = (j >= 0 ? j : j - 399) / 400;
  const std::int64_t jde = j - era * 400;
  const std::int64_t jt = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t - 1;
  const std::int64_t ed = jde * 365 + jde / 4 - jde / 100 + jt;
  return era * 146097 + ed - 719468;
}

// `m` must be 1 to 12, as it indexes the table; datum tests the month before it calls this.
unsigned tageImMonat(std::int64_t j, unsigned m) {
  static constexpr unsigned tage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool schalt = (j % 4 == 0 && j % 100 != 0) || j % 400 == 0;
  return m == 2 && schalt ? 29 : tage[m - 1];
}

// Exactly `n` digits at `pos`.
bool zahlFest(std::string_view t, std::size_t& pos, std::size_t n, unsigned& aus) {
  // On failure `pos` stays where it was, though `aus` may already be overwritten.
  if (pos + n > t.size()) return false;
  aus = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ziffer(t[pos + i])) return false;
    aus = aus * 10 + static_cast<unsigned>(t[pos + i] - '0');
  }
  pos += n;
  return true;
}

// Moves on only when the character matches, so it serves both for required separators and for
// optional parts.
bool zeichen(std::string_view t, std::size_t& pos, char c) {
  if (pos >= t.size() || t[pos] != c) return false;
  ++pos;
  return true;
}

// A reference without "&" and ";": its character, or nothing.
std::optional<char32_t> verweis(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  name.remove_prefix(1);
  int basis = 10;
  if (name[0] == 'x' || name[0] == 'X') {
    basis = 16;
    name.remove_prefix(1);
  }
  std::uint32_t c = 0;
  const auto [ende, ec] = std::from_chars(name.data(), name.data() + name.size(), c, basis);
  // "#x" leaves no digits and ends here. from_chars takes no sign for an unsigned type, so "#-5"
  // fails too, and the end check refuses "#12a".
  if (name.empty() || ec != std::errc() || ende != name.data() + name.size()) return std::nullopt;
  // Surrogates have no UTF-8 form. U+0000 passes here because text reports it separately.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(c);
}

}  // namespace

Ganz ganz(std::string_view text) {
  text = ohneRand(text);
  // Taken before the sign and prefix are removed, so that a number beyond 64 bits keeps both.
  const std::string_view ganzText = text;
  bool negativ = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negativ = text.front() == '-';
    text.remove_prefix(1);
  }
  int basis = 10;
  // A bare "0x" is not taken as hex; its 'x' then fails as a decimal digit. "010" stays decimal
  // and gives 10.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    basis = 16;
    text.remove_prefix(2);
  }
  Ganz g;
  if (text.empty()) return g;
  unsigned __int128 wert = 0;
  bool zuGross = false;
  for (char c : text) {
    int z;
    if (c >= '0' && c <= '9') z = c - '0';
    else if (basis == 16 && c >= 'a' && c <= 'f') z = c - 'a' + 10;
    else if (basis == 16 && c >= 'A' && c <= 'F') z = c - 'A' + 10;
    else return g;
    // Once the value is too large it stops growing, so 128 bits cannot overflow, but the remaining
    // characters are still checked: a long number with a stray letter is malformed, not large.
    if (!zuGross) {
      wert = wert * basis + z;
      if (wert > (static_cast<unsigned __int128>(1) << 64)) zuGross = true;
    }
  }
  // The negative side reaches one further: "-9223372036854775808" fits, the same digits without
  // the sign are `gross`.
  const unsigned __int128 grenze = static_cast<unsigned __int128>(INT64_MAX) + (negativ ? 1 : 0);
  if (!zuGross && wert <= grenze) {
    g.art = Ganz::Art::gut;
    // Negated as unsigned, because 2^63 has no positive int64_t to negate.
    g.wert = negativ ? static_cast<std::int64_t>(-static_cast<std::uint64_t>(wert))
                     : static_cast<std::int64_t>(wert);
    return g;
  }
  g.art = Ganz::Art::gross;
  g.text = ganzText;
  return g;
}

// The form is checked by hand before strtod_l runs, since that would also accept hexadecimal
// floats and stop quietly at trailing characters.
std::optional<double> zahl(std::string_view text) {
  text = ohneRand(text);
  std::string_view r = text;
  bool negativ = false;
  if (!r.empty() && (r.front() == '-' || r.front() == '+')) {
    negativ = r.front() == '-';
    r.remove_prefix(1);
  }
  if (gleichOhneFall(r, "nan")) return negativ ? -NAN : NAN;
  if (gleichOhneFall(r, "inf") || gleichOhneFall(r, "infinity")) return negativ ? -HUGE_VAL : HUGE_VAL;
  std::size_t pos = 0, ziffern = 0;
  while (pos < r.size() && ziffer(r[pos])) ++pos, ++ziffern;
  if (pos < r.size() && r[pos] == '.') {
    ++pos;
    while (pos < r.size() && ziffer(r[pos])) ++pos, ++ziffern;
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, "." does not.
  if (ziffern == 0) return std::nullopt;
  if (pos < r.size() && (r[pos] == 'e' || r[pos] == 'E')) {
    ++pos;
    if (pos < r.size() && (r[pos] == '+' || r[pos] == '-')) ++pos;
    const std::size_t anfang = pos;
    while (pos < r.size() && ziffer(r[pos])) ++pos;
    if (pos == anfang) return std::nullopt;
  }
  if (pos != r.size()) return std::nullopt;
  const std::string kopie(text);  // NUL-terminated for strtod
  char* ende = nullptr;
  // The sign is still part of the copy, so "-0" keeps it. The C locale makes the point the decimal
  // separator whatever locale the process uses.
  const double d = strtod_l(kopie.c_str(), &ende, cLocale());
  // Beyond the range of a double is refused rather than read as an infinity; below it reads as
  // 0 or a subnormal, as the JSON reader does.
  if (ende != kopie.c_str() + kopie.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<Zeitpunkt> datum(std::string_view text) {
  const std::string_view t = ohneRand(text);
  std::size_t pos = 0;
  const bool negativ = zeichen(t, pos, '-');
  const std::size_t jahrAnfang = pos;
  std::int64_t jahr = 0;
  while (pos < t.size() && ziffer(t[pos]) && pos - jahrAnfang < 8) jahr = jahr * 10 + (t[pos++] - '0');
  // The loop stops after eight digits; a ninth is left standing and fails as the missing '-'
  // below.
  if (pos - jahrAnfang < 4) return std::nullopt;
  if (negativ) jahr = -jahr;
  unsigned monat, tag, stunde = 0, minute = 0, sekunde = 0;
  if (!zeichen(t, pos, '-') || !zahlFest(t, pos, 2, monat) || !zeichen(t, pos, '-') || !zahlFest(t, pos, 2, tag))
    return std::nullopt;
  Zeitpunkt z;
  double bruch = 0;
  // The time fields from the end may be missing, each with the separator before it.
  if (zeichen(t, pos, 'T')) {
    // A separator commits to its field: "2001-01-01T05" is read, "2001-01-01T05:" is refused.
    if (!zahlFest(t, pos, 2, stunde)) return std::nullopt;
    if (zeichen(t, pos, ':')) {
      if (!zahlFest(t, pos, 2, minute)) return std::nullopt;
      if (zeichen(t, pos, ':')) {
        if (!zahlFest(t, pos, 2, sekunde)) return std::nullopt;
        if (pos < t.size() && t[pos] == '.') {
          const std::size_t anfang = pos;
          ++pos;
          while (pos < t.size() && ziffer(t[pos])) ++pos;
          if (pos == anfang + 1) return std::nullopt;
          // The digits are kept as text because the double cannot tell ".5" from ".500".
          z.bruch = t.substr(anfang + 1, pos - anfang - 1);
          std::string zahlText = "0";
          zahlText.append(t.substr(anfang, pos - anfang));
          const auto [ende, ec] = std::from_chars(zahlText.data(), zahlText.data() + zahlText.size(), bruch);
          if (ende != zahlText.data() + zahlText.size() ||
              (ec != std::errc() && ec != std::errc::result_out_of_range))
            return std::nullopt;
          if (ec == std::errc::result_out_of_range) bruch = 0;  // below the smallest double
        }
      }
    }
  }
  zeichen(t, pos, 'Z');
  // Anything left over refuses the date, including an offset such as "+02:00".
  if (pos != t.size()) return std::nullopt;
  // The month must be tested before tageImMonat is called. A leap second, ":60", is refused.
  if (monat < 1 || monat > 12 || tag < 1 || tag > tageImMonat(jahr, monat) || stunde > 23 || minute > 59 ||
      sekunde > 59)
    return std::nullopt;
  const std::int64_t sekunden = tageSeit1970(jahr, monat, tag) * 86400 + stunde * 3600 + minute * 60 + sekunde -
                                kEpoche2001;
  // Whole seconds within 2^53 are exact; the fraction is below one, so the sum is rounded once.
  z.sekunden = static_cast<double>(sekunden) + bruch;
  return z;
}

// Copies the runs between '<' and '&' whole and resolves what lies between. `nul` is reset first,
// so it tells about this call alone.
std::optional<std::string> text(std::string_view x, bool& nul) {
  nul = false;
  std::string aus;
  aus.reserve(x.size());
  std::size_t i = 0;
  while (i < x.size()) {
    const std::size_t naechstes = x.find_first_of("<&", i);
    if (naechstes == std::string_view::npos) {
      aus.append(x.substr(i));
      break;
    }
    aus.append(x.substr(i, naechstes - i));
    i = naechstes;
    if (x[i] == '<') {
      const std::string_view rest = x.substr(i);
      if (rest.starts_with("<!--")) {
        // The search begins behind the opening, so the dashes of "<!-->" do not also close the
        // comment.
        const auto e = x.find("-->", i + 4);
        if (e == std::string_view::npos) return std::nullopt;
        i = e + 3;
      } else if (rest.starts_with("<![CDATA[")) {
        const auto e = x.find("]]>", i + 9);
        if (e == std::string_view::npos) return std::nullopt;
        aus.append(x.substr(i + 9, e - i - 9));
        i = e + 3;
      } else {
        return std::nullopt;
      }
      continue;
    }
    // A reference: at most "&#x10FFFF;" or "&#1114111;", so the search stays short.
    const auto e = x.substr(i + 1, 10).find(';');
    if (e == std::string_view::npos) return std::nullopt;
    // `e` counts from the character after '&', so it is also the length of the name.
    const auto c = verweis(x.substr(i + 1, e));
    if (!c) return std::nullopt;
    if (*c == 0) {
      nul = true;
      return std::nullopt;
    }
    Utf8::anhaengen(aus, *c);
    // Skips '&', the name and ';': for "&amp;" `e` is 3 and `i` moves by 5.
    i += e + 2;
  }
  return aus;
}

// A "]]>" inside the text would end the section early, so it is split over two: "a]]>b" becomes
// "<![CDATA[a]]]]><![CDATA[>b]]>".
std::string alsCdata(std::string_view text) {
  std::string aus = "<![CDATA[";
  aus.reserve(text.size() + 12);
  std::size_t i = 0;
  while (true) {
    const auto e = text.find("]]>", i);
    if (e == std::string_view::npos) break;
    // "]]" ends one section, ">" starts the next.
    aus.append(text.substr(i, e + 2 - i));
    aus += "]]><![CDATA[";
    // Goes on at the '>', which opens the new section.
    i = e + 2;
  }
  aus.append(text.substr(i));
  aus += "]]>";
  return aus;
}

}  // namespace pontivo::plistxml
