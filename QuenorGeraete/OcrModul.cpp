/*
 * Loads the text recognition module with dlopen at the first recognition that has pages, then
 * passes the work to the service object the module makes. erkennen fetches that object through
 * dienst, which under lock_ loads the library, compares its tag with kennung_ and only then calls
 * its entry function. The object stays in dienst_ for later calls, while a failed load leaves
 * dienst_ empty.
 */
#include "QuenorGeraete/OcrModul.h"

#include <dlfcn.h>

#include "QuenorGeraete/OcrKennung.h"
#include "QuenorKern/config/Journal.h"

namespace pontivo {

namespace {

constexpr const char* modulName = "pontivo-ocr.so";
// The module's one entry: a new recognition service, owned by the caller.
constexpr const char* einstieg = "pontivo_ocr_neu";

}  // namespace

// The package's place; packages are built with the prefix /usr.
const std::filesystem::path OcrModul::installiert = "/usr/lib/sorvane-pontivo/pontivo-ocr.so";

OcrModul::OcrModul(std::filesystem::path modul) : OcrModul(std::move(modul), OcrKennung::eigene()) {}

OcrModul::OcrModul(std::filesystem::path modul, std::string kennung)
    : modul_(std::move(modul)), kennung_(std::move(kennung)) {}

void OcrModul::beiFehlenderSprache(std::function<void(const std::string&)> melden) {
  std::scoped_lock l(lock_);
  melden_ = std::move(melden);
}

std::filesystem::path OcrModul::nebenProgramm(const std::filesystem::path& programm) {
  const auto ordner = programm.parent_path();
  const auto daneben = ordner / modulName;
  // The error_code overload answers false for a missing or unreachable path instead of throwing,
  // so the search goes on to the next place.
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
  // RTLD_NOW makes an unresolved symbol fail here too, not in the middle of a recognition.
  if (!modul) return nullptr;
  // A module of another build may have another OcrDienst: never call into it.
  using Kennung = const char* (*)();
  auto kennung = reinterpret_cast<Kennung>(::dlsym(modul, OcrKennung::symbol));
  // A module without the tag symbol counts as "keine" and is refused like one with a different
  // tag.
  const std::string seine = kennung ? kennung() : "keine";
  if (seine != kennung_) {
    Journal::gemeinsam().fehler("Erkennungsmodul " + modul_.string() + " gehört zu " + seine + ", dieses Programm zu " +
                                kennung_ + ": Neustart nötig");
    throw GeraeteFehler::scannerFehler(neustartNoetig);
  }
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
  // dienst has released lock_ by now, so a long recognition does not hold up other callers.
  return d->erkennen(seiten, sprachen, stopp);
}

}  // namespace pontivo
