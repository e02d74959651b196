#pragma once
// The Secret Service of a print station as README.md sets it up, for tests that run without
// systemd: the unit SorvanePontivo/station/pontivo-schluesselbund.service is read and its command
// runs as the user manager would run it (standard input from the unit's password file, %h and %t
// expanded to the station's home and runtime folder). A private session bus stands in for the
// user's bus; like that bus it starts before anything asks and ends when the station stops.
//
// The bus address is fixed when the object is made, so a program can be pointed at a bus that
// appears only later. Not thread-safe; every call blocks.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pontivo::test {

class StationsSchluesselbund {
 public:
  // The unit of the recipe, as the repository holds it.
  static std::filesystem::path unitDatei();
  // Why the recipe cannot run here (a program missing), else nothing.
  static std::optional<std::string> fehlt();

  // Everything below `ordner`: home/ (the station user's home), laufzeit/ (0700), the bus socket.
  explicit StationsSchluesselbund(std::filesystem::path ordner);
  ~StationsSchluesselbund();
  StationsSchluesselbund(const StationsSchluesselbund&) = delete;
  StationsSchluesselbund& operator=(const StationsSchluesselbund&) = delete;

  std::string busAdresse() const;
  const std::filesystem::path& heim() const { return heim_; }
  const std::filesystem::path& laufzeit() const { return laufzeit_; }

  // The administrator's step: a random keyring password in the file the unit reads (mode 0600);
  // an existing file is kept. Then the bus (unless it runs) and the unit's command; returns once
  // the Secret Service owns its bus name, as Type=dbus waits for it. False when it did not come
  // up; `protokoll()` then says why.
  bool starten();
  // Ends the keyring and the bus; the keyring files stay in the home folder.
  void stoppen();
  std::string protokoll() const;

 private:
  bool busStarten();
  void beenden(pid_t& pid);

  std::filesystem::path ordner_;
  std::filesystem::path heim_;
  std::filesystem::path laufzeit_;
  std::filesystem::path socket_;
  pid_t bus_ = -1;
  pid_t schluesselbund_ = -1;
};

// The unit's "ExecStart=" split at blanks and its "StandardInput=file:" path, with %h and %t
// expanded; nothing when the unit lacks either.
struct UnitBefehl {
  std::vector<std::string> argumente;
  std::filesystem::path eingabe;
};
std::optional<UnitBefehl> unitBefehl(const std::string& unit, const std::filesystem::path& heim,
                                     const std::filesystem::path& laufzeit);

}  // namespace pontivo::test
