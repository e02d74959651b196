#pragma once
// The replay memory of job ids: remembers the jobs this computer received, so a redelivered job is
// recognised with one call. One instance for the whole process over the one file "auftraege.json"
// (a JSON array of texts, oldest first). Entries are "<pairing file key>:<job id>", so one
// server's ids neither shadow another's (the same id text from two servers) nor push them out: at
// most 500 ids are kept per pairing.
//
// Thread-safe: one lock over the ids, another one over the file writes, so asking never waits for
// the disk. Never throws; file failures are swallowed and the memory goes on.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuenorKern/jobs/DateiSystem.h"

namespace pontivo {

class JtiMerker {
 public:
  static constexpr std::size_t hoechstens = 500;  // per pairing

  // Reads the file once; any JSON array is accepted and its text elements kept in order. A
  // missing file gives an empty memory; one that is no JSON array is first copied to
  // "auftraege.json.defekt", one that cannot be read is moved there (and when that fails, the file
  // is never written). Without a file: memory only.
  explicit JtiMerker(std::optional<std::filesystem::path> datei,
                     std::shared_ptr<DateiSystem> ds = DateiSystem::posix());
  // Waits for a write still under way.
  ~JtiMerker();
  JtiMerker(const JtiMerker&) = delete;
  JtiMerker& operator=(const JtiMerker&) = delete;

  // Why the memory started empty although its file was there (unreadable), for the log.
  const std::optional<std::string>& ladeFehler() const { return ladeFehler_; }

  // Records the id for the pairing. True for a first delivery, false when it was remembered. The
  // file is rewritten (atomically) after every new id, and only then.
  bool vormerken(std::string_view paarSchluessel, std::string_view jobId);
  // The same, but the file is written on a thread of its own while the caller goes on; `gesichert`
  // waits for it. Without a thread the file is written in place.
  bool vormerkenNebenher(std::string_view paarSchluessel, std::string_view jobId);
  // Returns once the file holds every id recorded before the call (or its write failed).
  void gesichert();
  // Whether the id is remembered for the pairing; changes nothing.
  bool kennt(std::string_view paarSchluessel, std::string_view jobId) const;

  // All remembered entries, oldest first.
  std::vector<std::string> eintraege() const;

 private:
  // Records the id in memory and counts a change for the file; true when it is new. lock_ held.
  bool merken(std::string_view paarSchluessel, std::string_view jobId);
  // Writes the newest list until the file is up to date; `schreiber`: called by the writer thread.
  void schreibenBisAktuell(bool schreiber);

  const std::optional<std::filesystem::path> datei_;
  const std::shared_ptr<DateiSystem> ds_;
  bool gesperrt_ = false;  // an unreadable file that could not be put aside: never written
  std::optional<std::string> ladeFehler_;
  mutable std::mutex lock_;
  std::condition_variable geschriebenSignal_;
  std::vector<std::string> ids_;     // guarded by lock_
  std::uint64_t stand_ = 0;          // changes of ids_ meant for the file; guarded by lock_
  std::uint64_t geschrieben_ = 0;    // the last of them the file holds; guarded by lock_
  bool schreiberLaeuft_ = false;     // guarded by lock_
  std::thread schreiber_;            // guarded by lock_
  std::mutex schreibLock_;           // one file write at a time, the newest list last
};

}  // namespace pontivo
