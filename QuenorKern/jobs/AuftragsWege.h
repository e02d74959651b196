#pragma once
// What the print, raw-print and scan paths share: the exact match of a job's text against a
// device list, the download of a job's document, and plugging the three paths into an executor.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuenorKern/documents/OrdnerAufloeser.h"
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"
#include "QuenorKern/jobs/TempDruckDatei.h"

namespace pontivo::AuftragsWege {

// Exact, case-sensitive equality; a job text holding a NUL character matches nothing, so no
// cut-off form of it can reach a device.
bool gleich(std::string_view ausAuftrag, std::string_view ausListe);

// The local time the paths stamp names with, from the executor's clock.
std::chrono::system_clock::time_point jetztOrt(const AuftragsAusfuehrer& a);

// The fetched document "<target>/dokument" (GET, 60 s), or the error result, or nothing when a
// stop request ended the fetch (then nothing is reported).
struct Dokument {
  std::optional<std::string> daten;
  std::optional<AuftragsErgebnis> fehler;
};
Dokument holen(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::stop_token stopp);

// The print service's printers, or the error result, or nothing when a stop request ended the
// listing (then nothing is reported).
struct Druckerliste {
  std::optional<std::vector<DruckerInfo>> drucker;
  std::optional<AuftragsErgebnis> fehler;
};
Druckerliste druckerHolen(AuftragsAusfuehrer& a, std::stop_token stopp);

// The printer of exactly this name, asked for alone (so a job costs the same however many queues
// there are); or the error result: "drucker_fehlt" when there is none, "kein_drucker" when the
// print system cannot be reached; or nothing when a stop request ended the question.
struct Druckereintrag {
  std::optional<DruckerInfo> drucker;
  std::optional<AuftragsErgebnis> fehler;
};
Druckereintrag druckerNamens(AuftragsAusfuehrer& a, const std::string& name, std::stop_token stopp);

// Plugs the print, raw-print and scan paths into `a`, before its run starts. `tempOrdner` gives
// the folder of the temporary print files; its leftovers older than ten minutes are removed here.
void einsetzen(AuftragsAusfuehrer& a, std::shared_ptr<const OrdnerAufloeser> ordner,
               TempDruckDatei::Ordner tempOrdner);

}  // namespace pontivo::AuftragsWege
