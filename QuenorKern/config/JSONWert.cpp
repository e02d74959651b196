/*
 * Reads JSON text into values, looks members up and compares values. parse runs a
 * recursive-descent parser once over the input: wert picks a branch by the first character, liste
 * and objekt call it again one level deeper, and a fault travels back up as an empty optional, so
 * no partial value gets out. The accessors hand out copies of the payload, finde a pointer into
 * it. Equality recurses in the same way and brings non-ASCII texts and keys to NFC when their
 * bytes differ.
 */
#include "QuenorKern/config/JSONWert.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <charconv>
#include <locale.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "QuenorKern/config/Utf8.h"

namespace pontivo {

namespace {

constexpr int maxTiefe = 63;  // the top level is depth 0, so 64 containers can nest

bool istLeerraum(unsigned char c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

int hexZiffer(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtod of the C library in the C locale, whatever locale the process has set.
locale_t cLocale() {
  // Made at the first call and kept for the life of the process. Under a locale with a decimal
  // comma, strtod would stop at the point in "1.5".
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Cursor over one input; lives for one parse call. Every read checks the position first.
class Parser {
 public:
  explicit Parser(std::string_view e) : e_(e) {}

  std::optional<JSONWert> alles() {
    leerraum();
    auto w = wert(0);
    if (!w) return std::nullopt;
    leerraum();
    if (pos_ != e_.size()) return std::nullopt;
    return w;
  }

 private:
  bool amEnde() const { return pos_ >= e_.size(); }
  unsigned char jetzt() const { return static_cast<unsigned char>(e_[pos_]); }
  void leerraum() {
    while (!amEnde() && istLeerraum(jetzt())) ++pos_;
  }

  // Checks only that the word comes next, not what follows it: in "truex" the word is consumed,
  // and the caller then refuses the "x".
  bool wort(std::string_view w) {
    if (e_.size() - pos_ < w.size() || e_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  std::optional<JSONWert> wert(int tiefe) {
    // The bound holds for scalars too: elements of the 64th nested container would have depth 64,
    // so that container is accepted only when empty.
    if (tiefe > maxTiefe || amEnde()) return std::nullopt;
    switch (jetzt()) {
      case '"': {
        auto t = text();
        if (!t) return std::nullopt;
        return JSONWert(std::move(*t));
      }
      case '[': return liste(tiefe);
      case '{': return objekt(tiefe);
      case 't': if (wort("true")) return JSONWert(true); return std::nullopt;
      case 'f': if (wort("false")) return JSONWert(false); return std::nullopt;
      case 'n': if (wort("null")) return JSONWert(nullptr); return std::nullopt;
      default: return zahl();
    }
  }

  std::optional<JSONWert> liste(int tiefe) {
    ++pos_;
    JSONWert::Liste l;
    leerraum();
    if (!amEnde() && jetzt() == ']') {
      ++pos_;
      return JSONWert(std::move(l));
    }
    for (;;) {
      leerraum();
      // A value must follow a comma: in "[1,]" wert meets "]", zahl consumes nothing and the list
      // is refused.
      auto w = wert(tiefe + 1);
      if (!w) return std::nullopt;
      l.push_back(std::move(*w));
      leerraum();
      if (amEnde()) return std::nullopt;
      const unsigned char c = jetzt();
      ++pos_;
      if (c == ']') return JSONWert(std::move(l));
      if (c != ',') return std::nullopt;
    }
  }

  std::optional<JSONWert> objekt(int tiefe) {
    ++pos_;
    JSONWert::Objekt o;
    leerraum();
    if (!amEnde() && jetzt() == '}') {
      ++pos_;
      return JSONWert(std::move(o));
    }
    for (;;) {
      leerraum();
      if (amEnde() || jetzt() != '"') return std::nullopt;
      auto schluessel = text();
      if (!schluessel) return std::nullopt;
      leerraum();
      if (amEnde() || jetzt() != ':') return std::nullopt;
      ++pos_;
      leerraum();
      auto w = wert(tiefe + 1);
      if (!w) return std::nullopt;
      o.insert_or_assign(std::move(*schluessel), std::move(*w));  // the last occurrence wins
      leerraum();
      if (amEnde()) return std::nullopt;
      const unsigned char c = jetzt();
      ++pos_;
      if (c == '}') return JSONWert(std::move(o));
      if (c != ',') return std::nullopt;
    }
  }

  // Four bytes after "\u": hex digits; a leading "+" before three digits and "-000" are read too.
  std::optional<char32_t> einheit() {
    if (e_.size() - pos_ < 4) return std::nullopt;
    const std::string_view z = e_.substr(pos_, 4);
    pos_ += 4;
    std::size_t ab = 0;
    if (z[0] == '+') ab = 1;
    if (z[0] == '-') {
      if (z.substr(1) == "000") return 0;
      return std::nullopt;
    }
    char32_t wert = 0;
    for (std::size_t i = ab; i < 4; ++i) {
      const int d = hexZiffer(static_cast<unsigned char>(z[i]));
      if (d < 0) return std::nullopt;
      wert = wert * 16 + static_cast<char32_t>(d);
    }
    return wert;
  }

  std::optional<std::string> text() {
    ++pos_;  // opening quotation mark
    std::string puffer;
    for (;;) {
      if (amEnde()) return std::nullopt;
      const unsigned char c = jetzt();
      ++pos_;
      if (c == '"') break;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        puffer.push_back(static_cast<char>(c));
        continue;
      }
      if (amEnde()) return std::nullopt;
      const unsigned char e = jetzt();
      ++pos_;
      switch (e) {
        case '"': puffer.push_back('"'); break;
        case '/': puffer.push_back('/'); break;
        case '\\': puffer.push_back('\\'); break;
        case 'b': puffer.push_back('\b'); break;
        case 'f': puffer.push_back('\f'); break;
        case 'n': puffer.push_back('\n'); break;
        case 'r': puffer.push_back('\r'); break;
        case 't': puffer.push_back('\t'); break;
        case 'u': {
          auto u = einheit();
          if (!u) return std::nullopt;
          char32_t cp = *u;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (e_.size() - pos_ < 2 || e_[pos_] != '\\' || e_[pos_ + 1] != 'u') return std::nullopt;
            pos_ += 2;
            auto tief = einheit();
            if (!tief || *tief < 0xDC00 || *tief > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*tief - 0xDC00);
          }
          Utf8::anhaengen(puffer, cp);
          break;
        }
        default: return std::nullopt;
      }
    }
    // Raw bytes from 0x80 on were copied unchecked above, so the finished text is validated once
    // as a whole.
    if (!Utf8::gueltig(puffer)) return std::nullopt;
    return puffer;
  }

  static bool ziffer(unsigned char c) { return c >= '0' && c <= '9'; }

  // Collects a run of characters shaped like a number and leaves the verdict to the conversion,
  // which must use up the whole run: "1e" is refused because strtod stops after the "1".
  std::optional<JSONWert> zahl() {
    const std::size_t anfang = pos_;
    bool ganz = true;
    if (!amEnde() && jetzt() == '-') ++pos_;
    while (!amEnde() && ziffer(jetzt())) ++pos_;
    if (!amEnde() && jetzt() == '.') {
      ganz = false;
      ++pos_;
      while (!amEnde() && ziffer(jetzt())) ++pos_;
    }
    if (!amEnde() && (jetzt() == 'e' || jetzt() == 'E')) {
      ganz = false;
      ++pos_;
      if (!amEnde() && (jetzt() == '+' || jetzt() == '-')) ++pos_;
      while (!amEnde() && ziffer(jetzt())) ++pos_;
    }
    if (pos_ == anfang) return std::nullopt;
    const std::string lauf(e_.substr(anfang, pos_ - anfang));  // NUL-terminated copy for strtod
    const char* ende = lauf.data() + lauf.size();
    // An integer outside the 64-bit range falls through and is read as a double:
    // 9223372036854775807 stays an integer, 9223372036854775808 does not. "-0" becomes the integer
    // 0; only "-0.0" keeps its sign.
    if (ganz) {
      std::int64_t g = 0;
      const auto [p, ec] = std::from_chars(lauf.data(), ende, g);
      if (ec == std::errc() && p == ende) return JSONWert(g);
    }
    char* gelesen = nullptr;
    // "1e400" gives an infinity here and is refused below.
    const double d = strtod_l(lauf.c_str(), &gelesen, cLocale());
    if (gelesen != ende || gelesen == lauf.data()) return std::nullopt;
    // Beyond the range of a double is refused rather than read as an infinity.
    if (!std::isfinite(d)) return std::nullopt;
    return JSONWert(d);
  }

  std::string_view e_;
  // Never passes e_.size(); the unsigned subtractions e_.size() - pos_ would wrap around
  // otherwise.
  std::size_t pos_ = 0;
};

bool nurAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::u16string nfc(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  // Without a working normalizer the text stays as it is, and the comparison falls back to the
  // unnormalised form.
  if (U_SUCCESS(status)) {
    icu::UnicodeString normal = n->normalize(u, status);
    if (U_SUCCESS(status)) u = normal;
  }
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()),
                        static_cast<std::size_t>(u.length()));
}

// Differing ASCII texts are unequal at once, since NFC leaves ASCII unchanged. One non-ASCII side
// is enough to need normalising: U+212A becomes the plain letter "K". Likewise U+00E9 equals "e"
// followed by U+0301.
bool gleicheTexte(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (nurAscii(a) && nurAscii(b)) return false;
  return nfc(a) == nfc(b);
}

// Tries the keys byte for byte first, which needs no normalising; a key found this way with a
// different value settles the result at once.
bool gleicheObjekte(const JSONWert::Objekt& a, const JSONWert::Objekt& b) {
  if (a.size() != b.size()) return false;
  bool alleDa = true;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end()) {
      alleDa = false;
      break;
    }
    if (!(v == it->second)) return false;
  }
  if (alleDa) return true;
  // Keys differ in bytes; they may still be canonically equivalent.
  std::map<std::u16string, const JSONWert*> nb;
  for (const auto& [k, v] : b) nb.emplace(nfc(k), &v);
  // Keys of b that normalise alike share one entry in nb, and the objects then count as different.
  if (nb.size() != b.size()) return false;
  std::size_t gefunden = 0;
  for (const auto& [k, v] : a) {
    auto it = nb.find(nfc(k));
    if (it == nb.end() || !(v == *it->second)) return false;
    ++gefunden;
  }
  return gefunden == nb.size();
}

}  // namespace

// The result owns copies of its texts, so `bytes` need only live until the call returns.
std::optional<JSONWert> JSONWert::parse(std::string_view bytes) { return Parser(bytes).alles(); }

// The pointer leads into this value and ends with it or with the removal of the member. Keys match
// by exact bytes here, without the NFC step that equality uses.
const JSONWert* JSONWert::finde(std::string_view schluessel) const {
  const auto* o = alsObjekt();
  if (!o) return nullptr;
  auto it = o->find(std::string(schluessel));
  return it == o->end() ? nullptr : &it->second;
}

// An absent key gives nothing, while a member holding null gives a JSONWert of case null.
std::optional<JSONWert> JSONWert::operator[](std::string_view schluessel) const {
  if (const auto* w = finde(schluessel)) return *w;
  return std::nullopt;
}

std::optional<std::string> JSONWert::textWert() const {
  if (const auto* t = alsText()) return *t;
  return std::nullopt;
}
// Integers and doubles stay apart: a parsed 5 answers only here, a parsed 5.0 only in zahlWert, so
// a caller that takes both must ask both.
std::optional<std::int64_t> JSONWert::ganzWert() const {
  if (const auto* g = std::get_if<std::int64_t>(&wert_)) return *g;
  return std::nullopt;
}
std::optional<double> JSONWert::zahlWert() const {
  if (const auto* z = std::get_if<double>(&wert_)) return *z;
  return std::nullopt;
}
std::optional<bool> JSONWert::boolWert() const {
  if (const auto* b = std::get_if<bool>(&wert_)) return *b;
  return std::nullopt;
}
// Copies the whole list, nested values included; alsListe reads it in place.
std::optional<JSONWert::Liste> JSONWert::listeWert() const {
  if (const auto* l = alsListe()) return *l;
  return std::nullopt;
}
std::optional<JSONWert::Objekt> JSONWert::objektWert() const {
  if (const auto* o = alsObjekt()) return *o;
  return std::nullopt;
}

// The case must match first, so the integer 1 and the double 1.0 are unequal; the std::get calls
// below rely on this check too.
bool operator==(const JSONWert& a, const JSONWert& b) {
  if (a.wert_.index() != b.wert_.index()) return false;
  switch (a.art()) {
    case JSONWert::Art::objekt: return gleicheObjekte(*a.alsObjekt(), *b.alsObjekt());
    // The vector compares element by element with this same operator, in order, so nested texts
    // also follow the NFC rule.
    case JSONWert::Art::liste: return *a.alsListe() == *b.alsListe();
    case JSONWert::Art::text: return gleicheTexte(*a.alsText(), *b.alsText());
    case JSONWert::Art::ganz: return std::get<std::int64_t>(a.wert_) == std::get<std::int64_t>(b.wert_);
    case JSONWert::Art::zahl: return std::get<double>(a.wert_) == std::get<double>(b.wert_);
    case JSONWert::Art::boolean: return std::get<bool>(a.wert_) == std::get<bool>(b.wert_);
    case JSONWert::Art::null: return true;
  }
  return false;
}

}  // namespace pontivo
