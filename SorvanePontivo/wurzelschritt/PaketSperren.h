#pragma once
// The package system's locks (dpkg's, its frontend's, apt's download archive's), taken the way
// dpkg and apt take them: a write lock over the whole file (fcntl). The root step holds them while
// it reads dpkg's states, so what it reads is never an installation that another tool (an
// administrator's apt-get, the daily unattended upgrade, a software centre) is in the middle of.
// All or none: while one is held elsewhere, every other one is let go again, so the step never
// keeps such a tool waiting for a lock it holds.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pontivo::WurzelSchritt {

class PaketSperren {
 public:
  // Tries every 200 ms until it holds every one of `dateien` (a file that is missing is made with
  // mode 0640, as apt makes it; one that cannot be opened is held by nobody), until `ende` (tried
  // at least once) or a stop. Then `gehalten()` is false and `belegt()` names the lock last found
  // held: "<file> gehalten von Prozess <pid> (<program>)", the program as apt names it.
  PaketSperren(const std::vector<std::filesystem::path>& dateien, std::chrono::steady_clock::time_point ende,
               std::stop_token stopp);
  // Lets every lock go.
  ~PaketSperren();
  PaketSperren(const PaketSperren&) = delete;
  PaketSperren& operator=(const PaketSperren&) = delete;

  bool gehalten() const { return gehalten_; }
  const std::string& belegt() const { return belegt_; }

 private:
  std::vector<int> fds_;
  bool gehalten_ = false;
  std::string belegt_;
};

// The name the kernel keeps for process `pid` (at most 15 characters), as apt names a lock's
// holder; nothing when the process is gone.
std::optional<std::string> programmName(pid_t pid);

}  // namespace pontivo::WurzelSchritt
