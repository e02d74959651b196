#pragma once
// The run of one pairing: settles what the previous process left unfinished, then long-polls the
// server again and again, applies each answer (acknowledgement mode, state, device report,
// cancelled jobs, new job) and hands every received job to the pairing's job chain, which runs the
// jobs strictly one after another while polling goes on. Failed polls become run states with a
// doubling pause (2, 4, ... 60 s, back to 2 after a good answer); a server that declares the pairing
// ended stops the run for good. A report the server asks for goes out at the poll that asks; the
// run's own repeat of a report the server refused waits a doubling pause (30 s up to 30 min), not
// every poll. Both pauses carry up to a fifth of random extra (Rueckzug), so agents that lost a
// server together do not return together; it never takes a pause past its limit.
//
// Ownership and threads: always held by shared_ptr. starten() starts the poll thread; after the
// restart recovery it starts the outbox thread, which sends the due outbox entries whenever the poll
// loop asks for a pass, so a result endpoint that hangs never holds off polling; the first queued
// job starts the job-chain thread, which ends when the chain is empty and is started again by the
// next job. The threads hold the run until they end, so it stays alive while they work; stoppen()
// asks them to end and waits for nothing. The destructor joins a thread only from another thread
// (a run whose last reference drops on its own thread lets that thread go). One stop source serves
// all threads: a stopped run queues nothing and cannot be started again.
//
// A run that replaces another for the same pairing (setzeVorgaenger) waits until that one has ended
// before its restart recovery reads the journal: a job still inside its hand-over must not be taken
// for one a dead process left.
//
// Locks: lock_ guards the state, the start/stop flags and the job queue, and is never held across a
// request, a wait, a call into the executor or a callback. Callbacks come on the poll or the
// job-chain thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/ScanDienst.h"
#include "QuenorKern/jobs/LaufAusfuehrer.h"
#include "QuenorKern/jobs/LaufZustand.h"
#include "QuenorKern/jobs/Rueckzug.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/pairing/KopplungEintrag.h"

namespace pontivo {

class KopplungsLauf : public std::enable_shared_from_this<KopplungsLauf> {
 public:
  using Jetzt = std::function<Zeitpunkt()>;

  static constexpr std::chrono::seconds pollZeitlimit = LaufZustand::pollGrenze;
  static constexpr std::chrono::seconds berichtZeitlimit{20};
  static constexpr std::chrono::seconds ersterRueckzug{2};
  static constexpr std::chrono::seconds laengsterRueckzug{60};
  static constexpr std::chrono::seconds ersterBerichtRueckzug{30};
  static constexpr std::chrono::seconds laengsterBerichtRueckzug{1800};

  // The features every run announces; then "scan_bearbeiten" with a scan-preview hook and "ocr"
  // with a text-recognition service, in that order.
  static std::vector<std::string> faehigkeitenFuer(bool scanVorschau, bool ocr);

  // `uhr`: every wait of the loop goes through uhr->warte. `jetzt`: the wall clock of the state's
  // points in time. Starts nothing.
  KopplungsLauf(KopplungEintrag eintrag, std::shared_ptr<OdooKlient> klient, std::shared_ptr<Konfiguration> konfig,
                std::shared_ptr<LaufAusfuehrer> ausfuehrer, std::shared_ptr<DruckDienst> druck,
                std::shared_ptr<ScanDienst> scan, std::string appVersion, Journal& journal,
                std::shared_ptr<const Uhr> uhr = std::make_shared<SystemUhr>(),
                Jetzt jetzt = [] { return std::chrono::system_clock::now(); });
  ~KopplungsLauf();
  KopplungsLauf(const KopplungsLauf&) = delete;
  KopplungsLauf& operator=(const KopplungsLauf&) = delete;

  const KopplungEintrag& eintrag() const { return eintrag_; }
  const std::shared_ptr<OdooKlient>& klient() const { return klient_; }

  // Set these before starten(); they are read without a lock afterwards.
  const std::vector<std::string>& faehigkeiten() const { return faehigkeiten_; }
  void setzeFaehigkeiten(std::vector<std::string> f) { faehigkeiten_ = std::move(f); }
  // After every change of the state.
  void setzeBeiAenderung(std::function<void()> f) { beiAenderung_ = std::move(f); }
  // Once, when the server has ended the pairing.
  void setzeBeiGetrennt(std::function<void()> f) { beiGetrennt_ = std::move(f); }
  // The run this one replaces; its end is awaited before the restart recovery.
  void setzeVorgaenger(std::shared_ptr<KopplungsLauf> vorgaenger);
  // The random source of the pauses' extra (tests fix it).
  void setzeZufall(const Rueckzug::Zufall& zufall);

  // Starts the poll thread unless the run was started or stopped before; returns at once.
  void starten();
  // Ends the poll (a request under way is broken off), cancels the running job's requests and
  // drops every queued job that has not started; returns at once.
  void stoppen();
  // Waits until the poll thread, the outbox thread and the job chain have ended and let go of the
  // run (and so of its client and services), and so has a predecessor it had not seen end; false
  // when the time ran out first. For an orderly quit after stoppen().
  bool warteAufEnde(std::chrono::milliseconds hoechstens) const;

  // A copy of the state.
  LaufZustand zustand() const;
  // Whether the run counts as connected at `jetzt`: its last good answer is recent, or the poll
  // under way began after it and is within its time limit (see LaufZustand::verbunden).
  bool verbunden(Zeitpunkt jetzt) const;

 private:
  void schleife(std::stop_token stopp);
  // One poll; the announced interval in seconds. Throws OdooFehler (or whatever escapes a device
  // service) on failure.
  std::int64_t warten(std::stop_token stopp);
  // Maps a failed poll to the state; false when the loop must end.
  bool fehlschlag(const std::exception_ptr& fehler);
  // The cause behind the failing polls (a refused certificate), empty when there is none or the
  // poll went through: a new cause is logged once at info, not with every retry.
  void ursacheMelden(const std::string& ursache);
  void auftragEinreihen(JSONWert job);
  void kette(std::stop_token stopp);
  // The outbox thread: one pass whenever asked, until the loop has ended or stop.
  void korb(std::stop_token stopp);
  // Asks the outbox thread for a pass (started on the first request); returns at once.
  void korbAnstossen();
  // The loop has ended: the outbox thread ends after a pass already asked for.
  void korbBeenden();
  void geraeteInfoSenden(std::stop_token stopp);
  std::string geraeteInfoBody(std::stop_token stopp);
  void aendern(const std::function<void(LaufZustand&)>& ereignis);
  // Starts a thread that holds the run while `arbeit` runs and counts as alive until it has let go
  // of the run. Called under lock_.
  std::jthread faden(void (KopplungsLauf::*arbeit)(std::stop_token));

  // Outlives the run: a thread that drops the last reference still reports its end here.
  struct Faeden {
    std::mutex lock;
    std::condition_variable ende;
    int lebend = 0;  // guarded by lock
  };

  const KopplungEintrag eintrag_;
  const std::shared_ptr<OdooKlient> klient_;
  const std::shared_ptr<Konfiguration> konfig_;
  const std::shared_ptr<LaufAusfuehrer> ausfuehrer_;
  const std::shared_ptr<DruckDienst> druck_;
  const std::shared_ptr<ScanDienst> scan_;
  const std::string appVersion_;
  Journal& journal_;
  const std::shared_ptr<const Uhr> uhr_;
  const Jetzt jetzt_;

  // Set before starten(), read-only afterwards.
  std::vector<std::string> faehigkeiten_;
  std::function<void()> beiAenderung_;
  std::function<void()> beiGetrennt_;

  // Used by the poll thread only (the device report runs on it).
  std::optional<std::string> infoStand_;  // fingerprint of the last accepted device report
  bool infoMuss_ = true;                  // no report accepted yet
  Rueckzug rueckzug_{ersterRueckzug, laengsterRueckzug};
  Rueckzug berichtRueckzug_{ersterBerichtRueckzug, laengsterBerichtRueckzug};
  std::optional<std::int64_t> berichtAbMs_;  // monotonic ms before which no report is sent again
  std::string gemeldeteUrsache_;              // the cause last logged by ursacheMelden

  std::stop_source stopp_;  // thread-safe on its own; requested outside lock_
  const std::shared_ptr<Faeden> faeden_ = std::make_shared<Faeden>();

  mutable std::mutex lock_;
  LaufZustand zustand_;                // guarded by lock_
  bool gestartet_ = false;             // guarded by lock_
  bool gestoppt_ = false;              // guarded by lock_
  bool ketteLaeuft_ = false;           // guarded by lock_
  std::deque<JSONWert> warteschlange_;  // guarded by lock_
  std::shared_ptr<KopplungsLauf> vorgaenger_;  // guarded by lock_; cleared once seen ended
  bool korbBitte_ = false;             // guarded by lock_: a pass is asked for
  bool korbEnde_ = false;              // guarded by lock_: the loop has ended
  std::condition_variable_any korbWecker_;
  std::jthread schleifenFaden_;        // guarded by lock_
  std::jthread kettenFaden_;           // guarded by lock_
  std::jthread korbFaden_;             // guarded by lock_
};

}  // namespace pontivo
