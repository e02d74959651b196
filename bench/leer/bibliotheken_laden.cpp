// The anchor of the idle-memory figures: an otherwise empty program that loads the shared libraries
// named on its command line (as the dynamic loader loads a program's libraries at its start: lazy
// binding, global symbols) and prints its resident memory then. Linked against nothing of ours, so
// what it shows is the price of the libraries alone.
//
//   bibliotheken_laden /usr/lib/x86_64-linux-gnu/libcurl.so.4 ...
#include <dlfcn.h>

#include <cstdio>

#include "VmRssZeigen.h"

int main(int argc, char** argv) {
  int fehlend = 0;
  for (int i = 1; i < argc; ++i) {
    if (!::dlopen(argv[i], RTLD_LAZY | RTLD_GLOBAL)) {
      std::fprintf(stderr, "%s\n", ::dlerror());
      ++fehlend;
    }
  }
  if (!vmRssZeigen()) return 1;
  return fehlend == 0 ? 0 : 1;
}
