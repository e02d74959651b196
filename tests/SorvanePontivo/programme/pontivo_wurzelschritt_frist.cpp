// The installed root step with a time bound and a publisher key of the test's choosing:
//   pontivo_wurzelschritt_frist <seconds> <fingerprint> <paket.deb> <signatur.asc> <sha256> <version>
// The same program as `pontivo-update-installieren` (WurzelSchritt::programm at the installed
// places); only the bound of its waits and the accepted key come from the command line.
#include <chrono>
#include <cstdlib>

#include "SorvanePontivo/wurzelschritt/Programm.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto orte = pontivo::WurzelSchritt::installierteOrte(argv[2]);
  orte.sperrFrist = std::chrono::seconds(std::atoi(argv[1]));
  argv[2] = argv[0];
  return pontivo::WurzelSchritt::programm(argc - 2, argv + 2, orte);
}
