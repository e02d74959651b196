#pragma once
// A file system in memory behind the DateiSystem seam that knows what a power loss may leave.
//
// Every file keeps the bytes the process wrote and the part of them already synced; every folder
// keeps its entries and the changes (create, mkdir, rename, unlink) made since it was last synced.
// After every call that changes something a snapshot of that knowledge is recorded, and the test
// adds events for what the outside world saw (a printout, a report the server took). A crash after
// any step may then leave, as POSIX allows:
//   - of a file's unsynced bytes any prefix, cut anywhere (appends and fresh files only grow);
//   - of a folder's unsynced changes any selection, applied in their order (a change whose
//     premise was left out, such as renaming a file whose creation was undone, is left out too).
// A file's sync does not make its name durable, nor does a rename carry the file's data.
//
// Absolute paths only, one folder level per name; no links, no hard links, renames within one
// folder. Failures can be injected per call (`stoerung`). Thread-safe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "QuenorKern/jobs/DateiSystem.h"

namespace pontivo::test {

class SpeicherDateisystem final : public DateiSystem {
 public:
  // What a crash leaves: every file with its bytes, every folder, by absolute path.
  struct Abbild {
    std::map<std::string, std::string> dateien;
    std::set<std::string> ordner;
    bool operator==(const Abbild&) const = default;
  };
  // Something the outside world saw, in order with the file calls.
  struct Ereignis {
    std::string art;
    std::string job;
    std::string daten;
  };
  // One state a crash may leave, and what had happened outside before it.
  struct Absturz {
    std::size_t schritt = 0;  // the crash came after this many recorded steps
    Abbild abbild;
    std::vector<Ereignis> ereignisse;
    std::string verlauf;      // the steps up to the crash, for a failure message
  };
  enum class Aufruf { oeffnen, lesen, schreiben, syncen, umbenennen, loeschen, ordnerMachen };

  // Starts empty but for "/" and the given folders and files, all durable.
  explicit SpeicherDateisystem(const Abbild& anfang = {});

  // Makes a call fail: gets the call and the path (for descriptor calls the path it was opened
  // with) and returns the errno to fail with, or 0 to let it through.
  void stoerung(std::function<int(Aufruf, const std::string&)> f);
  // Records an event at this point of the sequence.
  void ereignis(std::string art, std::string job, std::string daten = {});
  // Whether snapshots and events are recorded (on by default); a reloaded state needs none.
  void aufzeichnen(bool an);

  // What the process sees now (unsynced changes included).
  Abbild jetzt() const;
  // What survives when nothing more reaches the disk: only what was synced.
  Abbild nurSicher() const;
  std::vector<Ereignis> ereignisse() const;
  // Number of recorded steps (snapshots and events).
  std::size_t schritte() const;

  // Every crash point in order, each with the distinct states it may leave: all of them when there
  // are at most `alleBis` selections at that point, else `alleBis` selections drawn with `zufall`.
  // States already handed out (same files after the same events) are not repeated.
  void abstuerze(std::size_t alleBis, std::mt19937& zufall, const std::function<void(const Absturz&)>& pruefen) const;

  int oeffnen(const std::filesystem::path& pfad, int flags, mode_t modus) override;
  ssize_t lesen(int fd, void* puffer, std::size_t n) override;
  ssize_t lesenAb(int fd, void* puffer, std::size_t n, off_t ab) override;
  ssize_t schreiben(int fd, const void* daten, std::size_t n) override;
  off_t groesse(int fd) override;
  int rechte(int fd, mode_t modus) override;
  int rechteVon(const std::filesystem::path& pfad, mode_t modus) override;
  int syncen(int fd) override;
  int schliessen(int fd) override;
  int umbenennen(const std::filesystem::path& von, const std::filesystem::path& nach) override;
  int loeschen(const std::filesystem::path& pfad) override;
  int ordnerMachen(const std::filesystem::path& pfad, mode_t modus) override;
  bool istOrdner(const std::filesystem::path& pfad) override;

 private:
  struct Aenderung {
    enum class Art { anlegen, umbenennen, loeschen } art;
    std::string name;
    std::string ziel;  // umbenennen
    int knoten = -1;
  };
  struct Knoten {
    bool ordner = false;
    std::string daten;               // files: what the process sees
    std::size_t sicher = 0;          // files: bytes synced (a prefix of daten)
    std::vector<std::size_t> grenzen;  // files: ends of the unsynced writes
    std::map<std::string, int> eintraege;        // folders: what the process sees
    std::map<std::string, int> sichereEintraege;  // folders: as of the last sync
    std::vector<Aenderung> offen;                 // folders: changes since the last sync
  };
  struct Bild {
    std::map<int, Knoten> knoten;  // what a crash may reach
  };
  struct Offen {
    int knoten;
    std::string pfad;
    std::size_t pos = 0;
    bool anhaengen = false;
    bool schreibbar = false;
  };
  struct Schritt {
    std::string text;
    std::optional<Bild> bild;
    std::optional<Ereignis> ereignis;
  };

  int neuerKnoten(bool ordner);
  // Folder inode and name of the last part; -1 when the folder does not exist (errno set).
  int eltern(const std::filesystem::path& pfad, std::string& name) const;
  int finde(const std::filesystem::path& pfad) const;
  int gestoert(Aufruf a, const std::string& pfad) const;
  void festhalten(std::string text);  // lock_ held
  Bild bild() const;                  // lock_ held
  static Abbild abbildAus(const Bild& b, const std::map<int, std::vector<bool>>& wahl,
                          const std::map<int, std::size_t>& schnitt);

  mutable std::mutex lock_;
  std::map<int, Knoten> knoten_;  // guarded by lock_; 0 is "/"
  int naechster_ = 1;             // guarded by lock_
  std::map<int, Offen> fds_;      // guarded by lock_
  int naechsterFd_ = 3;           // guarded by lock_
  std::vector<Schritt> schritte_;  // guarded by lock_
  bool aufzeichnen_ = true;       // guarded by lock_
  std::function<int(Aufruf, const std::string&)> stoerung_;  // guarded by lock_
};

}  // namespace pontivo::test
