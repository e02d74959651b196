#include "QuenorGeraete/OcrModul.h"

#include <dlfcn.h>

namespace pontivo {

namespace {

constexpr const char* modulName = "pontivo-ocr.so";
// The module's one entry: a new recognition service, owned by the caller.
constexpr const char* einstieg = "pontivo_ocr_neu";

}  // namespace

// The package's place; packages are built with the prefix /usr.
const std::filesystem::path OcrModul::installiert = "/usr/lib/sorvane-pontivo/pontivo-ocr.so";

OcrModul::OcrModul(std::filesystem::path modul) : modul_(std::move(modul)) {}

void OcrModul::beiFehlenderSprache(std::function<void(const std::string&)> melden) {
  std::scoped_lock l(lock_);
  melden_ = std::move(melden);
}

std::filesystem::path OcrModul::nebenProgramm(const std::filesystem::path& programm) {
  const auto ordner = programm.parent_path();
  const auto daneben = ordner / modulName;
  std::error_code fehler;
  if (std::filesystem::is_regular_file(daneben, fehler)) return daneben;
  const auto bauBaum = ordner.parent_path() / "QuenorGeraete" / modulName;
  if (std::filesystem::is_regular_file(bauBaum, fehler)) return bauBaum;
  return installiert;
}

std::shared_ptr<OcrDienst> OcrModul::dienst() {
  std::scoped_lock l(lock_);
  if (dienst_) return dienst_;
  // Never closed again: the engine's libraries keep process-wide state that outlives a handle.
  void* modul = ::dlopen(modul_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!modul) return nullptr;
  using Neu = OcrDienst* (*)(const std::function<void(const std::string&)>*);
  auto neu = reinterpret_cast<Neu>(::dlsym(modul, einstieg));
  if (!neu) return nullptr;
  dienst_.reset(neu(melden_ ? &melden_ : nullptr));
  return dienst_;
}

std::vector<std::vector<OcrZeile>> OcrModul::erkennen(const std::vector<std::string>& seiten,
                                                      const std::vector<std::string>& sprachen,
                                                      std::stop_token stopp) {
  if (seiten.empty()) return {};
  const auto d = dienst();
  if (!d) throw GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar");
  return d->erkennen(seiten, sprachen, stopp);
}

}  // namespace pontivo
