/*
 * Turns a wished document name into a usable file name and finds a free path for it. bereinigen
 * composes the text to NFC, filters it character by character, trims it, cuts it with kuerzen and
 * falls back to form name plus time when nothing usable is left. freierPfad takes such a name,
 * appends counter and ending, and asks the caller's callback until a path is free. Length is
 * bounded twice: bereinigen limits the base name alone, freierPfad the whole file name. The only
 * shared state is the constant table of reserved names.
 */
#include "QuenorKern/documents/Dateiname.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "QuenorKern/config/Utf8.h"

namespace pontivo::Dateiname {
namespace {

// Budget for base name, counter and ending together; the folder is not counted. A base of 200
// bytes with the longest counter " (9999)", 7 bytes, leaves 33 for the ending before freierPfad
// has to cut the name.
constexpr long long pfadBytes = 240;

// Each ill-formed part becomes one U+FFFD and is skipped as a whole, so the loop moves forward on
// broken input too.
std::u32string scalare(std::string_view text) {
  std::u32string aus;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t ungueltig = 1;
    std::size_t n = Utf8::sequenz(text, i, &ungueltig);
    if (n == 0) {
      aus.push_back(0xFFFD);
      i += ungueltig;
      continue;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(text.data() + i);
    // The lead byte gives up its length bits, then every continuation byte adds six: C3 A4 gives
    // 3, then 3 * 64 + 0x24 = 0xE4, "ä".
    char32_t cp = n == 1 ? b[0] : n == 2 ? (b[0] & 0x1F) : n == 3 ? (b[0] & 0x0F) : (b[0] & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b[k] & 0x3F);
    aus.push_back(cp);
    i += n;
  }
  return aus;
}

std::string alsUtf8(std::u32string_view s) {
  std::string aus;
  for (char32_t c : s) Utf8::anhaengen(aus, c);
  return aus;
}

std::size_t utf8Laenge(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Without composing, "a" followed by a combining diaeresis would reach the filter in bereinigen as
// letter plus mark and end up as "a_" instead of "ä". If ICU reports a failure the text is
// returned uncomposed.
std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString aus = n->normalize(u, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string s;
  aus.toUTF8String(s);
  return s;
}

// Also true for the empty string, which is how bereinigen notices that nothing is left.
bool nurPunkteUndStriche(std::string_view s) {
  return s.find_first_not_of("._") == std::string_view::npos;
}

// The fallback name does not pass the character filter, so the pattern itself uses hyphens where a
// time would have colons, which Windows forbids in file names. The fixed POSIX locale keeps the
// digits independent of the system's language.
std::string zeitText(std::chrono::system_clock::time_point t, std::string_view zeitzone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd HH-mm-ss"), icu::Locale("en_US_POSIX"),
                               status);
  std::unique_ptr<icu::TimeZone> zone(
      zeitzone.empty() ? icu::TimeZone::createDefault()
                       : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                             icu::StringPiece(zeitzone.data(), static_cast<int32_t>(zeitzone.size())))));
  format.setTimeZone(*zone);
  const double ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  icu::UnicodeString aus;
  format.format(ms, aus);
  std::string s;
  aus.toUTF8String(s);
  return s;
}

}  // namespace

// All entries are upper case, so a caller must upper-case its text before looking it up.
const std::set<std::string>& reserviert() {
  static const std::set<std::string> namen = [] {
    std::set<std::string> s{"CON", "PRN", "AUX", "NUL"};
    for (char z = '1'; z <= '9'; ++z) {
      s.insert(std::string("COM") + z);
      s.insert(std::string("LPT") + z);
    }
    return s;
  }();
  return namen;
}

std::string formularname(std::string_view formular) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> tabelle{{
      {"rechnung", "Rechnung"},
      {"gutschrift", "Gutschrift"},
      {"lieferschein", "Lieferschein"},
      {"angebot", "Angebot"},
      {"auftrag", "Auftragsbestätigung"},
      {"bestellung", "Bestellung"},
      {"etikett", "Etikett"},
      {"scan", "Scan"},
  }};
  for (auto [schluessel, name] : tabelle)
    if (schluessel == formular) return std::string(name);
  return "Dokument";
}

std::string trimEnde(std::string_view text) {
  auto ende = text.find_last_not_of(". ");
  return ende == std::string_view::npos ? std::string() : std::string(text.substr(0, ende + 1));
}

// Stops at the first scalar that does not fit instead of skipping it, so the result is a prefix:
// "aä" with 2 bytes gives "a", as "ä" would make 3. The final trim can shorten it further, even to
// nothing.
std::string kuerzen(std::string_view text, std::size_t maxZeichen, long long maxByte) {
  // The limit is signed because freierPfad subtracts counter and ending from its budget, and a
  // long ending takes it below zero.
  if (maxByte <= 0) return {};
  std::u32string behalten;
  long long bytes = 0;
  for (char32_t c : scalare(text)) {
    const auto laenge = static_cast<long long>(utf8Laenge(c));
    if (behalten.size() + 1 > maxZeichen || bytes + laenge > maxByte) break;
    behalten.push_back(c);
    bytes += laenge;
  }
  return trimEnde(alsUtf8(behalten));
}

std::string bereinigen(const std::optional<std::string>& name, std::string_view formular,
                       std::chrono::system_clock::time_point ortszeit, std::string_view zeitzone,
                       bool windowsRegeln) {
  std::u32string neu;
  for (char32_t c : scalare(nfc(name.value_or("")))) {
    switch (u_charType(static_cast<UChar32>(c))) {
      case U_UPPERCASE_LETTER:
      case U_LOWERCASE_LETTER:
      case U_TITLECASE_LETTER:
      case U_MODIFIER_LETTER:
      case U_OTHER_LETTER:
      case U_DECIMAL_DIGIT_NUMBER:
        neu.push_back(c);
        continue;
      case U_CONTROL_CHAR:
      // Control and format characters are invisible, so they vanish without leaving an underscore.
      case U_FORMAT_CHAR:
        continue;
      default:
        break;
    }
    neu.push_back(c == ' ' || c == '-' || c == '.' || c == '_' ? c : U'_');
  }
  std::string text = alsUtf8(neu);
  auto anfang = text.find_first_not_of(' ');
  text = anfang == std::string::npos ? std::string() : text.substr(anfang);
  text = trimEnde(text);
  // Searching again from the same position shrinks longer runs too: three spaces lose one, are
  // found again as two, and end as one.
  for (auto p = text.find("  "); p != std::string::npos; p = text.find("  ", p)) text.erase(p, 1);

  const std::string ersatz = formularname(formular) + " " + zeitText(ortszeit, zeitzone);
  if (nurPunkteUndStriche(text)) text = ersatz;
  text = kuerzen(text, maxLaenge, static_cast<long long>(maxBytes));
  // Cutting can leave nothing usable either (a long run of dots); storing must not fail on it.
  if (nurPunkteUndStriche(text)) text = kuerzen(ersatz, maxLaenge, static_cast<long long>(maxBytes));
  // A leading dot would hide the file on Unix systems; ".profil" becomes "_.profil".
  if (text.starts_with('.')) text = "_" + text;
  if (windowsRegeln) {
    // Windows reserves these names with any ending as well, so only the part before the first dot
    // counts: "con.2024" gives "CON" and becomes "_con.2024". The entries are ASCII, so
    // upper-casing a to z is enough.
    std::string stamm = text.substr(0, text.find('.'));
    for (auto& c : stamm)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (reserviert().contains(stamm)) text = "_" + text;
  }
  return text;
}

std::string zaehler(int n) { return n <= 1 ? std::string() : " (" + std::to_string(n) + ")"; }

std::optional<std::filesystem::path> freierPfad(
    const std::filesystem::path& ordner, std::string_view name, std::string_view endung,
    const std::function<bool(const std::filesystem::path&)>& existiert) {
  for (int n = 1; n <= 9999; ++n) {
    const std::string z = zaehler(n);
    // Cut anew on every try because the counter takes bytes from the name: with ".pdf" the first
    // try has 236 bytes, the second, with " (2)", 232.
    const std::string basis = kuerzen(
        name, maxLaenge, pfadBytes - static_cast<long long>(z.size()) - static_cast<long long>(endung.size()));
    // Gives up rather than offer a file named by counter and ending alone.
    if (basis.empty()) return std::nullopt;
    auto kandidat = ordner / (basis + z + std::string(endung));
    if (!existiert(kandidat)) return kandidat;
  }
  return std::nullopt;
}

}  // namespace pontivo::Dateiname
