#pragma once
// Every path the agent uses comes from here. The roots are constructor parameters so tests use
// temporary folders; no environment variable moves the managed or installation paths.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pontivo {

struct OrteWurzeln {
  std::filesystem::path datenBasis;      // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path zustandBasis;    // $XDG_STATE_HOME or ~/.local/state
  std::filesystem::path konfigBasis;     // $XDG_CONFIG_HOME or ~/.config
  std::filesystem::path cacheBasis;      // $XDG_CACHE_HOME or ~/.cache
  std::optional<std::filesystem::path> laufzeitBasis;  // $XDG_RUNTIME_DIR when set and usable
  std::filesystem::path etc = "/etc";
  std::filesystem::path tmp = "/tmp";
  uid_t uid = 0;
  std::string loginName;                 // from the password database, never the environment
};

class Orte {
 public:
  explicit Orte(OrteWurzeln wurzeln);
  // The real places of the current user.
  static Orte system();

  std::filesystem::path supportOrdner() const;       // .../Sorvane/Pontivo (state files)
  std::filesystem::path logDatei() const;            // .../Sorvane/Pontivo/pontivo.log
  std::filesystem::path benutzerEbene() const;       // $XDG_CONFIG_HOME/Sorvane/com.sorvane.pontivo.plist
  std::filesystem::path installationsEbene() const;  // /etc/xdg/Sorvane/com.sorvane.pontivo.plist
  std::filesystem::path verwaltetGeraet() const;     // /etc/Sorvane/Managed Preferences/com.sorvane.pontivo.plist
  // Nothing when the login name is empty or holds "/" or "..".
  std::optional<std::filesystem::path> verwaltetBenutzer() const;
  std::vector<std::filesystem::path> pvConfigOrte() const;  // system file first, then support folder
  std::filesystem::path tempWurzel() const;          // $XDG_RUNTIME_DIR/Sorvane-Pontivo or /tmp/sorvane-pontivo-<uid>
  std::filesystem::path updateOrdner() const;        // $XDG_CACHE_HOME/Sorvane/Pontivo/QuenorUpdate
  std::filesystem::path autostartDatei() const;      // $XDG_CONFIG_HOME/autostart/com.sorvane.pontivo.desktop
  const OrteWurzeln& wurzeln() const { return w_; }

 private:
  OrteWurzeln w_;
};

// A private folder that cannot be made or is not ours. The text names the folder and the reason
// ("Ordner /tmp/sorvane-pontivo-1000 gehört einem anderen Benutzer").
class PrivatOrdnerFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one way every private folder (temporary root, print and scan folders, support and update
// folders) is made and checked. Creates `ordner` and its missing parents with mode 0700, then
// checks the folder itself through a descriptor that never follows a link: it must be a real
// folder owned by us. A folder of ours with any other mode (an administrator's `mkdir -p`, a
// umask of 022) is set to 0700; a link, anything that is not a folder, or a folder of another
// user is refused. Throws PrivatOrdnerFehler.
std::filesystem::path privatenOrdnerSichern(const std::filesystem::path& ordner);

// The private temporary root `wurzel` (Orte::tempWurzel), made private as above. In the shared
// /tmp another user can make the folder of that predictable name first: what stands there and
// belongs to another user is refused as above, and a fresh private folder beside it
// ("<wurzel>-<UUID>", an Arbeitsordner held for the life of the process) is made instead, logged,
// used for the rest of the process and removed with all in it when the process ends; before that,
// such folders a killed process left are removed.
std::filesystem::path tempWurzelSichern(const std::filesystem::path& wurzel);

// The same, for callers that need no reason: nothing instead of the error.
std::optional<std::filesystem::path> privaterOrdner(const std::filesystem::path& ordner);

}  // namespace pontivo
