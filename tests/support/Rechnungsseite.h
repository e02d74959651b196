#pragma once
// A dense invoice page for the text-layer tests: laid out from known word positions, rendered by
// pdftoppm at 200 dpi into a grey JPEG, with the ink box of every printed word measured on the
// rendered page; and a page with a line at its top edge, rendered alike. Need /usr/bin/pdftoppm.
#include <optional>
#include <string>
#include <vector>

namespace pontivo::test {

// One printed word. Points from the top left of the page.
struct GedrucktesWort {
  std::string text;
  double x = 0;           // where it was placed
  double grundlinie = 0;
  double groesse = 0;     // font size
  double links = 0, oben = 0, rechts = 0, unten = 0;  // its ink as rendered
};

struct Rechnungsseite {
  std::string jpeg;  // 1654 x 2339 pixels, 200 dpi, grey
  std::vector<GedrucktesWort> woerter;
};

// Nothing when pdftoppm is missing or fails.
std::optional<Rechnungsseite> rechnungsseite();

// A page, rendered the same way, whose first line `text` (14 pt) is cut by the page's top edge or
// close to it: its baseline `abstand` points below the top at its start, sloping by `grad` degrees
// (negative: down to the right, as a page fed in a little askew). A second line stands well inside.
std::optional<std::string> zeileAmOberenRand(const std::string& text, double abstand, double grad);

}  // namespace pontivo::test
