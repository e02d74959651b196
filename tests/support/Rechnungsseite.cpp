/*
 * Builds test pages as PDF text, has pdftoppm render them in grey and encodes the pixels as JPEG.
 * For the invoice, a layout table of rows is turned into PDF drawing commands word by word, and
 * the same pass records where each word was placed. The rendered pixels are then searched around
 * those places to add each word's real ink box, so placing must come before rendering and
 * rendering before measuring. The page with a line at the top edge shares the PDF frame and the
 * renderer, but skips the measuring.
 */
#include "support/Rechnungsseite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/documents/JpegBild.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/TempOrdner.h"

namespace pontivo::test {
namespace {

// The resolution appears again as text in the pdftoppm call; the two must agree, or the ink boxes
// are off in scale.
constexpr double kDpi = 200;
// A4 in points, repeated in the MediaBox of the page object, which has to match.
constexpr double kSeiteB = 595.28, kSeiteH = 841.89;

// Only for the layout: the ink of each word is measured on the rendered page.
double breite(const std::string& wort, double groesse) {
  // Widths are in thousandths of the font size: a sum of 500 at 10 points is 5 points.
  double w = 0;
  for (unsigned char c : wort) w += PdfWerkzeug::helveticaBreite(c);
  return w / 1000 * groesse;
}

// A piece of text starting at x, in points from the left edge. It is split into words when drawn.
struct Posten {
  double x;
  std::string text;  // one or more words
};
// One text line. Its words take over this baseline unchanged, and the measuring later recognises
// words of one line by that equal value.
struct Reihe {
  double grundlinie;  // points from the top
  double groesse;
  std::vector<Posten> posten;
};

// An invoice: sender, an address block beside the invoice details on the same lines, a table of
// items in columns, sums and a footer. Words of one item stand a little further apart than a
// printed blank, so whatever font renders them, one word's ink never reaches the next word.
std::vector<Reihe> rechnung() {
  std::vector<Reihe> r;
  r.push_back({62, 15, {{56, "Muster Handels GmbH"}, {400, "RECHNUNG"}}});
  r.push_back({80, 8, {{56, "Industriestrasse 7 - 70565 Stuttgart - Telefon 0711 123456"}}});
  const char* adresse[] = {"Beispiel AG", "Einkauf", "Hauptstrasse 12", "10115 Berlin"};
  const std::pair<const char*, const char*> angaben[] = {
      {"Rechnungsnummer", "RE-2024-0815"}, {"Datum", "12.03.2024"}, {"Kundennummer", "K-4711"}, {"Auftrag", "A-99812"}};
  // Address and details share their baselines at 120, 134, 148 and 162 points, so each of these
  // lines holds two separate blocks.
  for (int i = 0; i < 4; ++i)
    r.push_back({120.0 + 14 * i, 10, {{56, adresse[i]}, {330, angaben[i].first}, {450, angaben[i].second}}});
  r.push_back({200, 10, {{56, "Sehr geehrte Damen und Herren, wir berechnen Ihnen folgende Lieferung:"}}});
  r.push_back({230, 9, {{56, "Pos"}, {84, "Artikel"}, {150, "Bezeichnung"}, {340, "Menge"}, {400, "Preis"}, {480, "Betrag"}}});
  const char* artikel[] = {"Schrauben verzinkt", "Muttern M6", "Unterlegscheiben", "Winkel Stahl", "Duebel Nylon",
                           "Holzschrauben", "Kabelbinder schwarz", "Klebeband breit", "Schleifpapier", "Bohrer Satz",
                           "Handschuhe Leder", "Schutzbrille", "Zollstock", "Bleistifte", "Wasserwaage"};
  for (int i = 0; i < 15; ++i) {
    const int menge = 10 + 7 * i;
    // Amounts are whole cents: for i = 1, 17 pieces at 148 cents make 2516, printed as "25,16".
    const int cent = 35 + 113 * i;
    char preis[32], betrag[32], nummer[16];
    std::snprintf(preis, sizeof preis, "%d,%02d", cent / 100, cent % 100);
    std::snprintf(betrag, sizeof betrag, "%d,%02d", menge * cent / 100, menge * cent % 100);
    std::snprintf(nummer, sizeof nummer, "B-%04d", 1200 + 37 * i);
    r.push_back({248.0 + 15 * i, 9,
                 {{60, std::to_string(i + 1)}, {84, nummer}, {150, artikel[i]}, {340, std::to_string(menge)},
                  {400, preis}, {480, betrag}}});
  }
  // The sums are fixed texts, so changing the items above does not change them.
  r.push_back({490, 10, {{330, "Zwischensumme"}, {480, "5.127,40"}}});
  r.push_back({505, 10, {{330, "Umsatzsteuer 19"}, {480, "974,21"}}});
  r.push_back({522, 11, {{330, "Gesamtbetrag"}, {480, "6.101,61"}}});
  r.push_back({560, 10, {{56, "Zahlbar innerhalb von 14 Tagen ohne Abzug."}}});
  r.push_back({575, 10, {{56, "Vielen Dank fuer Ihren Auftrag."}}});
  r.push_back({790, 7, {{56, "Bank Musterstadt"}, {190, "IBAN DE12 3456 7890 1234 5678 90"}, {420, "Steuernummer 99/123/45678"}}});
  return r;
}

// Hex strings spare the escaping of parentheses and backslashes in PDF text: "A" becomes "41". The
// bytes are taken as unsigned, since a negative value would index outside the digits.
std::string hex(const std::string& t) {
  static const char z[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : t) {
    s += z[c >> 4];
    s += z[c & 15];
  }
  return s;
}

// One A4 page whose content stream is `inhalt`, with the standard Helvetica as /F1.
std::string seitenPdf(const std::string& inhalt) {
  // An object's number is its place in this list plus one, and references such as "5 0 R" rely on
  // that order. /Length has to be the exact byte count of the content.
  std::vector<std::string> objekte = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(inhalt.size()) + " >>\nstream\n" + inhalt + "endstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> stellen;
  for (std::size_t i = 0; i < objekte.size(); ++i) {
    // The cross-reference table needs the byte offset at which each object begins, so it is noted
    // before the object is appended.
    stellen.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objekte[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objekte.size() + 1) + "\n0000000000 65535 f \n";
  for (auto s : stellen) {
    char z[32];
    // A table entry must be exactly 20 bytes long, which is why a blank stands before the line
    // break.
    std::snprintf(z, sizeof z, "%010zu 00000 n \n", s);
    pdf += z;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objekte.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The page as PDF: every word drawn on its own in the standard Helvetica.
std::string quellPdf(const std::vector<Reihe>& reihen, std::vector<GedrucktesWort>& woerter) {
  std::string inhalt = "BT\n";
  for (const auto& r : reihen) {
    for (const auto& p : r.posten) {
      double x = p.x;
      std::istringstream ein(p.text);
      for (std::string w; ein >> w;) {
        // A word takes two hex digits per byte beside some 44 characters of commands; snprintf
        // would cut a line that does not fit. The 16 letters of "Unterlegscheiben" need about 76.
        char zeile[160];
        // PDF counts y from the bottom edge, the layout from the top: a baseline at 62 becomes
        // 779.89.
        std::snprintf(zeile, sizeof zeile, "/F1 %.2f Tf 1 0 0 1 %.2f %.2f Tm <%s> Tj\n", r.groesse, x,
                      kSeiteH - r.grundlinie, hex(w).c_str());
        inhalt += zeile;
        // The four zeros are the ink box, filled in after rendering.
        woerter.push_back({w, x, r.grundlinie, r.groesse, 0, 0, 0, 0});
        // The step adds 30 percent to the estimated width, then a blank and 1.5 points, as a
        // reserve for a substitute font that runs wider.
        x += breite(w, r.groesse) * 1.3 + breite(" ", r.groesse) + 1.5;
      }
    }
  }
  inhalt += "ET\n";
  return seitenPdf(inhalt);
}

// The page rendered at 200 dpi in grey.
std::optional<JpegBild::Pixel> rendern(const std::string& pdf) {
  TempOrdner ordner;
  schreibeDatei(ordner / "quelle.pdf", pdf);
  // With -singlefile the output is named seite.pgm, without a page number.
  const auto e = Prozess::laufen("/usr/bin/pdftoppm",
                                 {"-r", "200", "-gray", "-singlefile", (ordner / "quelle.pdf").string(),
                                  (ordner / "seite").string()},
                                 std::chrono::seconds(60));
  if (e.status != 0) return std::nullopt;
  const std::string pgm = leseDatei(ordner / "seite.pgm");
  int w = 0, h = 0, max = 0, n = 0;
  // %n stores the length read so far and does not count towards the 3 results. A header "P5",
  // "1654 2339", "255" on three lines gives n = 16; one whitespace byte follows, so the pixels
  // begin at 17.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &max, &n) != 3 || max != 255) return std::nullopt;
  const std::size_t anfang = static_cast<std::size_t>(n) + 1;
  // Refuses a file with fewer pixels than its header announces, so that later lookups stay inside
  // the data.
  if (pgm.size() < anfang + static_cast<std::size_t>(w) * h) return std::nullopt;
  JpegBild::Pixel bild;
  bild.breite = w;
  bild.hoehe = h;
  bild.farbraum = JpegBild::Farbraum::grau;
  bild.daten = pgm.substr(anfang, static_cast<std::size_t>(w) * h);
  return bild;
}

}  // namespace

std::optional<Rechnungsseite> rechnungsseite() {
  Rechnungsseite s;
  // Laying out the page fills s.woerter before the rendering starts.
  const auto gerendert = rendern(quellPdf(rechnung(), s.woerter));
  if (!gerendert) return std::nullopt;
  const JpegBild::Pixel& bild = *gerendert;
  const int w = bild.breite, h = bild.hoehe;

  // The ink of each word: dark pixels from its start to the next word's start on its line, between
  // its descenders and its ascenders.
  const double pt = kDpi / 72;
  // Counts a pixel as ink from mid-grey downwards, so the faint rim of smoothed letters stays out.
  auto dunkel = [&](int x, int y) { return static_cast<unsigned char>(bild.daten[static_cast<std::size_t>(y) * w + x]) < 128; };
  for (std::size_t i = 0; i < s.woerter.size(); ++i) {
    auto& wort = s.woerter[i];
    // The search ends at the nearest word to the right on the same baseline, or at the page edge
    // for the last word.
    double rechts = kSeiteB;
    for (const auto& andere : s.woerter)
      if (andere.grundlinie == wort.grundlinie && andere.x > wort.x) rechts = std::min(rechts, andere.x);
    // Both sides are shifted 1 point to the left, so ink slightly before the start is caught and
    // the windows of neighbours do not overlap.
    const int x0 = std::max(0, static_cast<int>((wort.x - 1) * pt));
    const int x1 = std::min(w, static_cast<int>((rechts - 1) * pt));
    // For 10 points at baseline 120 the window runs from 110.5 to 123 points, pixel rows 306 to
    // 340. Lines set closer than about 1.25 times the font size would get into each other's
    // windows.
    const int y0 = std::max(0, static_cast<int>((wort.grundlinie - 0.95 * wort.groesse) * pt));
    const int y1 = std::min(h, static_cast<int>((wort.grundlinie + 0.3 * wort.groesse) * pt));
    // The limits start reversed, so the first dark pixel sets all four; r stays -1 when there was
    // none.
    int l = w, o = h, r = -1, u = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (dunkel(x, y)) l = std::min(l, x), r = std::max(r, x), o = std::min(o, y), u = std::max(u, y);
    // One word without ink makes the whole page fail rather than return an empty box.
    if (r < 0) return std::nullopt;
    // Adding 1 puts the right and lower edges behind the last dark pixel: columns 10 to 19 become
    // 3.6 to 7.2 points.
    wort.links = l / pt, wort.rechts = (r + 1) / pt, wort.oben = o / pt, wort.unten = (u + 1) / pt;
  }
  auto jpeg = JpegBild::kodieren(bild, 85, kDpi);
  if (!jpeg) return std::nullopt;
  s.jpeg = std::move(*jpeg);
  return s;
}

std::optional<std::string> zeileAmOberenRand(const std::string& text, double abstand, double grad) {
  // The text matrix turns the line about its start, 56 points from the left. As y points up in
  // PDF, a negative angle falls to the right: -1 degree drops about 1.7 points per 100.
  const double a = grad * M_PI / 180;
  char lage[128];
  std::snprintf(lage, sizeof lage, "BT\n/F1 14 Tf %.5f %.5f %.5f %.5f 56 %.2f Tm ", std::cos(a), std::sin(a),
                -std::sin(a), std::cos(a), kSeiteH - abstand);
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "x" + std::string.
  std::string inhalt = lage;
  inhalt += "<";
  inhalt += hex(text);
  // Tm replaces the matrix instead of adding to it, so the second line is level whatever the slope
  // of the first. Its 500 counts from the bottom, about 342 points below the top.
  inhalt += "> Tj\n/F1 12 Tf 1 0 0 1 56 500 Tm <";
  inhalt += hex("Zweite Zeile weiter unten auf der Seite");
  inhalt += "> Tj\nET\n";
  const auto bild = rendern(seitenPdf(inhalt));
  if (!bild) return std::nullopt;
  return JpegBild::kodieren(*bild, 85, kDpi);
}

}  // namespace pontivo::test
