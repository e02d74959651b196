#pragma once
// The file behind one small state store. Writes are serialised, so the file always ends with the
// state of the newest write; each write replaces the file atomically (temporary file in the same
// folder with its final mode, fsync, rename, fsync of the folder). A file the store could not
// decode is moved aside to "<name>.defekt" before the first write would overwrite it.
// Thread-safe. Never throws and never logs: the stores go on in memory when the disk fails.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace pontivo {

class ZustandsDatei {
 public:
  // `modus` is the file's mode; nullopt keeps the default of new files (0666 minus the umask).
  ZustandsDatei(std::filesystem::path pfad, std::optional<mode_t> modus);

  const std::filesystem::path& pfad() const { return pfad_; }

  // The whole file; nothing when it is missing. An unreadable file is marked broken.
  std::optional<std::string> lesen();
  // The content just read could not (completely) be decoded: keep it before it is replaced.
  void alsDefektMerken();

  // `inhalt` runs under the write lock, so the caller takes its copy there (under its own lock);
  // copies and writes then reach the disk in the same order. Returns whether the file was written.
  bool schreiben(const std::function<std::string()>& inhalt);

  // One atomic replacement, without the serialisation or the broken-file handling.
  static bool atomarErsetzen(const std::filesystem::path& pfad, const std::string& bytes,
                             std::optional<mode_t> modus);

 private:
  const std::filesystem::path pfad_;
  const std::optional<mode_t> modus_;
  std::mutex schreibLock_;   // outer to the store's own lock
  bool defekt_ = false;      // guarded by schreibLock_
};

}  // namespace pontivo
