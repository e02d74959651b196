#include "QuenorKern/documents/ZplPruefung.h"

#include <optional>

#include "QuenorKern/config/Utf8.h"

namespace pontivo::ZplPruefung {
namespace {

// Strict UTF-8 (no overlongs, no surrogates); nothing on any fault.
std::optional<std::u32string> ausUtf8(std::string_view t) {
  std::u32string aus;
  aus.reserve(t.size());
  const auto* b = reinterpret_cast<const unsigned char*>(t.data());
  size_t i = 0;
  while (i < t.size()) {
    unsigned char c = b[i];
    size_t n;
    char32_t cp, min;
    if (c < 0x80) n = 1, cp = c, min = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
    else return std::nullopt;
    if (i + n > t.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    aus.push_back(cp);
    i += n;
  }
  return aus;
}

std::u32string ausLatin1(std::string_view t) {
  std::u32string aus;
  aus.reserve(t.size());
  for (unsigned char c : t) aus.push_back(c);
  return aus;
}

bool leerraum(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool asciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char32_t gross(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// "^XA" etc. at `pos`, letters in either case.
bool istBei(const std::u32string& t, size_t pos, std::u32string_view muster) {
  if (pos + muster.size() > t.size()) return false;
  for (size_t k = 0; k < muster.size(); ++k)
    if (gross(t[pos + k]) != muster[k]) return false;
  return true;
}

// Blanks and control characters: what a printer may skip between the parts of a command.
bool fuell(char32_t c) { return c == ' ' || c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A Set-Get-Do command at `i` (a "!"): fillers, "U" and then a digit, a filler, the end or
// "TILITIES". Gives the command word, e.g. "! U1".
std::optional<std::string> setGetDo(const std::u32string& t, size_t i) {
  if (i >= t.size() || t[i] != '!') return std::nullopt;
  ++i;
  while (i < t.size() && fuell(t[i])) ++i;
  if (i >= t.size() || gross(t[i]) != 'U') return std::nullopt;
  size_t ende = i + 1;
  const bool passt = ende >= t.size() || fuell(t[ende]) || (t[ende] >= '0' && t[ende] <= '9') ||
                     istBei(t, ende, U"TILITIES");
  if (!passt) return std::nullopt;
  while (ende < t.size() && asciiAlnum(t[ende]) && ende - i < 16) ++ende;
  std::string wort = "! ";
  for (size_t k = i; k < ende; ++k) wort += static_cast<char>(gross(t[k]));
  return wort;
}

// The JSON form of Set-Get-Do at `i` (a "{"): an empty object, then a second object, fillers
// allowed between them ("{}{\"device.reset\":null}"). Gives "{}{" and the first key when it is a
// plain setting name.
std::optional<std::string> jsonSetGetDo(const std::u32string& t, size_t i) {
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  while (i < t.size() && fuell(t[i])) ++i;
  if (i >= t.size() || t[i] != '}') return std::nullopt;
  ++i;
  while (i < t.size() && fuell(t[i])) ++i;
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  while (i < t.size() && fuell(t[i])) ++i;
  std::string befehl = "{}{";
  if (i < t.size() && t[i] == '"') {
    std::string name;
    size_t k = i + 1;
    while (k < t.size() && name.size() < 64 &&
           (asciiAlnum(t[k]) || t[k] == '.' || t[k] == '_' || t[k] == '-'))
      name += static_cast<char>(t[k++]);
    if (!name.empty() && k < t.size() && t[k] == '"') befehl += "\"" + name + "\"";
  }
  return befehl;
}

}  // namespace

const std::set<std::string>& gesperrteCodes() {
  static const std::set<std::string> codes{"JU", "KP", "JR", "RO", "DY", "DG", "ID"};
  return codes;
}

Ergebnis pruefen(std::string_view dokument) {
  if (dokument.size() > hoechstgroesse) return Ergebnis::ungueltig("Rohdokument zu groß");
  auto dekodiert = ausUtf8(dokument);
  // Every byte string is Latin 1, so "kein Text" cannot arise here.
  const std::u32string text = dekodiert ? std::move(*dekodiert) : ausLatin1(dokument);

  size_t anfang = 0, ende = text.size();
  while (anfang < ende && leerraum(text[anfang])) ++anfang;
  while (ende > anfang && leerraum(text[ende - 1])) --ende;
  if (!istBei(text, anfang, U"^XA")) return Ergebnis::ungueltig("ZPL muss mit ^XA beginnen");
  bool mitEnde = false;
  for (size_t i = anfang; i + 3 <= ende && !mitEnde; ++i) mitEnde = istBei(text, i, U"^XZ");
  if (!mitEnde) return Ergebnis::ungueltig("ZPL ohne ^XZ");

  // ^CC/~CC and ^CT/~CT make another character a prefix; the printer would then run commands
  // behind it, so it starts commands here as well (the defaults stay prefixes too).
  std::u32string prefixe = U"^~";
  for (size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    // Set-Get-Do needs no prefix and a printer takes it wherever it stands, even inside a format
    // or field data: refused anywhere, which only errs towards refusing a harmless text.
    std::optional<std::string> sgd;
    if (c == '!') sgd = setGetDo(text, i);
    else if (c == '{') sgd = jsonSetGetDo(text, i);
    if (sgd) return Ergebnis::gesperrt(*sgd);
    if (prefixe.find(c) == std::u32string::npos) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string code;
    while (j < text.size() && code.size() < 2 && (text[j] == '@' || asciiAlnum(text[j]))) {
      code += static_cast<char>(gross(text[j]));
      ++j;
    }
    if (gesperrteCodes().contains(code) || code.starts_with('N')) {
      std::string befehl;
      Utf8::anhaengen(befehl, c);
      return Ergebnis::gesperrt(befehl + code);
    }
    if ((code == "CC" || code == "CT") && j < text.size() &&
        prefixe.find(text[j]) == std::u32string::npos)
      prefixe += text[j];
    i = j;
  }
  return Ergebnis::ok();
}

}  // namespace pontivo::ZplPruefung
