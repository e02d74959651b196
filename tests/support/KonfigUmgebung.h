#pragma once
// Places under a fresh temporary folder for configuration tests, and helpers that put a fixture
// or a built value at a level's path. Managed files get the owner the sources expect: root when
// the tests run as root (as in CI), else the test user.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/config/Orte.h"
#include "QuenorKern/config/PlistWert.h"
#include "support/TempOrdner.h"

namespace pontivo::test {

class KonfigUmgebung {
 public:
  KonfigUmgebung();
  const Orte& orte() const { return orte_; }
  const TempOrdner& ordner() const { return ordner_; }
  // The owner managed files must have.
  uid_t verwalter() const { return verwalter_; }
  static bool istRoot();

  // Writes `bytes` at `ziel` (folders created) with `modus`, owned by `besitzer` when given.
  static void lege(const std::filesystem::path& ziel, std::string_view bytes, mode_t modus = 0644,
                   std::optional<uid_t> besitzer = std::nullopt);
  // A managed file: owned by verwalter(), mode 0644.
  void legeVerwaltet(const std::filesystem::path& ziel, std::string_view bytes) const;
  // The bytes of tests/fixtures/config/<name>.
  static std::string fixture(const std::string& name);
  static std::string xml(const PlistWert::Dict& d) { return PlistWert(d).alsXml(); }

 private:
  TempOrdner ordner_;
  Orte orte_;
  uid_t verwalter_;
};

}  // namespace pontivo::test
