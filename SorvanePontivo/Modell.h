#pragma once
// The one model the windows are bound to: the configuration, version and build, the scanner names
// for the default-scanner choice, a change counter that makes bound views redraw, and the three
// ways the user interface changes settings: one key at user level (setze), a storage folder
// (ordnerWaehlen) and start at login (autostartAnwenden). GUI thread only.
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/PlistWert.h"
#include "QuenorKern/documents/GeraeteDaten.h"
#include "SorvanePontivo/EinstellungSpeichern.h"

namespace pontivo {

class Anmeldeobjekt;
class Journal;

class Modell : public QObject {
  Q_OBJECT
 public:
  // Asks the user for a folder, starting at the given one; nothing when cancelled. Modal.
  using OrdnerWahl = std::function<std::optional<std::filesystem::path>(const std::optional<std::filesystem::path>& start)>;

  Modell(std::shared_ptr<Konfiguration> konfig, Anmeldeobjekt& anmeldung, Journal& journal, std::string version,
         std::string build, QObject* eltern = nullptr);

  Konfiguration& konfig() const { return *konfig_; }
  const std::string& version() const { return version_; }
  const std::string& build() const { return build_; }

  std::uint64_t aenderung() const { return aenderung_; }
  // Something a window must show has changed: counter + 1 and geaendert().
  void aenderungMelden();

  // The scanners as the scan service listed them last.
  const std::vector<ScannerInfo>& scanner() const { return scanner_; }
  void setzeScanner(std::vector<ScannerInfo> scanner);

  // Writes one dotted key at user level (nothing removes it). A refusal because a managed level
  // sets the key is silent; any other failure is logged and kept in nichtGespeichert() for the
  // window. The configuration is reloaded and the counter grows in every case.
  void setze(std::string_view schluessel, std::optional<PlistWert> wert);
  // Why the last change was not stored; nothing after one that was (or was refused as locked).
  const std::optional<NichtGespeichert>& nichtGespeichert() const { return nichtGespeichert_; }
  // Creates the start folder (failures ignored), asks for a folder and writes its path under
  // `pfadSchluessel`. Cancelling writes nothing. There are no folder bookmarks on this platform.
  void ordnerWaehlen(const std::string& pfadSchluessel, const std::optional<std::filesystem::path>& voreinschlag,
                     const OrdnerWahl& wahl);
  void ordnerWaehlen(const std::string& pfadSchluessel, const std::optional<std::filesystem::path>& voreinschlag);
  // Brings the login item in line with `an`; a failure is only logged.
  void autostartAnwenden(bool an);

 signals:
  void geaendert();

 private:
  std::shared_ptr<Konfiguration> konfig_;
  Anmeldeobjekt& anmeldung_;
  Journal& journal_;
  std::string version_;
  std::string build_;
  std::uint64_t aenderung_ = 0;
  std::vector<ScannerInfo> scanner_;
  std::optional<NichtGespeichert> nichtGespeichert_;
};

// The standard folder dialog (directories only, may create folders, single selection).
std::optional<std::filesystem::path> ordnerDialog(const std::optional<std::filesystem::path>& start);

}  // namespace pontivo
