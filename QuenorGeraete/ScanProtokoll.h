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
#include <variant>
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

// What the unit and side choice needs of a scanner's options. The helper reads them from SANE;
// tests give small sets of their own.
struct OptionSatz {
  std::vector<std::string> quellen;  // the values of "source"; empty: the scanner has no such option
  bool duplexSchalter = false;       // a boolean option "duplex"
  // A choice option other than "source" that offers a two-sided value ("adf-mode": Simplex,
  // Duplex), with its values.
  std::optional<std::string> modus;
  std::vector<std::string> modusWerte;
};

inline bool nennt(std::string_view text, std::string_view wort) {
  std::string k(text);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k.find(wort) != std::string::npos;
}

// A choice option that switches both sides: not the source, and one of its values names "duplex".
inline bool istModusOption(std::string_view name, const std::vector<std::string>& werte) {
  if (name == "source") return false;
  return std::any_of(werte.begin(), werte.end(), [](const std::string& w) { return nennt(w, "duplex"); });
}

struct Geraeteart {
  bool einzug = false;
  bool duplex = false;  // a switch for both sides exists, for the feeder
  bool flachbett = false;
};

// A scanner without a "source" option is a flatbed; otherwise each source is a feeder or not. It
// scans both sides only where it offers a switch: a source named with "Duplex", a boolean
// "duplex" option, or a choice option with a "Duplex" value.
inline Geraeteart geraeteart(const OptionSatz& o) {
  Geraeteart a;
  bool duplexQuelle = false;
  for (const auto& q : o.quellen) {
    const auto art = quellenArt(q);
    (art.einzug ? a.einzug : a.flachbett) = true;
    duplexQuelle = duplexQuelle || art.duplex;
  }
  if (o.quellen.empty()) a.flachbett = true;
  a.duplex = a.einzug && (duplexQuelle || o.duplexSchalter || o.modus.has_value());
  return a;
}

// How one scan is set up: the unit, and what to set for it.
struct Plan {
  Einheit einheit = Einheit::flachbett;
  std::optional<std::string> quelle;     // value for "source"
  std::optional<bool> schalter;          // value for the boolean "duplex"
  std::optional<std::string> modusWert;  // value for the choice option
};
// Why a scan cannot be set up: the helper's status name and its text.
struct PlanFehler {
  std::string art;
  std::string text;
  bool operator==(const PlanFehler&) const = default;
};

// `quelle` is the job's exact text ("einzug", "flachbett"; anything else chooses by the rule);
// `duplex` the job's wish for both sides.
inline std::variant<Plan, PlanFehler> planen(const OptionSatz& o, const std::optional<std::string>& quelle,
                                             const std::optional<bool>& duplex) {
  const Geraeteart art = geraeteart(o);
  std::optional<std::string> einzugQuelle, duplexQuelle, flachbettQuelle;
  for (const auto& q : o.quellen) {
    const auto a = quellenArt(q);
    auto& ziel = a.duplex ? duplexQuelle : a.einzug ? einzugQuelle : flachbettQuelle;
    if (!ziel) ziel = q;
  }
  Plan p;
  if (quelle && *quelle == "einzug") {
    if (!art.einzug) return PlanFehler{"KEIN_EINZUG", "Der Scanner hat keinen automatischen Einzug"};
    p.einheit = Einheit::einzug;
  } else if (quelle && *quelle == "flachbett") {
    if (!art.flachbett) return PlanFehler{"KEIN_FLACHBETT", "Scaneinheit nicht verfügbar"};
    p.einheit = Einheit::flachbett;
  } else {
    // A question about both sides is one for the feeder; a scanner with nothing but a feeder
    // scans its whole stack from it.
    p.einheit = art.einzug && (duplex || !art.flachbett) ? Einheit::einzug : Einheit::flachbett;
  }
  const bool beide = duplex.value_or(false);
  if (p.einheit == Einheit::flachbett) {
    // One side is all a flatbed has: a two-sided job must not come back as one-sided pages.
    if (beide) return PlanFehler{"KEIN_DUPLEX", "Der Scanner kann nicht beidseitig scannen"};
    p.quelle = flachbettQuelle;
    return p;
  }
  if (beide) {
    if (!art.duplex) return PlanFehler{"KEIN_DUPLEX", "Der Scanner kann nicht beidseitig scannen"};
    if (duplexQuelle) {
      p.quelle = duplexQuelle;
      return p;
    }
    p.quelle = einzugQuelle;
    if (o.duplexSchalter) {
      p.schalter = true;
    } else {
      for (const auto& w : o.modusWerte)
        if (nennt(w, "duplex")) {
          p.modusWert = w;
          break;
        }
    }
    return p;
  }
  p.quelle = einzugQuelle ? einzugQuelle : duplexQuelle;
  if (o.duplexSchalter) p.schalter = false;
  if (o.modus)
    for (const auto& w : o.modusWerte)
      if (!nennt(w, "duplex")) {
        p.modusWert = w;
        break;
      }
  return p;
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
