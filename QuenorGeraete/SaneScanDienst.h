#pragma once
// The scan service on SANE. Every listing and every scan runs in its own `pontivo-scan` process
// (see README-Scannen.md), so a backend that hangs or crashes costs one process, never the agent.
// One scan at a time for all callers: a second one fails at once with scannerBelegt. Each step of
// a scan has its time limit (session, unit, scan); at a limit, on stop and on every other way out
// the helper is ended, the per-scan folder removed and the service freed again.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/documents/ScanDienst.h"

namespace pontivo {

class HelferProzess;

struct ScanZeitgrenzen {
  std::chrono::milliseconds sitzung{25'000};  // until the scanner is open
  std::chrono::milliseconds einheit{10'000};  // until flatbed or feeder is selected
  std::chrono::milliseconds scan{300'000};    // until the last page is in
  std::chrono::milliseconds liste{25'000};    // a whole listing
};

class SaneScanDienst final : public ScanDienst {
 public:
  // `helfer`: path of pontivo-scan. `tempBasis`: the private folder (made and checked on every
  // scan) in which the per-scan folders "QuenorScan-<UUID>" are made (mode 0700).
  SaneScanDienst(std::filesystem::path helfer, std::filesystem::path tempBasis, ScanZeitgrenzen grenzen = {});
  // `kennung`: the tag the helper must announce first (ScanKennung::eigene(); tests give another).
  // A helper that announces another is ended before anything else of it is read: a listing then
  // lists nothing and a scan fails with scannerFehler `scanNeustartNoetig`; both are logged, and
  // `stoerung` names the restart until a helper of this build answers again.
  SaneScanDienst(std::filesystem::path helfer, std::filesystem::path tempBasis, ScanZeitgrenzen grenzen,
                 std::string kennung);

  // Where the package installs the helper.
  static constexpr const char* installierterHelfer = "/usr/libexec/sorvane-pontivo/pontivo-scan";

  // "Scanhelfer fehlt: <path>" when the helper is no executable file; then nothing is listed and
  // every scan fails with that text. Else `scanNeustartNoetig` when the helper last started
  // belonged to another build (an update replaced it under this agent).
  std::optional<std::string> stoerung() const override;

  std::vector<ScannerInfo> scanner(std::stop_token stopp = {}) override;
  std::vector<std::string> scannen(const ScanAuftrag& auftrag, std::stop_token stopp = {}) override;

  // At start: removes the scan folders a killed process left in the temporary base (never one a
  // live process, this one included, still scans into). Gives the count.
  std::size_t resteAufraeumen() const;
  // The name of every per-call folder: this, then a UUID.
  static constexpr const char* ordnerVorsatz = "QuenorScan-";

  // The page files in order; scannerFehler "Keine Seiten erhalten", "Seite n von m nicht lesbar"
  // or "Seite n von m ist leer".
  static std::vector<std::string> seitenLesen(const std::vector<std::filesystem::path>& dateien);
  // What a failure reported by the helper means, by its status name, never by its text.
  static GeraeteFehler fehler(const std::string& art, const std::string& text);

 private:
  std::vector<std::string> scanLauf(const ScanAuftrag& auftrag, const std::filesystem::path& ordner,
                                    std::stop_token stopp);
  // Whether the helper's first line names this build; a helper of another is ended and logged.
  bool eigenerHelfer(HelferProzess& h, const std::string& ersteZeile);
  // "Scanhelfer fehlt: <path>" when the helper is no executable file.
  std::optional<std::string> helferFehlt() const;

  const std::filesystem::path helfer_;
  const std::filesystem::path tempBasis_;
  const ScanZeitgrenzen grenzen_;
  const std::string kennung_;

  std::atomic<bool> fremderHelfer_{false};  // the helper last started belonged to another build
  std::mutex mu_;
  bool belegt_ = false;                          // guarded by mu_
  std::map<std::string, ScannerInfo> bekannt_;   // guarded by mu_; units seen in earlier listings
};

}  // namespace pontivo
