#pragma once
// The server bases with which a pairing was already started ("autokopplung.json"), so the automatic
// first-run steps are not repeated for them. Marks only accumulate. Thread-safe (leaf lock, never
// held over the file write); never throws, never logs.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "QuenorKern/pairing/ZustandsDatei.h"

namespace pontivo {

class AutoKopplungsMerker {
 public:
  // Strings of the file's array are marks; elements of other types are dropped.
  explicit AutoKopplungsMerker(std::optional<std::filesystem::path> datei = std::nullopt);

  // Exact text comparison: no case folding, no normalisation.
  bool enthaelt(const std::string& base) const;
  std::set<std::string> alle() const;
  // Marks and writes the file (also when the base was marked already).
  void vormerken(const std::string& base);

 private:
  std::unique_ptr<ZustandsDatei> datei_;  // null: memory only
  mutable std::mutex lock_;
  std::set<std::string> basen_;  // guarded by lock_
};

}  // namespace pontivo
