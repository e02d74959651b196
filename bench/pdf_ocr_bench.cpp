// Figures for the scan document path: PDF build with text layers, the text layer's size, text
// recognition (alone, a whole scan at once, and the `tesseract` command over the same pages) and
// counting the pages of a long PDF. Prints figures; asserts nothing.
//   pdf_ocr_bench [--seiten N] [--ohne-ocr]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuenorGeraete/Prozess.h"
#include "QuenorGeraete/TesseractOcr.h"
#include "QuenorKern/documents/JpegBild.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/TempOrdner.h"
#include "support/Testbilder.h"

using namespace pontivo;
using Uhr = std::chrono::steady_clock;

namespace {

double sekunden(Uhr::time_point seit) { return std::chrono::duration<double>(Uhr::now() - seit).count(); }

double cpuSekunden() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// An A4 page at 200 dpi (1654 x 2339, grey) filled with copies of the text fixture.
std::string a4Seite(const JpegBild::Pixel& vorlage, int nummer) {
  JpegBild::Pixel seite{1654, 2339, JpegBild::Farbraum::grau, std::string(1654u * 2339u, static_cast<char>(255))};
  for (int reihe = 0; reihe < 4; ++reihe) {
    const int y0 = 80 + reihe * 560, x0 = 100 + (nummer + reihe) % 3 * 150;
    for (int y = 0; y < vorlage.hoehe && y0 + y < seite.hoehe; ++y) {
      for (int x = 0; x < vorlage.breite && x0 + x < seite.breite; ++x) {
        seite.daten[static_cast<std::size_t>(y0 + y) * seite.breite + x0 + x] =
            vorlage.daten[static_cast<std::size_t>(y) * vorlage.breite + x];
      }
    }
  }
  return JpegBild::kodieren(seite, 85, 200).value();
}

}  // namespace

int main(int argc, char** argv) {
  int anzahl = 10;
  bool ocr = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seiten") && i + 1 < argc) anzahl = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--ohne-ocr")) ocr = false;
  }
  const auto vorlage = JpegBild::dekodieren(test::fixture("rechnung.jpg"), JpegBild::Farbraum::grau);
  if (!vorlage) {
    std::fprintf(stderr, "fixture tests/fixtures/rechnung.jpg not readable\n");
    return 1;
  }
  std::vector<std::string> seiten;
  for (int i = 0; i < anzahl; ++i) seiten.push_back(a4Seite(*vorlage, i));
  std::size_t bildBytes = 0;
  for (const auto& s : seiten) bildBytes += s.size();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("pages: %d A4 at 200 dpi, %.1f KiB of JPEG\n", anzahl, bildBytes / 1024.0);

  // Lines as recognition gives them for such a page: 8 lines of about 20 characters.
  std::vector<std::vector<OcrZeile>> zeilen(seiten.size());
  for (auto& z : zeilen) {
    for (int k = 0; k < 8; ++k) z.push_back({"Rechnung Nr. 4711 Łódź", 0.06, 0.9 - k * 0.11, 0.22, 0.017});
  }

  // Best of three, so the first run's cold caches do not count.
  std::optional<std::string> ohne, mit;
  double zeitOhne = 1e9, zeitMit = 1e9;
  auto t = Uhr::now();
  for (int r = 0; r < 3; ++r) {
    t = Uhr::now();
    ohne = PdfWerkzeug::pdf(seiten, 200);
    zeitOhne = std::min(zeitOhne, sekunden(t));
    t = Uhr::now();
    mit = PdfWerkzeug::pdf(seiten, 200, zeilen);
    zeitMit = std::min(zeitMit, sekunden(t));
  }
  if (!ohne || !mit) return 1;
  std::printf("PDF build, %d pages: %.1f ms without text layer, %.1f ms with text layers\n", anzahl, zeitOhne * 1e3,
              zeitMit * 1e3);
  std::printf("PDF size: %zu bytes without, %zu with text layers; overhead of the images %.0f bytes/page\n",
              ohne->size(), mit->size(), (static_cast<double>(ohne->size()) - bildBytes) / anzahl);
  std::printf("text layer overhead: %.0f bytes/page (8 lines each), %.0f bytes in all (fonts shared by all pages)\n",
              (static_cast<double>(mit->size()) - ohne->size()) / anzahl,
              static_cast<double>(mit->size()) - ohne->size());

  // Page count of a 500-page document.
  std::vector<std::string> viele(500, test::testJpeg(16, 16, 72, true));
  const auto lang = PdfWerkzeug::pdf(viele, 72);
  t = Uhr::now();
  const auto n = PdfWerkzeug::seiten(*lang);
  std::printf("page count of a %zu-byte 500-page PDF: %d pages in %.2f ms\n", lang->size(), n.value_or(-1),
              sekunden(t) * 1e3);

  if (!ocr) return 0;
  TesseractOcr tesseract;
  const std::vector<std::string> sprachen{"de-DE", "en-US"};
  double cpu = cpuSekunden();
  t = Uhr::now();
  tesseract.erkennen({seiten[0]}, sprachen);
  std::printf("recognition deu+eng, one page alone: %.2f s (CPU %.2f s)\n", sekunden(t), cpuSekunden() - cpu);
  cpu = cpuSekunden();
  t = Uhr::now();
  const auto alle = tesseract.erkennen(seiten, sprachen);
  const double zeitAlle = sekunden(t);
  std::size_t anzahlZeilen = 0;
  for (const auto& s : alle) anzahlZeilen += s.size();
  std::printf("recognition deu+eng, %d pages at once: %.2f s, %.2f s/page (CPU %.2f s), %zu lines\n", anzahl, zeitAlle,
              zeitAlle / anzahl, cpuSekunden() - cpu, anzahlZeilen);

  test::TempOrdner ordner;
  std::ofstream liste(ordner / "liste.txt");
  for (int i = 0; i < anzahl; ++i) {
    std::string name = std::to_string(i);
    name += ".jpg";
    test::schreibeDatei(ordner / name, seiten[i]);
    liste << (ordner / name).string() << "\n";
  }
  liste.close();
  // The command as installed (OpenMP threads in every engine), then limited to one thread. On a
  // busy machine the first can take many times longer; it is cut off after two minutes.
  for (const bool einFaden : {false, true}) {
    if (einFaden) ::setenv("OMP_THREAD_LIMIT", "1", 1);
    t = Uhr::now();
    const auto lauf = Prozess::laufen("/usr/bin/tesseract",
                                      {(ordner / "liste.txt").string(), (ordner / "aus").string(), "-l", "deu+eng"},
                                      std::chrono::minutes(2));
    std::printf("tesseract command%s, same %d pages in one run: %.2f s%s\n", einFaden ? " with OMP_THREAD_LIMIT=1" : "",
                anzahl, sekunden(t), lauf.ende == Prozess::Ende::zeitlimit ? " (cut off at 2 minutes)" : "");
    std::fflush(stdout);
  }
  return 0;
}
