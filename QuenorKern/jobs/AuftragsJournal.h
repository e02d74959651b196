#pragma once
// The job journal of one pairing: an append-only record of each job's state changes. A line is on
// disk (fsynced) before `schreiben` returns true, so the caller can write it before the step it
// announces and a crash can never hide a hand-over to the print system.
//
// Thread-safe: one lock guards the list and the file; it is held over the file input and output,
// never while calling out. One instance per file for the whole process (see AuftragsSpeicher):
// two instances over one file would not see each other's lines. Never throws.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/config/Uhr.h"

namespace pontivo {

class AuftragsJournal {
 public:
  enum class Zustand {
    erhalten,
    start_bestaetigt,
    uebergabe_begonnen,
    uebergeben,
    ergebnis_gesendet,
    quittiert,
    verworfen,
    // Refused here without a hand-over (its order was printed before); the line carries the order
    // number, and every later delivery gets the same report instead of a print.
    abgewiesen
  };

  struct Eintrag {
    std::string job;
    std::int64_t nr = 1;
    Zustand z = Zustand::erhalten;
    std::int64_t t = 0;
    std::optional<std::string> spool;
    std::optional<std::string> anr;
    bool operator==(const Eintrag&) const = default;
  };

  // Entries older than this many seconds are dropped when the file is loaded.
  static constexpr std::int64_t aufbewahren = 604'800;

  // Loads the file: undecodable lines and entries older than seven days are dropped, and the file
  // is rewritten without them (undecodable content is first kept as "<name>.defekt"). A line counts
  // as old only when both the clock and a later line of the file say so (the wall clock may have
  // jumped ahead), and a job whose newest line is uebergabe_begonnen stays until restart recovery
  // settles it. Without a file the journal lives in memory only.
  AuftragsJournal(std::optional<std::filesystem::path> datei, std::shared_ptr<const Uhr> uhr);

  // Records one state change. True when the line reached the disk (or there is no file); the
  // entry stays in memory either way.
  bool schreiben(std::string_view job, std::int64_t nr, Zustand z,
                 std::optional<std::string> spool = std::nullopt,
                 std::optional<std::string> anr = std::nullopt);

  // The newest entry of this job and run number.
  std::optional<Eintrag> stand(std::string_view job, std::int64_t nr) const;

  // True when ANOTHER job than `ausser` carries this order number and reached uebergeben,
  // ergebnis_gesendet or quittiert.
  bool uebergebenMit(std::string_view auftragNr, std::string_view ausser) const;

  // Jobs whose newest entry is uebergabe_begonnen, oldest first.
  std::vector<Eintrag> unklare() const;

  // Every entry in memory, oldest first.
  std::vector<Eintrag> eintraege() const;

  const std::optional<std::filesystem::path>& datei() const { return datei_; }

  // The wire form of one line (without the line feed) and its reader.
  static std::string zeile(const Eintrag& e);
  static std::optional<Eintrag> zeileLesen(std::string_view zeile);
  static const char* name(Zustand z);
  static std::optional<Zustand> zustandAus(std::string_view name);

 private:
  const std::optional<std::filesystem::path> datei_;
  const std::shared_ptr<const Uhr> uhr_;
  mutable std::mutex lock_;
  std::vector<Eintrag> eintraege_;  // guarded by lock_
};

}  // namespace pontivo
