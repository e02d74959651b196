#include <cstdio>
#include <cstring>

#include "BuildInfo.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s (%s)\n", pontivo::build::produktDE, pontivo::build::version, pontivo::build::nummer);
    return 0;
  }
  std::printf("%s %s\n", pontivo::build::produktDE, pontivo::build::version);
  return 0;
}
