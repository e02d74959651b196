#pragma once
// The job executor of one pairing: takes the raw JSON of one job and turns it into at most one
// result report. The frame reads and checks the job against the replay memory, the job journal,
// the server's cancellations, the target and the deadlines, and hands a runnable job to the path of
// its kind (print, raw print, scan: each an AuftragsPfad plugged in before the run starts). Every
// report leaves through ergebnisSenden, which files it in the outbox before the first attempt, so a
// process killed at any instant still delivers it later.
//
// Threads: ausfuehren runs on the pairing's job chain, one job at a time; abbrechen and
// setzeServerQuittung come from the run loop's poll thread and ausgangskorbSenden from its outbox
// thread while a job may run; wiederanlauf runs once before the first poll. A new job's first
// journal line and replay-memory entry are written on a short-lived thread of their own while the
// job goes on (vorlaufStarten). Every blocking call takes a stop token and returns promptly when
// stop is requested. Nothing here throws; the locks guard only their own fields and are never held
// across HTTP, a path or a callback.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/OcrDienst.h"
#include "QuenorKern/documents/ScanDienst.h"
#include "QuenorKern/documents/SeitenPlan.h"
#include "QuenorKern/jobs/Auftrag.h"
#include "QuenorKern/jobs/AuftragsErgebnis.h"
#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/JtiMerker.h"
#include "QuenorKern/odoo/OdooKlient.h"

namespace pontivo {

class AuftragsAusfuehrer;

// The work of one kind of job. Called on the job chain's thread for a job that passed the frame's
// checks. Returns the result to report, or nothing when nothing is to be reported (the start was
// refused, or a stop request came before the hand-over to a device). Never throws: every failure
// becomes a result with state "fehler". A path asks for the start with startFreigabe and writes the
// journal states of the hand-over itself; it never sends a result.
class AuftragsPfad {
 public:
  virtual ~AuftragsPfad() = default;
  virtual std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& ausfuehrer, const Auftrag& auftrag,
                                                     std::stop_token stopp) = 0;
};

class AuftragsAusfuehrer {
 public:
  // Outcome of one delivery attempt of a result report.
  enum class Zustellung { zugestellt, endgueltig, spaeter };

  using BeiGespeichert = std::function<void(const std::filesystem::path&)>;
  // Scan preview: the pages (JPEG bytes) in scan order; nothing discards the scan. Blocks.
  using Vorschau =
      std::function<std::optional<std::vector<SeitenPlan>>(const std::vector<std::string>&, std::stop_token)>;

  static constexpr std::size_t maxAbgebrochen = 256;
  static constexpr std::int64_t maxUpload = 26'214'400;
  static constexpr std::chrono::seconds meldungsFrist{20};

  // `paarSchluessel`: the pairing's file key; it keys this pairing's ids in the shared replay
  // memory. `uhr`: the local clock of the paths (durations) and of the start-confirmation waits.
  // No input or output, no thread.
  AuftragsAusfuehrer(std::shared_ptr<OdooKlient> klient, std::shared_ptr<Konfiguration> konfig,
                     std::shared_ptr<DruckDienst> druck, std::shared_ptr<ScanDienst> scan,
                     std::shared_ptr<JtiMerker> jti, std::string paarSchluessel, Journal& journal,
                     std::shared_ptr<AuftragsJournal> auftragsJournal, std::shared_ptr<Ausgangskorb> ausgangskorb,
                     std::shared_ptr<const Uhr> uhr);
  ~AuftragsAusfuehrer() { vorlaufAbwarten(); }

  // Set by the creator before the run starts and never changed afterwards (read without a lock).
  BeiGespeichert beiGespeichert;
  std::shared_ptr<OcrDienst> ocrDienst;
  Vorschau vorschau;
  void setzePfad(Auftrag::Aktion aktion, std::shared_ptr<AuftragsPfad> pfad);

  // The server's wish for strict start confirmations; written by the run loop after every poll.
  void setzeServerQuittung(bool strikt);
  bool serverQuittung() const;

  // Job ids the server cancelled (invalid ids skipped, at most 256, oldest dropped first).
  void abbrechen(const std::vector<std::string>& ids);
  void abbruchVergessen(std::string_view id);
  bool istAbgebrochen(std::string_view id) const;

  // One job from its raw JSON to its report (delivered, in the outbox, or found unnecessary).
  void ausfuehren(const JSONWert& job, std::stop_token stopp);

  // Asks the server whether the job may start ("angenommen" then "laeuft" in strict mode, else
  // "laeuft" only). True: journal start_bestaetigt written. False: do not start; the journal says
  // verworfen when the server refused or the deadline passed (strict), and nothing when the
  // answers failed or stop was requested, so a redelivery runs the job.
  bool startFreigabe(const Auftrag& auftrag, std::stop_token stopp);

  // The outcome of handing a job to the print system.
  struct Uebergabe {
    bool erfolgt = false;               // the print system took the job
    std::optional<std::string> spool;   // its job id, when it named one
    std::optional<AuftragsErgebnis> fehler;  // the error to report; nothing after a stop
  };
  // Hands a job to a device between the journal lines uebergabe_begonnen and uebergeben (with
  // spool id, and the order number when `gedruckt`: storing only is no print of the order).
  // `operation` calls the device service and gives its spool id; it throws GeraeteFehler. A refusal
  // journals erhalten again (not handed over); an unclear end (uebergabeUnklar, or any other
  // exception) leaves uebergabe_begonnen, so the job is never handed over again. When
  // uebergabe_begonnen cannot be written to disk the operation is not called. A stop before the
  // start, or a GeraeteFehler other than uebergabeUnklar once stop was requested (the service was
  // cut short before it took the job), hands nothing over and reports nothing: the journal is back
  // at erhalten and a redelivery runs the job.
  Uebergabe uebergeben(const Auftrag& auftrag,
                       const std::function<std::optional<std::string>(std::stop_token)>& operation,
                       std::stop_token stopp, bool gedruckt = true);

  // Milliseconds since `startMs` (a reading of uhr().monotonMs()), never negative.
  std::int64_t dauerMsSeit(std::int64_t startMs) const;

  // Delivers one report: filed in the outbox, journalled ergebnis_gesendet when recorded, sent
  // once, then removed (and journalled quittiert) or left for the outbox pass.
  void ergebnisSenden(const std::string& jobId, const std::string& pfad, const JSONWert::Objekt& ergebnis,
                      std::stop_token stopp);
  Zustellung zustellen(const std::string& pfad, const std::string& body, std::stop_token stopp);
  // One pass over at most 20 due outbox entries.
  void ausgangskorbSenden(std::stop_token stopp);
  // Sends one outbox entry the caller holds in flight: removed (and journalled quittiert) when
  // delivered, else its attempt counted.
  void sendungZustellen(const Ausgangskorb::Sendung& sendung, std::stop_token stopp);

  // Settles every job whose hand-over was cut off (latest state uebergabe_begonnen), oldest first,
  // without printing it again. The outbox is left to the run's outbox passes.
  void wiederanlauf(std::stop_token stopp);
  std::optional<std::string> zustandFragen(std::string_view jobId, std::stop_token stopp);

  // For the paths.
  OdooKlient& klient() const { return *klient_; }
  Konfiguration& konfig() const { return *konfig_; }
  DruckDienst& druck() const { return *druck_; }
  ScanDienst& scan() const { return *scan_; }
  Journal& journal() const { return journal_; }
  AuftragsJournal& auftragsJournal() const { return *auftragsJournal_; }
  Ausgangskorb& ausgangskorb() const { return *ausgangskorb_; }
  const Uhr& uhr() const { return *uhr_; }

 private:
  void ausfuehrenEinzeln(const JSONWert& job, std::stop_token stopp);
  // The job's result path, or nothing when its target gives none (then nothing is reported).
  void melden(const Auftrag& auftrag, const JSONWert::Objekt& ergebnis, std::stop_token stopp);
  // A report leaves no journal lines when it is an error and the job never reached a hand-over.
  bool unverbucht(std::string_view jobId, const JSONWert::Objekt& ergebnis) const;
  std::optional<HTTPAntwort> sende(const std::string& pfad, const std::string& state, std::stop_token stopp);
  // A new job's journal line erhalten, then its replay-memory entry, on a thread of their own
  // (in place when no thread can be started); vorlaufAbwarten returns once both are done.
  void vorlaufStarten(const std::string& jobId);
  void vorlaufAbwarten();

  const std::shared_ptr<OdooKlient> klient_;
  const std::shared_ptr<Konfiguration> konfig_;
  const std::shared_ptr<DruckDienst> druck_;
  const std::shared_ptr<ScanDienst> scan_;
  const std::shared_ptr<JtiMerker> jti_;
  const std::string paarSchluessel_;
  Journal& journal_;
  const std::shared_ptr<AuftragsJournal> auftragsJournal_;
  const std::shared_ptr<Ausgangskorb> ausgangskorb_;
  const std::shared_ptr<const Uhr> uhr_;
  std::array<std::shared_ptr<AuftragsPfad>, 3> pfade_;  // set before the run starts

  mutable std::mutex quittungLock_;
  bool serverQuittung_ = false;  // guarded by quittungLock_

  std::mutex vorlaufLock_;
  std::thread vorlauf_;  // the running job's first writes; guarded by vorlaufLock_

  mutable std::mutex abbruchLock_;
  std::set<std::string, std::less<>> abgebrocheneIds_;  // guarded by abbruchLock_
  std::deque<std::string> abgebrochenReihe_;           // guarded by abbruchLock_
};

}  // namespace pontivo
