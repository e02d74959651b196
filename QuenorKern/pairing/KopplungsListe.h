#pragma once
// The persistent list of pairings ("kopplungen.json"): one entry per paired server and device, in
// the order they were added. Thread-safe; the lock is a leaf lock and is never held over the file
// write. Without a file the list lives in memory only. Never throws, never logs.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "QuenorKern/pairing/KopplungEintrag.h"
#include "QuenorKern/pairing/ZustandsDatei.h"

namespace pontivo {

class KopplungsListe {
 public:
  // Loads the file once. Entries that cannot be decoded are skipped; the file is then kept as
  // "kopplungen.json.defekt" before the next write replaces it.
  explicit KopplungsListe(std::optional<std::filesystem::path> datei = std::nullopt);

  std::vector<KopplungEintrag> alle() const;
  // Replaces an entry with the same base and device id and appends the new one at the end.
  void hinzufuegen(const KopplungEintrag& eintrag);
  // Removes the entries with the same id; writes the file also when nothing changed.
  void entfernen(const KopplungEintrag& eintrag);

 private:
  void sichern();

  std::unique_ptr<ZustandsDatei> datei_;  // null: memory only
  mutable std::mutex lock_;
  std::vector<KopplungEintrag> eintraege_;  // guarded by lock_
};

}  // namespace pontivo
