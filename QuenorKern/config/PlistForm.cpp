#include "QuenorKern/config/PlistForm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "QuenorKern/config/PlistWert.h"

namespace pontivo::plistform {

const std::string kKeine = "keine gültige Property-Liste";
const std::string kGross = "zu groß (über 1 MiB)";
const std::string kNul = "Text oder Schlüssel mit NUL-Zeichen";
const std::string kTief = "zu tief verschachtelt (über 128 Ebenen)";
const std::string kViele = "zu viele Werte (über 100000)";
const std::string kInhalt = "zu viel Text und Daten (über 8 MiB)";
const std::string kUtf16 = "UTF-16-kodiert (nur UTF-8 wird gelesen)";

namespace {

std::uint64_t leseBE(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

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

bool istBlatt(std::string_view name) {
  return name == "integer" || name == "real" || name == "date" || name == "string" || name == "key";
}

}  // namespace

std::optional<std::string> binaer(std::string_view b, std::vector<std::pair<std::size_t, double>>& daten) {
  return BinaerForm(b, daten).pruefen();
}

// UTF-16 by its byte-order mark, or by its XML declaration "<?xml" in UTF-16 (what a file without
// a mark must begin with to name its encoding). Zero bytes alone prove nothing: a resource-fork
// side file starts 00 05 16 07, and UTF-32's mark begins like UTF-16's little-endian one.
bool utf16(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("\xFE\xFF"sv)) return true;
  if (b.starts_with("\xFF\xFE"sv)) return !b.starts_with("\xFF\xFE\0\0"sv);
  return b.starts_with("<\0?\0x\0m\0l\0"sv) || b.starts_with("\0<\0?\0x\0m\0l"sv);
}

// The shape of an XML list in one pass: a NUL byte (not allowed in XML; libplist would keep it in
// a text and then assert), element nesting and count. Only well-formed nesting passes, so the
// levels libplist recurses into are exactly the ones counted here: the <plist> element, the
// values, and one text element such as <string> at the bottom. Every piece of markup ends where
// the parser ends it, or the file is refused; a document type with an internal part in brackets
// is refused as well (the parser ends it at the first "]>", whatever it holds). Inside a number,
// date, text or key only comments and CDATA may stand (the parser refuses any other markup
// there); those elements are put into `blaetter` in their order.
std::optional<std::string> xml(std::string_view x, std::vector<Blatt>& blaetter) {
  if (x.find('\0') != std::string_view::npos) {
    // Only a file that begins as XML holds a text with NUL; other bytes are no property list.
    std::string_view anfang = x;
    if (anfang.starts_with("\xEF\xBB\xBF")) anfang.remove_prefix(3);
    const auto erstes = anfang.find_first_not_of(" \t\r\n");
    return erstes != std::string_view::npos && anfang[erstes] == '<' ? kNul : kKeine;
  }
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

}  // namespace pontivo::plistform
