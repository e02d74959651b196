#pragma once
// The agent's process after the command line: one process per state folder, the headless choice,
// the event loop, and a clean end on SIGTERM and SIGINT. The places and options are parameters so
// a test program runs the same sequence in private folders.
#include "QuenorKern/config/Orte.h"
#include "SorvanePontivo/Anwendung.h"

namespace pontivo {

int agentAusfuehren(int argc, char** argv, Orte orte, Anwendung::Optionen optionen);

}  // namespace pontivo
