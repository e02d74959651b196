#pragma once
// One recognised text line with its box on the page, as fractions of the page, origin bottom left.
#include <string>

namespace pontivo {

struct OcrZeile {
  std::string text;
  double x = 0;       // left edge / page width
  double y = 0;       // lower edge / page height
  double breite = 0;  // width / page width
  double hoehe = 0;   // height / page height

  // Field by field; a NaN never compares equal.
  bool operator==(const OcrZeile&) const = default;
};

}  // namespace pontivo
