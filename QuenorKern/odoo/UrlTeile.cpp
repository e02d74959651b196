/*
 * Splits a URI reference by peeling parts off in a fixed order: fragment, query, scheme,
 * authority, and what remains is the path. Each part is checked against its own set of characters
 * before it is stored, and the first violation makes zerlegen return nothing, so no half-filled
 * result gets out. autoritaetLesen does the same within the authority for user, host and port.
 * kodieren and dekodieren work apart from the splitting, on single texts.
 */
#include "QuenorKern/odoo/UrlTeile.h"

#include <arpa/inet.h>

#include <cstring>

namespace pontivo {

namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool hexZiffer(char c) { return ziffer(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool unreserviert(char c) { return alpha(c) || ziffer(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// strchr also finds the terminating NUL of its list, so a zero byte has to be excluded separately.
bool subDelim(char c) { return std::strchr("!$&'()*+,;=", c) != nullptr && c != '\0'; }

// Every character is either allowed by `erlaubt` or starts a complete %XX escape.
template <class Pruefung>
bool besteht(std::string_view text, Pruefung erlaubt) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" fails because i + 2 reaches its size.
      if (i + 2 >= text.size() || !hexZiffer(text[i + 1]) || !hexZiffer(text[i + 2])) return false;
      i += 2;
    } else if (!erlaubt(c)) {
      return false;
    }
  }
  return true;
}

// The sets below build on one another and none contains "%", because besteht handles escapes
// itself. regName lacks ":", which is what ends a host, while userZeichen has it to separate the
// password.
bool pchar(char c) { return unreserviert(c) || subDelim(c) || c == ':' || c == '@'; }
bool pfadZeichen(char c) { return pchar(c) || c == '/'; }
bool queryZeichen(char c) { return pchar(c) || c == '/' || c == '?'; }
bool userZeichen(char c) { return unreserviert(c) || subDelim(c) || c == ':'; }
bool regName(char c) { return unreserviert(c) || subDelim(c); }

bool schemaGueltig(std::string_view s) {
  if (s.empty() || !alpha(s[0])) return false;
  for (char c : s)
    if (!alpha(c) && !ziffer(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Takes the text between the brackets, without them.
bool ipLiteralGueltig(std::string_view innen) {
  if (innen.empty()) return false;
  if (innen[0] == 'v' || innen[0] == 'V') {  // IPvFuture
    const auto punkt = innen.find('.');
    // At least one hex digit must stand between "v" and the dot and something must follow the dot:
    // "v1.a" has its dot at 2 and passes, "v.a" has it at 1 and fails.
    if (punkt == std::string_view::npos || punkt < 2 || punkt + 1 >= innen.size()) return false;
    for (std::size_t i = 1; i < punkt; ++i)
      if (!hexZiffer(innen[i])) return false;
    for (std::size_t i = punkt + 1; i < innen.size(); ++i)
      if (!unreserviert(innen[i]) && !subDelim(innen[i]) && innen[i] != ':') return false;
    return true;
  }
  // The longest spelling is six groups of four digits with their colons (30) plus a dotted IPv4
  // tail (15), which makes 45.
  if (innen.size() > 45) return false;
  for (char c : innen)
    if (!hexZiffer(c) && c != ':' && c != '.') return false;  // no zone ids
  unsigned char puffer[16];
  // inet_pton decides on the grammar; the binary address in puffer is not used.
  return inet_pton(AF_INET6, std::string(innen).c_str(), puffer) == 1;
}

// Fills t as it goes, also when it returns false later; the caller then drops t.
bool autoritaetLesen(std::string_view a, UrlTeile& t) {
  // The first "@" ends the user information. A second one lands in the host, whose character set
  // refuses it.
  const auto at = a.find('@');
  if (at != std::string_view::npos) {
    const std::string_view info = a.substr(0, at);
    if (!besteht(info, userZeichen)) return false;
    // Only the first colon separates, so "u:a:b" gives user "u" and password "a:b".
    const auto doppelpunkt = info.find(':');
    t.benutzer = std::string(info.substr(0, doppelpunkt));
    if (doppelpunkt != std::string_view::npos) t.passwort = std::string(info.substr(doppelpunkt + 1));
    a = a.substr(at + 1);
  }
  std::string_view host;
  std::string_view rest;
  // A bracketed address contains colons itself, so its end is found by "]" and not by the first
  // colon.
  if (!a.empty() && a[0] == '[') {
    const auto zu = a.find(']');
    if (zu == std::string_view::npos || !ipLiteralGueltig(a.substr(1, zu - 1))) return false;
    host = a.substr(0, zu + 1);
    rest = a.substr(zu + 1);
    if (!rest.empty() && rest[0] != ':') return false;
  } else {
    const auto doppelpunkt = a.find(':');
    host = a.substr(0, doppelpunkt);
    if (doppelpunkt != std::string_view::npos) rest = a.substr(doppelpunkt);
    if (!besteht(host, regName)) return false;
  }
  t.host = std::string(host);
  if (!rest.empty()) {  // ":" port
    const std::string_view port = rest.substr(1);
    long wert = 0;
    for (char c : port) {
      if (!ziffer(c)) return false;
      wert = wert * 10 + (c - '0');
      // Checking after every digit keeps wert small enough that the next multiplication cannot
      // overflow, however long the port is. Leading zeros are accepted: "0080" gives 80.
      if (wert > 65535) return false;
    }
    if (!port.empty()) t.port = static_cast<int>(wert);
  }
  return true;
}

}  // namespace

std::optional<UrlTeile> UrlTeile::zerlegen(std::string_view text) {
  // The unsigned type matters: bytes from 0x80 up would be negative in a signed char.
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;  // blanks, controls, non-ASCII

  UrlTeile t;
  std::string_view rest = text;
  // The fragment must go first, since a "?" behind "#" belongs to it: "/a?b#c?d" gives path "/a",
  // query "b" and fragment "c?d".
  if (const auto raute = rest.find('#'); raute != std::string_view::npos) {
    const std::string_view fragment = rest.substr(raute + 1);
    if (!besteht(fragment, queryZeichen)) return std::nullopt;
    t.fragment = std::string(fragment);
    rest = rest.substr(0, raute);
  }
  if (const auto frage = rest.find('?'); frage != std::string_view::npos) {
    const std::string_view query = rest.substr(frage + 1);
    if (!besteht(query, queryZeichen)) return std::nullopt;
    t.query = std::string(query);
    rest = rest.substr(0, frage);
  }
  if (const auto trenner = rest.find_first_of(":/"); trenner != std::string_view::npos && rest[trenner] == ':') {
    // A colon before any "/" ends a scheme; a relative path may not hold one in its first segment.
    const std::string_view schema = rest.substr(0, trenner);
    if (!schemaGueltig(schema)) return std::nullopt;
    t.schema = std::string(schema);
    rest = rest.substr(trenner + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const auto schraeg = rest.find('/');
    if (!autoritaetLesen(rest.substr(0, schraeg), t)) return std::nullopt;
    // Behind an authority the path is either empty or starts with "/".
    rest = schraeg == std::string_view::npos ? std::string_view{} : rest.substr(schraeg);
  }
  if (!besteht(rest, pfadZeichen)) return std::nullopt;
  t.pfad = std::string(rest);
  return t;
}

std::string UrlTeile::kodieren(std::string_view text) {
  static constexpr char ziffern[] = "0123456789ABCDEF";
  std::string aus;
  for (unsigned char c : text) {
    const bool frei = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (frei) {
      aus.push_back(static_cast<char>(c));
    } else {
      aus.push_back('%');
      // High half first: the byte 0xE4 becomes "%E4".
      aus.push_back(ziffern[c >> 4]);
      aus.push_back(ziffern[c & 0x0F]);
    }
  }
  return aus;
}

// One pass, so "%2541" becomes "%41" and is not decoded again. "+" stays "+", and an incomplete or
// non-hex escape is copied unchanged.
std::string UrlTeile::dekodieren(std::string_view text) {
  auto wert = [](char c) -> int {
    if (ziffer(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && wert(text[i + 1]) >= 0 && wert(text[i + 2]) >= 0) {
      aus.push_back(static_cast<char>(wert(text[i + 1]) * 16 + wert(text[i + 2])));
      i += 2;
    } else {
      aus.push_back(text[i]);
    }
  }
  return aus;
}

}  // namespace pontivo
