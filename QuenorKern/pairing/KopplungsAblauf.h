#pragma once
// One pairing of this computer with one Odoo server, from the pairing code to the confirmed device
// identity and secret. It resumes an open pairing stored for the server or asks for a new code and
// stores it, optionally serves the local token on 127.0.0.1 (path A), opens the confirmation page
// and asks the server for the outcome until the user confirms, the code expires or the flow is
// cancelled. Storing the secret and the entry is the caller's business.
//
// Threads: the first `ausfuehren` starts the flow's one thread; every call, at any time, blocks
// until that single run ends and returns its result or throws its error. `abbrechen`, `code`,
// `wegAPort` and `istAktiv` may be called from any thread. The browser callback runs on the flow's
// thread, never under a lock. The destructor stops a running flow like `stoppen` and joins the
// thread; it must therefore not run on that thread, nor while a caller still waits in `ausfuehren`
// (callers share ownership).
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "QuenorKern/Fehler.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/odoo/Geheimnis.h"
#include "QuenorKern/pairing/KopplungEintrag.h"
#include "QuenorKern/pairing/KopplungsApi.h"
#include "QuenorKern/pairing/LokalerKopplungsServer.h"
#include "QuenorKern/pairing/OffeneKopplungen.h"
#include "QuenorKern/pairing/Sitzungen.h"

namespace pontivo {

enum class KopplungsFehlerArt { fehler, adresseNichtErlaubt, abgelaufen, abgebrochen };

// what() is the message of `fehler`, else the case name.
class KopplungsFehler : public Fehler<KopplungsFehlerArt> {
 public:
  static KopplungsFehler fehler(std::string meldung) { return {KopplungsFehlerArt::fehler, std::move(meldung)}; }
  static KopplungsFehler adresseNichtErlaubt() { return {KopplungsFehlerArt::adresseNichtErlaubt, "adresseNichtErlaubt"}; }
  static KopplungsFehler abgelaufen() { return {KopplungsFehlerArt::abgelaufen, "abgelaufen"}; }
  static KopplungsFehler abgebrochen() { return {KopplungsFehlerArt::abgebrochen, "abgebrochen"}; }
  friend bool operator==(const KopplungsFehler& a, const KopplungsFehler& b) {
    return a.art() == b.art() && std::string_view(a.what()) == b.what();
  }

 private:
  KopplungsFehler(KopplungsFehlerArt art, std::string text) : Fehler(art, std::move(text)) {}
};

struct KopplungsErgebnis {
  KopplungEintrag eintrag;  // the flow's own base, the server's device id and name
  Geheimnis secret;
  std::string weg;  // "auto" (the local server handed out the token), "klick" or "firma"
  std::optional<std::string> benutzer;
  bool operator==(const KopplungsErgebnis&) const = default;
};

class KopplungsAblauf {
 public:
  struct Einstellungen {
    std::string base;
    std::string geraetName;
    std::string appVersion;
    std::shared_ptr<HTTPTransport> transport;
    bool wegAErlaubt = true;                       // the setting "AutoPairing"
    double intervall = 3.0;                        // seconds between status requests
    std::shared_ptr<OffeneKopplungen> offene;      // null: nothing stored or resumed
    bool browserBeiFortsetzung = false;            // a resumed pairing opens the page again
    std::shared_ptr<const Uhr> uhr;
    std::function<void(const std::string& url)> oeffneBrowser;
    std::vector<std::uint16_t> ports = LokalerKopplungsServer::standardPorts();
  };

  // Throws KopplungsFehler fehler "Adresse ungültig (nur https://)" when the base does not
  // normalise. Asks `sitzungen` (only when path A is allowed) whether several users are logged in.
  KopplungsAblauf(Einstellungen e, const Sitzungen& sitzungen, Journal& journal);
  ~KopplungsAblauf();
  KopplungsAblauf(const KopplungsAblauf&) = delete;
  KopplungsAblauf& operator=(const KopplungsAblauf&) = delete;

  // Throws KopplungsFehler (or the flow's other error) of the one run.
  KopplungsErgebnis ausfuehren();
  // Ends the flow at its next check and closes the local server at once. Returns at once.
  void abbrechen();
  // The agent quits: ends a running flow at once (request and wait included) without forgetting
  // its open pairing, so the next start resumes it. Waiters get `abgebrochen`. Returns at once.
  void stoppen();

  // Opens the confirmation page through `oeffne`: at once when the code is known, else right after
  // the flow has opened it itself. For a second request to pair the same server while this flow
  // runs (a resumed flow opens no page of its own). `oeffne` runs outside every lock.
  void seiteZeigen(std::function<void(const std::string& url)> oeffne);

  const std::string& base() const { return e_.base; }
  std::optional<std::string> code() const;
  std::optional<std::uint16_t> wegAPort() const;
  // Started, not cancelled and not finished.
  bool istAktiv() const;

 private:
  KopplungsErgebnis lauf(std::stop_token stopp);
  KopplungsErgebnis warteAufBestaetigung(const OffeneKopplung& offen, std::stop_token stopp);
  void serverZu();
  void serverEntsorgen();
  void offeneEntfernen();

  Einstellungen e_;
  Journal& journal_;
  std::optional<KopplungsApi> api_;
  bool wegA_ = false;
  std::stop_source abbruch_;  // interrupts the wait between status requests

  mutable std::mutex lock_;
  std::condition_variable ende_;
  std::optional<std::string> code_;                  // guarded by lock_
  std::optional<std::uint16_t> wegAPort_;            // guarded by lock_
  std::unique_ptr<LokalerKopplungsServer> server_;   // guarded by lock_
  bool abgebrochen_ = false;                         // guarded by lock_
  bool tokenAusgegeben_ = false;                     // guarded by lock_
  bool gestartet_ = false;                           // guarded by lock_
  bool beendet_ = false;                             // guarded by lock_
  std::optional<KopplungsErgebnis> ergebnis_;        // guarded by lock_
  std::vector<std::function<void(const std::string&)>> nachzuholen_;  // guarded by lock_; pages asked for before the code
  std::exception_ptr fehler_;                        // guarded by lock_
  std::jthread faden_;  // last: stopped and joined first
};

}  // namespace pontivo
