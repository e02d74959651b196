#pragma once
// Runs one command-line tool with a time limit and hands back its status and both output streams.
// No shell: the program path and the argument vector go to the kernel as they are. The child gets
// stdin from /dev/null, LANG=C and LC_ALL=C, no inherited descriptors and its own process group.
// At the time limit (or when stop is requested) the group gets TERM, then KILL after a short grace.
// A call always ends with exactly one result and never throws; the caller judges the status.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace pontivo::Prozess {

// How the run ended; lets a caller tell a refusal from a tool that was cut off.
enum class Ende {
  beendet,         // the tool exited by itself; `status` is its exit code
  signal,          // the tool died of a signal it did not get from us; `status` is the signal
  zeitlimit,       // we ended it at its time limit; `status` is the terminating signal
  gestoppt,        // we ended it because stop was requested; `status` is the terminating signal
  nichtGestartet,  // it never ran; `status` is 127 and `fehler` says why
};

struct Ergebnis {
  std::int32_t status = 0;  // 0 success; 127 did not start
  std::string aus;          // standard output, UTF-8 with U+FFFD for invalid bytes
  std::string fehler;       // standard error, or the start error's description
  Ende ende = Ende::beendet;

  bool operator==(const Ergebnis&) const = default;
};

// Blocks the calling thread until the tool has ended. `programm` is an absolute path.
Ergebnis laufen(const std::string& programm, const std::vector<std::string>& argumente,
                std::chrono::milliseconds zeitlimit, std::stop_token stopp = {});

// `laufen`, but at the time limit `ueberFrist` is asked once, with the standard output read so
// far: true lets the tool run on without a limit (a stop request still ends it), false ends it.
Ergebnis laufenUeberFrist(const std::string& programm, const std::vector<std::string>& argumente,
                          std::chrono::milliseconds zeitlimit, std::stop_token stopp,
                          const std::function<bool(const std::string& ausBisher)>& ueberFrist);

// The seam for callers that tests drive with scripted results.
using Laeufer = std::function<Ergebnis(const std::string& programm,
                                       const std::vector<std::string>& argumente,
                                       std::chrono::milliseconds zeitlimit, std::stop_token stopp)>;

// The start `laufen` uses, for callers that talk to the child themselves: stdin from /dev/null,
// `ausFd` and `fehlerFd` as stdout and stderr (-1: /dev/null), LANG=C, no other descriptors, own
// process group, default signals. 0, or the error number of the failed start.
int starten(pid_t& pid, const std::string& programm, const std::vector<std::string>& argumente, int ausFd,
            int fehlerFd);
// A pidfd for the child (readable once it ended), or -1 where the kernel has none.
int pidfdOeffnen(pid_t pid);

// How long a tool may take to go after TERM before it gets KILL.
inline constexpr std::chrono::milliseconds gnadenfrist{2000};

// A stop that comes `frist` after a stop of `stopp`, for a tool that may still finish what it began
// when its caller is asked to stop. Without a stop of `stopp` its token never fires. The waiting
// thread starts only with that stop and ends with the object.
class Nachfrist {
 public:
  Nachfrist(std::stop_token stopp, std::chrono::milliseconds frist);
  ~Nachfrist();
  Nachfrist(const Nachfrist&) = delete;
  Nachfrist& operator=(const Nachfrist&) = delete;

  std::stop_token token() const { return innen_.get_token(); }

 private:
  std::stop_source innen_;
  std::mutex lock_;
  std::condition_variable wecker_;
  bool ende_ = false;  // guarded by lock_
  std::thread faden_;  // written by the callback only
  std::optional<std::stop_callback<std::function<void()>>> rueckruf_;
};

}  // namespace pontivo::Prozess
