#pragma once
// A private bus in place of the system bus, for tests on machines that systemd did not boot, with
// python3-dbusmock's stand-ins of logind and of systemd's manager on it when a test asks for them.
// Each stand-in writes the calls it gets to a log of its own. Everything lives below the folder
// given and ends with the object.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/Kindprozess.h"

namespace pontivo::test {

class PrivaterSystembus {
 public:
  // Why it cannot run here (a program or python3-dbusmock missing), else nothing.
  static std::optional<std::string> fehlt();

  // Starts the bus; throws when it does not come up.
  explicit PrivaterSystembus(std::filesystem::path ordner);
  ~PrivaterSystembus();
  PrivaterSystembus(const PrivaterSystembus&) = delete;
  PrivaterSystembus& operator=(const PrivaterSystembus&) = delete;

  std::string adresse() const;
  // Starts the stand-in of dbusmock's template "logind" or "systemd"; true once it owns its name.
  bool dienstStarten(const std::string& vorlage);
  // The calls the stand-in got, one line each as dbusmock logs them ("<time> <method> <args>").
  std::string aufrufe(const std::string& vorlage) const;
  // logind's stand-in: its inhibitors as dbus-send prints ListInhibitors' answer.
  std::string inhibitoren() const;

 private:
  std::filesystem::path ordner_;
  std::unique_ptr<Kindprozess> bus_;
  std::map<std::string, std::unique_ptr<Kindprozess>> dienste_;
};

}  // namespace pontivo::test
