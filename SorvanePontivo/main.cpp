#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BuildInfo.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Anwendung.h"
#include "SorvanePontivo/Anzeige.h"
#include "SorvanePontivo/EinzelInstanz.h"
#include "SorvanePontivo/Kommandozeile.h"
#include "SorvanePontivo/SignalBruecke.h"

int main(int argc, char** argv) {
  pontivo::Texte::setzeProduktDE(pontivo::build::produktDE);
  pontivo::Texte::setzeProduktEN(pontivo::build::produktEN);
  std::error_code fehler;
  auto programm = std::filesystem::read_symlink("/proc/self/exe", fehler);
  if (fehler) programm = std::filesystem::absolute(argv[0], fehler);

  // The support command line runs before any GUI object exists, so it works without a display.
  if (pontivo::Kommandozeile::gewaehlt(argc, argv)) {
    return pontivo::Kommandozeile::ausfuehren(std::vector<std::string>(argv + 1, argv + argc),
                                              pontivo::Kommandozeile::Umgebung::system(programm));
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
  optionen.programm = programm;
  optionen.plattformHinweis = std::move(plattformHinweis);
  pontivo::Anwendung anwendung(pontivo::Orte::system(), std::move(optionen));

  // Logout, systemd, Ctrl-C: stop the core (bounded), answer open previews, leave the loop.
  pontivo::SignalBruecke signale([&](int) {
    anwendung.beenden();
    QApplication::quit();
  });
  anwendung.hochfahren();
  const int status = app.exec();
  anwendung.beenden();
  return status;
}
