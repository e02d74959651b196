#pragma once
// What the scan service and its helper `pontivo-scan` share: the event lines on the helper's
// standard output and the choices made from a scanner's options. Header only, because the helper
// links nothing but the core and SANE. The line protocol is described in README-Scannen.md.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontivo::ScanProtokoll {

enum class Einheit { flachbett, einzug };

inline const char* name(Einheit e) { return e == Einheit::einzug ? "einzug" : "flachbett"; }

// Fields of one event line: separated by one TAB.
inline std::vector<std::string> felder(std::string_view zeile) {
  std::vector<std::string> f;
  std::size_t a = 0;
  for (;;) {
    const auto e = zeile.find('\t', a);
    f.emplace_back(zeile.substr(a, e == std::string_view::npos ? std::string_view::npos : e - a));
    if (e == std::string_view::npos) return f;
    a = e + 1;
  }
}

// A value as one field: control characters (TAB, line breaks) become blanks.
inline std::string feld(std::string_view wert) {
  std::string s(wert);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return s;
}

// A page named by the helper: a plain file name inside the per-scan folder, nothing else.
inline bool seitenName(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

inline std::string zeile(std::initializer_list<std::string_view> teile) {
  std::string s;
  for (auto t : teile) {
    if (!s.empty()) s += '\t';
    s += feld(t);
  }
  return s + '\n';
}

// What kind of unit a SANE source name stands for. Backends name their sources freely ("Flatbed",
// "ADF", "ADF Duplex", "Automatic Document Feeder", "Document Table"); anything that is not a
// feeder counts as the flatbed.
struct QuellenArt {
  bool einzug = false;
  bool duplex = false;
};
inline QuellenArt quellenArt(std::string_view quelle) {
  std::string k(quelle);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  QuellenArt a;
  a.duplex = k.find("duplex") != std::string::npos;
  a.einzug = a.duplex || k.find("adf") != std::string::npos || k.find("feeder") != std::string::npos ||
             k.find("automatic") != std::string::npos || k.find("sheet") != std::string::npos;
  return a;
}

// The unit to scan from. `quelle` is the job's exact text; no value: the feeder was asked for but
// the scanner has none.
inline std::optional<Einheit> einheitWahl(const std::optional<std::string>& quelle,
                                          const std::optional<bool>& duplex, bool hatEinzug) {
  if (quelle && *quelle == "einzug") {
    if (!hatEinzug) return std::nullopt;
    return Einheit::einzug;
  }
  if (quelle && *quelle == "flachbett") return Einheit::flachbett;
  // Asking about both sides only makes sense for a feeder.
  return hatEinzug && duplex ? Einheit::einzug : Einheit::flachbett;
}

// The smallest offered resolution of at least 200 dpi, else the largest; nothing when none is
// offered. `liste` holds the offered values in any order.
inline std::optional<double> aufloesungAusListe(std::vector<double> liste) {
  if (liste.empty()) return std::nullopt;
  std::sort(liste.begin(), liste.end());
  for (double v : liste) {
    if (v >= 200) return v;
  }
  return liste.back();
}

// The same walk over a range min..max in steps of `schritt` (0: any value).
inline std::optional<double> aufloesungAusBereich(double min, double max, double schritt) {
  if (!(max >= min)) return std::nullopt;
  if (min >= 200) return min;
  double v = 200;
  if (schritt > 0) v = min + std::ceil((200 - min) / schritt - 1e-9) * schritt;
  return v <= max ? v : max;
}

}  // namespace pontivo::ScanProtokoll
