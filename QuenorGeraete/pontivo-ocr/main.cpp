// pontivo-ocr: recognises the text of scanned pages for the agent, one process per recognition, so
// the engine's memory all goes back when it ends and a crash of the engine takes only this process
// with it. Reads the page files named on its command line and writes the lines of
// OcrProtokoll on standard output (README-Scannen.md).
//   pontivo-ocr [--sprache CODE]... SEITE...
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorGeraete/GanzeDatei.h"
#include "QuenorGeraete/OcrKennung.h"
#include "QuenorGeraete/OcrProtokoll.h"
#include "QuenorGeraete/TesseractOcr.h"

namespace {

using namespace pontivo;

int ausgabe = 1;

// The agent that went away ends us.
void schreiben(const std::string& s) {
  if (!allesSchreiben(ausgabe, s)) ::_exit(3);
}

[[noreturn]] void scheitern(std::string_view text, int status = 1) {
  schreiben(ScanProtokoll::zeile({"fehler", text}));
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // An orphan would only burn the cores for nobody.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::signal(SIGPIPE, SIG_IGN);
  // The engine's libraries may print; only our lines go to the agent.
  ausgabe = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (ausgabe < 0 || ::dup2(2, 1) < 0) return 70;
  // First of all: which build this is, so an agent of another build never reads on.
  schreiben(ScanProtokoll::zeile({OcrKennung::zeile, OcrKennung::eigene()}));

  std::vector<std::string> sprachen, seiten;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sprache") && i + 1 < argc) {
      sprachen.emplace_back(argv[++i]);
      continue;
    }
    auto seite = ganzeDatei(argv[i]);
    // An empty page is no image either; the engine says so in its own words.
    seiten.push_back(seite ? std::move(*seite) : std::string());
  }
  if (seiten.empty()) scheitern("Keine Seiten", 64);

  TesseractOcr ocr;
  ocr.beiFehlenderSprache([](const std::string& text) { schreiben(ScanProtokoll::zeile({"hinweis", text})); });
  try {
    const auto ergebnis = ocr.erkennen(seiten, sprachen);
    std::string aus;
    for (const auto& s : ergebnis) aus += OcrProtokoll::seite(s);
    aus += ScanProtokoll::zeile({"fertig"});
    schreiben(aus);
  } catch (const GeraeteFehler& f) {
    scheitern(f.meldung());
  } catch (const std::exception&) {
    scheitern("Texterkennung fehlgeschlagen");
  }
  // Everything goes back with the process; nothing to tear down one by one.
  ::_exit(0);
}
