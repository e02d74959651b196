// Figures for whole jobs on the agent's side: a print job of a 1 MB PDF from the poll answer to its
// delivered result (fake Odoo server on loopback, private cupsd with its capture backend), the
// resident memory before and after each of five consecutive scan jobs of 10 dense invoice pages
// with text recognition (the test backend's scan, its pages replaced by those of
// tests/support/Rechnungsbild), and a scan job
// of 5 pages with text recognition (SANE test backend, the recognition helper). Prints figures; asserts nothing.
// (druck_bench compares the print job with lp on 1, 3 and 10 queues.) Needs the services of scripts/test (start-10-cups.sh, start-30-sane.sh):
//   source tests/support/dienste.sh-style setup, then  auftragswege_bench [--druck N] [--scan N]
// CPU figures: the calling thread (the executor, transport calls), the whole process (adds the
// fake server's side of TLS) and the child processes (lp, lpoptions, pontivo-scan, pontivo-ocr).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QuenorKern/Speicher.h"
#include "QuenorKern/documents/JpegBild.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "support/Prozessmessung.h"
#include "support/Rechnungsbild.h"
#include "support/WegeUmgebung.h"
#include "Runden.h"

using namespace pontivo;

namespace {

double uhr(clockid_t art) {
  timespec t{};
  clock_gettime(art, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double kinderCpu() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Messung {
  double wand = 0, faden = 0, prozess = 0, kinder = 0;
};

template <class F>
Messung messen(F&& f) {
  const double w0 = uhr(CLOCK_MONOTONIC), t0 = uhr(CLOCK_THREAD_CPUTIME_ID), p0 = uhr(CLOCK_PROCESS_CPUTIME_ID),
               k0 = kinderCpu();
  f();
  return {uhr(CLOCK_MONOTONIC) - w0, uhr(CLOCK_THREAD_CPUTIME_ID) - t0, uhr(CLOCK_PROCESS_CPUTIME_ID) - p0,
          kinderCpu() - k0};
}

void zeigen(const char* was, const std::vector<Messung>& m) {
  Messung s;
  for (const auto& x : m) {
    s.wand += x.wand;
    s.faden += x.faden;
    s.prozess += x.prozess;
    s.kinder += x.kinder;
  }
  const double n = static_cast<double>(m.size());
  std::printf("%-34s %3zu runs  wall %8.1f ms  cpu thread %7.1f ms  process %7.1f ms  children %7.1f ms\n", was,
              m.size(), 1e3 * s.wand / n, 1e3 * s.faden / n, 1e3 * s.prozess / n, 1e3 * s.kinder / n);
}

// One page of noise, about 1 MB as a PDF: JPEG cannot shrink it.
std::string einMegabytePdf() {
  JpegBild::Pixel p{940, 940, JpegBild::Farbraum::farbe, std::string(940u * 940u * 3u, '\0')};
  std::mt19937 zufall(7);
  for (char& c : p.daten) c = static_cast<char>(zufall());
  return *PdfWerkzeug::pdf({*JpegBild::kodieren(p, 95, 72)}, 72);
}

bool fertig(const test::WegeUmgebung& u, const std::string& id) {
  const auto e = u.ergebnisse(id);
  return e.size() == 1 && e[0].find(R"("state":"fertig")") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  int druckLaeufe = 5, scanLaeufe = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--druck")) druckLaeufe = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--scan")) scanLaeufe = std::atoi(argv[i + 1]);
  }
  Speicher::einrichten();  // as the application does at its start
  test::WegeUmgebung u;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("load at start: %s\n", bench::last().c_str());

  // What the fake server keeps of uploads must not count as the agent's memory.
  u.odoo.bodiesNurBis(64 * 1024);
  if (!test::WegeUmgebung::cupsFang()) {
    std::printf("print job: skipped, no private cupsd (CUPS_SERVER, PONTIVO_CUPS_FANG)\n");
  } else {
    const std::string pdf = einMegabytePdf();
    std::vector<Messung> m;
    for (int i = 0; i <= druckLaeufe; ++i) {
      const std::string id = "BD-" + std::to_string(i);
      u.dokument(id, pdf);
      const auto json = u.job(id, "druck", R"(,"drucker":"Buero_PDF")");
      const auto x = messen([&] { u.ausfuehren(json); });
      if (!fertig(u, id)) {
        std::printf("print job %s failed: %s\n", id.c_str(), u.log.letzteZeilen().back().c_str());
        return 1;
      }
      if (i > 0) m.push_back(x);  // the first run warms up the connection and the queue
    }
    std::printf("print job, PDF of %zu bytes\n", pdf.size());
    zeigen("  poll answer to delivered result", m);
  }

  if (!test::WegeUmgebung::saneDa()) {
    std::printf("scan job: skipped, no SANE test backend (SANE_CONFIG_DIR, pontivo-scan)\n");
  } else {
    // Ten dense invoice pages, recognised: what stays resident after the scan? The print jobs above
    // brought the process to what a working agent holds between jobs.
    std::vector<std::string> dicht;
    for (int i = 0; i < 10; ++i)
      if (auto s = test::rechnungsbild(i)) dicht.push_back(std::move(s->jpeg));
    if (dicht.size() != 10) {
      std::printf("scan job: skipped, could not draw the pages (ImageMagick's convert)\n");
      return 1;
    }
    u.seitenStatt = std::move(dicht);
    // Five jobs one after the other: a leak of the agent grows from job to job, where a single job
    // could not tell it from what a first scan loads once (library code, the allocator's arenas).
    constexpr int scanJobs = 5;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto vorher = test::prozessstand(::getpid());
    std::string gleich, spaeter, eigen, dauer;
    for (int i = 0; i < scanJobs; ++i) {
      const std::string id = "BS-10-" + std::to_string(i + 1);
      const auto json = u.job(id, "scan", R"(,"quelle":"einzug","ocr":true,"ocr_sprache":"deu")");
      const auto x = messen([&] { u.ausfuehren(json); });
      const double gleichDanach = test::prozessstand(::getpid()).rssMiB;
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const auto danach = test::prozessstand(::getpid());
      if (!fertig(u, id)) {
        std::printf("scan job %s failed: %s\n", id.c_str(), u.ergebnisse(id).empty() ? "-" : u.ergebnisse(id)[0].c_str());
        return 1;
      }
      char t[64];
      const char* komma = i ? " / " : "";
      std::snprintf(t, sizeof t, "%s%.1f", komma, gleichDanach);
      gleich += t;
      std::snprintf(t, sizeof t, "%s%.1f", komma, danach.rssMiB);
      spaeter += t;
      std::snprintf(t, sizeof t, "%s%.1f", komma, danach.anonMiB);
      eigen += t;
      std::snprintf(t, sizeof t, "%s%.1f", komma, x.wand);
      dauer += t;
      std::printf("  scan job %d of %d: %.1f s, %.1f MiB right after, %.1f MiB 3 s later (own data %.1f MiB)\n", i + 1,
                  scanJobs, x.wand, gleichDanach, danach.rssMiB, danach.anonMiB);
    }
    std::printf("| work | Pontivo | anchor, same run | goal |\n|---|---|---|---|\n");
    u.seitenStatt.reset();
    std::printf("| resident memory after each of %d consecutive scan jobs of 10 dense pages with recognition (%s s) | "
                "%.1f MiB before; after each job %s MiB right after, %s MiB 3 s later (own data %.1f MiB before, %s "
                "after; the rest is library code the scans used) | - | back within 10 MB of the idle figure within "
                "seconds; no growth from job to job |\n",
                scanJobs, dauer.c_str(), vorher.rssMiB, gleich.c_str(), spaeter.c_str(), vorher.anonMiB, eigen.c_str());
    std::printf("load: %s\n", bench::last().c_str());

    // The test feeder holds ten sheets; the preview keeps five, as a user would.
    u.ausfuehrer->vorschau = [](const std::vector<std::string>&, std::stop_token) {
      std::vector<SeitenPlan> plan;
      for (int i = 0; i < 5; ++i) plan.emplace_back(i, 0);
      return std::optional(plan);
    };
    std::vector<Messung> m;
    for (int i = 0; i < scanLaeufe; ++i) {
      const std::string id = "BS-" + std::to_string(i);
      const auto json = u.job(id, "scan", R"(,"quelle":"einzug","bearbeiten":true,"ocr":true,"ocr_sprache":"deu")");
      m.push_back(messen([&] { u.ausfuehren(json); }));
      if (!fertig(u, id)) {
        std::printf("scan job %s failed: %s\n", id.c_str(), u.ergebnisse(id).empty() ? "-" : u.ergebnisse(id)[0].c_str());
        return 1;
      }
    }
    std::printf("scan job, 5 pages kept of the test feeder's 10, recognition \"deu\"\n");
    zeigen("  start to delivered result", m);
  }
  return 0;
}
