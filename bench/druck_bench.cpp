// What one print job costs the agent on top of the print system: the whole job path for a 1 MB PDF
// (poll answer to delivered result: document over TLS from the fake Odoo server, start
// confirmation, journal, temporary file, printer check, hand-over to `lp`, result) against `lp`
// alone sending the same file to the same queue, on a cupsd of its own with 1, 3 and 10 queues.
// Each round runs both, the one that goes first changing every round (bench/Runden.h), so a busy
// machine slows both alike and neither always follows the other; medians are printed, the overhead
// as the median of the rounds' differences, the ratio as the median of the rounds' ratios.
// `lp` runs through the agent's own process runner in both, so the runner's start-up (printed as
// "/bin/true") is in the anchor too. Below the table: the parts of the job path one by one.
// Prints figures; asserts nothing.
//
//   druck_bench [rounds per queue count, default 15]
//
// Needs what tests/support/start-10-cups.sh needs (cupsd, lp); the cupsd is started here, so no
// test services need to run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QuenorGeraete/Prozess.h"
#include "Runden.h"
#include "QuenorKern/Speicher.h"
#include "QuenorKern/documents/JpegBild.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"
#include "QuenorGeraete/CupsDruck.h"
#include "support/AbsturzUmgebung.h"
#include "support/TempOrdner.h"
#include "support/WegeUmgebung.h"

using namespace pontivo;
using namespace std::chrono_literals;
using Zeit = std::chrono::steady_clock;

namespace {

double ms(Zeit::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using bench::median;

// One page of noise, about 1 MB as a PDF: JPEG cannot shrink it.
std::string einMegabytePdf() {
  JpegBild::Pixel p{940, 940, JpegBild::Farbraum::farbe, std::string(940u * 940u * 3u, '\0')};
  std::mt19937 zufall(7);
  for (char& c : p.daten) c = static_cast<char>(zufall());
  return *PdfWerkzeug::pdf({*JpegBild::kodieren(p, 95, 72)}, 72);
}

// The private cupsd of the tests, started for this run only; gone with this object.
class EigenerCupsd {
 public:
  EigenerCupsd() {
    const std::string quelle = PONTIVO_QUELLEN;
    const std::string skript =
        "export PONTIVO_DIENSTE_ORDNER=\"$1\"; . \"$2/tests/support/dienste.sh\"; schlaf=; "
        "trap 'kill $schlaf 2>/dev/null; exit 0' TERM; trap pontivo_dienste_beenden EXIT; "
        ". \"$2/tests/support/start-10-cups.sh\" >/dev/null || exit 1; "
        "printf '%s\\n%s\\n' \"$CUPS_SERVER\" \"$PONTIVO_CUPS_FANG\" > \"$1.bereit\"; "
        "while :; do sleep 3600 & schlaf=$!; wait $schlaf; done";
    const std::string dienste = (ordner_ / "dienste").string();
    prozess_ = std::make_unique<test::Kindprozess>("/bin/bash", std::vector<std::string>{"-c", skript, "cupsd", dienste, quelle});
    const auto bereit = std::filesystem::path(dienste + ".bereit");
    for (int i = 0; i < 600 && !std::filesystem::exists(bereit) && prozess_->laeuft(); ++i)
      std::this_thread::sleep_for(50ms);
    const std::string text = std::filesystem::exists(bereit) ? test::leseDatei(bereit) : "";
    const auto bruch = text.find('\n');
    if (bruch == std::string::npos) return;
    server_ = text.substr(0, bruch);
    fang_ = text.substr(bruch + 1, text.find('\n', bruch + 1) - bruch - 1);
  }
  ~EigenerCupsd() {
    if (prozess_) prozess_->beenden(30s);
  }
  bool laeuft() const { return !server_.empty(); }
  const std::string& server() const { return server_; }
  const std::string& fang() const { return fang_; }

 private:
  test::TempOrdner ordner_;
  std::unique_ptr<test::Kindprozess> prozess_;
  std::string server_, fang_;
};

bool lpadmin(const std::vector<std::string>& args) {
  return Prozess::laufen("/usr/sbin/lpadmin", args, 30s).status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runden = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  Speicher::einrichten();  // as the application does at its start
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  EigenerCupsd cupsd;
  if (!cupsd.laeuft()) {
    std::fprintf(stderr, "could not start a private cupsd (see tests/support/start-10-cups.sh)\n");
    return 1;
  }
  // Before any thread exists: libcups, lp and the job path all read these.
  ::setenv("CUPS_SERVER", cupsd.server().c_str(), 1);
  ::setenv("PONTIVO_CUPS_FANG", cupsd.fang().c_str(), 1);

  const std::string ppd = std::string(PONTIVO_QUELLEN) + "/tests/fixtures/fang.ppd";
  test::WegeUmgebung u;
  const std::string pdf = einMegabytePdf();
  test::schreibeDatei(u.ordner / "lp.pdf", pdf);

  // The start script leaves three queues (Buero_PDF, Etiketten_ZD421, Gestoppt).
  struct Stufe {
    int anzahl;
    std::vector<std::vector<std::string>> aendern;
  };
  std::vector<std::vector<std::string>> dazu;
  for (int i = 4; i <= 10; ++i)
    dazu.push_back({"-p", "Zusatz_" + std::to_string(i), "-E", "-v", "fang:" + cupsd.fang(), "-P", ppd});
  const Stufe stufen[] = {
      {1, {{"-x", "Etiketten_ZD421"}, {"-x", "Gestoppt"}}},
      {3, {{"-p", "Zusatz_2", "-E", "-v", "fang:" + cupsd.fang(), "-P", ppd},
           {"-p", "Zusatz_3", "-E", "-v", "fang:" + cupsd.fang()}}},
      {10, dazu},
  };

  std::printf("print job of a %zu-byte PDF on \"Buero_PDF\", %d rounds each, the order changing every round, medians; "
              "load at start %s\n",
              pdf.size(), runden, bench::last().c_str());
  std::printf("| work | Pontivo | anchor, same run | goal |\n|---|---|---|---|\n");
  int nummer = 0;
  std::vector<double> ueberKosten;
  std::vector<std::string> teile;
  for (const auto& stufe : stufen) {
    for (const auto& a : stufe.aendern)
      if (!lpadmin(a)) std::fprintf(stderr, "lpadmin failed: %s\n", a.at(1).c_str());
    bench::Paare paare;
    for (int r = -2; r < runden; ++r) {  // rounds -2 and -1 warm connection, cache and queue, in both orders
      const std::string id = "BD-" + std::to_string(++nummer);
      u.dokument(id, pdf);
      const auto json = u.job(id, "druck", R"(,"drucker":"Buero_PDF")");
      double jobMs = 0, lpMs = 0;
      bool gut = true;
      bench::imWechsel(
          r + 2,
          [&] {
            const auto t = Zeit::now();
            u.ausfuehren(json);
            jobMs = ms(Zeit::now() - t);
            const auto e = u.ergebnisse(id);
            if (e.size() != 1 || e[0].find(R"("state":"fertig")") == std::string::npos) {
              std::fprintf(stderr, "print job %s failed: %s\n", id.c_str(), e.empty() ? "-" : e[0].c_str());
              gut = false;
            }
          },
          [&] {
            const auto t = Zeit::now();
            const auto l =
                Prozess::laufen("/usr/bin/lp", {"-d", "Buero_PDF", "-t", "lp", "--", (u.ordner / "lp.pdf").string()}, 60s);
            lpMs = ms(Zeit::now() - t);
            if (l.status != 0) {
              std::fprintf(stderr, "lp failed: %s\n", l.fehler.c_str());
              gut = false;
            }
          });
      if (!gut) return 1;
      if (r >= 0) paare.dazu(jobMs, lpMs);
    }
    // The overhead is the median of each round's difference: a job and the lp beside it see the
    // same load, which the difference of two medians would not cancel.
    const double p = median(paare.pontivo), a = median(paare.anker), d = median(paare.differenzen());
    const double v = median(paare.verhaeltnisse());
    ueberKosten.push_back(d);
    // Parts of the job path, for the breakdown: the full printer listing (the device report's,
    // no longer a job's), the job's own look-up of its queue, one durable journal step (an append
    // with fsync, the way journal and outbox write), the document over TLS, the page count, the
    // temporary file, and starting a process.
    std::vector<double> liste, eine, sync, holen, seiten, datei, start;
    const int fd = ::open((u.ordner / "sync.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const auto tempOrdner = TempDruckDatei::ordnerIn(u.orte)();
    for (int r = 0; r < runden; ++r) {
      auto t = Zeit::now();
      u.ausfuehrer->druck().drucker();
      liste.push_back(ms(Zeit::now() - t));
      t = Zeit::now();
      u.ausfuehrer->druck().druckerNamens("Buero_PDF");
      eine.push_back(ms(Zeit::now() - t));
      t = Zeit::now();
      if (::write(fd, "{\"z\":\"erhalten\"}\n", 17) == 17) ::fsync(fd);
      sync.push_back(ms(Zeit::now() - t));
      const std::string id = "BT-" + std::to_string(r);
      u.dokument(id, pdf);
      t = Zeit::now();
      const auto antwort = u.ausfuehrer->klient().anfrage(
          "GET", *u.ausfuehrer->klient().pfad(u.ziel(id), OdooEndpunkte::dokument), "", std::nullopt, 60s, {});
      holen.push_back(ms(Zeit::now() - t));
      t = Zeit::now();
      (void)PdfWerkzeug::seiten(antwort.body);
      seiten.push_back(ms(Zeit::now() - t));
      t = Zeit::now();
      (void)TempDruckDatei::anlegen(tempOrdner, pdf, ".pdf");
      datei.push_back(ms(Zeit::now() - t));
      t = Zeit::now();
      (void)Prozess::laufen("/bin/true", {}, 10s);
      start.push_back(ms(Zeit::now() - t));
    }
    ::close(fd);
    char zeile[400];
    std::snprintf(zeile, sizeof zeile,
                  "%d queues: printer listing %.2f ms, one queue %.2f ms, fsynced journal line %.2f ms, document "
                  "over TLS %.2f ms, page count %.2f ms, temporary file %.2f ms, /bin/true %.2f ms",
                  stufe.anzahl, median(liste), median(eine), median(sync), median(holen), median(seiten),
                  median(datei), median(start));
    teile.emplace_back(zeile);
    std::printf("| print job, 1 MB PDF, %d queue%s | %.1f ms (lp + %.1f ms, paired ratio %.2f) | lp: %.1f ms | %s |\n",
                stufe.anzahl, stufe.anzahl == 1 ? "" : "s", p, d, v, a,
                stufe.anzahl == 3 ? "<= lp + 10 ms" : "independent of the number of queues");
  }
  std::printf("overhead over lp by queue count 1 / 3 / 10: %.1f / %.1f / %.1f ms\n", ueberKosten[0], ueberKosten[1],
              ueberKosten[2]);
  // Where the overhead goes: besides the parts above, a job posts its start and its result over
  // TLS and makes nine durable steps with twelve fsyncs (six journal lines, the replay memory, the
  // outbox filed and cleared); its one queue question and the replay memory's write run while the
  // document comes in.
  for (const auto& t : teile) std::printf("  %s\n", t.c_str());
  std::printf("load at end: %s\n", bench::last().c_str());
  return 0;
}
