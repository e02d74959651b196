#pragma once
// Text recognition from a module that is loaded when the first recognition runs. The engine's
// libraries (Tesseract, Leptonica and what they pull in: some 9 MB once mapped) stay out of an
// agent that has not recognised anything yet. Once loaded the module stays. Thread-safe.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <mutex>

#include "QuenorKern/documents/OcrDienst.h"

namespace pontivo {

class OcrModul final : public OcrDienst {
 public:
  // `modul`: the module file (pontivo-ocr.so), loaded at the first call of erkennen. `kennung`: the
  // tag the module must report (OcrKennung::eigene(); tests give another).
  explicit OcrModul(std::filesystem::path modul);
  OcrModul(std::filesystem::path modul, std::string kennung);

  // The module beside the executable `programm`, else in the build tree's device folder, else at
  // its installed place (`installiert`).
  static std::filesystem::path nebenProgramm(const std::filesystem::path& programm);
  static const std::filesystem::path installiert;
  static constexpr const char* neustartNoetig = ocrNeustartNoetig;

  // Handed to the engine when the module loads: told once per language whose data is missing
  // (TesseractOcr::beiFehlenderSprache). Set before the first call.
  void beiFehlenderSprache(std::function<void(const std::string&)> melden);

  // As TesseractOcr::erkennen; GeraeteFehler::scannerFehler "Texterkennung nicht verfügbar" when
  // the module cannot be loaded (tried again at the next call), and `neustartNoetig` when it
  // belongs to another build (logged; nothing of it is called).
  std::vector<std::vector<OcrZeile>> erkennen(const std::vector<std::string>& seiten,
                                              const std::vector<std::string>& sprachen,
                                              std::stop_token stopp = {}) override;

 private:
  std::shared_ptr<OcrDienst> dienst();

  const std::filesystem::path modul_;
  const std::string kennung_;
  std::mutex lock_;
  std::function<void(const std::string&)> melden_;  // guarded by lock_
  std::shared_ptr<OcrDienst> dienst_;  // guarded by lock_
};

}  // namespace pontivo
