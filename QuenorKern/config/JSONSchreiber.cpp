/*
 * Turns a JSON value into compact text by appending to one string while walking the value. The
 * entry point lets only an object or a list through; schreibe then picks a branch by case and
 * calls itself, directly or through schreibeObjekt, for nested values. Texts and object keys share
 * one escaping routine, which repairs invalid UTF-8 before quoting. No state outlives a call.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Utf8.h"

namespace pontivo::JSONSchreiber {

namespace {

void schreibeText(std::string& aus, std::string_view roh) {
  static constexpr char ziffern[] = "0123456789abcdef";
  const std::string sauber = Utf8::gueltig(roh) ? std::string() : Utf8::bereinigt(roh);
  const std::string_view t = sauber.empty() ? roh : std::string_view(sauber);
  aus.push_back('"');
  for (unsigned char c : t) {
    switch (c) {
      case '"': aus.append("\\\""); break;
      case '\\': aus.append("\\\\"); break;
      case '\b': aus.append("\\b"); break;
      case '\f': aus.append("\\f"); break;
      case '\n': aus.append("\\n"); break;
      case '\r': aus.append("\\r"); break;
      case '\t': aus.append("\\t"); break;
      default:
        if (c < 0x20) {
          aus.append("\\u00");
          aus.push_back(ziffern[c >> 4]);
          aus.push_back(ziffern[c & 0x0F]);
        } else {
          aus.push_back(static_cast<char>(c));
        }
    }
  }
  aus.push_back('"');
}

void schreibeZahl(std::string& aus, double z) {
  if (!std::isfinite(z)) {
    aus.append("null");
    return;
  }
  // The shortest form that reads back as the same double takes at most 24 characters, so ec needs
  // no check. 5.0 comes out as "5" and gets its ".0" below; 1e30 comes out as "1e+30" and stays.
  char puffer[32];
  const auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, z);
  std::string_view t(puffer, static_cast<std::size_t>(ende - puffer));
  aus.append(t);
  // An integral double keeps a fraction so that it reads back as a double, not as an integer.
  if (t.find_first_of(".e") == std::string_view::npos) aus.append(".0");
}

void schreibe(std::string& aus, const JSONWert& w);

void schreibeObjekt(std::string& aus, const JSONWert::Objekt& o) {
  bool gueltigeSchluessel = true;
  for (const auto& [k, v] : o)
    if (!Utf8::gueltig(k)) gueltigeSchluessel = false;
  aus.push_back('{');
  bool erstes = true;
  // Puts the comma before a member instead of after it, so a skipped duplicate leaves none behind.
  const auto member = [&](std::string_view k, const JSONWert& v) {
    if (!erstes) aus.push_back(',');
    erstes = false;
    schreibeText(aus, k);
    aus.push_back(':');
    schreibe(aus, v);
  };
  if (gueltigeSchluessel) {
    for (const auto& [k, v] : o) member(k, v);  // std::map orders by bytes already
  } else {
    // Cleaned keys may change order or collide; sort again and keep the first of equal keys.
    std::vector<std::pair<std::string, const JSONWert*>> sortiert;
    for (const auto& [k, v] : o) sortiert.emplace_back(Utf8::bereinigt(k), &v);
    // Stable, so among keys that clean to the same text the one lowest in raw byte order comes
    // first and is kept: "\xFE" wins over "\xFF" when both become U+FFFD.
    std::stable_sort(sortiert.begin(), sortiert.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < sortiert.size(); ++i)
      if (i == 0 || sortiert[i].first != sortiert[i - 1].first) member(sortiert[i].first, *sortiert[i].second);
  }
  aus.push_back('}');
}

void schreibe(std::string& aus, const JSONWert& w) {
  switch (w.art()) {
    // art() fixes which accessor has a value, so the results are dereferenced unchecked here and
    // below.
    case JSONWert::Art::objekt: schreibeObjekt(aus, *w.alsObjekt()); return;
    case JSONWert::Art::liste: {
      aus.push_back('[');
      bool erstes = true;
      for (const auto& e : *w.alsListe()) {
        if (!erstes) aus.push_back(',');
        erstes = false;
        schreibe(aus, e);
      }
      aus.push_back(']');
      return;
    }
    case JSONWert::Art::text: schreibeText(aus, *w.alsText()); return;
    case JSONWert::Art::ganz: {
      // The longest integer, -9223372036854775808, takes 20 characters.
      char puffer[24];
      const auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, *w.ganzWert());
      aus.append(puffer, ende);
      return;
    }
    case JSONWert::Art::zahl: schreibeZahl(aus, *w.zahlWert()); return;
    case JSONWert::Art::boolean: aus.append(*w.boolWert() ? "true" : "false"); return;
    case JSONWert::Art::null: aus.append("null"); return;
  }
}

}  // namespace

std::string daten(const JSONWert& wert) {
  if (wert.art() != JSONWert::Art::objekt && wert.art() != JSONWert::Art::liste) return "{}";
  std::string aus;
  schreibe(aus, wert);
  return aus;
}

}  // namespace pontivo::JSONSchreiber
