#pragma once
// The agent's life: builds every long-lived part in a fixed order at start, stops the core at quit.
// The central object is reached through `AnwendungsKern`, so the order (text recognition and the
// preview hook before the first run exists) is tested with a fake.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuenorKern/config/Orte.h"
#include "QuenorKern/jobs/TempDruckDatei.h"
#include "QuenorKern/pairing/KopplungsAnzeige.h"
#include "QuenorKern/update/UpdateInfo.h"
#include "SorvanePontivo/InfoFenster.h"
#include "SorvanePontivo/InteraktiveKopplung.h"
#include "SorvanePontivo/StilleKopplung.h"
#include "SorvanePontivo/UpdateInstallation.h"
#include "SorvanePontivo/VorschauAntwort.h"

namespace pontivo {

class Journal;
class Konfiguration;
class OcrDienst;
class DruckDienst;
class ScanDienst;
class HTTPTransport;
class SecretSpeicher;
class TraySymbol;
class Meldungsdienst;
class ScanVorschau;
class XdgAutostart;
class Modell;
class EinstellungenFenster;
class Hintergrund;
class PaketWerkzeuge;
class UpdateOberflaeche;

// What the first start needs to do, as the core decides it.
struct ErstStart {
  enum class Art { nichtNoetig, eingabeNoetig, adresseVorgegeben } art = Art::nichtNoetig;
  std::string basis;
  bool browserOeffnen = false;
};

// The first-start decision's facts from the configuration.
struct ErstStartLage {
  bool ausPvConfig = false;     // the preset server with this base came from the preset-server file
  bool rolloutKey = false;      // a rollout key is configured
  bool stilleErlaubt = true;    // "SilentEnroll" is not false
  bool ohneAnzeige = false;     // the agent chose the offscreen platform: no one sees a dialog
};

// What the first-start decision may do.
struct ErstStartHandlungen {
  std::function<bool(const std::string& basis)> bestaetigen;  // the confirmation question
  std::function<void(const std::string& basis)> vormerken;    // mark in the auto-pairing memory
  std::function<void(const std::string& basis, bool browserOeffnen)> still;
  std::function<void(const std::optional<std::string>& basis)> interaktiv;
  std::function<void()> ohneAnzeige;  // says how a computer without a display gets paired
};

void erstStartAusfuehren(const ErstStart& erst, const ErstStartLage& lage, const ErstStartHandlungen& tun);

class KopplungsListe;
class AutoKopplungsMerker;
class Dialoge;

// What the pairing windows use of the core.
struct KopplungsAnschluss {
  const KopplungsListe* liste = nullptr;  // nothing: no pairing windows
  AutoKopplungsMerker* merker = nullptr;
  std::function<bool(const std::string& base)> adresseErlaubt;
  InteraktiveKopplung::Kern kern;  // neueKopplung and uebernehmen; the application adds the rest
  std::function<StilleVersuch(const std::string& base, std::stop_token)> stillerVersuch;
};

// What start-up needs of the central object. An adapter over `Pontivo` implements it.
class AnwendungsKern {
 public:
  using VorschauHaken = std::function<VorschauAntwort::Plan(const std::vector<std::string>& seiten, std::stop_token)>;
  virtual ~AnwendungsKern() = default;
  virtual void setzeOcrDienst(std::shared_ptr<OcrDienst> ocr) = 0;
  virtual void setzeScanVorschau(VorschauHaken haken) = 0;
  // Callbacks arrive on any thread.
  virtual void beiAenderung(std::function<void()> f) = 0;
  virtual void beiMeldung(std::function<void(const std::string&)> f) = 0;
  virtual void beiGespeichert(std::function<void(const std::filesystem::path&)> f) = 0;
  virtual void starten() = 0;
  // Cancels every run; waits at most `grenze` for them to end.
  virtual void stoppen(std::chrono::milliseconds grenze) = 0;
  virtual ErstStart ersteinrichtung() = 0;
  virtual ErstStartLage lage(const std::string& basis) = 0;
  virtual std::vector<KopplungsAnzeige> zeilen() = 0;
  virtual KopplungsAnschluss kopplung() = 0;
  // Removes a pairing on this computer: its run, its secret and its entry.
  virtual void entfernen(const KopplungEintrag& e) = 0;
  // Asks the server to unpair, then removes the pairing here in any case. Blocks on the network.
  virtual void trennen(const KopplungEintrag& e, std::stop_token stopp) = 0;
  // The update offer found last, a copy; set `beiUpdate` before `starten` (it arrives on any thread).
  virtual std::optional<UpdateInfo> updateAngebot() = 0;
  virtual void beiUpdate(std::function<void(const UpdateInfo&)> f) = 0;
  // Downloads the package of this offer and checks its checksum; blocks. Throws UpdateFehler or a
  // filesystem error.
  virtual std::filesystem::path updateHerunterladen(const UpdateInfo& angebot, std::stop_token stopp) = 0;
};

// The long-lived services the core is built from, made in the start-up order.
struct KernBauteile {
  std::shared_ptr<Konfiguration> konfig;
  std::shared_ptr<DruckDienst> druck;
  std::shared_ptr<HTTPTransport> transport;
  std::shared_ptr<SecretSpeicher> secrets;
  std::shared_ptr<ScanDienst> scan;
  std::filesystem::path supportOrdner;
  std::filesystem::path updateOrdner;  // where downloaded update packages go
  TempDruckDatei::Ordner tempDruck;  // the folder of temporary print files
  std::string version;
  Journal* journal = nullptr;
};

// Core start: text recognition and preview hook first (every run copies them when it is created
// and announces "ocr" and "scan_bearbeiten"), then `starten`, then the first-start question.
ErstStart kernStarten(AnwendungsKern& kern, std::shared_ptr<OcrDienst> ocr, AnwendungsKern::VorschauHaken haken);

class Anwendung : public QObject {
  Q_OBJECT
 public:
  // Throws when the core cannot be built; its text is shown in the menu and as a notice.
  using KernFabrik = std::function<std::unique_ptr<AnwendungsKern>(const KernBauteile&)>;
  struct Optionen {
    std::filesystem::path programm;     // this executable (login item, scan helper next to it)
    KernFabrik kernFabrik;              // empty: no core (the agent only shows its symbol)
    std::string plattformHinweis;       // logged after the log has its file
    bool ohneAnzeige = false;           // no display: the first start pairs silently or says how to
    // A certificate authority trusted besides the system's; only test programs set it.
    std::optional<std::filesystem::path> zusatzCa;
    // The self-update's root step, relaunch and package checks; empty: the real ones (tests
    // replace them).
    std::function<UpdateInstallation::WurzelAntwort(const std::vector<std::string>&, std::stop_token,
                                                    const std::function<void()>&)>
        updateWurzelSchritt;
    std::function<bool(const std::filesystem::path&)> neustart;
    std::shared_ptr<const PaketWerkzeuge> paketWerkzeuge;
    std::shared_ptr<UpdateOberflaeche> updateOberflaeche;
    // Where user notifications go; empty: the desktop's notification service.
    std::function<void(const std::string& text)> melden;
  };

  Anwendung(Orte orte, Optionen optionen, QObject* eltern = nullptr);
  ~Anwendung() override;

  // The start-up sequence; call once with a running QApplication.
  void hochfahren();
  // Quit: stops the core, answers open previews with nothing; bounded.
  void beenden();

  AnwendungsKern* kern() const { return kern_.get(); }
  void meldung(const std::string& text);

  // The settings and about windows: an open one is brought to the front, otherwise a new one is
  // made (a closed one is not reused). The settings reload the configuration first.
  void einstellungenZeigen();
  void infoZeigen();
  // What the about window offers for updating; set by the self-update before a window opens.
  void setzeUpdate(InfoFenster::Update update) { update_ = std::move(update); }
  // The offered update: asks, downloads, checks, installs and relaunches (or says why not).
  void updateInstallieren();
  EinstellungenFenster* einstellungenFenster() const;
  InfoFenster* infoFenster() const { return info_; }
  Modell* modell() const;

 private:
  // Symbol, tooltip and menu from the current state.
  void trayAktualisieren();
  void kopplungVerbinden();
  void erstStart(const ErstStart& erst);
  void ohneAnzeigeHinweis();
  std::vector<KopplungsAnzeige> zeilen();
  // Unpairing and removing run off the GUI thread; afterwards the configuration is reloaded and
  // the windows redraw.
  void kopplungsArbeit(std::function<void(AnwendungsKern&, std::stop_token)> arbeit);
  void scannerLaden();

  Orte orte_;
  Optionen optionen_;
  std::shared_ptr<Konfiguration> konfig_;
  std::string version_;
  std::optional<std::string> aktualisiertAuf_;
  std::vector<std::filesystem::path> letzteDateien_;
  std::shared_ptr<ScanDienst> scan_;
  std::unique_ptr<AnwendungsKern> kern_;
  std::optional<std::string> kernFehler_;  // why there is no core
  std::unique_ptr<XdgAutostart> autostart_;
  QPointer<Modell> modell_;
  QPointer<TraySymbol> tray_;
  QPointer<Meldungsdienst> melder_;
  QPointer<ScanVorschau> vorschau_;
  QTimer timer_;
  std::unique_ptr<Dialoge> dialoge_;
  KopplungsAnschluss kopplung_;
  QPointer<InteraktiveKopplung> interaktiv_;
  QPointer<StilleKopplung> still_;
  std::unique_ptr<Hintergrund> hintergrund_;
  bool scannerSuche_ = false;
  QPointer<EinstellungenFenster> einstellungen_;
  QPointer<InfoFenster> info_;
  InfoFenster::Update update_;
  std::shared_ptr<UpdateOberflaeche> updateOberflaeche_;
  bool programmWechselGemeldet_ = false;  // the log heard once that the program file changed
  std::shared_ptr<bool> updateLaeuft_ = std::make_shared<bool>(false);
  bool beendet_ = false;
};

}  // namespace pontivo
