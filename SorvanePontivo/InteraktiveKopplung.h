#pragma once
// The interactive pairing: the address steps, then one pairing window per flow while the flow
// runs on a thread of its own, then the outcome (notification, alert or nothing when cancelled).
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

// The desktop's URL handler (QDesktopServices), never a shell.
void browserOeffnen(const std::string& url);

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
    // Opens a page in the browser; browserOeffnen when empty. Called on the GUI thread.
    std::function<void(const std::string& url)> browser;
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
    bool ersterServer = false;  // remembered once this pairing succeeded
    std::jthread faden;
  };
  void beendet(Lauf* lauf, const std::string& base, std::optional<KopplungsErgebnis> ergebnis,
               std::exception_ptr fehler);

  KopplungsAdressUmgebung umgebung_;
  Kern kern_;
  std::string geraetName_;
  std::shared_ptr<LaufendeKopplung> aktiv_;
  QPointer<KopplungsFenster> fenster_;
  std::list<Lauf> laeufe_;
};

}  // namespace pontivo
