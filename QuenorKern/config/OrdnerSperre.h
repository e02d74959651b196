#pragma once
// One process per support folder: an exclusive flock on "pontivo.lock" inside the folder that
// holds the journals, outboxes and the replay memory, held for the life of the process. The lock
// lives with the files it guards, so a second process over the same files is refused whatever
// its runtime folder, session or login (sudo -u, a second login, a home on NFS, where the client
// turns flock into a lock the server knows). The kernel drops it however the process ends, so a
// crash never leaves a stale lock.
//
// The holder writes its process id and host name into the file, so a refused start can say who
// holds the folder. Not copyable; the lock goes with the object.
#include <filesystem>
#include <string>

namespace pontivo {

class OrdnerSperre {
 public:
  enum class Ergebnis { gesichert, besetzt, unmoeglich };
  static constexpr const char* dateiName = "pontivo.lock";

  // Creates the folder as privatenOrdnerSichern does (0700, ours, no link; one of ours with a wider
  // mode is narrowed) and takes the lock without waiting. `besetzt`: another process holds it;
  // `unmoeglich`: the folder or the lock cannot be had (the caller must touch none of the folder's
  // files: it could not keep a second process away).
  explicit OrdnerSperre(const std::filesystem::path& ordner);
  ~OrdnerSperre();
  OrdnerSperre(const OrdnerSperre&) = delete;
  OrdnerSperre& operator=(const OrdnerSperre&) = delete;

  Ergebnis ergebnis() const { return ergebnis_; }
  // Why the lock is not held, for the user: names the folder and, when known, the holder or the
  // system's reason. Empty when it is held.
  const std::string& meldung() const { return meldung_; }

 private:
  int fd_ = -1;
  Ergebnis ergebnis_ = Ergebnis::unmoeglich;
  std::string meldung_;
};

}  // namespace pontivo
