// The anchor of the idle-memory figures: an otherwise empty program that loads the shared libraries
// named on its command line (as the dynamic loader loads a program's libraries at its start: lazy
// binding, global symbols) and prints its resident memory then. Linked against nothing of ours, so
// what it shows is the price of the libraries alone.
//
//   bibliotheken_laden /usr/lib/x86_64-linux-gnu/libcurl.so.4 ...
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  int fehlend = 0;
  for (int i = 1; i < argc; ++i) {
    if (!::dlopen(argv[i], RTLD_LAZY | RTLD_GLOBAL)) {
      std::fprintf(stderr, "%s\n", ::dlerror());
      ++fehlend;
    }
  }
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 1;
  char zeile[256];
  while (std::fgets(zeile, sizeof zeile, status))
    if (std::strncmp(zeile, "VmRSS:", 6) == 0) std::fputs(zeile, stdout);
  std::fclose(status);
  return fehlend == 0 ? 0 : 1;
}
