// Figures for the scan document path on dense pages (A4 invoices at 200 dpi in colour, about 45
// lines in columns with a table; tests/support/Rechnungsbild), each side by side with its anchor in
// rounds whose order changes every round (bench/Runden.h): the PDF build without recognition
// against img2pdf; text recognition as the application runs it (the helper pontivo-ocr of the
// build tree, OcrHelfer) against the `tesseract` command run one process per core with
// OMP_THREAD_LIMIT=1 on the same pages, for each page count; the share of printed words each
// recognises and the bytes each PDF with its text layer adds over the same base (one img2pdf file of
// the same JPEGs; tesseract's PDF of all pages in one file);
// the caller's resident memory around a recognition; the page count of a long PDF. Prints
// figures; asserts nothing.
//   pdf_ocr_bench [--seiten N[,N...]] [--runden R] [--ohne-ocr]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuenorGeraete/OcrHelfer.h"
#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/Speicher.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "Runden.h"
#include "support/Prozessmessung.h"
#include "support/Rechnungsbild.h"
#include "support/TempOrdner.h"
#include "support/Testbilder.h"

using namespace pontivo;
using bench::median;
using Uhr = std::chrono::steady_clock;

namespace {

double sekunden(Uhr::time_point seit) { return std::chrono::duration<double>(Uhr::now() - seit).count(); }

std::string f(const char* format, double a, double b = 0, double c = 0) {
  char t[200];
  std::snprintf(t, sizeof t, format, a, b, c);
  return t;
}

void zeile(const std::string& arbeit, const std::string& pontivo, const std::string& anker, const std::string& ziel) {
  std::printf("| %s | %s | %s | %s |\n", arbeit.c_str(), pontivo.c_str(), anker.c_str(), ziel.c_str());
}

std::string spanne(const std::vector<double>& v, const char* format) {
  const auto [a, b] = std::minmax_element(v.begin(), v.end());
  return v.empty() ? "-" : f(format, *a) + "…" + f(format, *b);
}

double groesse(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> anzahlen{1, 4, 10, 20};
  int runden = 3;
  bool ocr = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seiten") && i + 1 < argc) {
      anzahlen.clear();
      std::stringstream s(argv[++i]);
      for (std::string t; std::getline(s, t, ',');) anzahlen.push_back(std::max(1, std::atoi(t.c_str())));
    } else if (!std::strcmp(argv[i], "--runden") && i + 1 < argc) {
      runden = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--ohne-ocr")) {
      ocr = false;
    }
  }
  if (anzahlen.empty()) anzahlen = {10};
  Speicher::einrichten();  // as the application does at its start
  // For the tesseract command below; set before any thread exists.
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const int anzahl = *std::max_element(anzahlen.begin(), anzahlen.end());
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
  std::printf("pages: up to %d dense A4 invoices at 200 dpi in colour, %.0f KiB of JPEG per page, %.0f printed words "
              "per page; %u cores; %d rounds per row, the order changing every round; load at start %s\n",
              anzahl, bildBytes / 1024.0 / anzahl, static_cast<double>(woerter) / anzahl, kerne, runden,
              bench::last().c_str());

  test::TempOrdner ordner;
  std::vector<std::string> dateien;
  for (int i = 0; i < anzahl; ++i) {
    dateien.push_back((ordner / (std::to_string(i) + ".jpg")).string());
    test::schreibeDatei(dateien.back(), seiten[i]);
  }
  const bool img2pdf = std::filesystem::exists("/usr/bin/img2pdf");
  auto img2pdfLauf = [&](int n, const std::filesystem::path& aus) {
    std::vector<std::string> args(dateien.begin(), dateien.begin() + n);
    args.insert(args.end(), {"-o", aus.string()});
    return Prozess::laufen("/usr/bin/img2pdf", args, std::chrono::minutes(2)).status == 0;
  };

  std::printf("| work | Pontivo | anchor, same run | goal |\n|---|---|---|---|\n");

  // PDF build of all pages, as the scan path calls it after recognition (pages known to decode),
  // against img2pdf over the same files.
  {
    bench::Paare p;
    std::vector<double> geprueft;
    std::optional<std::string> ohne;
    for (int r = 0; r < std::max(5, runden); ++r) {
      double uns = 0, anker = 0;
      bench::imWechsel(
          r,
          [&] {
            auto t = Uhr::now();
            ohne = PdfWerkzeug::pdf(seiten, 200, std::nullopt, PdfWerkzeug::Bilder::dekodierbar);
            uns = sekunden(t);
            t = Uhr::now();
            PdfWerkzeug::pdf(seiten, 200);
            geprueft.push_back(sekunden(t));
          },
          [&] {
            if (!img2pdf) return;
            const auto t = Uhr::now();
            img2pdfLauf(anzahl, ordner / "img2pdf.pdf");
            anker = sekunden(t);
          });
      p.dazu(uns, anker);
    }
    zeile("PDF build without recognition, " + std::to_string(anzahl) + " pages",
          f("%.2f ms/page (%.2f with a test decode of each page)", median(p.pontivo) * 1e3 / anzahl,
            median(geprueft) * 1e3 / anzahl),
          img2pdf ? f("img2pdf: %.2f ms/page", median(p.anker) * 1e3 / anzahl) : "img2pdf not installed",
          "<= 3 ms/page");
  }

  // Page count of a 500-page document.
  {
    std::vector<std::string> viele(500, test::testJpeg(16, 16, 72, true));
    const auto lang = PdfWerkzeug::pdf(viele, 72);
    auto t = Uhr::now();
    const auto n = PdfWerkzeug::seiten(*lang);
    std::printf("page count of a %zu-byte 500-page PDF: %d pages in %.2f ms\n", lang->size(), n.value_or(-1),
                sekunden(t) * 1e3);
  }
  if (!ocr) return 0;

  const auto helfer = OcrHelfer::nebenProgramm(std::filesystem::path(PONTIVO_BAU) / "SorvanePontivo" / "sorvane-pontivo");
  if (!std::filesystem::exists(helfer)) {
    std::fprintf(stderr, "the recognition helper %s is not built\n", helfer.c_str());
    return 1;
  }
  OcrHelfer pontivo(helfer, ordner / "tmp");
  const std::vector<std::string> sprachen{"de-DE", "en-US"};

  // Memory first, before any other child ran: the caller (the agent's part) around a recognition
  // of ten pages or all there are, and the helper's peak (the largest child so far).
  {
    const int n = std::min(anzahl, 10);
    const std::vector<std::string> teil(seiten.begin(), seiten.begin() + n);
    Speicher::zurueckgeben();
    const auto vorher = test::prozessstand(::getpid());
    const auto t = Uhr::now();
    pontivo.erkennen(teil, sprachen);
    const double zeit = sekunden(t);
    const auto danach = test::prozessstand(::getpid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto spaeter = test::prozessstand(::getpid());
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    zeile("resident memory of the caller around recognising " + std::to_string(n) + " pages (" + f("%.1f s", zeit) + ")",
          f("%.1f MiB before, %.1f right after, %.1f 2 s later", vorher.rssMiB, danach.rssMiB, spaeter.rssMiB) +
              f("; the helper's peak %.0f MiB, all gone with it", r.ru_maxrss / 1024.0),
          "-", "back within 10 MB of before");
  }

  // Recognition of the first n pages: the helper against the command one process per page, as
  // many at a time as there are cores, each engine on one thread; its text and its own searchable
  // PDF from the same run.
  auto befehl = [&](int n) {
    std::atomic<int> naechste{0};
    std::vector<std::jthread> faeden;
    for (unsigned k = 0; k < std::min<unsigned>(kerne, static_cast<unsigned>(n)); ++k)
      faeden.emplace_back([&] {
        for (int i; (i = naechste++) < n;) {
          std::string name = "t";
          name += std::to_string(i);
          Prozess::laufen("/usr/bin/tesseract", {dateien[i], (ordner / name).string(), "-l", "deu+eng", "txt", "pdf"},
                          std::chrono::minutes(5));
        }
      });
  };
  std::vector<std::vector<OcrZeile>> zeilen;
  std::printf("| recognition deu+eng | Pontivo (median) | `tesseract` one process per core (median) | paired ratio, "
              "median (range) |\n|---|---|---|---|\n");
  int runde = 0;
  for (const int n : anzahlen) {
    const std::vector<std::string> teil(seiten.begin(), seiten.begin() + n);
    bench::Paare p;
    for (int r = 0; r < runden; ++r, ++runde) {
      double uns = 0, anker = 0;
      bench::imWechsel(
          runde,
          [&] {
            const auto t = Uhr::now();
            auto z = pontivo.erkennen(teil, sprachen);
            uns = sekunden(t);
            if (n == anzahl) zeilen = std::move(z);
          },
          [&] {
            const auto t = Uhr::now();
            befehl(n);
            anker = sekunden(t);
          });
      p.dazu(uns, anker);
    }
    const auto v = p.verhaeltnisse();
    zeile(std::to_string(n) + (n == 1 ? " page" : " pages"), f("%.2f s", median(p.pontivo)),
          f("%.2f s", median(p.anker)), f("%.2f", median(v)) + " (" + spanne(v, "%.2f") + ")");
  }

  // Words and text layers of the largest run; the command's files are those of its last round.
  double trefferUns = 0, trefferBefehl = 0, befehlPdf = 0;
  for (int i = 0; i < anzahl; ++i) {
    std::vector<std::string> erkannt;
    for (const auto& z : zeilen[i])
      for (auto& w : test::woerterIn(z.text)) erkannt.push_back(std::move(w));
    trefferUns += test::trefferquote(gedruckt[i], erkannt);
    const auto txt = ordner / ("t" + std::to_string(i) + ".txt");
    if (std::filesystem::exists(txt)) trefferBefehl += test::trefferquote(gedruckt[i], test::woerterIn(test::leseDatei(txt)));
    befehlPdf += groesse(ordner / ("t" + std::to_string(i) + ".pdf"));
  }
  const auto mit = PdfWerkzeug::pdf(seiten, 200, zeilen, PdfWerkzeug::Bilder::dekodierbar);
  const auto ohne = PdfWerkzeug::pdf(seiten, 200, std::nullopt, PdfWerkzeug::Bilder::dekodierbar);
  std::printf("|---|---|---|---|\n");
  zeile("printed words recognised, " + std::to_string(anzahl) + " pages", f("%.1f %%", 100 * trefferUns / anzahl),
        f("tesseract: %.1f %%", 100 * trefferBefehl / anzahl), "as many as the anchor");
  // The base for both contenders: one img2pdf file of the same JPEGs, as each of them writes one
  // PDF of all the pages: ours, and tesseract's given the list of the images (its own PDF and text
  // layer, one engine on one thread; apart from the timed runs above).
  const auto basisDatei = ordner / "basis.pdf";
  const bool basisDa = img2pdf && img2pdfLauf(anzahl, basisDatei);
  const double basis = groesse(basisDatei);
  double einzeln = 0;  // the same JPEGs as one-page img2pdf files, for the note below
  for (int i = 0; basisDa && i < anzahl; ++i) {
    const auto p = ordner / ("b" + std::to_string(i) + ".pdf");
    Prozess::laufen("/usr/bin/img2pdf", {dateien[i], "-o", p.string()}, std::chrono::minutes(1));
    einzeln += groesse(p);
  }
  std::string liste;
  for (int i = 0; i < anzahl; ++i) liste += dateien[i] + "\n";
  test::schreibeDatei(ordner / "liste.txt", liste);
  Prozess::laufen("/usr/bin/tesseract", {(ordner / "liste.txt").string(), (ordner / "alle").string(), "-l", "deu+eng", "pdf"},
                  std::chrono::minutes(30));
  const double befehlEineDatei = groesse(ordner / "alle.pdf");
  const double eigen = mit && ohne ? (static_cast<double>(mit->size()) - static_cast<double>(ohne->size())) / anzahl : 0;
  if (basisDa && mit) {
    const double ueberBasis = (static_cast<double>(mit->size()) - basis) / anzahl;
    zeile("PDF with text layer per page over one img2pdf file of the same " + std::to_string(anzahl) + " JPEGs",
          f("%.0f bytes (the text layer alone %.0f)", ueberBasis, eigen),
          befehlEineDatei > 0 ? f("tesseract's PDF of the same pages in one file: %.0f bytes", (befehlEineDatei - basis) / anzahl)
                              : std::string("tesseract wrote no PDF"),
          "-");
    std::printf("base: one img2pdf file of %d pages %.0f bytes; the same JPEGs as one-page img2pdf files %.0f bytes in "
                "all, %.0f bytes per page of file overhead; tesseract's one-page PDFs of the timed runs %.0f bytes per "
                "page over them\n",
                anzahl, basis, einzeln, (einzeln - basis) / anzahl, (befehlPdf - einzeln) / anzahl);
  } else {
    zeile("text layer per page", f("%.0f bytes", eigen), "img2pdf not installed", "-");
  }
  std::printf("load at end: %s\n", bench::last().c_str());
  return 0;
}
