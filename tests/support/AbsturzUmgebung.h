#pragma once
// What the crash harness and its idle measurement share with the program they kill
// (tests/support/bin/pontivo_absturz): the places under one root folder, a fake Odoo server that
// hands out a stream of jobs the way a real one does (a job without a result goes out again); the
// program itself is started as a `Kindprozess`.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/config/Orte.h"
#include "support/FakeOdoo.h"
#include "support/Kindprozess.h"

namespace pontivo::test {

// The places of the crash program rooted in `wurzel`: support folder, configuration, log and the
// private temporary root all lie below it; the system's /etc and temporary folder are not used.
Orte absturzOrte(const std::filesystem::path& wurzel);

// A fake Odoo server with a job table, for one or more devices paired with it. Every long poll of a
// device gets its oldest job that has no accepted result and is due: never handed out, handed out
// before the latest restart (neueRunde), or handed out longer than `frist` ago. Without a due job the
// poll is held for `leerlauf` and answered empty. Results are accepted once (200), later ones get
// 409; "zustand" says "fertig" for a job with a result, "abgebrochen" for one the server ended and
// "laeuft" before. Every request must carry
// a valid signature of its device. Thread-safe.
class AuftragsServer {
 public:
  struct Meldung {
    int status = 0;
    std::string body;
  };
  struct Stand {
    std::string geraet;
    std::string aktion;
    std::string dokument;
    int lieferungen = 0;
    int dokumentAbrufe = 0;
    std::vector<std::string> starts;  // the states posted to "<target>/status"
    int zustandFragen = 0;
    std::vector<Meldung> meldungen;
    std::optional<std::string> ergebnis;  // the accepted result body
    bool abgebrochen = false;             // ended by the server without a result
  };

  AuftragsServer(std::chrono::milliseconds leerlauf, std::chrono::milliseconds frist);
  AuftragsServer(const AuftragsServer&) = delete;
  AuftragsServer& operator=(const AuftragsServer&) = delete;

  std::string base() const { return odoo_.base(); }
  const std::filesystem::path& caDatei() const { return odoo_.caDatei(); }
  FakeOdoo& odoo() { return odoo_; }

  // `strikt`: the poll answers ask for strict start confirmations ("angenommen", then "laeuft").
  void geraet(const std::string& id, const std::string& secret, bool strikt = false);
  // A new job for device `geraet`: "druck" or "rohdruck" with its document bytes; `extra` is
  // appended inside the job object (",\"drucker\":\"X\"").
  void auftrag(const std::string& geraet, const std::string& id, const std::string& aktion, std::string dokument,
               const std::string& extra);
  // The program was started again: every job without a result is due at once.
  void neueRunde();
  // The server ends the job itself: it is no longer handed out, "zustand" says "abgebrochen" and
  // results get 409.
  void abbrechen(const std::string& id);

  std::map<std::string, Stand> staende() const;
  // While set, every result report is held without an answer until FakeOdoo::freigeben (the
  // connection is then closed); `annehmen`: it counts as accepted, else as never received (status 0).
  void ergebnisseHalten(std::optional<bool> annehmen);
  // Result reports held so far.
  std::size_t gehalten() const;

  // Jobs neither reported nor ended by the server.
  std::vector<std::string> offene() const;
  // Requests whose signature did not match their device, or that named no known device.
  std::size_t unsigniert() const;
  // Long polls received from `geraet`.
  std::size_t polls(const std::string& geraet) const;

 private:
  struct Auftrag {
    std::string json;
    Stand stand;
    std::uint64_t runde = 0;
    std::optional<std::chrono::steady_clock::time_point> geliefert;
  };
  std::optional<FakeAntwort> beantworte(const AufgezeichneteAnfrage& a);

  const std::chrono::milliseconds leerlauf_;
  const std::chrono::milliseconds frist_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> geraete_;   // guarded by lock_: id -> secret
  std::map<std::string, bool> strikt_;           // guarded by lock_
  std::map<std::string, Auftrag> auftraege_;     // guarded by lock_
  std::vector<std::string> reihenfolge_;         // guarded by lock_
  std::map<std::string, std::size_t> polls_;     // guarded by lock_
  std::uint64_t runde_ = 1;                      // guarded by lock_
  std::size_t unsigniert_ = 0;                   // guarded by lock_
  std::optional<bool> halten_;                   // guarded by lock_
  std::size_t gehalten_ = 0;                     // guarded by lock_
  // Last: stopped first, before the table its handler uses goes.
  FakeOdoo odoo_;
};

// The crash program next to the tests.
std::string absturzProgramm();

}  // namespace pontivo::test
