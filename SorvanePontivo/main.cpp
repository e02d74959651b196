#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "BuildInfo.h"
#include "SorvanePontivo/Anwendung.h"
#include "SorvanePontivo/Anzeige.h"
#include "SorvanePontivo/EinzelInstanz.h"
#include "SorvanePontivo/SignalBruecke.h"

namespace {

std::filesystem::path diesesProgramm(const char* argv0) {
  std::error_code fehler;
  auto pfad = std::filesystem::read_symlink("/proc/self/exe", fehler);
  if (!fehler) return pfad;
  return std::filesystem::absolute(argv0, fehler);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s (%s)\n", pontivo::build::produktDE, pontivo::build::version, pontivo::build::nummer);
    return 0;
  }
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    std::fprintf(stderr, "unbekannte Option: %s\n", argv[1]);
    return 64;
  }

  // A second agent of the same user ends here, before it reads settings or writes a log line.
  if (const auto datei = pontivo::EinzelInstanz::standardDatei()) {
    static pontivo::EinzelInstanz instanz(*datei);  // held until the process ends
    if (instanz.ergebnis() == pontivo::EinzelInstanz::Ergebnis::besetzt) return 0;
  }

  // No desktop (a print station, an SSH session): draw offscreen and keep serving.
  std::string plattformHinweis;
  if (const auto plattform = pontivo::ohneAnzeigePlattform([](const char* n) { return std::getenv(n); })) {
    ::setenv("QT_QPA_PLATFORM", plattform->c_str(), 1);
    plattformHinweis = "Keine Anzeige gefunden, Qt-Plattform " + *plattform;
  }

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  pontivo::Anwendung::Optionen optionen;
  optionen.programm = diesesProgramm(argv[0]);
  optionen.plattformHinweis = std::move(plattformHinweis);
  pontivo::Anwendung anwendung(pontivo::Orte::system(), std::move(optionen));

  pontivo::SignalBruecke signale([&](int) {
    anwendung.beenden();
    QApplication::quit();
  });
  anwendung.hochfahren();
  const int status = app.exec();
  anwendung.beenden();
  return status;
}
