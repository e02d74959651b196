#pragma once
// The outbox of one pairing: result reports that could not be delivered yet, at most one per
// request path, kept in "ausgangskorb-<key>.json" so that they survive a restart.
//
// A report is filed before its first delivery attempt (write-ahead) and carries an in-flight mark
// while somebody is sending it, so the outbox pass and a job never send the same entry at once.
// The marks live in memory only: after a crash every entry is free again and is sent once more.
//
// Thread-safe: one lock guards the list and is held over the file write. Never throws; file
// failures leave the in-memory list, which is the truth while the process runs, and the filing
// calls tell whether the file holds the report. One instance per file for the whole process (see
// AuftragsSpeicher).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/jobs/DateiSystem.h"

namespace pontivo {

class Ausgangskorb {
 public:
  struct Posten {
    std::string job;
    std::string pfad;
    std::string body;  // the exact request bytes
    std::int64_t t = 0;
    std::int64_t versuche = 0;
    std::int64_t letzter = 0;
    bool operator==(const Posten&) const = default;
  };
  // Identifies one filed entry; a later filing for the same path gets a new mark, so a sender
  // holding an old mark cannot remove or count the newer report.
  struct Marke {
    std::uint64_t wert = 0;
    bool operator==(const Marke&) const = default;
  };
  struct Sendung {
    Posten posten;
    Marke marke;
  };
  struct Ablage {
    Marke marke;
    bool gesichert = false;  // the file holds the report (always true without a file)
  };

  static constexpr std::size_t hoechstens = 200;
  static constexpr std::int64_t aufbewahren = 604'800;

  // Loads the file entry by entry: entries that do not decode are dropped, entries filed more than
  // seven days ago are dropped; a file that does not decode or has bad entries is copied to
  // "<name>.defekt", one that cannot be read is moved there (and when that fails, the file is
  // never written). Loading never rewrites the file itself. Without a file: memory only.
  // An entry counts as seven days old only when both the clock and the file say so: a later attempt
  // or a later filing seven days after it (the wall clock alone may have jumped ahead).
  Ausgangskorb(std::optional<std::filesystem::path> datei, std::shared_ptr<const Uhr> uhr,
               std::shared_ptr<DateiSystem> ds = DateiSystem::posix());

  // Why the outbox started empty although its file was there (unreadable), for the log.
  const std::optional<std::string>& ladeFehler() const { return ladeFehler_; }

  // The entries loading dropped for their age, for the caller to log.
  const std::vector<Posten>& verworfen() const { return verworfen_; }

  // Files a report that waits for the next pass: replaces every entry with the same path, drops
  // the oldest beyond 200 and saves.
  void ablegen(std::string job, std::string pfad, std::string body);
  // The same, but the entry is marked in flight: its sender settles it with erledigt, freigeben or
  // versucht. The entry stays in memory whether or not the file could be written.
  Ablage ablegenVorVersand(std::string job, std::string pfad, std::string body);

  // Removes every entry with this path; saves only when one was removed.
  void erledigt(std::string_view pfad);
  // Removes the entry of this mark when it is still there.
  void erledigt(Marke marke);
  // Clears the in-flight mark without counting an attempt (the entry stays "never tried").
  void freigeben(Marke marke);
  // Counts a failed attempt for the first entry with this path.
  void versucht(std::string_view pfad);
  // Counts a failed attempt for the entry of this mark and clears its in-flight mark.
  void versucht(Marke marke);

  // Due entries not in flight, oldest first, at most `anzahl`; changes nothing.
  std::vector<Posten> faellig(std::size_t anzahl) const;
  // The same entries, now marked in flight for the caller.
  std::vector<Sendung> abholen(std::size_t anzahl);

  // The entry for this path, whether or not it is due.
  struct Wartend {
    std::optional<Sendung> sendung;  // marked in flight for the caller; nothing when somebody else sends it
    bool liegt = false;              // the outbox holds a report for the path
  };
  Wartend abholen(std::string_view pfad);

  std::vector<Posten> alle() const;

  // Seconds to wait after the last attempt: 5 * 2^(versuche-1), at most 300.
  static std::int64_t pause(std::int64_t versuche);

 private:
  struct Platz {
    Posten posten;
    std::uint64_t marke;
    bool unterwegs;
  };
  bool istFaellig(const Platz& p, std::int64_t jetzt) const;
  Ablage einreihen(std::string job, std::string pfad, std::string body, bool unterwegs);
  bool sichern();  // caller holds lock_; true when the file holds the list (or there is none)

  const std::optional<std::filesystem::path> datei_;
  const std::shared_ptr<const Uhr> uhr_;
  const std::shared_ptr<DateiSystem> ds_;
  bool gesperrt_ = false;  // an unreadable file that could not be put aside: never written
  std::optional<std::string> ladeFehler_;
  mutable std::mutex lock_;
  std::vector<Platz> posten_;      // guarded by lock_
  std::uint64_t naechsteMarke_ = 1;  // guarded by lock_
  std::vector<Posten> verworfen_;    // set while loading, constant afterwards
};

}  // namespace pontivo
