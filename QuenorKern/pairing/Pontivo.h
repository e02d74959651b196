#pragma once
// The one core object of the process: owns the shared services and stores, one run per paired
// server, at most one pairing flow per server base, and the operations that create, adopt, resume,
// show and remove pairings.
//
// Ownership and threads: always held by shared_ptr (erstellen). Every callback handed to a run,
// an executor or a task refers to this object weakly. Resumed pairings wait on task threads owned
// here; the destructor stops the flows still running and joins those tasks (a task that drops the
// last reference itself is let go, never joined from inside).
//
// Locks: uebernahmeLock_ is taken outside lock_ around a whole adoption; lock_ guards laeufe_ and
// ablaeufe_ and comes before a run's own lock; dateienLock_ guards the per-file stores and is never
// held together with lock_. No callback, keychain access, file or HTTP request runs under lock_,
// except the creation of a flow in neueKopplung.
//
// Self-update: one update loop thread (updateSchleifeStarten) asks the servers of all runs for an
// offer after updateErsteWartezeit, then every updateIntervall; it holds this object only during a
// pass, so dropping the object ends it. lock_ also guards the offer, the waits, the folder and the
// loop's thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/OcrDienst.h"
#include "QuenorKern/documents/OrdnerAufloeser.h"
#include "QuenorKern/documents/ScanDienst.h"
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"
#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/JtiMerker.h"
#include "QuenorKern/jobs/KopplungsLauf.h"
#include "QuenorKern/jobs/Rueckzug.h"
#include "QuenorKern/odoo/HTTPTransport.h"
#include "QuenorKern/odoo/SecretSpeicher.h"
#include "QuenorKern/pairing/AutoKopplungsMerker.h"
#include "QuenorKern/pairing/KopplungsAblauf.h"
#include "QuenorKern/pairing/KopplungsAnzeige.h"
#include "QuenorKern/pairing/KopplungsListe.h"
#include "QuenorKern/pairing/OffeneKopplungen.h"
#include "QuenorKern/pairing/Sitzungen.h"
#include "QuenorKern/pairing/StilleFirmenKopplung.h"
#include "QuenorKern/update/UpdateInfo.h"

namespace pontivo {

class Pontivo : public std::enable_shared_from_this<Pontivo> {
 public:
  // Plugs the job paths (print, raw print, scan) into a new executor; the folder resolver is the
  // one shared by all executors.
  using PfadeEinrichten = std::function<void(AuftragsAusfuehrer&, const std::shared_ptr<OrdnerAufloeser>&)>;

  struct Dienste {
    std::shared_ptr<Konfiguration> konfig;
    std::shared_ptr<HTTPTransport> transport;
    std::shared_ptr<SecretSpeicher> secrets;
    std::shared_ptr<KopplungsListe> liste;
    std::shared_ptr<DruckDienst> druck;
    std::shared_ptr<ScanDienst> scan;
    std::string appVersion;
    // The replay memory's file; its folder holds every pairing's journal and outbox. Nothing:
    // all three stay in memory.
    std::optional<std::filesystem::path> jtiDatei;
    std::shared_ptr<OffeneKopplungen> offene;
    std::shared_ptr<AutoKopplungsMerker> autoKopplung;
    std::shared_ptr<const Sitzungen> sitzungen;
    PfadeEinrichten pfadeEinrichten;
    // The ports of the local pairing server (tests pass 0 for any free port).
    std::vector<std::uint16_t> kopplungsPorts = LokalerKopplungsServer::standardPorts();
    // The computer's name for resumed and company pairings; rechnerName() when empty.
    std::string rechnerName;
    // The clock of every wait, journal and outbox; nothing: the system clock.
    std::shared_ptr<const Uhr> uhr;
    // Where downloaded update packages go; empty: Orte::system().updateOrdner().
    std::filesystem::path updateOrdner;
    // The file calls of the replay memory, journals and outboxes; nothing: the operating system's.
    std::shared_ptr<DateiSystem> dateisystem;
    // The random source of the pauses between keyring attempts; empty: Rueckzug::zufall().
    Rueckzug::Zufall zufall;
  };

  struct Ersteinrichtung {
    enum class Art { adresseVorgegeben, nichtNoetig, eingabeNoetig };
    Art art = Art::eingabeNoetig;
    std::string base;  // adresseVorgegeben
    bool gesperrt = false;
    bool browserOeffnen = false;
    bool operator==(const Ersteinrichtung&) const = default;
  };

  static std::shared_ptr<Pontivo> erstellen(Dienste d, Journal& journal);
  ~Pontivo();
  Pontivo(const Pontivo&) = delete;
  Pontivo& operator=(const Pontivo&) = delete;

  // Settable before starten(); read-only afterwards. Callbacks may come on any thread.
  void setzeScanVorschau(AuftragsAusfuehrer::Vorschau v) { scanVorschau_ = std::move(v); }
  void setzeOcrDienst(std::shared_ptr<OcrDienst> o) { ocrDienst_ = std::move(o); }
  void setzeBeiAenderung(std::function<void()> f) { beiAenderung_ = std::move(f); }
  void setzeBeiGespeichert(std::function<void(const std::filesystem::path&)> f) { beiGespeichert_ = std::move(f); }
  void setzeBeiMeldung(std::function<void(const std::string&)> f) { beiMeldung_ = std::move(f); }

  const std::shared_ptr<Konfiguration>& konfig() const { return d_.konfig; }
  const std::shared_ptr<AutoKopplungsMerker>& autoKopplung() const { return d_.autoKopplung; }
  const std::shared_ptr<KopplungsListe>& liste() const { return d_.liste; }

  // Removes what a killed process left of atomic replaces in the support folder, starts a run for
  // every stored pairing, then resumes the stored open pairings.
  void starten();
  // Stops every run and the update loop without waiting; the flows are left alone. A pairing
  // adopted afterwards is stored, but gets no run.
  void stoppen();

  bool adresseErlaubt(std::string_view adresse) const;
  Ersteinrichtung ersteinrichtung() const;
  // The flow to run for the address (the running one for it when there is one); throws
  // KopplungsFehler adresseNichtErlaubt.
  std::shared_ptr<KopplungsAblauf> neueKopplung(const std::string& base, const std::string& geraetName,
                                                std::function<void(const std::string&)> oeffneBrowser);
  // True when the pairing is in place (adopted now or already running).
  bool kopplungUebernehmen(const KopplungsErgebnis& r);
  // The same with the reason when it is not.
  std::optional<std::string> uebernehmen(const KopplungsErgebnis& r);
  void offeneFortsetzen();
  void entfernen(const KopplungEintrag& e);
  // Asks the server to unpair (signed), then removes the pairing in any case. Blocks.
  void trennen(const KopplungEintrag& e, std::stop_token stopp = {});
  // Silent company pairing of the address with the configured rollout key. Blocks.
  StilleKopplungErgebnis stilleFirmenKopplung(const std::string& base, std::stop_token stopp = {});

  std::vector<KopplungsAnzeige> anzeigen() const;

  // The run of a pairing id (for the application's details and for tests).
  std::shared_ptr<KopplungsLauf> lauf(const std::string& id) const;

  // The last offer found; never reset while the process lives.
  std::optional<UpdateInfo> verfuegbaresUpdate() const;
  // Called on the update thread, outside every lock, when an offer of a version other than the
  // stored one was found. Set before starten(); must not wait for a thread that calls stoppen().
  void setzeBeiUpdate(std::function<void(const UpdateInfo&)> f) { beiUpdate_ = std::move(f); }
  // Seconds before the first check and between checks (120 and 86,400 by default). Each must be
  // finite and not negative, else std::invalid_argument. The loop reads them at every wait.
  void setzeUpdateWartezeiten(double erste, double intervall);
  void setzeUpdateOrdner(std::filesystem::path ordner);
  std::filesystem::path updateOrdner() const;

  // Starts the update loop unless "UpdateCheck" is false or the loop runs already. Called by starten().
  void updateSchleifeStarten();
  // One pass: asks the server of every current run in turn and keeps the first offer; a failed
  // check is logged and the next server asked. Never throws. Blocks for the requests.
  std::optional<UpdateInfo> updatePruefenJetzt(std::stop_token stopp = {});
  // Downloads the stored offer's package into the update folder and verifies its checksum (see
  // UpdateDienst::herunterladen for its errors); UpdateFehler antwortUngueltig without an offer.
  std::filesystem::path updateHerunterladen(std::stop_token stopp = {});
  // The same for an offer the caller holds (the installer keeps the one the user agreed to).
  std::filesystem::path updateHerunterladen(const UpdateInfo& angebot, std::stop_token stopp = {});

 private:
  Pontivo(Dienste d, Journal& journal);
  // Creates, registers (replacing a run of the same id) and starts the run of the entry. When the
  // keyring cannot be asked the pairing waits for it (ohneSchluesselbund_) and is tried again with
  // growing pauses; `nurWennWartend`: only while it still waits (the retry loop's call).
  void laufStarten(const KopplungEintrag& e, bool nurWennWartend = false);
  // Starts the retry loop unless it runs.
  void schluesselbundAbwarten();
  static void schluesselbundSchleife(std::weak_ptr<Pontivo> schwach, std::shared_ptr<const Uhr> uhr, Rueckzug rueckzug,
                                     std::stop_token stopp);
  // The settings every pairing flow shares; the caller adds the browser behaviour.
  KopplungsAblauf::Einstellungen ablaufEinstellungen(const std::string& base, const std::string& geraetName) const;
  void melden(const std::string& text) const;
  void geaendert() const;
  std::string rechner() const;

  struct Dateien {
    std::shared_ptr<AuftragsJournal> journal;
    std::shared_ptr<Ausgangskorb> korb;
  };
  // The shared replay memory and the pairing's journal and outbox, one instance each per process.
  std::pair<std::shared_ptr<JtiMerker>, Dateien> dateienFuer(const std::string& schluessel);

  const Dienste d_;
  Journal& journal_;
  const std::shared_ptr<OrdnerAufloeser> ordner_;
  const std::shared_ptr<const Uhr> uhr_;

  AuftragsAusfuehrer::Vorschau scanVorschau_;
  std::shared_ptr<OcrDienst> ocrDienst_;
  std::function<void()> beiAenderung_;
  std::function<void(const std::filesystem::path&)> beiGespeichert_;
  std::function<void(const std::string&)> beiMeldung_;
  std::function<void(const UpdateInfo&)> beiUpdate_;

  std::mutex uebernahmeLock_;

  std::mutex dateienLock_;
  std::shared_ptr<JtiMerker> jti_;                 // guarded by dateienLock_
  std::map<std::string, Dateien> dateien_;         // guarded by dateienLock_

  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<KopplungsLauf>> laeufe_;      // guarded by lock_
  // Runs of removed pairings, while their threads still hold them: the predecessor of a new run of
  // the same pairing.
  std::map<std::string, std::weak_ptr<KopplungsLauf>> entfernte_;     // guarded by lock_
  bool gestoppt_ = false;                                              // guarded by lock_; after stoppen()
  std::map<std::string, std::shared_ptr<KopplungsAblauf>> ablaeufe_;  // guarded by lock_
  std::vector<std::jthread> aufgaben_;                                 // guarded by lock_
  std::optional<UpdateInfo> verfuegbaresUpdate_;                       // guarded by lock_
  double updateErsteWartezeit_ = 120;                                  // guarded by lock_
  double updateIntervall_ = 86'400;                                    // guarded by lock_
  std::filesystem::path updateOrdner_;                                 // guarded by lock_
  std::jthread updateTask_;                                            // guarded by lock_; joinable while the loop runs
  std::map<std::string, KopplungEintrag> ohneSchluesselbund_;          // guarded by lock_; pairings waiting for the keyring
  bool schluesselbundLaeuft_ = false;                                  // guarded by lock_
  std::jthread schluesselbundTask_;                                    // guarded by lock_

  // The update loop's wait before the first check (erste) or the next one.
  std::chrono::milliseconds updateWartezeit(bool erste) const;
  static void updateSchleife(std::weak_ptr<Pontivo> schwach, std::shared_ptr<const Uhr> uhr, std::stop_token stopp);
};

}  // namespace pontivo
