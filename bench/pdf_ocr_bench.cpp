// Figures for the scan document path on dense pages (A4 invoices at 200 dpi in colour, about 45
// lines in columns with a table; tests/support/Rechnungsbild): the PDF build without recognition
// against img2pdf, text recognition of all pages at once against the `tesseract` command run one
// process per core with OMP_THREAD_LIMIT=1 on the same pages, the share of printed words each
// recognises, the bytes the text layer adds per page (ours against the PDF tesseract writes), the
// resident memory around recognition, and counting the pages of a long PDF. Prints figures;
// asserts nothing.
//   pdf_ocr_bench [--seiten N] [--ohne-ocr]
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuenorGeraete/Prozess.h"
#include "QuenorGeraete/TesseractOcr.h"
#include "QuenorKern/Speicher.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/Rechnungsbild.h"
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

double kinderCpu() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// "VmRSS" or "VmHWM" of this process in MiB.
double status(const char* name) {
  std::ifstream f("/proc/self/status");
  for (std::string z; std::getline(f, z);)
    if (z.rfind(std::string(name) + ":", 0) == 0) return std::strtod(z.c_str() + std::strlen(name) + 1, nullptr) / 1024;
  return -1;
}

void zeile(const std::string& arbeit, const std::string& pontivo, const std::string& anker, const std::string& ziel) {
  std::printf("| %s | %s | %s | %s |\n", arbeit.c_str(), pontivo.c_str(), anker.c_str(), ziel.c_str());
}

std::string f(const char* format, double a, double b = 0) {
  char t[160];
  std::snprintf(t, sizeof t, format, a, b);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int anzahl = 10;
  bool ocr = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seiten") && i + 1 < argc) anzahl = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--ohne-ocr")) ocr = false;
  }
  Speicher::einrichten();  // as the application does at its start
  // For the tesseract command below; set before any thread exists.
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::vector<std::string> seiten;
  std::vector<std::vector<std::string>> gedruckt;
  for (int i = 0; i < anzahl; ++i) {
    auto s = test::rechnungsbild(i);
    if (!s) {
      std::fprintf(stderr, "could not draw the pages (ImageMagick's convert, fonts-dejavu-core)\n");
      return 1;
    }
    seiten.push_back(std::move(s->jpeg));
    gedruckt.push_back(std::move(s->woerter));
  }
  std::size_t bildBytes = 0, woerter = 0;
  for (const auto& s : seiten) bildBytes += s.size();
  for (const auto& g : gedruckt) woerter += g.size();
  const unsigned kerne = std::max(1u, std::thread::hardware_concurrency());
  std::printf("pages: %d dense A4 invoices at 200 dpi in colour, %.0f KiB of JPEG per page, %.0f printed words per "
              "page; %u cores\n",
              anzahl, bildBytes / 1024.0 / anzahl, static_cast<double>(woerter) / anzahl, kerne);

  test::TempOrdner ordner;
  std::vector<std::string> dateien;
  for (int i = 0; i < anzahl; ++i) {
    dateien.push_back((ordner / (std::to_string(i) + ".jpg")).string());
    test::schreibeDatei(dateien.back(), seiten[i]);
  }

  std::printf("| work | Pontivo | anchor, same run | goal |\n|---|---|---|---|\n");

  // PDF build, best of five, as the scan path calls it after recognition (pages known to decode)
  // and as a caller that decoded nothing calls it; img2pdf over the same files.
  double zeitGeprueft = 1e9, zeitDirekt = 1e9, zeitImg2pdf = 1e9;
  std::optional<std::string> ohne;
  for (int r = 0; r < 5; ++r) {
    auto t = Uhr::now();
    ohne = PdfWerkzeug::pdf(seiten, 200, std::nullopt, PdfWerkzeug::Bilder::dekodierbar);
    zeitDirekt = std::min(zeitDirekt, sekunden(t));
    t = Uhr::now();
    PdfWerkzeug::pdf(seiten, 200);
    zeitGeprueft = std::min(zeitGeprueft, sekunden(t));
  }
  const bool img2pdf = std::filesystem::exists("/usr/bin/img2pdf");
  if (img2pdf) {
    std::vector<std::string> args = dateien;
    args.insert(args.end(), {"-o", (ordner / "img2pdf.pdf").string()});
    for (int r = 0; r < 3; ++r) {
      const auto t = Uhr::now();
      Prozess::laufen("/usr/bin/img2pdf", args, std::chrono::minutes(2));
      zeitImg2pdf = std::min(zeitImg2pdf, sekunden(t));
    }
  }
  if (!ohne) return 1;
  zeile("PDF build without recognition",
        f("%.2f ms/page (%.2f with a test decode of each page)", zeitDirekt * 1e3 / anzahl, zeitGeprueft * 1e3 / anzahl),
        img2pdf ? f("img2pdf: %.2f ms/page", zeitImg2pdf * 1e3 / anzahl) : "img2pdf not installed", "<= 3 ms/page");

  // Page count of a 500-page document.
  std::vector<std::string> viele(500, test::testJpeg(16, 16, 72, true));
  const auto lang = PdfWerkzeug::pdf(viele, 72);
  auto t = Uhr::now();
  const auto n = PdfWerkzeug::seiten(*lang);
  std::printf("page count of a %zu-byte 500-page PDF: %d pages in %.2f ms\n", lang->size(), n.value_or(-1),
              sekunden(t) * 1e3);

  if (!ocr) return 0;
  TesseractOcr tesseract;
  const std::vector<std::string> sprachen{"de-DE", "en-US"};
  ::malloc_trim(0);
  const double rssVorher = status("VmRSS");
  double cpu = cpuSekunden();
  t = Uhr::now();
  const auto zeilen = tesseract.erkennen(seiten, sprachen);
  const double zeitAlle = sekunden(t), cpuAlle = cpuSekunden() - cpu;
  const double rssDanach = status("VmRSS"), rssSpitze = status("VmHWM");

  // The command: one process per page, as many at a time as there are cores, each engine on one
  // thread; text and its own searchable PDF from the same run.
  std::atomic<std::size_t> naechste{0};
  const double kinderVorher = kinderCpu();
  t = Uhr::now();
  {
    std::vector<std::jthread> faeden;
    for (unsigned k = 0; k < std::min<unsigned>(kerne, static_cast<unsigned>(anzahl)); ++k)
      faeden.emplace_back([&] {
        for (std::size_t i; (i = naechste++) < seiten.size();) {
          std::string name = "t";
          name += std::to_string(i);
          Prozess::laufen("/usr/bin/tesseract", {dateien[i], (ordner / name).string(), "-l", "deu+eng", "txt", "pdf"},
                          std::chrono::minutes(5));
        }
      });
  }
  const double zeitBefehl = sekunden(t), cpuBefehl = kinderCpu() - kinderVorher;

  double trefferUns = 0, trefferBefehl = 0, befehlPdf = 0;
  for (int i = 0; i < anzahl; ++i) {
    std::vector<std::string> erkannt;
    for (const auto& z : zeilen[i])
      for (auto& w : test::woerterIn(z.text)) erkannt.push_back(std::move(w));
    trefferUns += test::trefferquote(gedruckt[i], erkannt);
    const auto txt = ordner / ("t" + std::to_string(i) + ".txt");
    const auto pdf = ordner / ("t" + std::to_string(i) + ".pdf");
    if (std::filesystem::exists(txt)) trefferBefehl += test::trefferquote(gedruckt[i], test::woerterIn(test::leseDatei(txt)));
    if (std::filesystem::exists(pdf))
      befehlPdf += static_cast<double>(std::filesystem::file_size(pdf)) - static_cast<double>(seiten[i].size());
  }
  const auto mit = PdfWerkzeug::pdf(seiten, 200, zeilen, PdfWerkzeug::Bilder::dekodierbar);
  const double ebene = mit ? (static_cast<double>(mit->size()) - static_cast<double>(ohne->size())) / anzahl : 0;

  zeile("recognition deu+eng, " + std::to_string(anzahl) + " pages",
        f("%.2f s (%.2f s/page)", zeitAlle, zeitAlle / anzahl) + f(", CPU %.1f s", cpuAlle),
        f("tesseract, one process per core: %.2f s", zeitBefehl) + f(", CPU %.1f s", cpuBefehl),
        "no slower than the anchor");
  zeile("printed words recognised", f("%.1f %%", 100 * trefferUns / anzahl),
        f("tesseract: %.1f %%", 100 * trefferBefehl / anzahl), "as many as the anchor");
  zeile("text layer per page", f("%.0f bytes", ebene), f("tesseract's PDF: %.0f bytes beside the image", befehlPdf / anzahl),
        "-");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  zeile("resident memory around recognising " + std::to_string(anzahl) + " pages",
        f("%.1f MiB before, peak %.1f", rssVorher, rssSpitze) + f(", %.1f right after, %.1f 2 s later", rssDanach, status("VmRSS")),
        "-", "back within 10 MB of before");
  return 0;
}
