/*
 * Builds test pages in memory and examines PDFs with external tools. testJpeg paints raw pixels
 * and encodes them; pdfText builds a pdftotext command line with a `{}` placeholder and leaves the
 * temporary file, the substitution and the run to pdfTool.
 */
#include "support/Testbilder.h"

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/documents/JpegBild.h"
#include "support/TempOrdner.h"

namespace pontivo::test {

std::string testJpeg(int w, int h, double dpi, bool grau, int streifen) {
  JpegBild::Pixel p;
  p.breite = w;
  p.hoehe = h;
  p.farbraum = grau ? JpegBild::Farbraum::grau : JpegBild::Farbraum::farbe;
  const int k = p.kanaele();
  p.daten.assign(static_cast<std::size_t>(w) * h * k, static_cast<char>(255));
  for (int y = 0; y < std::min(streifen, h); ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows lie one after another without padding: with w = 100 and k = 3, pixel x = 5, y = 2
      // starts at (200 + 5) * 3 = 615.
      char* px = p.daten.data() + (static_cast<std::size_t>(y) * w + x) * k;
      if (grau) {
        px[0] = 0;
      } else {
        px[0] = static_cast<char>(255), px[1] = 0, px[2] = 0;
      }
    }
  }
  return JpegBild::kodieren(p, 85, dpi).value();
}

PdfWerkzeugLauf pdfTool(const std::string& programm, std::vector<std::string> argumente, const std::string& pdf) {
  TempOrdner ordner;
  const auto datei = (ordner / "d.pdf").string();
  schreibeDatei(datei, pdf);
  for (auto& a : argumente) {
    // Only an argument that is exactly `{}` is replaced; one that merely contains it stays as it
    // is.
    if (a == "{}") a = datei;
  }
  // A generous limit: checking a scan of ten colour pages took over a minute on a loaded machine.
  const auto e = Prozess::laufen(programm, argumente, std::chrono::seconds(600));
  return {e.status, e.aus};
}

std::string pdfText(const std::string& pdf, std::optional<int> seite) {
  std::vector<std::string> arg{"-q", "-enc", "UTF-8"};
  if (seite) {
    arg.insert(arg.end(), {"-f", std::to_string(*seite), "-l", std::to_string(*seite)});
  }
  // The final "-" sends the text to standard output, which is what pdfTool captures.
  arg.insert(arg.end(), {"{}", "-"});
  return pdfTool("/usr/bin/pdftotext", arg, pdf).aus;
}

std::string fixture(const std::string& name) { return leseDatei(std::string(PONTIVO_QUELLEN) + "/tests/fixtures/" + name); }

}  // namespace pontivo::test
