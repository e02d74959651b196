#pragma once
// What the recognition service and its helper `pontivo-ocr` share: the lines the helper writes on
// its standard output (README-Scannen.md). Header only: the helper links the engine, the agent
// does not. Numbers go in their shortest form that reads back to the same double, so the lines
// arrive exactly as the engine placed them.
#include <charconv>
#include <cstddef>
#include <limits>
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

// What the pages of one call can hold, with room to spare: a dense invoice page answers with some
// dozens of lines and a few hundred words (19 KB), a page of the smallest print with a few hundred
// lines and some ten thousand words. The answer's size counts every line read with its line break,
// and each kept line or word once more with its record, so that tiny words cannot outgrow it in
// memory: maxUmfangJeSeite for each page the call gave, maxUmfang in all.
inline constexpr std::size_t maxZeilenJeSeite = 5'000;
inline constexpr std::size_t maxWoerterJeSeite = 50'000;
inline constexpr std::size_t maxUmfangJeSeite = std::size_t{4} << 20;
inline constexpr std::size_t maxUmfang = std::size_t{64} << 20;
// Notes ("hinweis") of one call: one per language asked for, and there are eight.
inline constexpr std::size_t maxHinweise = 16;

// A place on the page as a fraction of it (never NaN).
inline bool anteil(double d) { return d >= 0 && d <= 1; }
// An edge and an extent on the page, the far edge not beyond it (a little room for rounding).
inline bool aufDerSeite(double ab, double ausdehnung) {
  return anteil(ab) && anteil(ausdehnung) && ab + ausdehnung <= 1 + 1e-9;
}

// Reads the helper's lines into pages. Lines of other kinds are for the caller (`uebrig`), but
// count towards the answer's size. A line out of order, a box off its page or an answer beyond
// what the call's pages can hold is refused.
class Leser {
 public:
  enum class Art { ok, fremd, ungueltig };

  // `seiten`: how many pages the call gave.
  explicit Leser(std::size_t seiten = std::numeric_limits<std::size_t>::max())
      : seitenErwartet_(seiten),
        grenze_(seiten >= maxUmfang / maxUmfangJeSeite ? maxUmfang : seiten * maxUmfangJeSeite) {}

  Art lesen(std::string_view zeile) {
    umfang_ += zeile.size() + 1;
    if (umfang_ > grenze_) return Art::ungueltig;
    const auto f = ScanProtokoll::felder(zeile);
    if (f[0] == "seite" && f.size() == 1) {
      if (seiten_.size() >= seitenErwartet_) return Art::ungueltig;
      seiten_.emplace_back();
      woerter_ = 0;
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
      if (seite.size() >= maxZeilenJeSeite || !aufDerSeite(w[0], w[2]) || !aufDerSeite(w[1], w[3]))
        return Art::ungueltig;
      umfang_ += sizeof(OcrZeile);
      seite.emplace_back(f[5], w[0], w[1], w[2], w[3]);
      return Art::ok;
    }
    // x, breite, grundlinie, hoehe: the letters stand on the baseline and reach up by the height.
    if (seite.empty() || woerter_ >= maxWoerterJeSeite || !aufDerSeite(w[0], w[1]) || !aufDerSeite(w[2], w[3]))
      return Art::ungueltig;
    umfang_ += sizeof(OcrWort);
    ++woerter_;
    seite.back().woerter.push_back({f[5], w[0], w[1], w[2], w[3]});
    return Art::ok;
  }

  std::vector<std::vector<OcrZeile>>& seiten() { return seiten_; }

 private:
  std::size_t seitenErwartet_;
  std::size_t grenze_;
  std::size_t umfang_ = 0;
  std::size_t woerter_ = 0;  // on the current page
  std::vector<std::vector<OcrZeile>> seiten_;
};

}  // namespace pontivo::OcrProtokoll
