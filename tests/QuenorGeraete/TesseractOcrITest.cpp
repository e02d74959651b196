#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "QuenorGeraete/OcrProtokoll.h"
#include "QuenorGeraete/TesseractOcr.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/Rechnungsseite.h"
#include "support/Testbilder.h"

namespace pontivo {
namespace {

const char* kTessdata = "/usr/share/tesseract-ocr/5/tessdata";

class TesseractOcrITest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"deu", "eng"}) {
      if (!std::filesystem::exists(std::string(kTessdata) + "/" + n + ".traineddata")) {
        GTEST_SKIP() << "Tesseract language data " << n << " is not installed";
      }
    }
  }
  TesseractOcr ocr_{kTessdata};
};

// The fixture shows "Rechnung Nr. 4711" at x 100..450, y 118..160 of 1000 x 500 pixels.
bool trifftRechnung(const OcrZeile& z) {
  const double l = 100.0 / 1000, r = 450.0 / 1000, u = (500.0 - 160) / 500, o = (500.0 - 118) / 500;
  return z.x < r && z.x + z.breite > l && z.y < o && z.y + z.hoehe > u;
}

TEST_F(TesseractOcrITest, FindetDieWorteAnIhremOrt) {
  const auto seiten = ocr_.erkennen({test::fixture("rechnung.jpg")}, {"de-DE", "en-US"});
  ASSERT_EQ(seiten.size(), 1u);
  bool gefunden = false;
  for (const auto& z : seiten[0]) {
    if (z.text.find("Rechnung") == std::string::npos) continue;
    gefunden = true;
    EXPECT_TRUE(trifftRechnung(z)) << z.x << " " << z.y << " " << z.breite << " " << z.hoehe;
  }
  EXPECT_TRUE(gefunden);
}

// The install command brings the data of every language a job may ask for.
TEST_F(TesseractOcrITest, JedeSpracheDerTabelleIstInstalliert) {
  const std::pair<const char*, const char*> tabelle[] = {{"de-DE", "deu"}, {"en-US", "eng"}, {"fr-FR", "fra"},
                                                         {"it-IT", "ita"}, {"es-ES", "spa"}, {"pt-BR", "por"},
                                                         {"nl-NL", "nld"}, {"pl-PL", "pol"}};
  for (const auto& [code, name] : tabelle) EXPECT_EQ(ocr_.sprachenText({code}), name) << code;
}

TEST_F(TesseractOcrITest, SeitenBleibenInIhrerReihenfolge) {
  const auto rechnung = test::fixture("rechnung.jpg");
  const auto leer = test::testJpeg(800, 600, 200, true);
  const auto seiten = ocr_.erkennen({rechnung, leer, rechnung, leer, rechnung}, {});
  ASSERT_EQ(seiten.size(), 5u);
  for (std::size_t i = 0; i < seiten.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seiten[i].empty(), i % 2 == 1);
  }
  EXPECT_TRUE(ocr_.erkennen({}, {}).empty());
}

TEST_F(TesseractOcrITest, UnlesbareSeiteScheitertDenAufruf) {
  const auto rechnung = test::fixture("rechnung.jpg");
  try {
    ocr_.erkennen({rechnung, "kein Bild", rechnung}, {"de-DE"});
    FAIL() << "no error";
  } catch (const GeraeteFehler& f) {
    EXPECT_EQ(f, GeraeteFehler::scannerFehler("Bild nicht lesbar"));
  }
}

TEST_F(TesseractOcrITest, AbbruchEndetDenAufruf) {
  std::stop_source stopp;
  stopp.request_stop();
  EXPECT_THROW(ocr_.erkennen({test::fixture("rechnung.jpg")}, {}, stopp.get_token()), GeraeteFehler);
}

TEST_F(TesseractOcrITest, ErkannterTextLiegtImPdfUeberDenWorten) {
  const auto bild = test::fixture("rechnung.jpg");
  const auto zeilen = ocr_.erkennen({bild}, {"de-DE"});
  const auto pdf = PdfWerkzeug::pdf({bild}, 200, zeilen);
  ASSERT_TRUE(pdf);
  // pdftotext -bbox gives top-left coordinates in points: the page is 360 x 180 points.
  const auto lauf = test::pdfTool("/usr/bin/pdftotext", {"-bbox", "{}", "-"}, *pdf);
  const auto pos = lauf.aus.find(">Rechnung<");
  ASSERT_NE(pos, std::string::npos) << lauf.aus;
  const auto anfang = lauf.aus.rfind("<word", pos);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(lauf.aus.c_str() + anfang, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                        &x1, &y1), 4);
  // The printed word spans about x 36..120 and y 42..58 points.
  EXPECT_NEAR(x0, 36, 6);
  EXPECT_LT(y0, 58);
  EXPECT_GT(y1, 42);
}

// A line at the page's top edge, cut by it or a little askew: every box the engine gives stays on
// the page (a word's baseline plus its height included), so the agent takes its answer as it comes
// through the helper's lines.
TEST_F(TesseractOcrITest, ZeileAmOberenRandBleibtAufDerSeite) {
  struct Fall {
    double abstand;  // of the baseline below the page's top, points
    double grad;
  };
  const Fall faelle[] = {{10, 0}, {6, -0.5}, {8, -1}, {8, -2}};
  for (const Fall& f : faelle) {
    SCOPED_TRACE(std::to_string(f.abstand) + " pt, " + std::to_string(f.grad) + " degrees");
    const auto seite = test::zeileAmOberenRand("Rechnung Nummer 4711 vom zwoelften Maerz Zahlbar bis Freitag", f.abstand,
                                               f.grad);
    if (!seite) GTEST_SKIP() << "pdftoppm cannot render the page";
    const auto zeilen = ocr_.erkennen({*seite}, {"de-DE"});
    ASSERT_EQ(zeilen.size(), 1u);
    std::size_t oben = 0;
    for (const auto& z : zeilen[0]) {
      EXPECT_LE(z.y + z.hoehe, 1 + 1e-9) << z.text;
      for (const auto& w : z.woerter) {
        EXPECT_LE(w.grundlinie + w.hoehe, 1 + 1e-9) << w.text;
        EXPECT_LE(w.x + w.breite, 1 + 1e-9) << w.text;
      }
      if (z.y + z.hoehe > 0.95) oben += z.woerter.size();
    }
    EXPECT_GT(oben, 0u) << "no word found at the top edge";
    OcrProtokoll::Leser leser(1);
    std::istringstream antwort(OcrProtokoll::seite(zeilen[0]));
    for (std::string zeile; std::getline(antwort, zeile);) EXPECT_EQ(leser.lesen(zeile), OcrProtokoll::Leser::Art::ok) << zeile;
  }
}

// How well the invisible text of a dense invoice sits on the printed words, measured the way a
// reader meets it: the word boxes `pdftotext -bbox` gives for the text layer against the ink of
// each printed word on the rendered page. Figures are printed; the test holds two of them.
TEST_F(TesseractOcrITest, UnsichtbarerTextLiegtAufDenGedrucktenWorten) {
  const auto seite = test::rechnungsseite();
  if (!seite) GTEST_SKIP() << "pdftoppm cannot render the fixture page";
  const auto zeilen = ocr_.erkennen({seite->jpeg}, {"de-DE"});
  const auto pdf = PdfWerkzeug::pdf({seite->jpeg}, 200, zeilen);
  ASSERT_TRUE(pdf);
  const auto lauf = test::pdfTool("/usr/bin/pdftotext", {"-bbox", "{}", "-"}, *pdf);
  static const std::regex wortZeile(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  int erkannt = 0, innen = 0;
  std::vector<double> deckung;
  for (std::sregex_iterator i(lauf.aus.begin(), lauf.aus.end(), wortZeile), e; i != e; ++i) {
    const double x0 = std::stod((*i)[1]), y0 = std::stod((*i)[2]), x1 = std::stod((*i)[3]), y1 = std::stod((*i)[4]);
    const std::string text = (*i)[5];
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    // The printed word of the same text nearest to the extracted one.
    const test::GedrucktesWort* bestes = nullptr;
    double abstand = 1e9;
    for (const auto& w : seite->woerter) {
      if (w.text != text) continue;
      const double d = std::hypot(mx - (w.links + w.rechts) / 2, my - (w.oben + w.unten) / 2);
      if (d < abstand) abstand = d, bestes = &w;
    }
    if (!bestes) continue;  // misread: no statement about its place
    ++erkannt;
    if (mx >= bestes->links && mx <= bestes->rechts && my >= bestes->oben && my <= bestes->unten) ++innen;
    const double ueber = std::min(y1, bestes->unten) - std::max(y0, bestes->oben);
    deckung.push_back(std::max(0.0, ueber) / (bestes->unten - bestes->oben));
  }
  ASSERT_GT(erkannt, static_cast<int>(seite->woerter.size() * 0.8)) << lauf.aus;
  std::sort(deckung.begin(), deckung.end());
  const double anteil = static_cast<double>(innen) / erkannt;
  const double median = deckung[deckung.size() / 2];
  std::printf("text layer: %d of %zu words recognised, %.1f %% of centres inside their word, median height covered %.0f %%\n",
              erkannt, seite->woerter.size(), 100 * anteil, 100 * median);
  EXPECT_GE(anteil, 0.95);
  EXPECT_GE(median, 0.80);
}

}  // namespace
}  // namespace pontivo
