/*
 * Brings a server address into canonical text through a chain of steps in which the first failed
 * test ends the work. Adresse::normalisieren trims the text, limits its length and cuts off the
 * scheme, then gives a bracketed host to ipv6Kurz and any other to idnaAscii, and checks the port
 * last. idnaAscii calls Punycode::kodieren for labels with non-ASCII characters. Text enters and
 * leaves as UTF-8, passes through ICU as UTF-16 and is examined as UTF-32, so indexes there count
 * code points. Only a break iterator per thread is kept between calls.
 */
#include "QuenorKern/odoo/Adresse.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <memory>

namespace pontivo {
namespace {

// Strict UTF-8: an ill-formed sequence refuses the text instead of becoming U+FFFD.
std::optional<icu::UnicodeString> ausUtf8(std::string_view utf8) {
  // ICU takes lengths as int32_t, so the casts below rely on this limit.
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t laenge = 0;
  // The first pass has no buffer and only measures; a buffer overflow is therefore the expected
  // status for non-empty text, while ill-formed input gives a different error.
  u_strFromUTF8(nullptr, 0, &laenge, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  status = U_ZERO_ERROR;
  UChar* puffer = text.getBuffer(laenge);
  u_strFromUTF8(puffer, laenge, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  // The buffer must be released on failure too, because the string is unusable between getBuffer
  // and releaseBuffer.
  text.releaseBuffer(U_SUCCESS(status) ? laenge : 0);
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

std::u32string codepunkte(const icu::UnicodeString& text) {
  std::u32string cps;
  cps.reserve(static_cast<std::size_t>(text.length()));
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    cps.push_back(static_cast<char32_t>(c));
    // A code point above U+FFFF takes two UTF-16 units, so the step is 1 or 2.
    i += U16_LENGTH(c);
  }
  return cps;
}

icu::UnicodeString ausCodepunkten(std::u32string_view cps) {
  icu::UnicodeString text;
  for (char32_t c : cps) text.append(static_cast<UChar32>(c));
  return text;
}

std::string utf8(std::u32string_view cps) {
  std::string aus;
  ausCodepunkten(cps).toUTF8String(aus);
  return aus;
}

// The platform's whitespace-and-newline set: general category Z* plus U+0009-U+000D and U+0085.
bool istWeiss(char32_t c) {
  // These are control characters by category, so the separator test below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const auto art = u_charType(static_cast<UChar32>(c));
  return art == U_SPACE_SEPARATOR || art == U_LINE_SEPARATOR || art == U_PARAGRAPH_SEPARATOR;
}

// Format characters count as well: they are mostly invisible, such as U+200B, and would let two
// different addresses look alike.
bool istSteuer(char32_t c) {
  const auto art = u_charType(static_cast<UChar32>(c));
  return art == U_CONTROL_CHAR || art == U_FORMAT_CHAR;
}

// An iterator carries its text and position, so each thread has its own, built on first use. If
// creation fails, the null pointer stays for that thread and normalisieren refuses every address
// there.
icu::BreakIterator* zeichenGrenzen() {
  thread_local std::unique_ptr<icu::BreakIterator> iter = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iter.get();
}

bool beginntMitKlein(std::u32string_view text, std::string_view praefix) {
  if (text.size() < praefix.size()) return false;
  for (std::size_t i = 0; i < praefix.size(); ++i) {
    char32_t c = text[i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c != static_cast<unsigned char>(praefix[i])) return false;
  }
  return true;
}

bool istAsciiZiffer(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> Adresse::normalisieren(std::optional<std::string_view> eingabe,
                                                  bool httpErlaubt) {
  if (!eingabe) return std::nullopt;
  auto roh = ausUtf8(*eingabe);
  if (!roh) return std::nullopt;
  std::u32string cps = codepunkte(*roh);

  std::size_t anfang = 0, ende = cps.size();
  while (anfang < ende && istWeiss(cps[anfang])) ++anfang;
  while (ende > anfang && istWeiss(cps[ende - 1])) --ende;
  cps = cps.substr(anfang, ende - anfang);
  if (cps.empty()) return std::nullopt;
  for (char32_t c : cps)
    if (istWeiss(c) || istSteuer(c)) return std::nullopt;

  // Length in user-perceived characters; the scheme must end on such a boundary too.
  icu::BreakIterator* grenzen = zeichenGrenzen();
  if (!grenzen) return std::nullopt;
  // The iterator reads from this string, so it must stay alive and unchanged until the boundary
  // check after the scheme.
  const icu::UnicodeString text = ausCodepunkten(cps);
  grenzen->setText(text);
  // Each step of the iterator ends one character, so 255 characters pass and the 256th refuses the
  // text.
  int32_t zeichen = 0;
  for (int32_t p = grenzen->next(); p != icu::BreakIterator::DONE; p = grenzen->next())
    if (++zeichen >= 256) return std::nullopt;

  std::string schema;
  std::size_t praefix = 0;
  if (beginntMitKlein(cps, "https://")) {
    schema = "https";
    praefix = 8;
  } else if (httpErlaubt && beginntMitKlein(cps, "http://")) {
    schema = "http";
    praefix = 7;
  } else {
    return std::nullopt;
  }
  // The prefix is ASCII, so its code-point length is its UTF-16 length.
  if (!grenzen->isBoundary(static_cast<int32_t>(praefix))) return std::nullopt;
  std::u32string rest = cps.substr(praefix);

  if (!rest.empty() && rest.back() == U'/') rest.pop_back();
  if (rest.empty()) return std::nullopt;
  for (char32_t c : rest)
    if (c == U'/' || c == U'?' || c == U'#' || c == U'@' || c == U'\\') return std::nullopt;

  std::string host;
  std::optional<std::u32string> portText;
  if (rest.front() == U'[') {
    const auto zu = rest.find(U']');
    if (zu == std::u32string::npos) return std::nullopt;
    // "[::1]:8443" gives "::1" here and ":8443" as the remainder.
    const std::u32string innen = rest.substr(1, zu - 1);
    const std::u32string danach = rest.substr(zu + 1);
    if (!danach.empty()) {
      if (danach.front() != U':') return std::nullopt;
      portText = danach.substr(1);
    }
    // An IPv6 literal needs https even when `httpErlaubt` is true.
    if (schema != "https") return std::nullopt;
    auto kurz = ipv6Kurz(utf8(innen));
    if (!kurz) return std::nullopt;
    host = "[" + *kurz + "]";
  } else {
    std::u32string hostText = rest;
    // Only the last colon separates the port. An earlier one stays in the host and fails in
    // idnaAscii, so "::1" without brackets is refused.
    const auto doppelpunkt = rest.rfind(U':');
    if (doppelpunkt != std::u32string::npos) {
      hostText = rest.substr(0, doppelpunkt);
      portText = rest.substr(doppelpunkt + 1);
    }
    // The dot of a fully qualified name is dropped, so "example.com." equals "example.com"; a
    // second dot would leave an empty label, which idnaAscii refuses.
    if (!hostText.empty() && hostText.back() == U'.') hostText.pop_back();
    if (hostText.empty()) return std::nullopt;
    auto ascii = idnaAscii(utf8(hostText));
    if (!ascii || ascii->size() > 253) return std::nullopt;
    host = std::move(*ascii);
  }

  std::string portTeil;
  if (portText) {
    // Five digits at most keep the sum below 100000, so it cannot overflow. Leading zeros vanish:
    // "0443" becomes 443, which https then omits.
    if (portText->empty() || portText->size() > 5) return std::nullopt;
    long port = 0;
    for (char32_t c : *portText) {
      if (!istAsciiZiffer(c)) return std::nullopt;
      port = port * 10 + static_cast<long>(c - U'0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    const long standard = schema == "https" ? 443 : 80;
    if (port != standard) portTeil = ":" + std::to_string(port);
  }
  return schema + "://" + host + portTeil;
}

std::optional<std::string> Adresse::idnaAscii(std::string_view hostText) {
  auto roh = ausUtf8(hostText);
  if (!roh) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  // Normalising comes before the split because NFKC can create ASCII characters: a full-width dot
  // (U+FF0E) becomes a real separator, and a full-width slash is caught by the final character
  // test.
  icu::UnicodeString normal = nfkc->normalize(*roh, status);
  if (U_FAILURE(status)) return std::nullopt;
  // The root locale keeps the result independent of the system language, for example for the
  // Turkish "I".
  normal.toLower(icu::Locale::getRoot());
  const std::u32string cps = codepunkte(normal);

  std::string ergebnis;
  std::size_t anfang = 0;
  while (true) {
    const auto punkt = cps.find(U'.', anfang);
    const std::u32string_view label =
        std::u32string_view(cps).substr(anfang, punkt == std::u32string::npos ? std::u32string::npos
                                                                              : punkt - anfang);
    if (label.empty()) return std::nullopt;
    // A label that long can never fit after encoding; refusing early also bounds the encoder.
    if (label.size() > 63) return std::nullopt;
    std::string ascii;
    bool nichtAscii = false;
    for (char32_t c : label) nichtAscii = nichtAscii || c > 0x7F;
    if (nichtAscii) {
      ascii = "xn--" + Punycode::kodieren(label);
    } else {
      for (char32_t c : label) ascii.push_back(static_cast<char>(c));
    }
    // The length is tested again because the prefix and the Punycode digits can push a short label
    // past 63.
    if (ascii.size() > 63 || ascii.front() == '-' || ascii.back() == '-') return std::nullopt;
    for (char c : ascii)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
    if (!ergebnis.empty()) ergebnis.push_back('.');
    ergebnis += ascii;
    if (punkt == std::u32string::npos) break;
    anfang = punkt + 1;
  }
  return ergebnis;
}

std::optional<std::string> Adresse::ipv6Kurz(std::string_view text) {
  // c_str() would end at an embedded null, and only the part before it would be checked.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string eingabe(text);
  in6_addr adresse{};
  if (inet_pton(AF_INET6, eingabe.c_str(), &adresse) != 1) return std::nullopt;
  char puffer[INET6_ADDRSTRLEN] = {};
  static_assert(INET6_ADDRSTRLEN == 46);
  // Parsing to bytes and printing them again makes spellings equal: "2001:DB8:0:0:0:0:0:1" becomes
  // "2001:db8::1".
  if (!inet_ntop(AF_INET6, &adresse, puffer, sizeof puffer)) return std::nullopt;
  std::string aus(puffer);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

namespace {
// Punycode fixes these Bootstring parameters; other values would yield names that no other decoder
// reads correctly.
constexpr std::int64_t kBasis = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;

// Expects 0 to 35: 0-25 give "a"-"z", 26-35 give "0"-"9".
char ziffer(std::int64_t d) {
  return d < 26 ? static_cast<char>('a' + d) : static_cast<char>('0' + (d - 26));
}

// Sets the bias for the next number from the size of the last one. For "bücher", delta 745 with 6
// code points is damped to 1, stays under the loop's limit of 455 and gives 36 * 1 / 39 = 0.
std::int64_t anpassen(std::int64_t delta, std::int64_t anzahl, bool erstes) {
  delta = erstes ? delta / kDamp : delta / 2;
  delta += delta / anzahl;
  std::int64_t k = 0;
  while (delta > ((kBasis - kTMin) * kTMax) / 2) {
    delta /= kBasis - kTMin;
    k += kBasis;
  }
  return k + ((kBasis - kTMin + 1) * delta) / (delta + kSkew);
}
}  // namespace

// Copies the ASCII characters first, then appends numbers that tell where each other code point is
// inserted. "bücher" becomes "bcher-kva".
std::string Punycode::kodieren(std::u32string_view label) {
  std::string aus;
  for (char32_t c : label)
    if (c < 0x80) aus.push_back(static_cast<char>(c));
  const std::int64_t b = static_cast<std::int64_t>(aus.size());
  if (b > 0) aus.push_back('-');

  std::int64_t n = 128, delta = 0, bias = 72, h = b;
  const std::int64_t gesamt = static_cast<std::int64_t>(label.size());
  while (h < gesamt) {
    // Finds the smallest code point not yet encoded; `h` counts those done, so one exists while
    // the loop runs.
    std::int64_t m = INT64_MAX;
    for (char32_t c : label)
      if (static_cast<std::int64_t>(c) >= n && static_cast<std::int64_t>(c) < m) m = c;
    // Each skipped code point value stands for h + 1 insert positions: for "bücher", (252 - 128) *
    // 6 = 744. The labels from idnaAscii hold at most 63 code points, far from overflowing 64
    // bits.
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : label) {
      const auto cp = static_cast<std::int64_t>(c);
      if (cp < n) ++delta;
      if (cp == n) {
        std::int64_t q = delta;
        for (std::int64_t k = kBasis;; k += kBasis) {
          // The threshold stays within 1 to 26, and a digit below it ends the number. With q = 745
          // and bias 72 the digits are 10, 21 and 0, so "kva".
          const std::int64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          aus.push_back(ziffer(t + (q - t) % (kBasis - t)));
          q = (q - t) / (kBasis - t);
        }
        aus.push_back(ziffer(q));
        bias = anpassen(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return aus;
}

}  // namespace pontivo
