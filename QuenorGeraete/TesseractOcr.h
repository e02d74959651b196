#pragma once
// Text recognition on Tesseract 5. Each call recognises its pages in parallel, one engine per
// worker thread (at most one worker per core), and returns the lines of each page in page order.
// Languages come from the fixed code table only; languages whose data is not installed are
// dropped, and English is used when none is left. Every engine runs single-threaded: OpenMP
// threads inside one engine cost several times the CPU for no gain here. Thread-safe; several
// callers may recognise at the same time.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuenorKern/documents/OcrDienst.h"

namespace pontivo {

class TesseractOcr final : public OcrDienst {
 public:
  // `tessdata`: the folder with the *.traineddata files; empty means $TESSDATA_PREFIX, else the
  // Debian default. `maxArbeiter` 0: as many workers as cores.
  explicit TesseractOcr(std::filesystem::path tessdata = {}, unsigned maxArbeiter = 0);

  // Throws GeraeteFehler::scannerFehler "Bild nicht lesbar" for a page that is no readable JPEG,
  // another scannerFehler when the engine cannot start or fails, and "Texterkennung abgebrochen"
  // when `stopp` is requested. The first failing page in page order decides the error.
  std::vector<std::vector<OcrZeile>> erkennen(const std::vector<std::string>& seiten,
                                              const std::vector<std::string>& sprachen,
                                              std::stop_token stopp = {}) override;

  // The engine's language text ("deu+eng") for recognition codes such as "de-DE".
  std::string sprachenText(const std::vector<std::string>& sprachen) const;

  // Told once per language, with its name and file, when a table language's data is missing and
  // recognition goes on without it. Set before the first call.
  void beiFehlenderSprache(std::function<void(const std::string&)> melden);

 private:
  std::filesystem::path tessdata_;
  unsigned maxArbeiter_;
  std::function<void(const std::string&)> melden_;
  mutable std::mutex mu_;
  mutable std::set<std::string> gemeldet_;  // guarded by mu_
};

}  // namespace pontivo
