#pragma once
// A program a test starts and ends itself. One the test did not end (a failed assertion returned
// early) is killed and reaped with the object, so no child outlives its test.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pontivo::test {

// Where a child's standard streams go; an empty path leaves the test's own.
struct KindAusgaben {
  bool eingabeLeer = false;  // stdin from /dev/null
  std::filesystem::path aus;
  bool ausAnhaengen = false;  // append, to keep what several starts wrote
  std::filesystem::path fehler;
};

class Kindprozess {
 public:
  // The test's environment plus `zusatzUmgebung` ("NAME=wert"); standard error into
  // `fehlerAusgabe` when given. Throws when it cannot start.
  Kindprozess(const std::string& programm, const std::vector<std::string>& argumente,
              const std::vector<std::string>& zusatzUmgebung = {},
              const std::optional<std::filesystem::path>& fehlerAusgabe = std::nullopt);
  // Exactly `umgebung`, the streams as `ausgaben` says.
  Kindprozess(const std::string& programm, const std::vector<std::string>& argumente,
              const std::map<std::string, std::string>& umgebung, const KindAusgaben& ausgaben);
  ~Kindprozess();
  Kindprozess(const Kindprozess&) = delete;
  Kindprozess& operator=(const Kindprozess&) = delete;

  pid_t pid() const { return pid_; }
  // SIGKILL, then reaped.
  void toeten();
  // SIGTERM, then waits up to `hoechstens`; the exit status, or nothing (then it was killed, or it
  // died of a signal).
  std::optional<int> beenden(std::chrono::milliseconds hoechstens);
  // True while it has not ended on its own; an ended child is reaped.
  bool laeuft();
  // How it ended, for a failure message ("läuft", "Status 3", "Signal 11").
  std::string ende();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace pontivo::test
