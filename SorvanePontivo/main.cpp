#include <cstdio>
#include <cstring>

#include "BuildInfo.h"
#include "SorvanePontivo/EinzelInstanz.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s (%s)\n", pontivo::build::produktDE, pontivo::build::version, pontivo::build::nummer);
    return 0;
  }
  if (argc <= 1 || std::strncmp(argv[1], "--", 2) != 0) {
    // A second agent of the same user ends here, before it reads settings or writes a log line.
    if (const auto datei = pontivo::EinzelInstanz::standardDatei()) {
      static pontivo::EinzelInstanz instanz(*datei);  // held until the process ends
      if (instanz.ergebnis() == pontivo::EinzelInstanz::Ergebnis::besetzt) return 0;
    }
  }
  std::printf("%s %s\n", pontivo::build::produktDE, pontivo::build::version);
  return 0;
}
