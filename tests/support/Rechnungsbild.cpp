/*
 * Draws an invoice from a number and returns it as a JPEG together with the words printed on it,
 * and scores a recognised word list against such a list. A generator seeded with the number picks
 * names, items and amounts; each text drawn goes into the ImageMagick drawing and, split into
 * words, into the list, so the two cannot drift apart. At the end the drawing is written to a
 * temporary folder, converted by an external program and read back. The same splitting function is
 * available to callers, so that recognised text can be cut up by the same rule.
 */
#include "support/Rechnungsbild.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <random>

#include "QuenorGeraete/Prozess.h"
#include "support/TempOrdner.h"

namespace pontivo::test {

namespace {

// German money: 1234.5 -> "1.234,50".
std::string betrag(long cent) {
  // Works on whole cents, so no rounding creeps in. The amounts passed here are not negative.
  std::string euro = std::to_string(cent / 100);
  // Dots go in from the right, so the positions still to come stay valid: 1234567 cents give
  // "12345", a dot at 2 makes "12.345", and the result is "12.345,67". With three digits or fewer
  // the loop does not run.
  for (int i = static_cast<int>(euro.size()) - 3; i > 0; i -= 3) euro.insert(static_cast<std::size_t>(i), 1, '.');
  char rest[8];
  std::snprintf(rest, sizeof rest, ",%02ld", cent % 100);
  return euro + rest;
}

// Pads days and months for dates: 7 becomes "07".
std::string zweistellig(int n) {
  char t[8];
  std::snprintf(t, sizeof t, "%02d", n);
  return t;
}

// Collects the drawing (ImageMagick's MVG) and the words it prints.
class Zeichnung {
 public:
  // The viewbox sets the canvas to A4 at 200 dpi in pixels, and the white rectangle gives the page
  // its background. Later elements paint over it.
  Zeichnung() { mvg_ = "viewbox 0 0 1654 2339\nfill white\nrectangle 0,0 1654,2339\n"; }

  // Drawing settings stay in force for what follows in MVG, so fill and stroke are set anew for
  // each rectangle.
  void rechteck(int x0, int y0, int x1, int y1, const char* farbe) {
    mvg_ += "fill '" + std::string(farbe) + "'\nstroke none\nrectangle " + std::to_string(x0) + "," +
            std::to_string(y0) + " " + std::to_string(x1) + "," + std::to_string(y1) + "\n";
  }
  // The stroke is switched off again afterwards; otherwise the next text would be drawn with an
  // outline.
  void linie(int x0, int y, int x1, const char* farbe = "#8c8c8c") {
    mvg_ += "stroke '" + std::string(farbe) + "'\nstroke-width 2\nline " + std::to_string(x0) + "," +
            std::to_string(y) + " " + std::to_string(x1) + "," + std::to_string(y) + "\nstroke none\n";
  }
  // Text with its baseline at y; `rechts`: x is the right end.
  void text(int x, int y, const std::string& t, int pixel, bool fett = false, const char* farbe = "#1a1a1a",
            bool rechts = false) {
    // The text stands unescaped between single quotes, so it must not contain an apostrophe, which
    // would end the string early.
    mvg_ += std::string("font '") + (fett ? "DejaVu-Sans-Bold" : "DejaVu-Sans") + "'\nfont-size " +
            std::to_string(pixel) + "\nfill '" + farbe + "'\ntext-anchor " + (rechts ? "end" : "start") + "\ntext " +
            std::to_string(x) + "," + std::to_string(y) + " '" + t + "'\n";
    // The words come from the very string just drawn, which keeps the list in drawing order.
    for (auto& w : woerterIn(t)) woerter_.push_back(std::move(w));
  }
  const std::string& mvg() const { return mvg_; }
  // Not const, so that the finished list can be moved into the result.
  std::vector<std::string>& woerter() { return woerter_; }

 private:
  std::string mvg_;
  std::vector<std::string> woerter_;
};

}  // namespace

std::vector<std::string> woerterIn(const std::string& text) {
  std::vector<std::string> aus;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t j = text.find_first_of(" \t\r\n\f", i);
    const std::size_t ende = j == std::string::npos ? text.size() : j;
    // Neighbouring separators leave an empty stretch, which is skipped: "a  b" gives two words. At
    // the end of the text, ende + 1 lies past its size and ends the loop.
    if (ende > i) aus.push_back(text.substr(i, ende - i));
    i = ende + 1;
  }
  return aus;
}

// Compares exact spellings and ignores order. Each hit uses up one copy from the stock: printed "a
// a b" against recognised "a b c" gives 2 of 3, since the second "a" finds none left.
double trefferquote(const std::vector<std::string>& gedruckt, const std::vector<std::string>& erkannt) {
  // With nothing printed nothing can be missed; this also avoids dividing by zero.
  if (gedruckt.empty()) return 1;
  std::map<std::string, int> vorrat;
  for (const auto& w : erkannt) ++vorrat[w];
  std::size_t treffer = 0;
  for (const auto& w : gedruckt)
    if (auto it = vorrat.find(w); it != vorrat.end() && it->second > 0) {
      --it->second;
      ++treffer;
    }
  return static_cast<double>(treffer) / static_cast<double>(gedruckt.size());
}

std::optional<Rechnungsbild> rechnungsbild(int nummer) {
  // The same number gives the same seed. Each choice below takes one value from this generator, so
  // adding, removing or moving a call changes what the later ones pick, and with it the page.
  std::mt19937 zufall(static_cast<unsigned>(4711 + nummer));
  auto wahl = [&](const auto& liste) { return liste[zufall() % std::size(liste)]; };
  // Both ends are included: for 1 to 28 the remainder runs from 0 to 27 and is added to 1.
  auto zahl = [&](int von, int bis) { return von + static_cast<int>(zufall() % static_cast<unsigned>(bis - von + 1)); };
  static const char* const firmen[] = {"Brenner & Söhne GmbH", "Krause Bürotechnik KG", "Lindner Papierwerk AG",
                                       "Maier Logistik GmbH", "Ostermann Druck & Medien"};
  static const char* const kunden[] = {"Hansen Möbelbau GmbH", "Weber Elektrotechnik", "Stadtwerke Lüneburg",
                                       "Fischer & Partner Steuerberatung", "Zahnarztpraxis Dr. Köhler"};
  static const char* const personen[] = {"Frau Petra Schulz", "Herrn Jürgen Wolff", "Frau Anke Böhm",
                                         "Herrn Tobias Lange"};
  static const char* const strassen[] = {"Hauptstraße", "Industriestraße", "Am Güterbahnhof", "Lindenallee",
                                         "Bahnhofstraße", "Mühlenweg"};
  static const char* const orte[] = {"80331 München", "20095 Hamburg", "50667 Köln", "01067 Dresden", "70173 Stuttgart",
                                     "21335 Lüneburg"};
  static const char* const artikel[] = {
      "Kopierpapier A4 weiß 80 g, 5 Pakete", "Toner schwarz für Laserdrucker", "Ordner breit, blau",
      "Etiketten 100 x 50 mm, Rolle", "Thermobon-Rolle 80 mm", "Trennblätter farbig, 100 Stück",
      "Wartung Drucker vor Ort", "Anfahrtspauschale Techniker", "Heftklammern 24/6, Schachtel",
      "Kugelschreiber blau, Dose", "Versandkartons 305 x 215 mm", "Klebeband braun 50 mm",
      "Aktenvernichter Sicherheitsstufe P-4", "Briefumschläge DIN lang", "Haftnotizen gelb, Block",
      "Druckerpapier Endlos, Karton"};

  Zeichnung z;
  const std::string firma = wahl(firmen);
  const std::string strasse = std::string(wahl(strassen)) + " " + std::to_string(zahl(1, 120));
  const std::string ort = wahl(orte);
  // Days stop at 28 so that the date exists in each month.
  const int tag = zahl(1, 28), monat = zahl(1, 12);
  const std::string datum = zweistellig(tag) + "." + zweistellig(monat) + ".2024";
  // Each page has its own block of 37 numbers, so two pages never share one: page 1 draws from
  // 10037 to 10073, page 2 starts at 10074.
  const std::string rechnung = "RE-2024-" + std::to_string(10000 + nummer * 37 + zahl(0, 36));

  // Letterhead.
  z.rechteck(0, 0, 1654, 200, "#1f4e79");
  z.text(140, 112, firma, 56, true, "#ffffff");
  z.text(140, 168, "Büro- und Lagerbedarf seit " + std::to_string(zahl(1950, 2005)), 28, false, "#dce6f2");
  z.text(140, 290, firma + " - " + strasse + " - " + ort, 22, false, "#595959");
  z.linie(140, 302, 900, "#595959");

  // Address on the left, references on the right.
  const std::string kunde = wahl(kunden);
  z.text(140, 360, kunde, 30);
  z.text(140, 400, "z. Hd. " + std::string(wahl(personen)), 30);
  z.text(140, 440, std::string(wahl(strassen)) + " " + std::to_string(zahl(1, 99)), 30);
  z.text(140, 480, wahl(orte), 30);
  const std::pair<std::string, std::string> bezuege[] = {
      {"Rechnungsnummer:", rechnung},
      {"Rechnungsdatum:", datum},
      {"Kundennummer:", "K-" + std::to_string(zahl(10000, 99999))},
      {"Lieferdatum:", zweistellig(zahl(1, 28)) + "." + zweistellig(monat) + ".2024"},
      {"Ihr Auftrag:", "B-" + std::to_string(zahl(1000, 9999)) + "/" + std::to_string(zahl(10, 99))}};
  int y = 360;
  // Names start at the left edge of the column and values end at its right edge, 40 pixels per
  // line.
  for (const auto& [name, wert] : bezuege) {
    z.text(1000, y, name, 28);
    z.text(1514, y, wert, 28, false, "#1a1a1a", true);
    y += 40;
  }

  z.text(140, 640, "Rechnung " + rechnung, 44, true, "#1f4e79");
  z.text(140, 710, "Sehr geehrte Damen und Herren,", 28);
  z.text(140, 750, "wir berechnen Ihnen die folgenden Lieferungen und Leistungen:", 28);

  // Item table: header band, ruled rows, amounts right-aligned.
  z.rechteck(140, 790, 1514, 840, "#d9e2f3");
  z.text(150, 826, "Pos.", 26, true);
  z.text(240, 826, "Art.-Nr.", 26, true);
  z.text(420, 826, "Bezeichnung", 26, true);
  z.text(1090, 826, "Menge", 26, true, "#1a1a1a", true);
  z.text(1300, 826, "Einzelpreis", 26, true, "#1a1a1a", true);
  z.text(1504, 826, "Gesamt", 26, true, "#1a1a1a", true);
  long netto = 0;
  y = 884;
  // The rows push down what follows: 16 rows of 50 pixels take y from 884 to 1684, and the closing
  // text then ends with a baseline at 1944. The footer rule is fixed at 2130, so three more rows
  // would fit, a fourth would not.
  const int zeilen = 16;
  for (int i = 1; i <= zeilen; ++i) {
    const int menge = zahl(1, 40);
    const long preis = zahl(95, 45000);
    // Prices are in cents, and the total is summed from the same products that are printed in the
    // rows.
    netto += preis * menge;
    z.text(150, y, std::to_string(i), 25);
    z.text(240, y, std::to_string(zahl(100000, 999999)), 25);
    z.text(420, y, wahl(artikel), 25);
    z.text(1090, y, std::to_string(menge), 25, false, "#1a1a1a", true);
    z.text(1300, y, betrag(preis), 25, false, "#1a1a1a", true);
    z.text(1504, y, betrag(preis * menge), 25, false, "#1a1a1a", true);
    z.linie(140, y + 14, 1514, "#bfbfbf");
    y += 50;
  }
  // Adding 50 before the division rounds half a cent up: a net of 50 cents gives 950 + 50, so 10
  // cents of tax instead of 9.
  const long steuer = (netto * 19 + 50) / 100;
  y += 30;
  z.text(1220, y, "Zwischensumme netto", 28, false, "#1a1a1a", true);
  z.text(1504, y, betrag(netto) + " EUR", 28, false, "#1a1a1a", true);
  z.text(1220, y + 42, "zzgl. 19 Prozent USt.", 28, false, "#1a1a1a", true);
  z.text(1504, y + 42, betrag(steuer) + " EUR", 28, false, "#1a1a1a", true);
  z.linie(900, y + 60, 1514, "#1a1a1a");
  z.text(1220, y + 100, "Rechnungsbetrag", 30, true, "#1a1a1a", true);
  z.text(1504, y + 100, betrag(netto + steuer) + " EUR", 30, true, "#1a1a1a", true);
  y += 190;
  z.text(140, y, "Zahlbar innerhalb von 14 Tagen ohne Abzug. Bitte geben Sie bei Zahlung die", 28);
  z.text(140, y + 40, "Rechnungsnummer an. Vielen Dank für Ihren Auftrag!", 28);

  // Footer in three columns.
  z.linie(140, 2130, 1514, "#1f4e79");
  // The bank's town is an entry of the town list without its first six characters, the five-digit
  // postcode and the blank: "80331 München" becomes "München". New towns must keep that form.
  const std::vector<std::vector<std::string>> fuss = {
      {firma, strasse, ort, "Telefon 089 " + std::to_string(zahl(1000000, 9999999))},
      {"Sparkasse " + std::string(wahl(orte)).substr(6), "IBAN DE" + std::to_string(zahl(10, 99)) + " 7015 0000 0" +
                                                         std::to_string(zahl(100, 999)) + " 4567 89",
       "BIC SSKMDEMMXXX", "Zahlungsziel 14 Tage"},
      {"Geschäftsführer: Klaus Brenner", "Amtsgericht München HRB " + std::to_string(zahl(10000, 99999)),
       "USt-IdNr. DE" + std::to_string(zahl(100000000, 999999999)), "Steuernummer 143/" + std::to_string(zahl(100, 999)) +
                                                                     "/" + std::to_string(zahl(10000, 99999))}};
  // The columns start at 140, 610 and 1080 pixels; the four lines of each run from 2180 to 2282,
  // inside the page height of 2339.
  for (std::size_t spalte = 0; spalte < fuss.size(); ++spalte)
    for (std::size_t zeile = 0; zeile < fuss[spalte].size(); ++zeile)
      z.text(140 + static_cast<int>(spalte) * 470, 2180 + static_cast<int>(zeile) * 34, fuss[spalte][zeile], 22,
             false, "#404040");

  TempOrdner ordner;
  schreibeDatei(ordner / "seite.mvg", z.mvg());
  // The "mvg:" prefix names the input format. The density options follow the input, so they label
  // the finished JPEG with 200 dpi, while the viewbox sets its pixel size. The 2x2 sampling stores
  // colour at half the resolution of brightness.
  const auto lauf = Prozess::laufen("/usr/bin/convert",
                                    {"mvg:" + (ordner / "seite.mvg").string(), "-density", "200", "-units",
                                     "PixelsPerInch", "-sampling-factor", "2x2", "-quality", "85",
                                     (ordner / "seite.jpg").string()},
                                    std::chrono::minutes(2));
  if (lauf.status != 0 || !std::filesystem::exists(ordner / "seite.jpg")) return std::nullopt;
  // The list is moved out of the drawing, which is not used after this.
  return Rechnungsbild{leseDatei(ordner / "seite.jpg"), std::move(z.woerter())};
}

}  // namespace pontivo::test
