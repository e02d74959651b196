#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BuildInfo.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/EinzelInstanz.h"
#include "SorvanePontivo/Kommandozeile.h"

int main(int argc, char** argv) {
  pontivo::Texte::setzeProduktDE(pontivo::build::produktDE);
  pontivo::Texte::setzeProduktEN(pontivo::build::produktEN);

  // The support command line runs before any GUI object exists, so it works without a display.
  if (pontivo::Kommandozeile::gewaehlt(argc, argv)) {
    std::error_code fehler;
    auto programm = std::filesystem::read_symlink("/proc/self/exe", fehler);
    if (fehler) programm = std::filesystem::absolute(argv[0], fehler);
    return pontivo::Kommandozeile::ausfuehren(std::vector<std::string>(argv + 1, argv + argc),
                                              pontivo::Kommandozeile::Umgebung::system(programm));
  }

  // A second agent of the same user ends here, before it reads settings or writes a log line.
  if (const auto datei = pontivo::EinzelInstanz::standardDatei()) {
    static pontivo::EinzelInstanz instanz(*datei);  // held until the process ends
    if (instanz.ergebnis() == pontivo::EinzelInstanz::Ergebnis::besetzt) return 0;
  }
  // The application starts here.
  std::printf("%s %s\n", pontivo::build::produktDE, pontivo::build::version);
  return 0;
}
