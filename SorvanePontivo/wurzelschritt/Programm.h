#pragma once
// The root step as a process: a cleared environment, signals that end only its waiting, the reason
// on standard error and the exit status. The installed program and the tests' program with a
// short time bound both run it.
#include "SorvanePontivo/wurzelschritt/WurzelSchritt.h"

namespace pontivo::WurzelSchritt {

// Runs the step with `argv[1..]` and `orte`; the exit status of the program.
int programm(int argc, char** argv, const Orte& orte);

}  // namespace pontivo::WurzelSchritt
