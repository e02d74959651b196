#pragma once
// The print path: fetches a job's PDF (looking up its printer meanwhile), checks it, asks for the
// start, and prints it on a checked printer, stores it in the folder of its document type, or
// both. Runs on the pairing's job chain, with short-lived threads per job for the download and for
// the print system's temporary file; no state of its own besides its collaborators, so one
// instance may serve several executors.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/documents/OrdnerAufloeser.h"
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"
#include "QuenorKern/jobs/TempDruckDatei.h"

namespace pontivo {

class DruckPfad final : public AuftragsPfad {
 public:
  DruckPfad(std::shared_ptr<const OrdnerAufloeser> ordner, TempDruckDatei::Ordner tempOrdner);

  std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                             std::stop_token stopp) override;

  // Stores the PDF in the folder of the job's document type under the job's wished name (or the
  // type and time), never overwriting. On failure the note: "Kein Ablageordner eingestellt",
  // "datentraeger_voll: Datenträger voll", "speichern_fehlt: <reason>" or "speichern_fehlt".
  struct Ablage {
    bool gespeichert = false;
    std::optional<std::string> notiz;
  };
  Ablage speichern(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::string_view pdf) const;

 private:
  // The queue a print goes to: the named one, or the default when no name is given.
  struct Ziel {
    std::optional<DruckerInfo> eintrag;
    std::optional<AuftragsErgebnis> fehler;  // without an entry: the result, or nothing after a stop
  };
  static Ziel waehlen(AuftragsAusfuehrer& a, const std::optional<std::string>& name, std::stop_token stopp);

  // The document as a temporary file for the print system, or why there is none.
  struct DruckDatei {
    std::optional<TempDruckDatei> datei;
    std::string fehler;
    std::string grund;  // names local paths: for the log, never the server
  };
  DruckDatei dateiAnlegen(std::string_view pdf) const;

  std::shared_ptr<const OrdnerAufloeser> ordner_;
  TempDruckDatei::Ordner tempOrdner_;
};

}  // namespace pontivo
