#pragma once
// Installing an offered update: the question, the download, the package checks, the root step
// through pkexec, remembering the new version and the relaunch. Plain C++ behind small seams so
// every outcome can be driven by fakes. `aktion` runs on the GUI thread; the download, the package
// tools and the root step run on a worker (`Umgebung::nebenher`), the answer comes back to the GUI
// thread. One installation at a time: the offer is read once when the user chooses it and that
// copy serves the whole installation; choosing it again meanwhile only shows a notice.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuenorKern/update/PaketWerkzeuge.h"
#include "QuenorKern/update/UpdateInfo.h"

namespace pontivo {

// Where the packaged agent and its root step live; an agent started from anywhere else (a build
// folder, a copied binary) does not update itself.
inline constexpr const char* installiertesProgramm = "/usr/bin/sorvane-pontivo";
inline constexpr const char* updateHelfer = "/usr/libexec/sorvane-pontivo/pontivo-update-installieren";
inline constexpr const char* pkexecProgramm = "/usr/bin/pkexec";
// How long the root step (password dialog included) may take before the agent looks again: a step
// that has started by then is waited for to its end, one still at the password dialog is ended.
inline constexpr std::chrono::milliseconds updateHelferFrist{std::chrono::seconds(600)};

// The installer's own failures, each with its alert text key.
enum class AktualisierungFehler { signatur, installation, nichtInstalliert, version, keinSchluessel };
const char* fehlerSchluessel(AktualisierungFehler f);

// What the user sees. GUI thread only; the alerts are modal.
class UpdateOberflaeche {
 public:
  virtual ~UpdateOberflaeche() = default;
  // The question with "upd.installieren" and "upd.spaeter"; true for the first.
  virtual bool fragen(const std::string& titel, const std::string& text) = 0;
  // An alert with the product name as title and `text` as its text.
  virtual void melden(const std::string& text) = 0;
  // The progress notice; it closes by itself.
  virtual void hinweis(const std::string& text) = 0;
};

class QtUpdateOberflaeche final : public UpdateOberflaeche {
 public:
  bool fragen(const std::string& titel, const std::string& text) override;
  void melden(const std::string& text) override;
  void hinweis(const std::string& text) override;
};

namespace UpdateInstallation {

// How the root step ended: its exit status (pkexec's own when it refused or the dialog was
// cancelled) and what it wrote to standard error.
struct WurzelAntwort {
  WurzelAntwort(int s = 1, std::string m = {}) : status(s), meldung(std::move(m)) {}
  int status;
  std::string meldung;
};

// The alert detail for a root step that did not install: cancelled at the password prompt, no
// authentication agent, the step's own one-line reason, or the general text.
std::string wurzelGrund(const WurzelAntwort& antwort);

struct Umgebung {
  std::filesystem::path programm;  // the running executable
  std::string laufendeVersion;
  std::function<bool()> installierenErlaubt;                            // "UpdateInstall"
  std::function<std::optional<UpdateInfo>()> angebot;  // the stored offer, a copy
  // The core's download of this offer's package into the update folder.
  std::function<std::filesystem::path(const UpdateInfo&, std::stop_token)> herunterladen;
  std::shared_ptr<const PaketWerkzeuge> werkzeuge;
  // Runs the root step with <paket> <signatur> <sha256> <version>; its exit status (non-zero also
  // when it could not start, was refused or cut off) and its standard error. Calls `dauertLaenger`
  // (any thread, at most once) when the step outlives the dialog's limit and is waited for further.
  std::function<WurzelAntwort(const std::vector<std::string>& argumente, std::stop_token,
                              const std::function<void()>& dauertLaenger)>
      wurzelSchritt;
  // A line for the agent's log: why an installation did not happen. May be empty.
  std::function<void(const std::string&)> protokoll;
  // Writes "QuenorAktualisiertAuf" at the user level; nothing removes it. May block on files.
  std::function<void(const std::optional<std::string>& version)> versionMerken;
  // Starts the new instance; false when it did not start (the agent then keeps running). GUI thread.
  std::function<bool()> neuStarten;
  // Quits the agent after the new instance was started. GUI thread.
  std::function<void()> beenden;
  // Runs `arbeit` off the GUI thread, then `danach` on it.
  std::function<void(std::function<void(std::stop_token)> arbeit, std::function<void()> danach)> nebenher;
  // Runs `schritt` on the GUI thread soon; callable from any thread.
  std::function<void(std::function<void()> schritt)> aufGui;
  // Whether an installation is under way; shared by every action of one agent. GUI thread only.
  std::shared_ptr<bool> laeuft = std::make_shared<bool>(false);
};

// The outcome of the work off the GUI thread: nothing to show, an alert's detail, or a relaunch.
struct Ergebnis {
  enum class Art { nichts, fehler, neustart } art = Art::nichts;
  std::string detail;  // fehler: the text inserted into "upd.fehler"
  bool operator==(const Ergebnis&) const = default;
};

// The menu's and about window's action. GUI thread.
void aktion(const Umgebung& u, std::shared_ptr<UpdateOberflaeche> ui);

// Everything after the question for the offer the user agreed to; blocks (download, tools, root
// step, however long a started step takes). `dauertLaenger` as for `Umgebung::wurzelSchritt`.
// Never throws.
Ergebnis durchfuehren(const Umgebung& u, const UpdateInfo& angebot, std::stop_token stopp,
                      const std::function<void()>& dauertLaenger = {});

// What runs the root step: pkexec with the fixed helper and the dialog's limit (tests give a
// stand-in and a short limit). pkexec never asks on a terminal itself: the agent has none to
// offer, and without an authentication agent it must say so at once.
struct WurzelAufruf {
  std::string programm = pkexecProgramm;
  std::vector<std::string> vorne{"--disable-internal-agent", updateHelfer};
  std::chrono::milliseconds frist = updateHelferFrist;
};

// The root step: ended at `frist` while it has not said it runs (the password dialog is still
// open), else waited for to its end after one call of `dauertLaenger`.
WurzelAntwort wurzelSchrittAusfuehren(const std::vector<std::string>& argumente, std::stop_token stopp,
                                      const std::function<void()>& dauertLaenger, const WurzelAufruf& aufruf = {});

// Starts a shell in a session of its own that waits 2 s and until the process `alt` is gone (at
// most 30 s more), then executes `programm`; false when it did not start.
bool neustartPlanen(const std::filesystem::path& programm, pid_t alt = ::getpid());

}  // namespace UpdateInstallation
}  // namespace pontivo
