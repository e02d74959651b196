#pragma once
// What the anchor programs print for the idle benchmarks to read: their own "VmRSS:" line, as
// /proc/self/status gives it. Header only, so the programs link nothing of ours.
#include <cstdio>
#include <cstring>

inline bool vmRssZeigen() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return false;
  char zeile[256];
  bool gezeigt = false;
  while (std::fgets(zeile, sizeof zeile, status))
    if (std::strncmp(zeile, "VmRSS:", 6) == 0) gezeigt = std::fputs(zeile, stdout) >= 0;
  std::fclose(status);
  return gezeigt;
}
