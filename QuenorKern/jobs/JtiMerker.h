#pragma once
// The replay memory of job ids: remembers the jobs this computer received, so a redelivered job is
// recognised with one call. One instance for the whole process over the one file "auftraege.json"
// (a JSON array of texts, oldest first). Entries are "<pairing file key>:<job id>", so one
// server's ids neither shadow another's (the same id text from two servers) nor push them out: at
// most 500 ids are kept per pairing.
//
// Thread-safe: one lock, held over the file write. Never throws; file failures are swallowed and
// the memory goes on.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

  // Why the memory started empty although its file was there (unreadable), for the log.
  const std::optional<std::string>& ladeFehler() const { return ladeFehler_; }

  // Records the id for the pairing. True for a first delivery, false when it was remembered. The
  // file is rewritten (atomically) after every new id, and only then.
  bool vormerken(std::string_view paarSchluessel, std::string_view jobId);
  // Whether the id is remembered for the pairing; changes nothing.
  bool kennt(std::string_view paarSchluessel, std::string_view jobId) const;

  // All remembered entries, oldest first.
  std::vector<std::string> eintraege() const;

 private:
  const std::optional<std::filesystem::path> datei_;
  const std::shared_ptr<DateiSystem> ds_;
  bool gesperrt_ = false;  // an unreadable file that could not be put aside: never written
  std::optional<std::string> ladeFehler_;
  mutable std::mutex lock_;
  std::vector<std::string> ids_;  // guarded by lock_
};

}  // namespace pontivo
