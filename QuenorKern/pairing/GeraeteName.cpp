/*
 * Finds the names of the computer and the user and cuts them to length. The cutting functions
 * first clean the text with Utf8::bereinigt and then let grenze count characters with an ICU
 * iterator, because its byte offsets refer to that cleaned text. fuerKopplung and fuerFirma put
 * the final names together and take the raw names as arguments, so they read nothing from the
 * system.
 */
#include "QuenorKern/pairing/GeraeteName.h"

#include <pwd.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <vector>

#include "QuenorKern/config/Utf8.h"

namespace pontivo::GeraeteName {

namespace {

// Byte offset after the first `n` grapheme clusters of valid UTF-8 (its length when shorter), and
// the number of clusters counted up to there.
std::pair<std::size_t, std::size_t> grenze(std::string_view text, std::size_t n) {
  UErrorCode status = U_ZERO_ERROR;
  // Created once per thread and then reused; each call sets its own text.
  thread_local std::unique_ptr<icu::BreakIterator> iter(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!iter || text.size() > static_cast<std::size_t>(INT64_MAX)) return {text.size(), text.size()};
  status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return {text.size(), text.size()};
  iter->setText(ut, status);
  std::size_t zaehler = 0;
  std::size_t ende = 0;
  if (U_SUCCESS(status)) {
    // Each step ends one cluster: for "e" plus a combining accent (3 bytes) and n = 1, the result
    // is offset 3 and count 1. With n = 0 both stay 0.
    for (int32_t p = iter->next(); p != icu::BreakIterator::DONE && zaehler < n; p = iter->next()) {
      ++zaehler;
      // With a UTF-8 UText the iterator reports native (byte) indices.
      ende = static_cast<std::size_t>(p);
    }
  }
  // Detach the text before it goes away.
  icu::UnicodeString leer;
  iter->setText(leer);
  utext_close(ut);
  return {ende, zaehler};
}

std::string entquoten(std::string_view wert) {
  // The env-style quoting of machine-info: optional double or single quotes, backslash escapes.
  std::string aus;
  char quote = 0;
  for (std::size_t i = 0; i < wert.size(); ++i) {
    const char c = wert[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < wert.size()) {
      aus.push_back(wert[++i]);
    } else {
      aus.push_back(c);
    }
  }
  return aus;
}

std::string_view trimmen(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ersteZeichen(std::string_view text, std::size_t n) {
  const std::string sauber = Utf8::bereinigt(text);
  return sauber.substr(0, grenze(sauber, n).first);
}

std::size_t zeichenAnzahl(std::string_view text) {
  const std::string sauber = Utf8::bereinigt(text);
  // With this limit the count runs to the end of the text.
  return grenze(sauber, SIZE_MAX).second;
}

std::string rechnerName(const std::filesystem::path& machineInfo) {
  std::ifstream ein(machineInfo);
  // A file that cannot be opened yields no lines, so the host name is tried next.
  for (std::string zeile; std::getline(ein, zeile);) {
    std::string_view z = trimmen(zeile);
    constexpr std::string_view schluessel = "PRETTY_HOSTNAME=";
    if (z.substr(0, schluessel.size()) != schluessel) continue;
    // Trimmed again after unquoting, so a value of quoted blanks counts as empty and the search
    // goes on.
    const std::string wert(trimmen(entquoten(z.substr(schluessel.size()))));
    if (!wert.empty()) return Utf8::bereinigt(wert);
  }
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the zero-filled buffer is offered, so the name stays terminated even if it
  // is cut.
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return Utf8::bereinigt(name);
  return "Computer";
}

std::string loginName() {
  const long groesse = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when there is no fixed limit; the buffer then gets 16384 bytes.
  std::vector<char> puffer(groesse > 0 ? static_cast<std::size_t>(groesse) : 16384);
  passwd pw{};
  passwd* ergebnis = nullptr;
  // A user without an entry is no error for getpwuid_r: it returns 0 and leaves ergebnis null.
  if (::getpwuid_r(::getuid(), &pw, puffer.data(), puffer.size(), &ergebnis) != 0 || !ergebnis ||
      !pw.pw_name)
    return {};
  return pw.pw_name;
}

std::string fuerKopplung(std::string_view rechner) {
  return ersteZeichen(rechner.empty() ? std::string_view("Computer") : rechner, maxZeichen);
}

std::string fuerFirma(std::string_view rechner, std::string_view login) {
  const std::string suffix = " (" + ersteZeichen(login, 30) + ")";
  // The suffix is kept whole and the host part gives way: login "anna" makes " (anna)", 7
  // characters, which leaves 57 for the host.
  const std::size_t platz = maxZeichen - zeichenAnzahl(suffix);
  return ersteZeichen(rechner.empty() ? std::string_view("Computer") : rechner, platz) + suffix;
}

}  // namespace pontivo::GeraeteName
