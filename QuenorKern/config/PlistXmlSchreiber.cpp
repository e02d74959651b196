#include "QuenorKern/config/PlistXmlSchreiber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "QuenorKern/config/Base64.h"
#include "QuenorKern/config/PlistXmlText.h"

namespace pontivo::plistxml {
namespace {

constexpr double kGrenzeSekunden = 4e15;      // beyond any year of eight digits
constexpr std::int64_t kGroessterJahr = 99999999;  // the most digits the reader takes
constexpr std::size_t kDatenZeile = 68;        // Base64 characters per line of <data>

// The date of the proleptic Gregorian calendar `z` days after 1970-01-01 (H. Hinnant's algorithm).
void datumAusTagen(std::int64_t z, std::int64_t& j, unsigned& m, unsigned& t) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t ed = z - era * 146097;
  const std::int64_t jde = (ed - ed / 1460 + ed / 36524 - ed / 146096) / 365;
  const std::int64_t jt = ed - (365 * jde + jde / 4 - jde / 100);
  const std::int64_t mp = (5 * jt + 2) / 153;
  t = static_cast<unsigned>(jt - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  j = jde + era * 400 + (m <= 2);
}

bool liestSich(const std::string& text, double sekunden) {
  const auto z = datum(text);
  return z && z->sekunden == sekunden;
}

// A text or key: the three characters markup needs escaped, and every control character but tab
// and line feed as a reference (a raw one is no XML 1.0; a raw CR would be read as a line feed).
void textAnhaengen(std::string& aus, std::string_view t) {
  for (const char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '&') aus += "&amp;";
    else if (c == '<') aus += "&lt;";
    else if (c == '>') aus += "&gt;";
    else if (u < 0x20 && c != '\t' && c != '\n') aus += "&#" + std::to_string(u) + ";";
    else aus += c;
  }
}

void realAnhaengen(std::string& aus, double d) {
  char puffer[64];
  const auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, d);
  aus.append(puffer, ec == std::errc() ? ende : puffer);
}

void einzeln(std::string& aus, std::string_view name, std::string_view inhalt) {
  aus.append("<").append(name).append(">").append(inhalt).append("</").append(name).append(">\n");
}

void wert(std::string& aus, const PlistWert& w, std::size_t tiefe) {
  aus.append(tiefe, '\t');
  switch (w.art()) {
    case PlistWert::Art::dict: {
      const auto& d = *w.alsDict();
      if (d.empty()) {
        aus += "<dict/>\n";
        return;
      }
      aus += "<dict>\n";
      for (const auto& [k, v] : d) {
        aus.append(tiefe + 1, '\t');
        aus += "<key>";
        textAnhaengen(aus, k);
        aus += "</key>\n";
        wert(aus, v, tiefe + 1);
      }
      aus.append(tiefe, '\t');
      aus += "</dict>\n";
      return;
    }
    case PlistWert::Art::array: {
      const auto& a = *w.alsArray();
      if (a.empty()) {
        aus += "<array/>\n";
        return;
      }
      aus += "<array>\n";
      for (const auto& v : a) wert(aus, v, tiefe + 1);
      aus.append(tiefe, '\t');
      aus += "</array>\n";
      return;
    }
    case PlistWert::Art::text:
      aus += "<string>";
      textAnhaengen(aus, *w.alsText());
      aus += "</string>\n";
      return;
    case PlistWert::Art::ganz:
      einzeln(aus, "integer", std::to_string(*w.alsGanz()));
      return;
    case PlistWert::Art::grossGanz: {
      std::string t;
      textAnhaengen(t, w.alsGrossGanz()->text);
      einzeln(aus, "integer", t);
      return;
    }
    case PlistWert::Art::zahl: {
      std::string t;
      realAnhaengen(t, *w.alsZahl());
      einzeln(aus, "real", t);
      return;
    }
    case PlistWert::Art::boolean:
      aus += *w.alsBool() ? "<true/>\n" : "<false/>\n";
      return;
    case PlistWert::Art::datum: {
      const auto& d = *w.alsDatum();
      auto t = datumText(d.sekunden, d.bruch);
      // What XML cannot hold (see hindernis) is written as the nearest it can.
      if (!t) t = datumText(std::isnan(d.sekunden) ? 0 : std::clamp(d.sekunden, -3e15, 3e15));
      einzeln(aus, "date", t.value_or("2001-01-01T00:00:00Z"));
      return;
    }
    case PlistWert::Art::daten: {
      const std::string b = Base64::kodieren(w.alsDaten()->bytes);
      aus += "<data>\n";
      for (std::size_t i = 0; i < b.size(); i += kDatenZeile) {
        aus.append(tiefe, '\t');
        aus.append(b, i, kDatenZeile);
        aus += '\n';
      }
      aus.append(tiefe, '\t');
      aus += "</data>\n";
      return;
    }
    case PlistWert::Art::unlesbar: {
      // As it stood: the reader found only character data, comments and CDATA in it.
      const auto& u = *w.alsUnlesbar();
      einzeln(aus, u.element, u.roh);
      return;
    }
  }
}

std::optional<std::string> hindernisUnter(const PlistWert& w, const std::string& pfad) {
  if (const auto* d = w.alsDict()) {
    for (const auto& [k, v] : *d)
      if (auto h = hindernisUnter(v, pfad.empty() ? k : pfad + "." + k)) return h;
  } else if (const auto* a = w.alsArray()) {
    for (std::size_t i = 0; i < a->size(); ++i)
      if (auto h = hindernisUnter((*a)[i], pfad + "[" + std::to_string(i) + "]")) return h;
  } else if (const auto* dt = w.alsDatum(); dt && !datumText(dt->sekunden, dt->bruch)) {
    return (pfad.empty() ? "" : pfad + ": ") + "Datum nicht als XML schreibbar";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> datumText(double sekunden, std::string_view bruch) {
  if (!std::isfinite(sekunden) || std::fabs(sekunden) > kGrenzeSekunden) return std::nullopt;
  const double ganzeD = std::floor(sekunden);
  const double rest = sekunden - ganzeD;
  const std::int64_t unix = static_cast<std::int64_t>(ganzeD) + kEpoche2001;
  std::int64_t tage = unix / 86400, sekundeDesTages = unix % 86400;
  if (sekundeDesTages < 0) {
    sekundeDesTages += 86400;
    --tage;
  }
  std::int64_t jahr;
  unsigned monat, tag;
  datumAusTagen(tage, jahr, monat, tag);
  if (jahr > kGroessterJahr || jahr < -kGroessterJahr) return std::nullopt;
  char puffer[96];
  const int n = std::snprintf(puffer, sizeof puffer, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lld", jahr < 0 ? "-" : "",
                              static_cast<long long>(jahr < 0 ? -jahr : jahr), monat, tag,
                              static_cast<long long>(sekundeDesTages / 3600),
                              static_cast<long long>(sekundeDesTages / 60 % 60),
                              static_cast<long long>(sekundeDesTages % 60));
  std::string aus(puffer, static_cast<std::size_t>(n));
  // The digits that were read, as long as they still name this instant.
  if (!bruch.empty()) {
    std::string mitBruch = aus;
    mitBruch.append(".").append(bruch).append("Z");
    if (liestSich(mitBruch, sekunden)) return mitBruch;
  }
  if (rest != 0) {
    // The shortest fixed form that reads back as this fraction: "0.125" gives ".125".
    char b[1100];
    const auto [ende, ec] = std::to_chars(b, b + sizeof b, rest, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    aus.append(b + 1, ende);
  }
  aus += 'Z';
  // The fraction is exact except beside 0 below it (-1e-300 gives 1 - 1e-300, rounded to 1).
  if (!liestSich(aus, sekunden)) return std::nullopt;
  return aus;
}

std::optional<std::string> hindernis(const PlistWert& w) { return hindernisUnter(w, ""); }

std::string schreiben(const PlistWert& w) {
  // The header every property-list writer puts there, ours before included: a save changes only
  // what changed.
  std::string aus =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  wert(aus, w, 0);
  aus += "</plist>\n";
  return aus;
}

}  // namespace pontivo::plistxml
