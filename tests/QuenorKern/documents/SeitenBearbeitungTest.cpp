/*
 * Checks the editing of scanned pages held as JPEG bytes, and the JPEG code beneath it. A plan
 * lists source pages with angles, and applying it reorders, drops and turns pages or refuses the
 * plan as a whole. Turning and shrinking are judged by reading the header and pixels of the
 * result, including the density that fixes the physical size. Further tests cover the mapping of
 * language codes for text recognition and the refusal of damaged images.
 */
#include "QuenorKern/documents/SeitenBearbeitung.h"

#include <gtest/gtest.h>

#include "QuenorKern/documents/JpegBild.h"
#include "support/Testbilder.h"

namespace pontivo {
namespace {

using test::testJpeg;

TEST(SeitenBearbeitungTest, PlanBringtWinkelInDenKreis) {
  // Whole turns are added or removed until the angle lies from 0 to 359: 1000 - 2 * 360 = 280.
  const std::pair<std::int64_t, std::int64_t> faelle[] = {
      {-90, 270}, {360, 0}, {-360, 0}, {1000, 280}, {450, 90}, {720, 0}, {0, 0}, {-1, 359}};
  for (const auto& [ein, aus] : faelle) {
    SCOPED_TRACE(ein);
    EXPECT_EQ(SeitenPlan(7, ein).drehen, aus);
    EXPECT_EQ(SeitenPlan(7, ein).quelle, 7);
  }
}

TEST(SeitenBearbeitungTest, AnwendenNimmtSeitenInPlanreihenfolge) {
  // The widths 30, 31 and 32 differ, so a result shows which source page it came from.
  const std::vector<std::string> seiten{testJpeg(30, 40, 100), testJpeg(31, 40, 100), testJpeg(32, 40, 100)};
  // Each entry is a source index and an angle. Index 1 is not named, so that page drops out.
  const auto ergebnis = SeitenBearbeitung::anwenden({{2, 0}, {0, 0}}, seiten);
  ASSERT_TRUE(ergebnis);
  ASSERT_EQ(ergebnis->size(), 2u);
  // Unturned pages are the very same bytes.
  EXPECT_EQ((*ergebnis)[0], seiten[2]);
  EXPECT_EQ((*ergebnis)[1], seiten[0]);

  const auto gedreht = SeitenBearbeitung::anwenden({{1, 90}}, seiten);
  ASSERT_TRUE(gedreht);
  // A quarter turn swaps the sides of the 31 x 40 page.
  EXPECT_EQ(SeitenBearbeitung::groesse(gedreht->at(0)), std::make_pair(40, 31));
}

TEST(SeitenBearbeitungTest, AnwendenLehntUngueltigePlaeneAb) {
  const std::vector<std::string> seiten{testJpeg(30, 40, 100), testJpeg(30, 40, 100), testJpeg(30, 40, 100)};
  // The angle is set after construction because the constructor normalises: 450 passed to it would
  // become 90 and be accepted.
  SeitenPlan schief(0, 0);
  schief.drehen = 45;
  SeitenPlan zuWeit(0, 0);
  zuWeit.drehen = 450;
  // One bad entry refuses the whole plan, and a page may be used once at most, even with different
  // angles. The unreadable page is paired with a turn, which needs its pixels.
  const struct Fall {
    const char* name;
    std::vector<SeitenPlan> plan;
    std::vector<std::string> seiten;
  } faelle[] = {
      {"leerer Plan", {}, seiten},
      {"Index zu gross", {{3, 0}}, seiten},
      {"negativer Index", {{-1, 0}}, seiten},
      {"Seite doppelt", {{1, 0}, {1, 90}}, seiten},
      {"45 Grad", {schief}, seiten},
      {"450 Grad nachtraeglich", {zuWeit}, seiten},
      {"keine Seiten", {{0, 0}}, {}},
      {"unlesbare Seite drehen", {{0, 90}}, {"kein JPEG"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_FALSE(SeitenBearbeitung::anwenden(f.plan, f.seiten));
  }
}

// Mean of the red channel minus the green one in a rectangle: high where the stripe is.
double rot(const JpegBild::Pixel& p, int x0, int y0, int x1, int y1) {
  double summe = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Pixels take three bytes, with rows following each other without padding. The unsigned type
      // keeps values above 127 from turning negative, and the cast makes the offset be computed in
      // size_t rather than int.
      const auto* px = reinterpret_cast<const unsigned char*>(p.daten.data()) + (static_cast<std::size_t>(y) * p.breite + x) * 3;
      summe += px[0] - px[1];
    }
  }
  // The rectangle must not be empty, or this would divide by zero.
  return summe / ((x1 - x0) * (y1 - y0));
}

TEST(SeitenBearbeitungTest, DrehenBewegtDenStreifen) {
  // 1000 x 1400 with a red band along the top edge.
  const auto seite = testJpeg(1000, 1400, 200, false, 100);
  // The angles run clockwise, so the band from the top edge is expected on the right after 90
  // degrees.
  struct Fall {
    int grad;
    int breite, hoehe;
    const char* kante;
  } faelle[] = {{90, 1400, 1000, "rechts"}, {180, 1000, 1400, "unten"}, {270, 1400, 1000, "links"}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.grad);
    const auto jpeg = SeitenBearbeitung::drehen(seite, f.grad);
    ASSERT_TRUE(jpeg);
    const auto kopf = JpegBild::kopf(*jpeg);
    ASSERT_TRUE(kopf);
    EXPECT_EQ(kopf->breite, f.breite);
    EXPECT_EQ(kopf->hoehe, f.hoehe);
    EXPECT_DOUBLE_EQ(kopf->dpiX, 200);
    // Asks for colour because rot relies on three bytes per pixel.
    const auto p = JpegBild::dekodieren(*jpeg, JpegBild::Farbraum::farbe);
    ASSERT_TRUE(p);
    const int w = p->breite, h = p->hoehe;
    // Strips of 50 pixels lie fully inside the 100 pixel band, so the edge that has it gives a
    // high mean.
    const double oben = rot(*p, 0, 0, w, 50), unten = rot(*p, 0, h - 50, w, h);
    const double links = rot(*p, 0, 0, 50, h), rechts = rot(*p, w - 50, 0, w, h);
    const std::string kante = f.kante;
    EXPECT_GT(kante == "rechts" ? rechts : kante == "unten" ? unten : links, 200);
    // The other edges are not quite zero, since the band crosses their ends: 100 of 1400 pixels at
    // up to 255 gives about 18, below the limit of 30. When the band is at the bottom, 0.0 takes
    // that edge out of the maximum.
    EXPECT_LT(std::max({kante == "rechts" ? links : rechts, oben, kante == "unten" ? 0.0 : unten}), 30);
  }
  EXPECT_FALSE(SeitenBearbeitung::drehen(seite, 45));
  EXPECT_FALSE(SeitenBearbeitung::drehen("kein Bild", 90));
}

TEST(SeitenBearbeitungTest, GroesseAusDemKopf) {
  EXPECT_EQ(SeitenBearbeitung::groesse(testJpeg(123, 45, 0)), std::make_pair(123, 45));
  EXPECT_EQ(SeitenBearbeitung::groesse(testJpeg(7, 9, 300, true)), std::make_pair(7, 9));
  // Begins with the JPEG start marker, but no usable header follows.
  EXPECT_FALSE(SeitenBearbeitung::groesse("\xFF\xD8 nichts"));
  EXPECT_FALSE(SeitenBearbeitung::groesse(""));
}

TEST(SeitenBearbeitungTest, OcrSprachenAusDerTabelle) {
  using V = std::vector<std::string>;
  // Plus, comma and space separate codes; semicolon and tab do not, so "de;fr" stays one unknown
  // code and is dropped. Letter case is ignored, empty pieces and unknown codes such as "xx" are
  // skipped, and duplicates stay, as "deu ger" shows.
  const std::pair<std::optional<std::string>, V> faelle[] = {
      {"DEU+eng", {"de-DE", "en-US"}},
      {"de, fr", {"de-DE", "fr-FR"}},
      {"de;fr", {}},
      {std::nullopt, {}},
      {"", {}},
      {"por", {"pt-BR"}},
      {"deu ger", {"de-DE", "de-DE"}},
      {"pl+xx+nld", {"pl-PL", "nl-NL"}},
      {"de\tfr", {}},
      {"++ita,,spa  ", {"it-IT", "es-ES"}},
  };
  for (const auto& [text, codes] : faelle) {
    SCOPED_TRACE(text.value_or("<keiner>"));
    EXPECT_EQ(SeitenBearbeitung::ocrSprachen(text), codes);
  }
}

TEST(SeitenBearbeitungTest, VerkleinernHaeltPhysischeGroesse) {
  // The limit of 1700 applies to the longer side. 3400 pixels at 200 dpi are 17 inches, and so are
  // 1700 at 100, so density must shrink with the pixels. The second image states no density and
  // takes the caller's; the third is within the limit and keeps its size and its 150 dpi.
  struct Fall {
    const char* name;
    std::string jpeg;
    double dpiArgument;
    int breite, hoehe;
    double dpi;
  } faelle[] = {
      {"eigene Aufloesung", testJpeg(3400, 2000, 200), 0, 1700, 1000, 100},
      {"Aufloesung vom Aufrufer", testJpeg(2000, 3400, 0), 200, 1000, 1700, 100},
      {"klein genug", testJpeg(800, 600, 150, true), 0, 800, 600, 150},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto klein = SeitenBearbeitung::verkleinern(f.jpeg, 1700, 50, f.dpiArgument);
    ASSERT_TRUE(klein);
    const auto k = JpegBild::kopf(*klein);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->breite, f.breite);
    EXPECT_EQ(k->hoehe, f.hoehe);
    EXPECT_DOUBLE_EQ(k->dpiX, f.dpi);
  }
}

TEST(JpegBildTest, DichteWirdGeschriebenUndGelesen) {
  EXPECT_DOUBLE_EQ(JpegBild::kopf(testJpeg(10, 10, 300))->dpiX, 300);
  EXPECT_DOUBLE_EQ(JpegBild::kopf(testJpeg(10, 10, 0))->dpiX, 0);
  // A JPEG without a JFIF header (CMYK) gets one inserted.
  JpegBild::Pixel cmyk{8, 8, JpegBild::Farbraum::cmyk, std::string(8 * 8 * 4, '\x40')};
  const auto c = JpegBild::kodieren(cmyk, 80, 150);
  ASSERT_TRUE(c);
  const auto k = JpegBild::kopf(*c);
  ASSERT_TRUE(k);
  // Inserting the density header must not change how the colours are read.
  EXPECT_EQ(k->farbraum, JpegBild::Farbraum::cmyk);
  EXPECT_DOUBLE_EQ(k->dpiY, 150);
  EXPECT_TRUE(JpegBild::lesbar(*c));
  const auto grau = JpegBild::dekodieren(*c, JpegBild::Farbraum::grau);
  ASSERT_TRUE(grau);
  // Grey needs one byte per pixel, 8 * 8 = 64, against 256 bytes in the CMYK source.
  EXPECT_EQ(grau->daten.size(), 64u);
}

TEST(JpegBildTest, BeschaedigteDatenSindNichtLesbar) {
  const auto gut = testJpeg(200, 200, 100);
  EXPECT_TRUE(JpegBild::lesbar(gut));
  // Only the end is missing and the header is intact, so checking the header alone would not
  // notice the damage.
  EXPECT_FALSE(JpegBild::lesbar(gut.substr(0, gut.size() - 100)));
  // Decoding gives nothing at all here, not a picture with a blank rest.
  EXPECT_FALSE(JpegBild::dekodieren(gut.substr(0, gut.size() - 100)));
  EXPECT_FALSE(JpegBild::lesbar("\xFF\xD8\xFF\xE0"));
}

}  // namespace
}  // namespace pontivo
