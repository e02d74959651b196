// pontivo-update-installieren <paket.deb> <signatur.asc> <sha256> <version>
// Run as root through pkexec by the agent; see WurzelSchritt.h for what it checks.
#include "SorvanePontivo/wurzelschritt/Programm.h"
#include "UpdateHerausgeber.h"

int main(int argc, char** argv) {
  return pontivo::WurzelSchritt::programm(
      argc, argv, pontivo::WurzelSchritt::installierteOrte(pontivo::build::herausgeberFingerabdruck));
}
