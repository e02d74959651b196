#pragma once
// What a running process costs, read from /proc: resident memory, CPU time including its reaped
// children, and how often its threads went to sleep (each sleep ends in a wake-up). For the idle
// benchmarks.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pontivo::test {

struct Prozessstand {
  double rssMiB = -1;  // VmRSS
  double anonMiB = -1;  // RssAnon: the process's own data (heap, stacks); the rest is mapped files
  // Pss: resident pages, each shared one counted as its share among the processes that map it
  double pssMiB = -1;
  double cpu = -1;     // seconds: user and system time of the process and of its reaped children
  std::map<pid_t, long> schlafPausen;  // voluntary context switches of each thread alive now
};

Prozessstand prozessstand(pid_t pid);

// How often the threads went to sleep between two readings: the growth of every thread seen in
// both, plus everything of threads that started in between (threads that ended in between count
// only up to the first reading).
long pausenZwischen(const Prozessstand& vorher, const Prozessstand& nachher);

// The anchor of the memory figures: the resident memory (MiB) of an otherwise empty program
// (bench/leer/bibliotheken_laden) that has loaded the shared libraries the process has mapped;
// nothing when that program failed.
std::optional<double> bibliothekenAlleinMiB(pid_t pid);

// Runs the anchor program build/bench/<programm> with `argumente` and gives the resident memory
// (MiB) it printed; nothing when it failed.
std::optional<double> ankerMiB(const std::string& programm, const std::vector<std::string>& argumente);

}  // namespace pontivo::test
