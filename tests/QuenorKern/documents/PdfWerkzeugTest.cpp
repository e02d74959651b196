// Checks PdfWerkzeug, which counts pages, builds a document from JPEG images with an optional
// invisible text layer, and makes a printable test page. Results are read back by other means:
// QPDF gives page size, content stream and colour space, and helper tools check the structure and
// extract the text. Recognised lines give their boxes as fractions of the page, which the tests
// convert to points by hand. The macro selects the smart pointer interface of qpdf and must be
// defined before its headers are read.
#define POINTERHOLDER_TRANSITION 4
#include "QuenorKern/documents/PdfWerkzeug.h"

#include <gtest/gtest.h>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "QuenorGeraete/Prozess.h"
#include "support/TempOrdner.h"
#include "support/Testbilder.h"

namespace pontivo {
namespace {

using test::pdfText;
using test::pdfTool;
using test::testJpeg;

// Width and height are in points, 72 to the inch.
struct Seite {
  double breite = 0, hoehe = 0;
  std::string inhalt;        // the page's content stream, decoded
  std::string farbraum;      // of its image
};

// Fits only documents in which each page has an image named /Im0. QPDF reads from the caller's
// buffer without copying it, so pdf must outlive q.
std::vector<Seite> lesen(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("t", pdf.data(), pdf.size());
  std::vector<Seite> seiten;
  for (QPDFObjectHandle p : q.getAllPages()) {
    Seite s;
    auto box = p.getKey("/MediaBox");
    // Items 2 and 3 are the upper right corner; they equal width and height because the box starts
    // at 0 0.
    s.breite = box.getArrayItem(2).getNumericValue();
    s.hoehe = box.getArrayItem(3).getNumericValue();
    // This level undoes general filters such as Flate, so the tests can search for operators as
    // plain text.
    auto daten = p.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    s.inhalt.assign(reinterpret_cast<const char*>(daten->getBuffer()), daten->getSize());
    auto bild = p.getKey("/Resources").getKey("/XObject").getKey("/Im0");
    s.farbraum = bild.getDict().getKey("/ColorSpace").getName();
    seiten.push_back(s);
  }
  return seiten;
}

// With an empty user password the result opens without asking, though it is still encrypted. The
// owner password is fixed.
std::string verschluesselt(const std::string& pdf, const std::string& benutzer) {
  test::TempOrdner o;
  test::schreibeDatei(o / "a.pdf", pdf);
  const auto e = Prozess::laufen("/usr/bin/qpdf", {"--encrypt", benutzer, "eigner", "256", "--", (o / "a.pdf").string(),
                                                  (o / "b.pdf").string()}, std::chrono::seconds(30));
  // EXPECT is required here, since ASSERT can only be used in functions that return void.
  EXPECT_EQ(e.status, 0) << e.fehler;
  return test::leseDatei(o / "b.pdf");
}

// Gives a well-formed document whose page tree is empty, which a check for broken syntax would
// accept.
std::string ohneSeiten() {
  QPDF q;
  q.emptyPDF();
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto b = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

TEST(PdfWerkzeugTest, SeitenZaehltNurBrauchbarePdfs) {
  const std::string gut = PdfWerkzeug::testSeite("Hallo");
  const std::string drei = *PdfWerkzeug::pdf({testJpeg(20, 20, 72), testJpeg(20, 20, 72), testJpeg(20, 20, 72)}, 72);
  // The header must be the very first bytes: a BOM or a single space before a good document makes
  // it unusable. An owner password alone does not hinder counting, a user password does. A
  // document without pages gives no value rather than 0.
  struct Fall {
    const char* name;
    std::string daten;
    std::optional<int> seiten;
  } faelle[] = {
      {"leer", "", std::nullopt},
      {"acht Bytes mit Kopf", "%PDF-1.4", std::nullopt},
      {"neun Bytes ohne Dokument", "%PDF-1.4\n", std::nullopt},
      {"Muell mit Kopf", "%PDF-1.7\n" + std::string(500, 'x'), std::nullopt},
      {"kein PDF", "GIF89a........", std::nullopt},
      {"BOM davor", "\xEF\xBB\xBF" + gut, std::nullopt},
      {"Leerzeichen davor", " " + gut, std::nullopt},
      {"gueltig", gut, 1},
      {"drei Seiten", drei, 3},
      {"abgeschnitten", gut.substr(0, gut.size() / 2), std::nullopt},
      {"nur Eignerpasswort", verschluesselt(gut, ""), 1},
      {"Benutzerpasswort", verschluesselt(gut, "geheim"), std::nullopt},
      {"keine Seite", ohneSeiten(), std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(PdfWerkzeug::seiten(f.daten), f.seiten);
  }
}

TEST(PdfWerkzeugTest, SeitengroesseAusBildUndAufloesung) {
  // Pixels / dpi * 72 gives points: 1700 / 200 * 72 = 612 and 2200 / 200 * 72 = 792. A density of
  // 0 in testJpeg means that the image states none, so the argument applies; otherwise the image's
  // own value is used, as in 2550 / 300 * 72 = 612.
  struct Fall {
    const char* name;
    std::string jpeg;
    double dpi;
    double breite, hoehe;
  } faelle[] = {
      {"200 dpi als Argument", testJpeg(1700, 2200, 0), 200, 612, 792},
      {"72 dpi: Punkte gleich Pixel", testJpeg(300, 500, 0), 72, 300, 500},
      // A 300 dpi scan must not grow to 1.5 times its size when the caller says 200.
      {"eigene Aufloesung gewinnt", testJpeg(2550, 3300, 300), 200, 612, 792},
      {"150 dpi im Bild", testJpeg(1275, 1650, 150), 200, 612, 792},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto pdf = PdfWerkzeug::pdf({f.jpeg}, f.dpi);
    ASSERT_TRUE(pdf);
    const auto s = lesen(*pdf);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].breite, f.breite, 0.01);
    EXPECT_NEAR(s[0].hoehe, f.hoehe, 0.01);
  }
}

TEST(PdfWerkzeugTest, BilderUnveraendertUndMitFarbraum) {
  // The last argument makes the second image grey, so each page must get the colour space of its
  // own image.
  const auto farbe = testJpeg(40, 30, 100), grau = testJpeg(40, 30, 100, true);
  // The same document whether the images are test-decoded here or known to decode.
  for (const auto bilder : {PdfWerkzeug::Bilder::ungeprueft, PdfWerkzeug::Bilder::dekodierbar}) {
    const auto pdf = PdfWerkzeug::pdf({farbe, grau}, 100, std::nullopt, bilder);
    ASSERT_TRUE(pdf);
    const auto s = lesen(*pdf);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].farbraum, "/DeviceRGB");
    EXPECT_EQ(s[1].farbraum, "/DeviceGray");
    // The JPEG is embedded byte for byte.
    EXPECT_NE(pdf->find(farbe), std::string::npos);
    EXPECT_NE(pdf->find(grau), std::string::npos);
  }
}

TEST(PdfWerkzeugTest, TextebeneUnsichtbarAberFindbar) {
  // The outer list has one entry per page. The lines hold letters beyond Latin-1, a character
  // beyond 16 bits, and brackets and operators that would end a literal string early if written
  // unescaped.
  const std::vector<std::vector<OcrZeile>> ocr{{
      {"Rechnung 2024", 0.1, 0.8, 0.5, 0.03},
      {"Łódź: żółć, świeże ŚĆŹ", 0.1, 0.6, 0.6, 0.03},
      {"Klammer ) Tj ET (x) \\ <41> %", 0.1, 0.4, 0.7, 0.03},
      {"Grüße € 😀", 0.1, 0.2, 0.2, 0.03},
  }};
  const auto pdf = PdfWerkzeug::pdf({testJpeg(1700, 2200, 200)}, 200, ocr);
  ASSERT_TRUE(pdf);
  const auto pruefung = pdfTool("/usr/bin/qpdf", {"--check", "{}"}, *pdf);
  EXPECT_EQ(pruefung.status, 0) << pruefung.aus;
  const auto text = pdfText(*pdf);
  for (const char* wort : {"Rechnung 2024", "Łódź", "żółć", "świeże", "ŚĆŹ", "Klammer ) Tj ET (x) \\ <41> %",
                           "Grüße € 😀"}) {
    EXPECT_NE(text.find(wort), std::string::npos) << wort << " in:\n" << text;
  }
  const auto s = lesen(*pdf);
  // Text rendering mode 3 neither fills nor strokes the glyphs, so the text stays invisible but
  // can be selected and searched.
  EXPECT_NE(s[0].inhalt.find("3 Tr"), std::string::npos);
  // Recognised text never appears as a literal string in the content stream.
  EXPECT_EQ(s[0].inhalt.find('('), std::string::npos);
}

TEST(PdfWerkzeugTest, ZeileSitztAufIhremKasten) {
  // The four numbers are left, bottom, width and height. The bottom is measured upwards as in PDF
  // itself: 0.1 * 792 = 79.2 for the second line.
  const std::vector<std::vector<OcrZeile>> ocr{{
      {"Mitte", 0.1, 0.5, 0.5, 0.02},
      {"winzig", 0.2, 0.1, 0.3, 0.002},
  }};
  const auto pdf = PdfWerkzeug::pdf({testJpeg(1700, 2200, 0)}, 200, ocr);
  ASSERT_TRUE(pdf);
  const auto inhalt = lesen(*pdf)[0].inhalt;
  // 612 x 792 points: the box corner is at (61.2, 396), the font 792 * 0.02 = 15.84 points.
  EXPECT_NE(inhalt.find(" 61.2 396 Tm"), std::string::npos) << inhalt;
  EXPECT_NE(inhalt.find(" 15.84 Tf"), std::string::npos) << inhalt;
  // Below 4 points the size stays at 4.
  EXPECT_NE(inhalt.find(" 122.4 79.2 Tm"), std::string::npos) << inhalt;
  // The height alone would give 792 * 0.002 = 1.584 points. The leading space in the pattern
  // matters, because "4 Tf" without it would also match the end of "15.84 Tf".
  EXPECT_NE(inhalt.find(" 4 Tf"), std::string::npos) << inhalt;
}

TEST(PdfWerkzeugTest, WoerterSitzenJedesAufSeinerGrundlinie) {
  // Each word keeps its own place on the line's baseline; unusable words are left out.
  OcrZeile z{"Kunde 4711", 0.1, 0.49, 0.8, 0.02};
  // The second number of a word is its left edge, and the last two are baseline and letter height:
  // 0.205 * 612 = 125.46 and 0.5 * 792 = 396. The empty and the NaN word stand between two good
  // ones, so skipping them must not end the loop.
  z.woerter = {{"Kunde", 0.1, 0.1, 0.5, 0.0146},
               {"", 0.15, 0.05, 0.5, 0.0146},
               {"kaputt", std::nan(""), 0.1, 0.5, 0.0146},
               {"4711", 0.205, 0.08, 0.5, 0.0146}};
  const auto pdf = PdfWerkzeug::pdf({testJpeg(1700, 2200, 0)}, 200, std::vector<std::vector<OcrZeile>>{{z}});
  ASSERT_TRUE(pdf);
  const auto inhalt = lesen(*pdf)[0].inhalt;
  // 612 x 792 points: "Kunde" from (61.2, 396), "4711" from (125.46, 396); a letter height of
  // 792 * 0.0146 = 11.56 points is the top of the font box, 730/1000 em: size 15.84.
  EXPECT_NE(inhalt.find(" 61.2 396 Tm"), std::string::npos) << inhalt;
  EXPECT_NE(inhalt.find(" 125.46 396 Tm"), std::string::npos) << inhalt;
  EXPECT_NE(inhalt.find(" 15.84 Tf"), std::string::npos) << inhalt;
  // 0.49 * 792 = 388.08 is the bottom of the line's box, which has to give way once words are
  // present.
  EXPECT_EQ(inhalt.find(" 388.08 Tm"), std::string::npos) << "the line's own box is not used";
  // BT opens a text object, so the count shows that two of the four words were drawn.
  std::size_t runs = 0;
  for (auto p = inhalt.find("BT"); p != std::string::npos; p = inhalt.find("BT", p + 1)) ++runs;
  EXPECT_EQ(runs, 2u);
  // Copy and search see the words apart.
  EXPECT_NE(pdfText(*pdf).find("Kunde 4711"), std::string::npos) << pdfText(*pdf);
}

TEST(PdfWerkzeugTest, LeereUndFlacheZeilenZeichnenNichts) {
  // The last line has a width above zero, so a plain test for zero would let it through; the text
  // would have to be squeezed almost to nothing.
  const std::vector<std::vector<OcrZeile>> ocr{{
      {"", 0.1, 0.5, 0.5, 0.02},
      {"breitenlos", 0.1, 0.5, 0, 0.02},
      {"hoehenlos", 0.1, 0.5, 0.5, 0},
      {"nan", std::nan(""), 0.5, 0.5, 0.02},
      {"viel Text in einem kaum breiten Kasten", 0.1, 0.5, 1e-12, 0.02},
  }};
  const auto pdf = PdfWerkzeug::pdf({testJpeg(100, 100, 0)}, 100, ocr);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(lesen(*pdf)[0].inhalt.find("BT"), std::string::npos);
}

TEST(PdfWerkzeugTest, TextNurAufSeitenMitEintrag) {
  const auto bild = testJpeg(400, 400, 100);
  // One entry for three pages: the pages beyond the end of the list simply get no text.
  const std::vector<std::vector<OcrZeile>> ocr{{{"Erste", 0.1, 0.5, 0.5, 0.05}}};
  const auto pdf = PdfWerkzeug::pdf({bild, bild, bild}, 100, ocr);
  ASSERT_TRUE(pdf);
  EXPECT_NE(pdfText(*pdf, 1).find("Erste"), std::string::npos);
  // Form feeds, line breaks and blanks may come from the extraction itself, so they do not count
  // as text.
  EXPECT_EQ(pdfText(*pdf, 2).find_first_not_of("\f\n "), std::string::npos);
  const auto ohne = PdfWerkzeug::pdf({bild, bild}, 100);
  ASSERT_TRUE(ohne);
  EXPECT_EQ(pdfText(*ohne).find_first_not_of("\f\n "), std::string::npos);
}

TEST(PdfWerkzeugTest, KaputtesBildErgibtKeinDokument) {
  const auto gut = testJpeg(300, 300, 100);
  // The bad image stands between good ones, so dropping it and keeping the rest would be noticed.
  // In the row with destroyed data the first 700 bytes are kept, so the file still begins like a
  // JPEG and its image data has to be decoded to find the damage.
  const struct Fall {
    const char* name;
    std::vector<std::string> bilder;
    double dpi;
  } faelle[] = {
      {"keine Bilder", {}, 200},
      {"zweites abgeschnitten", {gut, gut.substr(0, gut.size() / 2), gut}, 200},
      {"zweites kein Bild", {gut, "kein Bild", gut}, 200},
      {"zweites mit zerstoerten Daten", {gut, gut.substr(0, 700) + std::string(gut.size() - 700, '\xFF'), gut}, 200},
      {"Aufloesung 0", {gut}, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_FALSE(PdfWerkzeug::pdf(f.bilder, f.dpi));
  }
  // Without the test decode the header is still checked.
  EXPECT_FALSE(PdfWerkzeug::pdf({gut, "kein Bild"}, 200, std::nullopt, PdfWerkzeug::Bilder::dekodierbar));
}

TEST(PdfWerkzeugTest, TestseiteIstSichtbaresA4) {
  // The empty text is included because the page must be valid even with nothing to write.
  for (const std::string text : {"", "Testseite Müller – Drucker", "ŁÓDŹ"}) {
    SCOPED_TRACE(text);
    const auto pdf = PdfWerkzeug::testSeite(text);
    ASSERT_EQ(PdfWerkzeug::seiten(pdf), 1);
    EXPECT_EQ(pdfTool("/usr/bin/qpdf", {"--check", "{}"}, pdf).status, 0);
    QPDF q;
    q.processMemoryFile("t", pdf.data(), pdf.size());
    QPDFObjectHandle seite = q.getAllPages().at(0);
    auto box = seite.getKey("/MediaBox");
    // A4 in whole points: 210 / 25.4 * 72 = 595.3 and 297 / 25.4 * 72 = 841.9.
    EXPECT_EQ(box.unparse(), "[ 0 0 595 842 ]");
  }
  EXPECT_NE(pdfText(PdfWerkzeug::testSeite("Testseite Müller – Drucker")).find("Testseite Müller – Drucker"),
            std::string::npos);
  // Letters Helvetica's encoding lacks become "?", the rest stays.
  EXPECT_NE(pdfText(PdfWerkzeug::testSeite("ŁÓDŹ")).find("?ÓD?"), std::string::npos);
}

}  // namespace
}  // namespace pontivo
