#pragma once
// A helper program whose standard output is read line by line while it runs, each read with its
// own deadline. Same conventions as Prozess: no shell, stdin from /dev/null, LANG=C and LC_ALL=C,
// no inherited descriptors, its own process group; standard error goes to /dev/null. Ending it
// sends TERM to the group and KILL after Prozess::gnadenfrist; the destructor does that for a
// helper that is still running, so no exit path leaves one behind. One owner thread per instance.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace pontivo {

class HelferProzess {
 public:
  using Zeitpunkt = std::chrono::steady_clock::time_point;
  enum class Lesen { zeile, ende, frist, gestoppt };

  // Throws std::system_error when the program cannot be started.
  HelferProzess(const std::string& programm, const std::vector<std::string>& argumente);
  ~HelferProzess();
  HelferProzess(const HelferProzess&) = delete;
  HelferProzess& operator=(const HelferProzess&) = delete;

  // The next line without its line break. `ende` when the output closed, `frist` when the
  // deadline passed first, `gestoppt` when stop was requested. Lines longer than 64 KiB are cut.
  Lesen zeile(std::string& aus, Zeitpunkt frist, std::stop_token stopp = {});

  // Waits until `frist` for the helper to exit by itself, then ends it. Returns how it ended,
  // as text for an error message ("Status 3", "Signal 11").
  std::string abwarten(Zeitpunkt frist);
  // TERM to the group, KILL after the grace time; returns how it ended.
  std::string beenden();

  pid_t pid() const { return pid_; }

 private:
  bool geerntet(std::chrono::milliseconds warte);
  std::string beschreibung() const;

  pid_t pid_ = -1;
  int aus_ = -1;
  int pidfd_ = -1;
  int wecker_ = -1;
  bool fertig_ = false;
  int status_ = 0;
  bool ausZu_ = false;
  std::string puffer_;
};

}  // namespace pontivo
