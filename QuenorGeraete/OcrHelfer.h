#pragma once
// Text recognition in the helper `pontivo-ocr`, one process per call (README-Scannen.md): the
// engine's libraries and memory never enter the agent, every byte of a recognition goes back when
// its process ends, and an engine that crashes costs that process only. The pages go to the helper
// as files in a folder of their own in the private temporary root; the recognised lines come back
// on its standard output. Thread-safe; several callers may recognise at the same time.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "QuenorKern/documents/OcrDienst.h"

namespace pontivo {

struct OcrZeitgrenze {
  std::chrono::milliseconds grund{120'000};
  std::chrono::milliseconds proSeite{30'000};
};

class OcrHelfer final : public OcrDienst {
 public:
  // `helfer`: path of pontivo-ocr. `tempBasis`: the private folder (made and checked on every
  // call) in which the per-call folders "QuenorOcr-<UUID>" are made (mode 0700).
  // `kennung`: the tag the helper must announce first (OcrKennung::eigene(); tests give another).
  OcrHelfer(std::filesystem::path helfer, std::filesystem::path tempBasis, OcrZeitgrenze grenze = {});
  OcrHelfer(std::filesystem::path helfer, std::filesystem::path tempBasis, OcrZeitgrenze grenze,
            std::string kennung);

  // Where the package installs the helper.
  static constexpr const char* installierterHelfer = "/usr/libexec/sorvane-pontivo/pontivo-ocr";
  // The helper beside the executable `programm`, else in the build tree's device folder, else at
  // its installed place.
  static std::filesystem::path nebenProgramm(const std::filesystem::path& programm);

  // Told once per text (a language whose data is missing, TesseractOcr::beiFehlenderSprache),
  // cleaned and cut as fremderText does; at most 64 texts over the object's life. Set before the
  // first call.
  void beiFehlenderSprache(std::function<void(const std::string&)> melden);

  // The results of TesseractOcr::erkennen, errors included. Besides: scannerFehler "Texterkennung
  // nicht verfügbar" when the helper is missing or its folder cannot be made, "Texterkennung
  // abgebrochen" on stop, "Texterkennung dauert zu lange" at the time limit (the helper ended
  // either way), "Texterkennung fehlgeschlagen (Status n | Signal n)" when it ends without a result,
  // and ocrNeustartNoetig (logged) when the helper belongs to another build: an update replaced it
  // while this agent ran. The helper's own error text comes cleaned and cut (fremderText); an
  // answer out of order, with a box off its page, or beyond what the pages can hold
  // (OcrProtokoll's bounds, at most maxHinweise notes) ends the helper with "Texterkennung
  // fehlgeschlagen".
  std::vector<std::vector<OcrZeile>> erkennen(const std::vector<std::string>& seiten,
                                              const std::vector<std::string>& sprachen,
                                              std::stop_token stopp = {}) override;

  // At start: removes the recognition folders a killed process left in the temporary base (never
  // one a live process, this one included, still works in). Gives the count.
  std::size_t resteAufraeumen() const;
  // The name of every per-call folder: this, then a UUID.
  static constexpr const char* ordnerVorsatz = "QuenorOcr-";

 private:
  std::vector<std::vector<OcrZeile>> lauf(const std::vector<std::string>& seiten,
                                          const std::vector<std::string>& sprachen,
                                          const std::filesystem::path& ordner, std::stop_token stopp);
  void hinweis(const std::string& text);

  const std::filesystem::path helfer_;
  const std::filesystem::path tempBasis_;
  const OcrZeitgrenze grenze_;
  const std::string kennung_;
  std::function<void(const std::string&)> melden_;
  std::mutex mu_;
  static constexpr std::size_t maxGemeldet = 64;
  std::set<std::string> gemeldet_;  // guarded by mu_
};

}  // namespace pontivo
