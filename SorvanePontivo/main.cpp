/*
 * Sets the product names, finds the running executable's path and then hands control either to the
 * support command line or to the GUI agent. Both receive that path, and the chosen one's result
 * becomes the exit status.
 */
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BuildInfo.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Agent.h"
#include "SorvanePontivo/Kommandozeile.h"
#include "SorvanePontivo/PontivoKern.h"

int main(int argc, char** argv) {
  pontivo::Texte::setzeProduktDE(pontivo::build::produktDE);
  pontivo::Texte::setzeProduktEN(pontivo::build::produktEN);
  std::error_code fehler;
  auto programm = std::filesystem::read_symlink("/proc/self/exe", fehler);
  // When the /proc link cannot be read, argv[0] is resolved against the current folder; the
  // error_code form reports failure without throwing.
  if (fehler) programm = std::filesystem::absolute(argv[0], fehler);

  // The support command line runs before any GUI object exists, so it works without a display.
  if (pontivo::Kommandozeile::gewaehlt(argc, argv)) {
    return pontivo::Kommandozeile::ausfuehren(std::vector<std::string>(argv + 1, argv + argc),
                                              pontivo::Kommandozeile::Umgebung::system(programm));
  }

  pontivo::Anwendung::Optionen optionen;
  optionen.programm = programm;
  optionen.kernFabrik = &pontivo::PontivoKern::erstellen;
  return pontivo::agentAusfuehren(argc, argv, pontivo::Orte::system(), std::move(optionen));
}
