/*
 * Recognises text on scanned pages by handing them to a separate helper program as numbered files
 * in a temporary folder. erkennen prepares the folder and lauf conducts the dialogue: first the
 * build tag, then result lines for OcrProtokoll::Leser, mixed with notes, until "fertig" or an
 * error. Failures to prepare, start or finish the run reach the caller as a GeraeteFehler. Notes
 * pass through a locked set so that each text is reported once per instance.
 */
#include "QuenorGeraete/OcrHelfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorGeraete/FremderText.h"
#include "QuenorGeraete/HelferKennung.h"
#include "QuenorGeraete/HelferProzess.h"
#include "QuenorGeraete/OcrKennung.h"
#include "QuenorGeraete/OcrProtokoll.h"
#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/config/Arbeitsordner.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Orte.h"

namespace pontivo {
namespace {

using Uhr = std::chrono::steady_clock;

// False also when only the close fails, since a write error may surface that late.
bool ganzSchreiben(const std::filesystem::path& pfad, const std::string& inhalt) {
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool gut = allesSchreiben(fd, inhalt);
  return ::close(fd) == 0 && gut;
}

}  // namespace

OcrHelfer::OcrHelfer(std::filesystem::path helfer, std::filesystem::path tempBasis, OcrZeitgrenze grenze)
    : OcrHelfer(std::move(helfer), std::move(tempBasis), grenze, OcrKennung::eigene()) {}

OcrHelfer::OcrHelfer(std::filesystem::path helfer, std::filesystem::path tempBasis, OcrZeitgrenze grenze,
                     std::string kennung)
    : helfer_(std::move(helfer)), tempBasis_(std::move(tempBasis)), grenze_(grenze), kennung_(std::move(kennung)) {}

// For /a/b/app it tries /a/b/pontivo-ocr, then /a/QuenorGeraete/pontivo-ocr. The installed path is
// returned unchecked; erkennen tests it before use.
std::filesystem::path OcrHelfer::nebenProgramm(const std::filesystem::path& programm) {
  const auto ordner = programm.parent_path();
  for (const auto& p : {ordner / "pontivo-ocr", ordner.parent_path() / "QuenorGeraete" / "pontivo-ocr"}) {
    std::error_code fehler;
    if (std::filesystem::is_regular_file(p, fehler)) return p;
  }
  return installierterHelfer;
}

// melden_ is read without the lock, so set it before recognition can run on another thread.
void OcrHelfer::beiFehlenderSprache(std::function<void(const std::string&)> melden) { melden_ = std::move(melden); }

void OcrHelfer::hinweis(const std::string& text) {
  {
    std::scoped_lock sperre(mu_);
    // Beyond the languages there are, a helper's notes are told no more.
    if (gemeldet_.size() >= maxGemeldet || !gemeldet_.insert(text).second) return;
  }
  // Called after the lock is released, so a slow callback holds up no other note and may itself
  // lead back here.
  if (melden_) melden_(text);
}

std::vector<std::vector<OcrZeile>> OcrHelfer::erkennen(const std::vector<std::string>& seiten,
                                                       const std::vector<std::string>& sprachen,
                                                       std::stop_token stopp) {
  if (seiten.empty()) return {};
  if (::access(helfer_.c_str(), X_OK) != 0) throw GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar");
  // Declared outside the try block because the folder must last until lauf is done, while only its
  // creation is translated into this error.
  std::optional<Arbeitsordner> ordner;
  try {
    ordner.emplace(tempWurzelSichern(tempBasis_), ordnerVorsatz);
  } catch (const std::exception&) {
    throw GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar");
  }
  // The helper is gone when lauf returns or throws, before the folder is removed.
  return lauf(seiten, sprachen, ordner->pfad(), stopp);
}

std::size_t OcrHelfer::resteAufraeumen() const { return Arbeitsordner::aufraeumen(tempBasis_, ordnerVorsatz); }

std::vector<std::vector<OcrZeile>> OcrHelfer::lauf(const std::vector<std::string>& seiten,
                                                   const std::vector<std::string>& sprachen,
                                                   const std::filesystem::path& ordner, std::stop_token stopp) {
  std::vector<std::string> args;
  for (const auto& s : sprachen) args.insert(args.end(), {"--sprache", s});
  // Pages become 1.jpg, 2.jpg and so on, passed in the caller's order after the language
  // arguments.
  for (std::size_t i = 0; i < seiten.size(); ++i) {
    const auto datei = ordner / (std::to_string(i + 1) + ".jpg");
    if (!ganzSchreiben(datei, seiten[i])) throw GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar");
    args.push_back(datei.string());
  }
  std::unique_ptr<HelferProzess> h;
  try {
    h = std::make_unique<HelferProzess>(helfer_.string(), args);
  } catch (const std::system_error&) {
    throw GeraeteFehler::scannerFehler("Texterkennung nicht verfügbar");
  }
  // One deadline for the whole run, not for each line: three pages get grund plus three times
  // proSeite.
  const auto frist = Uhr::now() + grenze_.grund + grenze_.proSeite * static_cast<long>(seiten.size());
  OcrProtokoll::Leser leser(seiten.size());
  std::size_t hinweise = 0;
  std::string z;
  bool bekannt = false;  // the helper announced this build's tag
  for (;;) {
    // Only a line goes on past this switch; the other outcomes end or await the helper and throw.
    switch (h->zeile(z, frist, stopp)) {
      case HelferProzess::Lesen::zeile: break;
      case HelferProzess::Lesen::frist:
        h->beenden();
        throw GeraeteFehler::scannerFehler("Texterkennung dauert zu lange");
      case HelferProzess::Lesen::gestoppt:
        h->beenden();
        throw GeraeteFehler::scannerFehler("Texterkennung abgebrochen");
      // Output that closes before "fertig" is a failure even with exit status 0; the short wait is
      // there to learn the status for the message.
      case HelferProzess::Lesen::ende: {
        const auto wie = h->abwarten(Uhr::now() + Prozess::gnadenfrist);
        throw GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen (" + wie + ")");
      }
    }
    // The first line must be the tag and is never given to the reader. A mismatch ends the helper
    // at once, as its later lines could follow another protocol.
    if (!bekannt) {
      if (const auto seine = HelferKennung::fremd(z, kennung_)) {
        h->beenden();
        Journal::gemeinsam().fehler("Erkennungshelfer " + helfer_.string() + " gehört zu " + *seine +
                                    ", dieses Programm zu " + kennung_ + ": Neustart nötig");
        throw GeraeteFehler::scannerFehler(ocrNeustartNoetig);
      }
      bekannt = true;
      continue;
    }
    // The reader sees each line first; only those it calls fremd are control lines handled below.
    switch (leser.lesen(z)) {
      case OcrProtokoll::Leser::Art::ok: continue;
      case OcrProtokoll::Leser::Art::ungueltig:
        h->beenden();
        throw GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen");
      case OcrProtokoll::Leser::Art::fremd: break;
    }
    const auto f = ScanProtokoll::felder(z);
    // Leaves the reading loop, the only way to a result.
    if (f[0] == "fertig") break;
    if (f[0] == "hinweis") {
      // More notes than there are languages to miss: no answer of a working helper.
      if (++hinweise > OcrProtokoll::maxHinweise) {
        h->beenden();
        throw GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen");
      }
      if (f.size() == 2) hinweis(fremderText(f[1]));
    }
    // The helper has reported its own failure, so it gets time to exit by itself before being
    // ended. Its text, once cleaned, becomes the message unless it is empty. Other unknown lines
    // are passed over.
    if (f[0] == "fehler") {
      h->abwarten(Uhr::now() + Prozess::gnadenfrist);
      const auto text = f.size() > 1 ? fremderText(f[1]) : std::string();
      throw GeraeteFehler::scannerFehler(text.empty() ? "Texterkennung fehlgeschlagen" : text);
    }
  }
  // How the helper ended is not looked at here; after "fertig" the number of pages decides.
  h->abwarten(Uhr::now() + Prozess::gnadenfrist);
  // Callers match results to pages by position, so a missing page fails the whole run instead of
  // returning a shorter list.
  if (leser.seiten().size() != seiten.size()) throw GeraeteFehler::scannerFehler("Texterkennung fehlgeschlagen");
  return std::move(leser.seiten());
}

}  // namespace pontivo
