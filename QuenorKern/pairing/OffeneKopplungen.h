#pragma once
// Pairings started with a server but not yet confirmed ("offene-kopplungen.json"), so a flow can
// take up a code the server already issued, also after a restart. The file holds the pairing
// tokens and is therefore created with mode 0600. Expired entries are dropped whenever the store
// is created or read. Thread-safe (leaf lock, never held over the file write); never throws.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/pairing/ZustandsDatei.h"

namespace pontivo {

struct OffeneKopplung {
  std::string base;
  std::string code;
  std::string pollToken;
  std::string lokalToken;
  std::int64_t ablauf = 0;  // Unix seconds after which the code is no longer valid

  JSONWert json() const;
  static std::optional<OffeneKopplung> ausJSON(const JSONWert& wert);
  friend bool operator==(const OffeneKopplung&, const OffeneKopplung&) = default;
};

class OffeneKopplungen {
 public:
  OffeneKopplungen(std::optional<std::filesystem::path> datei, std::shared_ptr<const Uhr> uhr);

  std::vector<OffeneKopplung> alle();
  // The first unexpired entry whose base is exactly this text.
  std::optional<OffeneKopplung> fuer(const std::string& base);
  // Replaces every entry with the same base; the new one goes to the end.
  void setzen(const OffeneKopplung& offen);
  // Writes the file also when nothing was removed.
  void entfernen(const std::string& base);
  // Drops entries whose expiry is not after now; writes only when it dropped any.
  void bereinigen();

 private:
  void sichern();

  std::unique_ptr<ZustandsDatei> datei_;  // null: memory only
  std::shared_ptr<const Uhr> uhr_;
  std::mutex lock_;
  std::vector<OffeneKopplung> eintraege_;  // guarded by lock_
};

}  // namespace pontivo
