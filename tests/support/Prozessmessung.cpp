/*
 * Reads one process's costs from its /proc files into a snapshot, and counts how often its threads
 * slept between two snapshots. A caller takes one reading before and one after the period it
 * measures and passes both to the comparison, which matches threads by their id. Separately, the
 * shared libraries a process has mapped can be handed to a small program that prints its own
 * VmRSS, giving a figure to hold the process's memory against.
 */
#include "support/Prozessmessung.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QuenorGeraete/Prozess.h"

namespace pontivo::test {

namespace {

// Gives the number after "name:" at the start of a line, or -1 when the file cannot be read or has
// no such line. The colon belongs to the match, so "Pss" does not hit "Pss_Anon:".
long feld(const std::filesystem::path& status, const std::string& name) {
  std::ifstream ein(status);
  for (std::string z; std::getline(ein, z);)
    if (z.rfind(name + ":", 0) == 0) return std::stol(z.substr(name.size() + 1));
  return -1;
}

}  // namespace

Prozessstand prozessstand(pid_t pid) {
  Prozessstand s;
  const std::filesystem::path wurzel = "/proc/" + std::to_string(pid);
  const long rss = feld(wurzel / "status", "VmRSS");
  // /proc gives kB, so 2048 becomes 2 MiB; a missing field leaves the -1.
  if (rss >= 0) s.rssMiB = static_cast<double>(rss) / 1024;
  const long anon = feld(wurzel / "status", "RssAnon");
  if (anon >= 0) s.anonMiB = static_cast<double>(anon) / 1024;
  const long pss = feld(wurzel / "smaps_rollup", "Pss");
  if (pss >= 0) s.pssMiB = static_cast<double>(pss) / 1024;

  // Fields 14 to 17 of stat (utime, stime, cutime, cstime), counted after the name in parentheses.
  std::ifstream stat(wurzel / "stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last ")" counts because a process name may itself contain blanks and parentheses. Two
  // characters further on, field 3 begins.
  if (const auto nachName = text.rfind(')'); nachName != std::string::npos) {
    std::istringstream felder(text.substr(nachName + 2));
    std::string f;
    long ticks = 0;
    for (int i = 3; i <= 17 && felder >> f; ++i)
      if (i >= 14) ticks += std::stol(f);
    // At 100 ticks per second, 250 ticks become 2.5 seconds.
    s.cpu = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // With the error code, a task folder that cannot be opened gives an empty loop instead of an
  // exception.
  std::error_code fehler;
  for (const auto& faden : std::filesystem::directory_iterator(wurzel / "task", fehler)) {
    const long n = feld(faden.path() / "status", "voluntary_ctxt_switches");
    // A thread that ended after the listing reads as -1 and is left out.
    if (n >= 0) s.schlafPausen[static_cast<pid_t>(std::stol(faden.path().filename().string()))] = n;
  }
  return s;
}

long pausenZwischen(const Prozessstand& vorher, const Prozessstand& nachher) {
  long summe = 0;
  for (const auto& [faden, n] : nachher.schlafPausen) {
    const auto alt = vorher.schlafPausen.find(faden);
    // A thread going from 10 to 14 and a new one standing at 3 add up to 7.
    summe += alt == vorher.schlafPausen.end() ? n : n - alt->second;
  }
  return summe;
}

std::optional<double> bibliothekenAlleinMiB(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> bibliotheken;
  std::set<std::string> gesehen;
  for (std::string zeile; std::getline(maps, zeile);) {
    const auto pfad = zeile.find('/');
    if (pfad == std::string::npos) continue;
    std::string datei = zeile.substr(pfad);
    // A library is usually mapped in several pieces, each with its own line; the set lets its path
    // through once.
    if (datei.find(".so") == std::string::npos || !gesehen.insert(datei).second) continue;
    bibliotheken.push_back(std::move(datei));
  }
  return ankerMiB("bibliotheken_laden", bibliotheken);
}

std::optional<double> ankerMiB(const std::string& programm, const std::vector<std::string>& argumente) {
  const auto e = Prozess::laufen(std::string(PONTIVO_BAU) + "/bench/" + programm, argumente, std::chrono::seconds(30));
  long kb = 0;
  // The output has to begin with the VmRSS line, or the number is not read and the result is
  // empty.
  if (e.status != 0 || std::sscanf(e.aus.c_str(), "VmRSS: %ld kB", &kb) != 1) return std::nullopt;
  return static_cast<double>(kb) / 1024;
}

}  // namespace pontivo::test
