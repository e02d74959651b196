#pragma once
// The interactive pairing: the address steps, the keyring asked before the server hears of
// anything, then one pairing window per flow while the flow runs on a thread of its own, then the
// outcome (notification, alert or nothing when cancelled), each outcome with its reason in the log.
// Each window owns its flow: ending or cancelling one pairing never closes another's window, and
// the active flow is cleared only when it is still the one that ended. GUI thread only.
#include <QObject>
#include <QPointer>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/pairing/KopplungsAblauf.h"
#include "SorvanePontivo/KopplungsAdresse.h"
#include "SorvanePontivo/KopplungsFenster.h"

namespace pontivo {

// A running pairing flow as the window needs it; KopplungsAblauf in the application.
class LaufendeKopplung {
 public:
  virtual ~LaufendeKopplung() = default;
  // Blocks until the flow ends; throws KopplungsFehler (or another error) when it does not succeed.
  virtual KopplungsErgebnis ausfuehren() = 0;
  virtual void abbrechen() = 0;
  virtual std::optional<std::string> code() const = 0;
};

// The real flow behind that interface.
class AblaufKopplung final : public LaufendeKopplung {
 public:
  explicit AblaufKopplung(std::shared_ptr<KopplungsAblauf> ablauf) : ablauf_(std::move(ablauf)) {}
  KopplungsErgebnis ausfuehren() override { return ablauf_->ausfuehren(); }
  void abbrechen() override { ablauf_->abbrechen(); }
  std::optional<std::string> code() const override { return ablauf_->code(); }

 private:
  std::shared_ptr<KopplungsAblauf> ablauf_;
};

// Opens the page with the desktop's URL handler (xdg-open, without a shell; QDesktopServices where
// there is none) and tells `geoeffnet` on the GUI thread whether that worked: a handler that ends
// with a failure (no browser) counts as not opened, one still running after 5 s as opened (a
// browser it keeps in the foreground). GUI thread.
void browserOeffnen(const std::string& url, std::function<void(bool geoeffnet)> geoeffnet);

// An error as alerts and logs write it: for a pairing error its case name, with the message in
// parentheses and quotes for `fehler`; for others their text.
std::string fehlerText(const std::exception& f);

class InteraktiveKopplung : public QObject {
  Q_OBJECT
 public:
  struct Kern {
    // A flow for the base (the same one while a flow for it runs); throws when it may not be paired.
    std::function<std::shared_ptr<LaufendeKopplung>(const std::string& base, const std::string& geraetName,
                                                    std::function<void(const std::string& url)> oeffneBrowser)>
        neueKopplung;
    // Adopts a finished pairing; the reason when that failed, else nothing.
    std::function<std::optional<std::string>(const KopplungsErgebnis&)> uebernehmen;
    // A user notification.
    std::function<void(const std::string& text)> melden;
    // Opens a page in the browser and says whether it was opened; browserOeffnen when empty.
    // Called on the GUI thread; the answer may come later, also on the GUI thread.
    std::function<void(const std::string& url, std::function<void(bool geoeffnet)>)> browser;
    // Why a new secret could not be kept now; nothing when it can. Asked before anything is sent.
    std::function<std::optional<std::string>()> schluesselbund;
    // Where every pairing's outcome is written; nothing: not logged.
    Journal* journal = nullptr;
  };

  InteraktiveKopplung(KopplungsAdressUmgebung umgebung, Kern kern, std::string geraetName, QObject* eltern = nullptr);
  ~InteraktiveKopplung() override;  // cancels the flows still running and waits for their threads

  // `base` nothing: ask for an address. Returns while the pairing runs.
  void kopplungStarten(const std::optional<std::string>& base);

  std::shared_ptr<LaufendeKopplung> aktiveKopplung() const { return aktiv_; }
  KopplungsFenster* kopplungsFenster() const { return fenster_; }

 private:
  struct Lauf {
    std::shared_ptr<LaufendeKopplung> ablauf;
    QPointer<KopplungsFenster> fenster;
    std::jthread faden;
  };
  void beendet(Lauf* lauf, const std::string& base, std::optional<KopplungsErgebnis> ergebnis,
               std::exception_ptr fehler);
  // "Kopplung <base>: <text>" in the log.
  void protokoll(LogStufe stufe, const std::string& base, const std::string& text) const;

  KopplungsAdressUmgebung umgebung_;
  Kern kern_;
  std::string geraetName_;
  std::shared_ptr<LaufendeKopplung> aktiv_;
  QPointer<KopplungsFenster> fenster_;
  std::list<Lauf> laeufe_;
};

}  // namespace pontivo
