#pragma once
// One agent per user: an exclusive flock on a file in the user's runtime folder, held for the
// life of the process. The kernel releases it however the process ends, so a crash never leaves
// a stale lock behind.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pontivo {

class EinzelInstanz {
 public:
  enum class Ergebnis { gesichert, besetzt, unmoeglich };

  // $XDG_RUNTIME_DIR/com.sorvane.pontivo.lock when the variable holds an absolute path, else the
  // same name in a private folder /tmp/sorvane-pontivo-<uid>. Nothing when that folder is not
  // ours (then one instance cannot be enforced).
  static std::optional<std::filesystem::path> standardDatei();

  // Takes the lock without waiting. `besetzt`: another process holds it; `unmoeglich`: the file
  // could not be opened (the caller decides; the agent then runs without the guarantee).
  explicit EinzelInstanz(const std::filesystem::path& datei);
  ~EinzelInstanz();
  EinzelInstanz(const EinzelInstanz&) = delete;
  EinzelInstanz& operator=(const EinzelInstanz&) = delete;

  Ergebnis ergebnis() const { return ergebnis_; }
  // Why the lock could not be taken (for the log, written once logging is set up).
  const std::string& grund() const { return grund_; }

 private:
  int fd_ = -1;
  Ergebnis ergebnis_ = Ergebnis::unmoeglich;
  std::string grund_;
};

}  // namespace pontivo
