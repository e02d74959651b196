#include "QuenorKern/config/PlistWert.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "QuenorKern/config/PlistXmlText.h"

namespace pontivo {
namespace {


struct PlistFrei {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistZeiger = std::unique_ptr<void, PlistFrei>;

std::uint64_t leseBE(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

const std::string kKeine = "keine gültige Property-Liste";
const std::string kGross = "zu groß (über 1 MiB)";
const std::string kNul = "Text oder Schlüssel mit NUL-Zeichen";
const std::string kTief = "zu tief verschachtelt (über 128 Ebenen)";
const std::string kViele = "zu viele Werte (über 100000)";
const std::string kInhalt = "zu viel Text und Daten (über 8 MiB)";
const std::string kUtf16 = "UTF-16-kodiert (nur UTF-8 wird gelesen)";

// Numbers and dates as read by our own code, which libplist is handed as placeholders: every
// date (either format) as the whole seconds n after 2001 and every XML integer and real as the
// number n, where n - 1 is the value's place in its table. A placeholder is no value libplist
// could misread, and a node that holds none (libplist's own default) is refused.
struct Werte {
  bool xml = false;
  std::vector<std::int64_t> ganz;
  std::vector<double> zahlen;
  std::vector<double> daten;
};

std::string platzhalterText(std::size_t n) { return std::to_string(n); }

// The shape of a binary list, read from its trailer and object table without expanding it: the
// values and levels that libplist would build (every reference expanded, as libplist copies a
// shared object for each reference), texts holding U+0000, 16-byte integers beyond 64 bits, and
// the object kinds a settings file uses. Work and memory stay linear in the file: each object is
// looked at once and the walk keeps at most maxTiefe frames.
class BinaerForm {
 public:
  // Dates reached are put into `daten`, each with the place of its eight bytes in the file.
  BinaerForm(std::string_view b, std::vector<std::pair<std::size_t, double>>& daten)
      : d_(reinterpret_cast<const unsigned char*>(b.data())), n_(b.size()), daten_(daten) {}

  // Nothing when the file keeps within the bounds, else the reason.
  std::optional<std::string> pruefen() {
    if (n_ < 8 + 32) return kKeine;
    const unsigned char* trailer = d_ + n_ - 32;
    offsetGroesse_ = trailer[6];
    refGroesse_ = trailer[7];
    anzahl_ = leseBE(trailer + 8, 8);
    const std::uint64_t wurzel = leseBE(trailer + 16, 8);
    tabelle_ = leseBE(trailer + 24, 8);
    if (offsetGroesse_ == 0 || offsetGroesse_ > 8 || refGroesse_ == 0 || refGroesse_ > 8)
      return kKeine;
    if (tabelle_ < 8 || tabelle_ > n_ - 32 || anzahl_ == 0 ||
        anzahl_ > (n_ - 32 - tabelle_) / offsetGroesse_ || wurzel >= anzahl_)
      return kKeine;
    return wandern(wurzel);
  }

 private:
  enum class Zustand : std::uint8_t { neu, offen, fertig };
  struct Stand {
    std::uint64_t werte = 0;   // values and keys below and including this object, expanded
    std::uint64_t inhalt = 0;  // bytes of texts and data, expanded
    int hoehe = 0;             // levels below this object
    Zustand zustand = Zustand::neu;
  };
  struct Objekt {
    std::size_t refs = 0;       // position of the first reference
    std::uint64_t anzahl = 0;   // number of references (a dictionary: keys, then values)
    std::uint64_t inhalt = 0;
  };
  struct Rahmen {
    std::uint64_t index;
    Objekt objekt;
    std::uint64_t naechste = 0;
    std::uint64_t werte = 1;
    std::uint64_t inhalt;
    int hoehe = 0;
  };

  // A length: the marker's low half, or an integer object after it when that half is 0xF.
  bool laenge(std::size_t& pos, unsigned info, std::uint64_t& aus) const {
    if (info != 0xF) {
      aus = info;
      return true;
    }
    if (pos >= tabelle_) return false;
    const unsigned m = d_[pos];
    if ((m >> 4) != 0x1 || (m & 0xF) > 3) return false;
    const std::size_t breite = std::size_t{1} << (m & 0xF);
    if (pos + 1 + breite > tabelle_) return false;
    aus = leseBE(d_ + pos + 1, breite);
    pos += 1 + breite;
    return true;
  }

  // One object, read where the offset table points; its extent must lie before the table.
  std::optional<std::string> objekt(std::uint64_t index, Objekt& o) const {
    const std::uint64_t off = leseBE(d_ + tabelle_ + index * offsetGroesse_, offsetGroesse_);
    if (off < 8 || off >= tabelle_) return kKeine;
    const unsigned marker = d_[off];
    const unsigned info = marker & 0xF;
    std::size_t pos = static_cast<std::size_t>(off) + 1;
    const std::size_t platz = static_cast<std::size_t>(tabelle_) - pos;
    switch (marker >> 4) {
      case 0x0:  // false, true; null and fill are no settings
        if (info == 0x8 || info == 0x9) return std::nullopt;
        return kKeine;
      case 0x1: {
        if (info > 4) return kKeine;
        const std::size_t breite = std::size_t{1} << info;
        if (breite > platz) return kKeine;
        // libplist keeps only the low 8 bytes of a 16-byte integer.
        if (breite == 16) {
          const std::uint64_t hoch = leseBE(d_ + pos, 8), tief = leseBE(d_ + pos + 8, 8);
          const bool passt = (hoch == 0 && tief <= static_cast<std::uint64_t>(INT64_MAX)) ||
                             (hoch == UINT64_MAX && tief > static_cast<std::uint64_t>(INT64_MAX));
          if (!passt) return kKeine;
        }
        return std::nullopt;
      }
      case 0x2:
        if ((info == 2 || info == 3) && (std::size_t{1} << info) <= platz) return std::nullopt;
        return kKeine;
      case 0x3:
        if (info == 3 && platz >= 8) {
          daten_.emplace_back(pos, std::bit_cast<double>(leseBE(d_ + pos, 8)));
          return std::nullopt;
        }
        return kKeine;
      case 0x4:
      case 0x5:
      case 0x6: {
        std::uint64_t n = 0;
        if (!laenge(pos, info, n)) return kKeine;
        const std::uint64_t breite = (marker >> 4) == 0x6 ? 2 : 1;
        if (n > (tabelle_ - pos) / breite) return kKeine;
        const unsigned char* p = d_ + pos;
        if ((marker >> 4) == 0x5) {
          for (std::uint64_t i = 0; i < n; ++i)
            if (p[i] == 0) return kNul;
        } else if ((marker >> 4) == 0x6) {
          for (std::uint64_t i = 0; i < n; ++i)
            if (p[2 * i] == 0 && p[2 * i + 1] == 0) return kNul;
        }
        o.inhalt = n * breite;
        return std::nullopt;
      }
      case 0xA:
      case 0xD: {
        std::uint64_t n = 0;
        if (!laenge(pos, info, n)) return kKeine;
        const std::uint64_t je = (marker >> 4) == 0xD ? 2 : 1;
        if (n > (tabelle_ - pos) / refGroesse_ / je) return kKeine;
        o.refs = pos;
        o.anzahl = n * je;
        return std::nullopt;
      }
      default:  // UID, set and unknown markers
        return kKeine;
    }
  }

  std::optional<std::string> wandern(std::uint64_t wurzel) {
    std::vector<Rahmen> stapel;
    Objekt o;
    if (auto f = objekt(wurzel, o)) return f;
    stapel.push_back({wurzel, o, 0, 1, o.inhalt, 0});
    stand_[wurzel].zustand = Zustand::offen;
    while (!stapel.empty()) {
      Rahmen& r = stapel.back();
      if (r.naechste == r.objekt.anzahl) {
        Stand& s = stand_[r.index];
        s = {r.werte, r.inhalt, r.hoehe, Zustand::fertig};
        stapel.pop_back();
        if (stapel.empty()) break;
        if (auto f = dazu(stapel.back(), s)) return f;
        continue;
      }
      const std::uint64_t kind =
          leseBE(d_ + r.objekt.refs + r.naechste * refGroesse_, refGroesse_);
      ++r.naechste;
      if (kind >= anzahl_) return kKeine;
      Stand& s = stand_[kind];
      if (s.zustand == Zustand::offen) return kKeine;  // a cycle
      // The child's level is the stack's size; its deepest value lies `hoehe` below it.
      if (s.zustand == Zustand::fertig) {
        if (stapel.size() + static_cast<std::size_t>(s.hoehe) > PlistWert::maxTiefe) return kTief;
        if (auto f = dazu(r, s)) return f;
        continue;
      }
      if (stapel.size() > PlistWert::maxTiefe) return kTief;
      Objekt k;
      if (auto f = objekt(kind, k)) return f;
      s.zustand = Zustand::offen;
      stapel.push_back({kind, k, 0, 1, k.inhalt, 0});
    }
    return std::nullopt;
  }

  // Adds a finished child to its parent's sums; the reason once a bound is passed.
  static std::optional<std::string> dazu(Rahmen& r, const Stand& kind) {
    r.werte += kind.werte;
    r.inhalt += kind.inhalt;
    r.hoehe = std::max(r.hoehe, kind.hoehe + 1);
    if (r.werte > PlistWert::maxWerte) return kViele;
    if (r.inhalt > PlistWert::maxInhalt) return kInhalt;
    return std::nullopt;
  }

  const unsigned char* d_;
  std::size_t n_;
  std::vector<std::pair<std::size_t, double>>& daten_;
  std::size_t offsetGroesse_ = 0, refGroesse_ = 0;
  std::uint64_t anzahl_ = 0, tabelle_ = 0;
  // Only the objects reached, so memory follows the values counted, not the object count.
  std::unordered_map<std::uint64_t, Stand> stand_;
};

// Where a piece of markup that starts at `ab` ends: at the first `ende`, as the parser ends it.
// Nothing when the piece holds "<", or an odd number of double quotes before that end: the parser
// skips a ">" between double quotes, so it would read on where a reader that does not skip it
// stops. Other quoting (single quotes) the parser does not know, so neither does this check.
std::optional<std::size_t> markupEnde(std::string_view x, std::size_t ab, std::string_view ende) {
  const auto e = x.find(ende, ab);
  if (e == std::string_view::npos) return std::nullopt;
  const std::string_view innen = x.substr(ab, e - ab);
  if (innen.find('<') != std::string_view::npos) return std::nullopt;
  if (std::count(innen.begin(), innen.end(), '"') % 2 != 0) return std::nullopt;
  return e;
}

// UTF-16, with a byte-order mark or without one (then the first character, ASCII in any XML
// file, has a zero byte beside it). Named as such rather than as a text holding U+0000.
bool utf16(std::string_view b) {
  if (b.size() < 2) return false;
  const unsigned char a = static_cast<unsigned char>(b[0]), z = static_cast<unsigned char>(b[1]);
  if ((a == 0xFF && z == 0xFE) || (a == 0xFE && z == 0xFF)) return true;
  return (a == 0) != (z == 0) && a < 0x80 && z < 0x80;
}

// A value element whose text we read ourselves (see `Werte`): where it starts, where its text
// starts and ends, and where it ends. An empty element (<real/>) has no text.
struct Blatt {
  std::string_view name;
  std::size_t anfang = 0, textAnfang = 0, textEnde = 0, ende = 0;
  bool leer = false;
};

bool istBlatt(std::string_view name) {
  return name == "integer" || name == "real" || name == "date" || name == "string" || name == "key";
}

// The shape of an XML list in one pass: a NUL byte (not allowed in XML; libplist would keep it in
// a text and then assert), element nesting and count. Only well-formed nesting passes, so the
// levels libplist recurses into are exactly the ones counted here: the <plist> element, the
// values, and one text element such as <string> at the bottom. Every piece of markup ends where
// the parser ends it, or the file is refused; a document type with an internal part in brackets
// is refused as well (the parser ends it at the first "]>", whatever it holds). Inside a number,
// date, text or key only comments and CDATA may stand (the parser refuses any other markup
// there); those elements are put into `blaetter` in their order.
std::optional<std::string> xmlForm(std::string_view x, std::vector<Blatt>& blaetter) {
  if (x.find('\0') != std::string_view::npos) return kNul;
  struct Offen {
    std::string_view name;
    std::size_t blatt = SIZE_MAX;  // its place in `blaetter`, when it is one
  };
  std::vector<Offen> offen;
  std::size_t elemente = 0;
  std::size_t pos = 0;
  const auto bis = [&](std::string_view ende) {
    const auto e = x.find(ende, pos);
    if (e == std::string_view::npos) return false;
    pos = e + ende.size();
    return true;
  };
  while ((pos = x.find('<', pos)) != std::string_view::npos) {
    const std::string_view rest = x.substr(pos);
    const bool imBlatt = !offen.empty() && offen.back().blatt != SIZE_MAX;
    if (rest.starts_with("<!--")) {
      pos += 4;
      if (!bis("-->")) return kKeine;
    } else if (rest.starts_with("<![CDATA[")) {
      if (!bis("]]>")) return kKeine;
    } else if (rest.starts_with("</")) {
      const auto e = markupEnde(x, pos + 2, ">");
      if (!e) return kKeine;
      std::string_view name = x.substr(pos + 2, *e - pos - 2);
      while (!name.empty() && std::strchr(" \t\r\n", name.back())) name.remove_suffix(1);
      if (offen.empty() || offen.back().name != name) return kKeine;
      if (imBlatt) {
        blaetter[offen.back().blatt].textEnde = pos;
        blaetter[offen.back().blatt].ende = *e + 1;
      }
      offen.pop_back();
      pos = *e + 1;
    } else if (imBlatt) {
      return kKeine;
    } else if (rest.starts_with("<?")) {
      const auto e = markupEnde(x, pos + 2, "?>");
      if (!e) return kKeine;
      pos = *e + 2;
    } else if (rest.starts_with("<!DOCTYPE")) {
      const auto e = markupEnde(x, pos + 9, ">");
      if (!e || x.substr(pos, *e - pos).find('[') != std::string_view::npos) return kKeine;
      pos = *e + 1;
    } else if (rest.starts_with("<!")) {
      return kKeine;  // no other declaration belongs in a property list
    } else {
      const auto e = markupEnde(x, pos + 1, ">");
      if (!e) return kKeine;
      std::size_t n = pos + 1;
      while (n < *e && !std::strchr(" \t\r\n/", x[n])) ++n;
      const std::string_view name = x.substr(pos + 1, n - pos - 1);
      if (name.empty()) return kKeine;
      // <plist> holds the values; the count and the bound leave room for it.
      if (++elemente > PlistWert::maxWerte + 1) return kViele;
      const bool leer = x[*e - 1] == '/';
      std::size_t blatt = SIZE_MAX;
      if (istBlatt(name)) {
        blatt = blaetter.size();
        blaetter.push_back({name, pos, *e + 1, *e + 1, *e + 1, leer});
      }
      if (!leer) {
        offen.push_back({name, blatt});
        if (offen.size() > static_cast<std::size_t>(PlistWert::maxTiefe) + 2) return kTief;
      }
      pos = *e + 1;
    }
  }
  if (!offen.empty()) return kKeine;
  return std::nullopt;
}

// The file libplist is given: numbers and dates as placeholders (their values into `werte`), an
// integer beyond 64 bits as a real, and a text or key that holds references as CDATA with the
// references decoded (libplist decodes each one by moving the rest of the text). Nothing, with
// the reason in `grund`, when one of them is malformed; the file is then refused, as the
// platform's own reader refuses it.
std::optional<std::string> xmlVorbereiten(std::string_view x, const std::vector<Blatt>& blaetter, Werte& werte,
                                          std::string& grund) {
  grund = kKeine;
  std::string aus;
  aus.reserve(x.size() + x.size() / 8);
  std::size_t pos = 0;
  for (const Blatt& b : blaetter) {
    aus.append(x.substr(pos, b.anfang - pos));
    pos = b.ende;
    const std::string_view text = x.substr(b.textAnfang, b.textEnde - b.textAnfang);
    if (b.name == "string" || b.name == "key") {
      if (b.leer || text.find('&') == std::string_view::npos) {
        aus.append(x.substr(b.anfang, b.ende - b.anfang));
        continue;
      }
      bool nul = false;
      const auto gelesen = plistxml::text(text, nul);
      if (!gelesen) {
        if (nul) grund = kNul;
        return std::nullopt;
      }
      aus.append(x.substr(b.anfang, b.textAnfang - b.anfang));
      aus.append(plistxml::alsCdata(*gelesen));
      aus.append(x.substr(b.textEnde, b.ende - b.textEnde));
      continue;
    }
    if (b.leer) return std::nullopt;  // libplist would read 0 or 2001-01-01
    if (b.name == "integer") {
      const auto g = plistxml::ganz(text);
      if (g.art == plistxml::Ganz::Art::kaputt) return std::nullopt;
      // Beyond 64 bits: a real of the same value, which no reader takes as 0 or 1.
      if (g.art == plistxml::Ganz::Art::zuGross) {
        werte.zahlen.push_back(g.gross);
        aus.append("<real>").append(platzhalterText(werte.zahlen.size())).append("</real>");
      } else {
        werte.ganz.push_back(g.wert);
        aus.append("<integer>").append(platzhalterText(werte.ganz.size())).append("</integer>");
      }
    } else if (b.name == "real") {
      const auto z = plistxml::zahl(text);
      if (!z) return std::nullopt;
      werte.zahlen.push_back(*z);
      aus.append("<real>").append(platzhalterText(werte.zahlen.size())).append("</real>");
    } else {
      const auto d = plistxml::datum(text);
      if (!d) return std::nullopt;
      werte.daten.push_back(*d);
      aus.append("<date>")
          .append(*plistxml::datumText(static_cast<double>(werte.daten.size())))
          .append("</date>");
    }
  }
  aus.append(x.substr(pos));
  grund.clear();
  return aus;
}

// The value behind a placeholder `n` of `tabelle`; nothing when `n` is none.
template <class T>
std::optional<T> ausTabelle(const std::vector<T>& tabelle, double n) {
  if (!(n >= 1 && n <= static_cast<double>(tabelle.size())) || n != std::floor(n)) return std::nullopt;
  return tabelle[static_cast<std::size_t>(n) - 1];
}

// The value of a parsed node; nothing with the reason in `grund`.
std::optional<PlistWert> vonKnoten(plist_t knoten, int tiefe, const Werte& werte, std::string& grund) {
  if (tiefe > PlistWert::maxTiefe) {
    grund = kTief;
    return std::nullopt;
  }
  switch (plist_get_node_type(knoten)) {
    case PLIST_DICT: {
      PlistWert::Dict dict;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(knoten, &iter);
      if (!iter) {
        grund = kKeine;
        return std::nullopt;
      }
      bool gut = true;
      while (true) {
        char* schluessel = nullptr;
        plist_t wert = nullptr;
        plist_dict_next_item(knoten, iter, &schluessel, &wert);
        if (!wert) {
          std::free(schluessel);
          break;
        }
        auto kind = vonKnoten(wert, tiefe + 1, werte, grund);
        if (!kind) gut = false;
        else if (schluessel) dict.insert_or_assign(schluessel, std::move(*kind));
        std::free(schluessel);
        if (!gut) break;
      }
      std::free(iter);
      if (!gut) return std::nullopt;
      return PlistWert(std::move(dict));
    }
    case PLIST_ARRAY: {
      PlistWert::Array liste;
      liste.reserve(plist_array_get_size(knoten));
      // In one pass: this libplist finds item i by walking from the first, so fetching each by
      // its index takes time square in the width.
      plist_array_iter iter = nullptr;
      plist_array_new_iter(knoten, &iter);
      if (!iter) {
        grund = kKeine;
        return std::nullopt;
      }
      const std::unique_ptr<void, decltype(&std::free)> iterHalter(iter, &std::free);
      while (true) {
        plist_t wert = nullptr;
        plist_array_next_item(knoten, iter, &wert);
        if (!wert) break;
        auto kind = vonKnoten(wert, tiefe + 1, werte, grund);
        if (!kind) return std::nullopt;
        liste.push_back(std::move(*kind));
      }
      return PlistWert(std::move(liste));
    }
    case PLIST_STRING: {
      // With its length: plist_get_string_val asserts (and aborts) on an embedded NUL.
      std::uint64_t laenge = 0;
      const char* text = plist_get_string_ptr(knoten, &laenge);
      std::string s(text ? text : "", text ? laenge : 0);
      if (s.find('\0') != std::string::npos) {
        grund = kNul;
        return std::nullopt;
      }
      return PlistWert(std::move(s));
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(knoten, &v);
      if (werte.xml) {
        const auto g = ausTabelle(werte.ganz, static_cast<double>(v));
        if (g) return PlistWert(*g);
        grund = kKeine;
        return std::nullopt;
      }
      // Negative values are stored in two's complement; the checks above keep out the rest.
      return PlistWert(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(knoten, &v);
      if (!werte.xml) return PlistWert(v);
      const auto z = ausTabelle(werte.zahlen, v);
      if (z) return PlistWert(*z);
      grund = kKeine;
      return std::nullopt;
    }
    case PLIST_BOOLEAN: {
      uint8_t v = 0;
      plist_get_bool_val(knoten, &v);
      return PlistWert(v != 0);
    }
    case PLIST_DATE: {
      // libplist gives dates only as 32-bit seconds: ours come from the table.
      int32_t sek = 0, usek = 0;
      plist_get_date_val(knoten, &sek, &usek);
      const auto d = usek == 0 ? ausTabelle(werte.daten, sek) : std::nullopt;
      if (d) return PlistWert(PlistWert::Datum{*d});
      grund = kKeine;
      return std::nullopt;
    }
    case PLIST_DATA: {
      char* daten = nullptr;
      uint64_t laenge = 0;
      plist_get_data_val(knoten, &daten, &laenge);
      PlistWert::Daten d{std::string(daten ? daten : "", daten ? laenge : 0)};
      std::free(daten);
      return PlistWert(std::move(d));
    }
    default:
      grund = kKeine;
      return std::nullopt;  // UID and other archive types are no settings
  }
}

// A node for libplist's writers. With `daten`, dates become placeholders (as when reading) and
// their values go there, for `alsXml` to write them itself: libplist takes dates only as 32-bit
// seconds.
plist_t zuKnoten(const PlistWert& w, std::vector<double>* daten) {
  switch (w.art()) {
    case PlistWert::Art::dict: {
      plist_t d = plist_new_dict();
      for (const auto& [k, v] : *w.alsDict()) plist_dict_set_item(d, k.c_str(), zuKnoten(v, daten));
      return d;
    }
    case PlistWert::Art::array: {
      plist_t a = plist_new_array();
      for (const auto& v : *w.alsArray()) plist_array_append_item(a, zuKnoten(v, daten));
      return a;
    }
    case PlistWert::Art::text:
      return plist_new_string(w.alsText()->c_str());
    case PlistWert::Art::ganz:
      return plist_new_uint(static_cast<uint64_t>(*w.alsGanz()));
    case PlistWert::Art::zahl:
      return plist_new_real(*w.alsZahl());
    case PlistWert::Art::boolean:
      return plist_new_bool(*w.alsBool() ? 1 : 0);
    case PlistWert::Art::datum: {
      const double s = w.alsDatum()->sekunden;
      if (daten) {
        daten->push_back(s);
        return plist_new_date(static_cast<int32_t>(daten->size()), 0);
      }
      const double ganz = std::isfinite(s) ? std::floor(std::clamp(s, -2147483648.0, 2147483647.0)) : 0;
      const double rest = std::isfinite(s) ? std::clamp(s, -2147483648.0, 2147483647.0) - ganz : 0;
      return plist_new_date(static_cast<int32_t>(ganz), static_cast<int32_t>(rest * 1e6));
    }
    case PlistWert::Art::daten: {
      const auto& b = w.alsDaten()->bytes;
      return plist_new_data(b.data(), b.size());
    }
  }
  return plist_new_dict();
}

// The first value below `w` (at `pfad`) that XML cannot hold, with its path.
std::optional<std::string> hindernis(const PlistWert& w, const std::string& pfad) {
  if (const auto* d = w.alsDict()) {
    for (const auto& [k, v] : *d)
      if (auto h = hindernis(v, pfad.empty() ? k : pfad + "." + k)) return h;
  } else if (const auto* a = w.alsArray()) {
    for (std::size_t i = 0; i < a->size(); ++i)
      if (auto h = hindernis((*a)[i], pfad + "[" + std::to_string(i) + "]")) return h;
  } else if (const auto* datum = w.alsDatum(); datum && !plistxml::datumText(datum->sekunden)) {
    return (pfad.empty() ? "" : pfad + ": ") + "Datum nicht als XML schreibbar";
  }
  return std::nullopt;
}

}  // namespace

PlistWert::Lesung PlistWert::lesenMitGrund(std::string_view bytes) {
  if (bytes.empty()) return {std::nullopt, kKeine};
  if (bytes.size() > maxBytes) return {std::nullopt, kGross};
  Werte werte;
  std::string geprueft;
  if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    std::vector<std::pair<std::size_t, double>> daten;
    if (auto grund = BinaerForm(bytes, daten).pruefen()) return {std::nullopt, std::move(*grund)};
    geprueft.assign(bytes);
    for (const auto& [stelle, sekunden] : daten) {
      werte.daten.push_back(sekunden);
      const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(werte.daten.size()));
      for (int i = 0; i < 8; ++i) geprueft[stelle + i] = static_cast<char>(bits >> (56 - 8 * i));
    }
  } else {
    if (utf16(bytes)) return {std::nullopt, kUtf16};
    std::vector<Blatt> blaetter;
    if (auto grund = xmlForm(bytes, blaetter)) return {std::nullopt, std::move(*grund)};
    std::string grund;
    auto xml = xmlVorbereiten(bytes, blaetter, werte, grund);
    if (!xml) return {std::nullopt, std::move(grund)};
    geprueft = std::move(*xml);
    werte.xml = true;
  }
  plist_t roh = nullptr;
  plist_from_memory(geprueft.data(), static_cast<uint32_t>(geprueft.size()), &roh);
  if (!roh) return {std::nullopt, kKeine};
  PlistZeiger halter(roh);
  Lesung l;
  l.wert = vonKnoten(roh, 0, werte, l.grund);
  if (l.wert) l.grund.clear();
  return l;
}

std::string PlistWert::alsXml() const {
  std::vector<double> daten;
  PlistZeiger knoten(zuKnoten(*this, &daten));
  char* aus = nullptr;
  uint32_t laenge = 0;
  plist_to_xml(knoten.get(), &aus, &laenge);
  std::string s(aus ? aus : "", aus ? laenge : 0);
  plist_to_xml_free(aus);
  if (daten.empty()) return s;
  // Each placeholder's date in our own form. "<date>" stands nowhere else: the writer escapes
  // "<" in texts and keys.
  std::string mitDaten;
  mitDaten.reserve(s.size() + daten.size() * 8);
  static constexpr std::string_view auf = "<date>", zu = "</date>";
  std::size_t pos = 0;
  while (true) {
    const auto a = s.find(auf, pos);
    if (a == std::string::npos) break;
    const auto z = s.find(zu, a);
    if (z == std::string::npos) break;
    mitDaten.append(s, pos, a + auf.size() - pos);
    const auto n = plistxml::datum(std::string_view(s).substr(a + auf.size(), z - a - auf.size()));
    const auto wert = n ? ausTabelle(daten, *n) : std::nullopt;
    // What XML cannot hold (see xmlHindernis) is written as the nearest it can.
    const double nah = !wert || std::isnan(*wert) ? 0 : std::clamp(*wert, -3e15, 3e15);
    mitDaten.append(plistxml::datumText(nah).value_or("2001-01-01T00:00:00Z"));
    pos = z;
  }
  mitDaten.append(s, pos);
  return mitDaten;
}

std::optional<std::string> PlistWert::xmlHindernis() const { return hindernis(*this, ""); }

std::string PlistWert::alsBinaer() const {
  PlistZeiger knoten(zuKnoten(*this, nullptr));
  char* aus = nullptr;
  uint32_t laenge = 0;
  plist_to_bin(knoten.get(), &aus, &laenge);
  std::string s(aus ? aus : "", aus ? laenge : 0);
  plist_to_bin_free(aus);
  return s;
}

}  // namespace pontivo
