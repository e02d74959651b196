#pragma once
// One pairing's executor with the real print, raw-print and scan paths, wired as the application
// wires them: the fake Odoo server over real HTTPS, the real transport and client, the real print
// service on the private cupsd, the real scan service on SANE's test backend and Tesseract. For the
// job-path integration tests and their benchmark.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/KonfigQuelle.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Orte.h"
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"
#include "QuenorKern/jobs/AuftragsSpeicher.h"
#include "QuenorKern/odoo/CurlTransport.h"
#include "support/FakeOdoo.h"
#include "support/TempOrdner.h"

namespace pontivo::test {

// A settings source in memory that tests change between jobs.
class VeraenderlicheQuelle : public KonfigQuelle {
 public:
  KonfigRang rang() const override { return KonfigRang::benutzer; }
  KonfigLesung lesen() const override;
  std::string beschreibung() const override { return "test"; }
  // Sets a dotted key ("Print.rechnung.Mode") to a value.
  void setze(const std::string& schluessel, PlistWert wert);

 private:
  mutable std::mutex lock_;
  PlistWert::Dict wurzel_;  // guarded by lock_
};

class WegeUmgebung {
 public:
  // Where the private cupsd and the SANE test backend are; nothing when the service is missing.
  static std::optional<std::filesystem::path> cupsFang();
  static bool saneDa();
  static std::filesystem::path scanHelfer();

  WegeUmgebung();
  // `merkfrist`: how long the print service takes the queue a job looked up for its print.
  explicit WegeUmgebung(std::chrono::milliseconds merkfrist);

  // A job of `aktion` with id `id` for this server's pairing, valid for ten minutes; `extra` is
  // appended inside the object (",\"drucker\":\"X\"").
  std::string job(const std::string& id, const std::string& aktion, const std::string& extra = "") const;
  std::string ziel(const std::string& id) const;
  // Queues the document answer of job `id`.
  void dokument(const std::string& id, FakeAntwort antwort);
  void dokument(const std::string& id, std::string bytes);
  // Runs one job from its JSON text.
  void ausfuehren(const std::string& json, std::stop_token stopp = {});
  // The result bodies the server received for `id`, in order.
  std::vector<std::string> ergebnisse(const std::string& id) const;
  // The states posted to "<target>/status" for `id`, in order.
  std::vector<std::string> starts(const std::string& id) const;
  std::vector<AuftragsJournal::Zustand> zustaende(const std::string& id) const;
  std::optional<std::string> spool(const std::string& id) const;

  FakeOdoo odoo;
  TempOrdner ordner;
  std::shared_ptr<CurlTransport> transport;
  std::shared_ptr<const Uhr> uhr;
  std::shared_ptr<VeraenderlicheQuelle> quelle = std::make_shared<VeraenderlicheQuelle>();
  std::shared_ptr<Konfiguration> konfig;
  Journal log;
  AuftragsSpeicher speicher;
  Orte orte;                        // runtime root: `ordner`, so the temporary root starts fresh
  std::filesystem::path tempDruck;  // the folder of temporary print files
  std::shared_ptr<AuftragsAusfuehrer> ausfuehrer;
  std::vector<std::filesystem::path> gespeichert;  // announced through beiGespeichert
  // When set, a scan runs on the scanner as always and then hands on these pages instead of its
  // own (dense pages for the benchmarks, where the test backend scans patterns). Set between jobs.
  std::optional<std::vector<std::string>> seitenStatt;
  // Called before every question of the print service for its queues, a listing or one queue
  // (set between jobs).
  std::function<void()> beimListen;
};

}  // namespace pontivo::test
