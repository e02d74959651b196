#pragma once
// One recognised text line with its box on the page, as fractions of the page, origin bottom left,
// and, where the recogniser gives them, its words with their own places.
#include <string>
#include <utility>
#include <vector>

namespace pontivo {

// One recognised word: where its text is printed, as fractions of the page, origin bottom left.
struct OcrWort {
  std::string text;
  double x = 0;           // left edge / page width
  double breite = 0;      // width / page width
  double grundlinie = 0;  // baseline / page height
  double hoehe = 0;       // height of its line's tallest letters above the baseline / page height

  bool operator==(const OcrWort&) const = default;
};

struct OcrZeile {
  OcrZeile() = default;
  OcrZeile(std::string t, double x0, double y0, double b, double h, std::vector<OcrWort> w = {})
      : text(std::move(t)), x(x0), y(y0), breite(b), hoehe(h), woerter(std::move(w)) {}

  std::string text;
  double x = 0;       // left edge / page width
  double y = 0;       // lower edge / page height
  double breite = 0;  // width / page width
  double hoehe = 0;   // height / page height
  // In reading order. Empty: the line's text is laid over its box as a whole.
  std::vector<OcrWort> woerter;

  // Field by field; a NaN never compares equal.
  bool operator==(const OcrZeile&) const = default;
};

}  // namespace pontivo
