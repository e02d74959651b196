#pragma once
// What the recognition service and its helper `pontivo-ocr` share: the lines the helper writes on
// its standard output (README-Scannen.md). Header only: the helper links the engine, the agent
// does not. Numbers go in their shortest form that reads back to the same double, so the lines
// arrive exactly as the engine placed them.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "QuenorGeraete/ScanProtokoll.h"
#include "QuenorKern/documents/OcrZeile.h"

namespace pontivo::OcrProtokoll {

inline std::string zahl(double d) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, d);
  return std::string(b, r.ptr);
}

inline std::optional<double> zahlLesen(std::string_view s) {
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

// A page begins ("seite"), then its lines ("zeile" x y breite hoehe text), each followed by its
// words ("wort" x breite grundlinie hoehe text).
inline std::string seite(const std::vector<OcrZeile>& zeilen) {
  std::string s = ScanProtokoll::zeile({"seite"});
  for (const auto& z : zeilen) {
    s += ScanProtokoll::zeile({"zeile", zahl(z.x), zahl(z.y), zahl(z.breite), zahl(z.hoehe), z.text});
    for (const auto& w : z.woerter)
      s += ScanProtokoll::zeile({"wort", zahl(w.x), zahl(w.breite), zahl(w.grundlinie), zahl(w.hoehe), w.text});
  }
  return s;
}

// Reads the helper's lines into pages. Lines of other kinds are for the caller (`uebrig`).
class Leser {
 public:
  enum class Art { ok, fremd, ungueltig };

  Art lesen(std::string_view zeile) {
    const auto f = ScanProtokoll::felder(zeile);
    if (f[0] == "seite" && f.size() == 1) {
      seiten_.emplace_back();
      return Art::ok;
    }
    if (f[0] != "zeile" && f[0] != "wort") return Art::fremd;
    if (f.size() != 6 || seiten_.empty()) return Art::ungueltig;
    double w[4];
    for (int i = 0; i < 4; ++i) {
      const auto d = zahlLesen(f[static_cast<std::size_t>(i) + 1]);
      if (!d) return Art::ungueltig;
      w[i] = *d;
    }
    auto& seite = seiten_.back();
    if (f[0] == "zeile") {
      seite.emplace_back(f[5], w[0], w[1], w[2], w[3]);
      return Art::ok;
    }
    if (seite.empty()) return Art::ungueltig;
    seite.back().woerter.push_back({f[5], w[0], w[1], w[2], w[3]});
    return Art::ok;
  }

  std::vector<std::vector<OcrZeile>>& seiten() { return seiten_; }

 private:
  std::vector<std::vector<OcrZeile>> seiten_;
};

}  // namespace pontivo::OcrProtokoll
