// The agent as the installed executable runs it, with two test places: `--etc <folder>` stands for
// /etc (managed and preset files), `--ca <file>` is trusted besides the system's roots.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Agent.h"
#include "SorvanePontivo/PontivoKern.h"

int main(int argc, char** argv) {
  pontivo::Texte::setzeProduktDE(pontivo::build::produktDE);
  pontivo::Texte::setzeProduktEN(pontivo::build::produktEN);
  pontivo::OrteWurzeln wurzeln = pontivo::Orte::system().wurzeln();
  pontivo::Anwendung::Optionen optionen;
  optionen.programm = PONTIVO_BAU "/SorvanePontivo/sorvane-pontivo";
  optionen.kernFabrik = &pontivo::PontivoKern::erstellen;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--etc") == 0) {
      wurzeln.etc = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--ca") == 0) {
      optionen.zusatzCa = std::filesystem::path(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  return pontivo::agentAusfuehren(n, rest.data(), pontivo::Orte(wurzeln), std::move(optionen));
}
