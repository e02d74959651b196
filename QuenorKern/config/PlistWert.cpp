#include "QuenorKern/config/PlistWert.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace pontivo {
namespace {

constexpr int kMaxTiefe = 128;
constexpr std::size_t kMaxBytes = 16u << 20;

struct PlistFrei {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistZeiger = std::unique_ptr<void, PlistFrei>;

enum class GanzPruefung { gut, zuGross, kaputt };

// An XML integer as Foundation reads it: optional sign, decimal digits or "0x" and hex digits.
GanzPruefung pruefeGanz(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  bool negativ = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negativ = text.front() == '-';
    text.remove_prefix(1);
  }
  int basis = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    basis = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return GanzPruefung::kaputt;
  unsigned __int128 wert = 0;
  bool zuGross = false;
  for (char c : text) {
    int ziffer;
    if (c >= '0' && c <= '9') ziffer = c - '0';
    else if (basis == 16 && c >= 'a' && c <= 'f') ziffer = c - 'a' + 10;
    else if (basis == 16 && c >= 'A' && c <= 'F') ziffer = c - 'A' + 10;
    else return GanzPruefung::kaputt;
    if (!zuGross) {
      wert = wert * basis + ziffer;
      if (wert > (static_cast<unsigned __int128>(1) << 64)) zuGross = true;
    }
  }
  const unsigned __int128 grenze = static_cast<unsigned __int128>(INT64_MAX) + (negativ ? 1 : 0);
  if (zuGross || wert > grenze) return GanzPruefung::zuGross;
  return GanzPruefung::gut;
}

// libplist reads "<integer>abc</integer>" as 0 and saturates or wraps big values; refuse the
// malformed ones and turn those beyond 64 bits into reals, which no reader takes as 0 or 1.
std::optional<std::string> xmlGanzzahlenPruefen(std::string_view xml) {
  static constexpr std::string_view auf = "<integer>", zu = "</integer>";
  std::string aus;
  std::size_t pos = 0;
  bool geaendert = false;
  while (true) {
    const auto a = xml.find(auf, pos);
    if (a == std::string_view::npos) break;
    const auto z = xml.find(zu, a + auf.size());
    if (z == std::string_view::npos) return std::nullopt;
    const std::string_view inhalt = xml.substr(a + auf.size(), z - a - auf.size());
    switch (pruefeGanz(inhalt)) {
      case GanzPruefung::kaputt:
        return std::nullopt;
      case GanzPruefung::gut:
        aus.append(xml.substr(pos, z + zu.size() - pos));
        break;
      case GanzPruefung::zuGross:
        aus.append(xml.substr(pos, a - pos));
        aus.append("<real>").append(inhalt).append("</real>");
        geaendert = true;
        break;
    }
    pos = z + zu.size();
  }
  if (xml.find("<integer/>") != std::string_view::npos) return std::nullopt;
  if (!geaendert) return std::string(xml);
  aus.append(xml.substr(pos));
  return aus;
}

std::uint64_t leseBE(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// libplist keeps only the low 8 bytes of a 16-byte integer; such a file is not read.
bool binaerGanzzahlenGut(std::string_view b) {
  if (b.size() < 40) return true;
  const auto* d = reinterpret_cast<const unsigned char*>(b.data());
  const unsigned char* trailer = d + b.size() - 32;
  const std::size_t offsetGroesse = trailer[6];
  const std::uint64_t anzahl = leseBE(trailer + 8, 8);
  const std::uint64_t tabelle = leseBE(trailer + 24, 8);
  if (offsetGroesse == 0 || offsetGroesse > 8 || tabelle >= b.size() ||
      anzahl > (b.size() - tabelle) / offsetGroesse)
    return true;  // malformed: libplist decides
  for (std::uint64_t i = 0; i < anzahl; ++i) {
    const std::uint64_t off = leseBE(d + tabelle + i * offsetGroesse, offsetGroesse);
    if (off >= b.size()) continue;
    if (d[off] == 0x14) {
      if (off + 17 > b.size()) return false;
      const std::uint64_t hoch = leseBE(d + off + 1, 8), tief = leseBE(d + off + 9, 8);
      const bool passt = (hoch == 0 && tief <= static_cast<std::uint64_t>(INT64_MAX)) ||
                         (hoch == UINT64_MAX && tief > static_cast<std::uint64_t>(INT64_MAX));
      if (!passt) return false;
    }
  }
  return true;
}

std::optional<PlistWert> vonKnoten(plist_t knoten, int tiefe) {
  if (tiefe > kMaxTiefe) return std::nullopt;
  switch (plist_get_node_type(knoten)) {
    case PLIST_DICT: {
      PlistWert::Dict dict;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(knoten, &iter);
      if (!iter) return std::nullopt;
      bool gut = true;
      while (true) {
        char* schluessel = nullptr;
        plist_t wert = nullptr;
        plist_dict_next_item(knoten, iter, &schluessel, &wert);
        if (!wert) {
          std::free(schluessel);
          break;
        }
        auto kind = vonKnoten(wert, tiefe + 1);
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
      const uint32_t n = plist_array_get_size(knoten);
      liste.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto kind = vonKnoten(plist_array_get_item(knoten, i), tiefe + 1);
        if (!kind) return std::nullopt;
        liste.push_back(std::move(*kind));
      }
      return PlistWert(std::move(liste));
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(knoten, &text);
      std::string s = text ? text : "";
      std::free(text);
      return PlistWert(std::move(s));
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(knoten, &v);
      // Negative values are stored in two's complement; the checks above keep out the rest.
      return PlistWert(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(knoten, &v);
      return PlistWert(v);
    }
    case PLIST_BOOLEAN: {
      uint8_t v = 0;
      plist_get_bool_val(knoten, &v);
      return PlistWert(v != 0);
    }
    case PLIST_DATE: {
      int32_t sek = 0, usek = 0;
      plist_get_date_val(knoten, &sek, &usek);
      return PlistWert(PlistWert::Datum{static_cast<double>(sek) + usek / 1e6});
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
      return std::nullopt;  // UID and other archive types are no settings
  }
}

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
  }
  return plist_new_dict();
}

}  // namespace

std::optional<PlistWert> PlistWert::lesen(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxBytes) return std::nullopt;
  std::string geprueft;
  if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    if (!binaerGanzzahlenGut(bytes)) return std::nullopt;
    geprueft.assign(bytes);
  } else {
    auto xml = xmlGanzzahlenPruefen(bytes);
    if (!xml) return std::nullopt;
    geprueft = std::move(*xml);
  }
  plist_t roh = nullptr;
  plist_from_memory(geprueft.data(), static_cast<uint32_t>(geprueft.size()), &roh);
  if (!roh) return std::nullopt;
  PlistZeiger halter(roh);
  return vonKnoten(roh, 0);
}

std::string PlistWert::alsXml() const {
  PlistZeiger knoten(zuKnoten(*this));
  char* aus = nullptr;
  uint32_t laenge = 0;
  plist_to_xml(knoten.get(), &aus, &laenge);
  std::string s(aus ? aus : "", aus ? laenge : 0);
  plist_to_xml_free(aus);
  return s;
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
