#include "QuenorKern/config/PlistWert.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "QuenorKern/config/PlistForm.h"
#include "QuenorKern/config/PlistXmlSchreiber.h"
#include "QuenorKern/config/PlistXmlText.h"

namespace pontivo {
namespace {

using namespace plistform;

struct PlistFrei {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistZeiger = std::unique_ptr<void, PlistFrei>;

// Numbers and dates as read by our own code, which libplist is handed as placeholders: every
// date (either format) as the whole seconds n after 2001 and every XML integer and real as the
// number n, where n - 1 is the value's place in its table; a value the reader cannot take as the
// integer -n. A placeholder is no value libplist could misread, and a node that holds none
// (libplist's own default) is refused.
struct Werte {
  bool xml = false;
  std::vector<PlistWert> ganz;  // within 64 bits or beyond (then with its digits)
  std::vector<double> zahlen;
  std::vector<PlistWert::Datum> daten;
  std::vector<PlistWert::Unlesbar> unlesbar;
};

std::string platzhalterText(std::size_t n) { return std::to_string(n); }

// The start of `t` without blanks around, cut at a character boundary, for a reason.
std::string auszug(std::string_view t) {
  while (!t.empty() && std::strchr(" \t\r\n", t.front()) && t.front() != '\0') t.remove_prefix(1);
  while (!t.empty() && std::strchr(" \t\r\n", t.back()) && t.back() != '\0') t.remove_suffix(1);
  constexpr std::size_t laenge = 40;
  if (t.size() <= laenge) return std::string(t);
  std::size_t n = laenge;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  return std::string(t.substr(0, n)) + "…";
}

// The file libplist is given: numbers and dates as placeholders (their values into `werte`), and a
// text or key that holds references as CDATA with the references decoded (libplist decodes each
// one by moving the rest of the text). The text of a number or date is its character data as XML
// gives it (comments left out, CDATA as it stands, references decoded). A number, date or text the
// reader cannot take costs only itself (its element is kept in `werte.unlesbar`); a key that
// cannot be read leaves its entry without a name, so then the file is refused (nothing, with the
// reason in `grund`).
std::optional<std::string> xmlVorbereiten(std::string_view x, const std::vector<Blatt>& blaetter, Werte& werte,
                                          std::string& grund) {
  grund = kKeine;
  std::string aus;
  aus.reserve(x.size() + x.size() / 8);
  std::size_t pos = 0;
  const auto unlesbar = [&](const Blatt& b, std::string_view roh, std::string_view gezeigt) {
    std::string warum = "<";
    warum.append(b.name).append("> nicht lesbar: \"").append(auszug(gezeigt)).append("\"");
    werte.unlesbar.push_back({std::string(b.name), std::string(roh), std::move(warum)});
    aus.append("<integer>-").append(platzhalterText(werte.unlesbar.size())).append("</integer>");
  };
  for (const Blatt& b : blaetter) {
    aus.append(x.substr(pos, b.anfang - pos));
    pos = b.ende;
    const std::string_view roh = b.leer ? std::string_view() : x.substr(b.textAnfang, b.textEnde - b.textAnfang);
    if (b.name == "string" || b.name == "key") {
      if (b.leer || roh.find('&') == std::string_view::npos) {
        aus.append(x.substr(b.anfang, b.ende - b.anfang));
        continue;
      }
      bool nul = false;
      const auto gelesen = plistxml::text(roh, nul);
      if (!gelesen) {
        if (b.name == "key") {
          if (nul) grund = kNul;
          return std::nullopt;
        }
        unlesbar(b, roh, roh);
        continue;
      }
      aus.append(x.substr(b.anfang, b.textAnfang - b.anfang));
      aus.append(plistxml::alsCdata(*gelesen));
      aus.append(x.substr(b.textEnde, b.ende - b.textEnde));
      continue;
    }
    // A number or a date: its character data, read by our own code.
    std::string inhalt;
    if (roh.find_first_of("<&") != std::string_view::npos) {
      bool nul = false;
      auto gelesen = plistxml::text(roh, nul);
      if (!gelesen) {
        unlesbar(b, roh, roh);
        continue;
      }
      inhalt = std::move(*gelesen);
    } else {
      inhalt = roh;
    }
    if (b.name == "integer") {
      auto g = plistxml::ganz(inhalt);
      if (g.art == plistxml::Ganz::Art::kaputt) {
        unlesbar(b, roh, inhalt);
        continue;
      }
      werte.ganz.push_back(g.art == plistxml::Ganz::Art::gross ? PlistWert(PlistWert::GrossGanz{std::move(g.text)})
                                                               : PlistWert(g.wert));
      aus.append("<integer>").append(platzhalterText(werte.ganz.size())).append("</integer>");
    } else if (b.name == "real") {
      const auto z = plistxml::zahl(inhalt);
      if (!z) {
        unlesbar(b, roh, inhalt);
        continue;
      }
      werte.zahlen.push_back(*z);
      aus.append("<real>").append(platzhalterText(werte.zahlen.size())).append("</real>");
    } else {
      auto d = plistxml::datum(inhalt);
      if (!d) {
        unlesbar(b, roh, inhalt);
        continue;
      }
      werte.daten.emplace_back(d->sekunden, std::move(d->bruch));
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
        // -n: the n-th value the reader could not take (two's complement, as libplist keeps it).
        const auto n = static_cast<std::int64_t>(v);
        if (n < 0) {
          if (auto u = ausTabelle(werte.unlesbar, -static_cast<double>(n))) return PlistWert(std::move(*u));
        } else if (auto g = ausTabelle(werte.ganz, static_cast<double>(n))) {
          return std::move(*g);
        }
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
      auto d = usek == 0 ? ausTabelle(werte.daten, sek) : std::nullopt;
      if (d) return PlistWert(std::move(*d));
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

// A node for libplist's binary writer, which serves tests only: it takes dates only as 32-bit
// seconds, and a value the XML reader could not take, or an integer beyond 64 bits, as its text.
plist_t zuKnoten(const PlistWert& w) {
  switch (w.art()) {
    case PlistWert::Art::dict: {
      plist_t d = plist_new_dict();
      for (const auto& [k, v] : *w.alsDict()) plist_dict_set_item(d, k.c_str(), zuKnoten(v));
      return d;
    }
    case PlistWert::Art::array: {
      plist_t a = plist_new_array();
      for (const auto& v : *w.alsArray()) plist_array_append_item(a, zuKnoten(v));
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
      const double ganz = std::isfinite(s) ? std::floor(std::clamp(s, -2147483648.0, 2147483647.0)) : 0;
      const double rest = std::isfinite(s) ? std::clamp(s, -2147483648.0, 2147483647.0) - ganz : 0;
      return plist_new_date(static_cast<int32_t>(ganz), static_cast<int32_t>(rest * 1e6));
    }
    case PlistWert::Art::daten: {
      const auto& b = w.alsDaten()->bytes;
      return plist_new_data(b.data(), b.size());
    }
    case PlistWert::Art::grossGanz:
      return plist_new_string(w.alsGrossGanz()->text.c_str());
    case PlistWert::Art::unlesbar:
      return plist_new_string(w.alsUnlesbar()->roh.c_str());
  }
  return plist_new_dict();
}

void unlesbareSammeln(const PlistWert& w, const std::string& pfad, std::vector<PlistWert::Ignoriert>& aus) {
  if (const auto* d = w.alsDict()) {
    for (const auto& [k, v] : *d) unlesbareSammeln(v, pfad.empty() ? k : pfad + "." + k, aus);
  } else if (const auto* a = w.alsArray()) {
    for (std::size_t i = 0; i < a->size(); ++i) unlesbareSammeln((*a)[i], pfad + "[" + std::to_string(i) + "]", aus);
  } else if (const auto* u = w.alsUnlesbar()) {
    aus.push_back({pfad, u->grund});
  }
}

}  // namespace

PlistWert::Lesung PlistWert::lesenMitGrund(std::string_view bytes) {
  if (bytes.empty()) return {std::nullopt, kKeine};
  if (bytes.size() > maxBytes) return {std::nullopt, kGross};
  Werte werte;
  std::string geprueft;
  if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    std::vector<std::pair<std::size_t, double>> daten;
    if (auto grund = plistform::binaer(bytes, daten)) return {std::nullopt, std::move(*grund)};
    geprueft.assign(bytes);
    for (const auto& [stelle, sekunden] : daten) {
      werte.daten.emplace_back(sekunden);
      const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(werte.daten.size()));
      for (int i = 0; i < 8; ++i) geprueft[stelle + i] = static_cast<char>(bits >> (56 - 8 * i));
    }
    // Objects may overlap: a placeholder may have changed another object (a text, a reference)
    // or date. The copy libplist reads is checked again and must hold exactly the placeholders.
    if (!daten.empty()) {
      // Whatever the copy shows is ours, not the file's (a NUL there may be a placeholder's byte).
      std::vector<std::pair<std::size_t, double>> nochmal;
      if (plistform::binaer(geprueft, nochmal)) return {std::nullopt, kKeine};
      bool gleich = nochmal.size() == daten.size();
      for (std::size_t i = 0; gleich && i < daten.size(); ++i)
        gleich = nochmal[i].first == daten[i].first && nochmal[i].second == static_cast<double>(i + 1);
      if (!gleich) return {std::nullopt, kKeine};
    }
  } else {
    if (utf16(bytes)) return {std::nullopt, kUtf16};
    std::vector<Blatt> blaetter;
    if (auto grund = plistform::xml(bytes, blaetter)) return {std::nullopt, std::move(*grund)};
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

std::string PlistWert::alsXml() const { return plistxml::schreiben(*this); }

std::optional<std::string> PlistWert::xmlHindernis() const { return plistxml::hindernis(*this); }

std::vector<PlistWert::Ignoriert> PlistWert::unlesbare() const {
  std::vector<Ignoriert> aus;
  unlesbareSammeln(*this, "", aus);
  return aus;
}

std::string PlistWert::alsBinaer() const {
  PlistZeiger knoten(zuKnoten(*this));
  char* aus = nullptr;
  uint32_t laenge = 0;
  plist_to_bin(knoten.get(), &aus, &laenge);
  std::string s(aus ? aus : "", aus ? laenge : 0);
  plist_to_bin_free(aus);
  return s;
}

}  // namespace pontivo
