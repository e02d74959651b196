#pragma once
// Dense scanned pages as an office scans them: an A4 invoice at 200 dpi in colour, drawn by
// ImageMagick from a generated drawing (letterhead band, address and reference columns, an item
// table with ruled rows, totals, a three-column footer; about 45 lines of 8 to 14 point text), with
// the list of every word printed on it. For benchmarks of recognition and PDF building.
#include <optional>
#include <string>
#include <vector>

namespace pontivo::test {

struct Rechnungsbild {
  std::string jpeg;                  // 1654 x 2339 pixels, colour, quality 85, 200 dpi in its header
  std::vector<std::string> woerter;  // every word printed, in drawing order
};

// Page `nummer` (its numbers, names and items follow from it); nothing when ImageMagick's
// `convert` is missing or fails.
std::optional<Rechnungsbild> rechnungsbild(int nummer);

// The share of the printed words found among the recognised ones (each recognised word counts for
// one printed word at most), from 0 to 1.
double trefferquote(const std::vector<std::string>& gedruckt, const std::vector<std::string>& erkannt);

// The words of a text, split at blanks and line breaks.
std::vector<std::string> woerterIn(const std::string& text);

}  // namespace pontivo::test
