#pragma once
// The scan path: asks for the start, scans on the chosen scanner, lets the user edit or discard
// the pages in the preview hook, recognises text, builds one PDF, keeps a local copy when the scan
// settings ask for it and uploads the PDF as a multipart form unless scans stay local. Everything
// stays in memory; files are written only into the scan folder. No state of its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/documents/OcrZeile.h"
#include "QuenorKern/documents/OrdnerAufloeser.h"
#include "QuenorKern/jobs/AuftragsAusfuehrer.h"

namespace pontivo {

// How a scan PDF too large for the upload is rebuilt: pages shrunk to this longer side and quality.
struct ScanVerkleinerung {
  int maxSeite = 1700;
  int qualitaet = 50;
};

class ScanPfad final : public AuftragsPfad {
 public:
  using Verkleinerung = ScanVerkleinerung;
  static constexpr double pdfDpi = 200;  // pages without their own resolution
  static constexpr std::chrono::seconds uploadFrist{120};

  explicit ScanPfad(std::shared_ptr<const OrdnerAufloeser> ordner,
                    std::int64_t maxUpload = AuftragsAusfuehrer::maxUpload, Verkleinerung ziel = {});

  std::optional<AuftragsErgebnis> ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                             std::stop_token stopp) override;

  // "Scan_yyyy-MM-dd_HHmmss" in the system's time zone.
  static std::string scanName(std::chrono::system_clock::time_point zeit);
  // The PDF rebuilt from the pages shrunk to `ziel`; each page keeps its physical size and the
  // recognised lines (fractions of the page) fit unchanged. Nothing when a page cannot be shrunk.
  static std::optional<std::string> komprimiert(const std::vector<std::string>& seiten,
                                                const std::optional<std::vector<std::vector<OcrZeile>>>& ocr,
                                                Verkleinerung ziel = {});
  // "sorvane-" and 24 lower-case hexadecimal digits, new on every call.
  static std::string neueGrenze();
  // The multipart body with one part "file" named "scan.pdf": 175 bytes more than the PDF.
  static std::string uploadBody(std::string_view pdf, std::string_view grenze);

 private:
  struct Kopie {
    bool gespeichert = false;
    std::optional<std::string> notiz;
  };
  Kopie kopieren(AuftragsAusfuehrer& a, const Auftrag& auftrag, const std::string& pdf,
                 const std::vector<std::string>& seiten, bool einzelseiten) const;

  std::shared_ptr<const OrdnerAufloeser> ordner_;
  const std::int64_t maxUpload_;
  const Verkleinerung ziel_;
};

}  // namespace pontivo
