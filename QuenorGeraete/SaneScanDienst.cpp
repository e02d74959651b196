/*
 * Lists scanners and scans pages by running a helper program, one process per call, and reading
 * its answers line by line. Listing and scanning both pass the helper's first line to
 * eigenerHelfer, whose verdict stays in fremderHelfer_ for stoerung to report. scannen admits one
 * scan at a time and makes a folder for the page files; scanLauf then follows the helper through
 * session, unit and scan, each step with its own time limit, and seitenLesen loads the files
 * before the folder goes. mu_ guards the busy flag and the units last seen per scanner, which a
 * listing uses for a scanner that is busy.
 */
#include "QuenorGeraete/SaneScanDienst.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "QuenorGeraete/GanzeDatei.h"
#include "QuenorGeraete/HelferKennung.h"
#include "QuenorGeraete/HelferProzess.h"
#include "QuenorGeraete/Prozess.h"
#include "QuenorGeraete/ScanKennung.h"
#include "QuenorGeraete/ScanProtokoll.h"
#include "QuenorKern/config/Arbeitsordner.h"
#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Orte.h"

namespace pontivo {
namespace {

using Uhr = std::chrono::steady_clock;

}  // namespace

SaneScanDienst::SaneScanDienst(std::filesystem::path helfer, std::filesystem::path tempBasis, ScanZeitgrenzen grenzen)
    : SaneScanDienst(std::move(helfer), std::move(tempBasis), grenzen, ScanKennung::eigene()) {}

SaneScanDienst::SaneScanDienst(std::filesystem::path helfer, std::filesystem::path tempBasis, ScanZeitgrenzen grenzen,
                               std::string kennung)
    : helfer_(std::move(helfer)), tempBasis_(std::move(tempBasis)), grenzen_(grenzen), kennung_(std::move(kennung)) {}

// Judges the first line of a helper: HelferKennung::fremd gives the other tag, or nothing when it
// matches kennung_. The verdict is overwritten each time, so a matching helper clears an earlier
// mismatch. After false the helper has been ended and the caller must stop reading from it.
bool SaneScanDienst::eigenerHelfer(HelferProzess& h, const std::string& ersteZeile) {
  const auto seine = HelferKennung::fremd(ersteZeile, kennung_);
  fremderHelfer_ = seine.has_value();
  if (!seine) return true;
  h.beenden();
  Journal::gemeinsam().fehler("Scanhelfer " + helfer_.string() + " gehört zu " + *seine + ", dieses Programm zu " +
                              kennung_ + ": Neustart nötig");
  return false;
}

std::optional<std::string> SaneScanDienst::helferFehlt() const {
  struct stat st {};
  // The file type is checked as well because a directory can also pass the X_OK test.
  if (::stat(helfer_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(helfer_.c_str(), X_OK) == 0)
    return std::nullopt;
  return "Scanhelfer fehlt: " + helfer_.string();
}

// Starts no helper: a mismatch is known here only after a listing or a scan has read a first line.
std::optional<std::string> SaneScanDienst::stoerung() const {
  if (auto fehlt = helferFehlt()) return fehlt;
  if (fremderHelfer_) return std::string(scanNeustartNoetig);
  return std::nullopt;
}

std::vector<ScannerInfo> SaneScanDienst::scanner(std::stop_token stopp) {
  std::vector<ScannerInfo> liste;
  // The helper is asked every time, also after one of another build: the files may be ours again.
  if (helferFehlt()) return liste;
  try {
    HelferProzess h(helfer_, {"liste"});
    // One deadline for the whole listing; rows that arrive do not extend it.
    const auto frist = Uhr::now() + grenzen_.liste;
    std::string z;
    bool bekannt = false;  // the helper announced this build's tag
    while (h.zeile(z, frist, stopp) == HelferProzess::Lesen::zeile) {
      if (!bekannt) {
        if (!eigenerHelfer(h, z)) break;
        bekannt = true;
        continue;
      }
      const auto f = ScanProtokoll::felder(z);
      if (f[0] == "ende") {
        h.abwarten(Uhr::now() + Prozess::gnadenfrist);
        break;
      }
      // A row needs exactly six fields and a non-empty id, since the id is the key into bekannt_.
      // Other rows are skipped without ending the listing.
      if (f[0] != "geraet" || f.size() != 6 || f[1].empty()) continue;
      ScannerInfo s{f[1], f[2], f[3] == "1", f[4] == "1", f[5] == "1"};
      std::scoped_lock sperre(mu_);
      if (f[3] == "?") {
        // A scanner busy with a scan cannot be asked: its units as last seen, else a flatbed.
        auto it = bekannt_.find(s.id);
        if (it != bekannt_.end()) {
          s.einzug = it->second.einzug, s.duplex = it->second.duplex, s.flachbett = it->second.flachbett;
        } else {
          s.flachbett = true;
        }
      } else {
        // Only a row with real answers is stored, so a "?" row never overwrites what was last
        // seen.
        bekannt_[s.id] = s;
      }
      liste.push_back(std::move(s));
    }
  } catch (...) {
    // A listing that cannot run lists nothing; what arrived before a time limit is kept.
  }
  return liste;
}

std::vector<std::string> SaneScanDienst::scannen(const ScanAuftrag& auftrag, std::stop_token stopp) {
  if (auto s = helferFehlt()) throw GeraeteFehler::scannerFehler(*s);
  {
    // Test and set happen under one lock, so of two simultaneous calls just one gets through. The
    // other is refused at once and does not wait.
    std::scoped_lock sperre(mu_);
    if (belegt_) throw GeraeteFehler(GeraeteFehlerArt::scannerBelegt);
    belegt_ = true;
  }
  // Built only after belegt_ was set by this call, so a refused call cannot clear the flag of the
  // running scan. The destructor frees the scanner on every way out, exceptions included.
  struct Freigabe {
    SaneScanDienst& d;
    ~Freigabe() {
      std::scoped_lock sperre(d.mu_);
      d.belegt_ = false;
    }
  } freigabe{*this};

  // The base is the temporary root the print paths share: made private here as well, so a scan
  // never leaves it open for them to refuse.
  std::filesystem::path basis;
  try {
    basis = tempWurzelSichern(tempBasis_);
  } catch (const PrivatOrdnerFehler&) {
    // The reason names the folder: it goes along nested, for the log and the user, not the server.
    std::throw_with_nested(GeraeteFehler::scannerFehler("Scanordner nicht anlegbar"));
  }
  // Declared outside the try so the folder lives until scannen returns. It comes after freigabe
  // and is therefore destroyed first: the folder is gone before the next scan is let in.
  std::optional<Arbeitsordner> ordner;
  try {
    ordner.emplace(basis, ordnerVorsatz);
  } catch (const std::system_error& e) {
    throw std::filesystem::filesystem_error("Scanordner", basis, e.code());
  }
  // The helper is gone when scanLauf returns or throws, before the folder is removed.
  return scanLauf(auftrag, ordner->pfad(), stopp);
}

std::size_t SaneScanDienst::resteAufraeumen() const { return Arbeitsordner::aufraeumen(tempBasis_, ordnerVorsatz); }

std::vector<std::string> SaneScanDienst::scanLauf(const ScanAuftrag& auftrag, const std::filesystem::path& ordner,
                                                  std::stop_token stopp) {
  std::vector<std::string> args{"scannen", "--ordner", ordner.string()};
  if (auftrag.scannerId) args.insert(args.end(), {"--geraet", *auftrag.scannerId});
  // A source other than these two is left out, not refused; the helper then gets no --quelle at
  // all.
  if (auftrag.quelle && (*auftrag.quelle == "einzug" || *auftrag.quelle == "flachbett")) {
    args.insert(args.end(), {"--quelle", *auftrag.quelle});
  }
  // Three states: an unset duplex sends no option, while false explicitly sends "nein".
  if (auftrag.duplex) args.insert(args.end(), {"--duplex", *auftrag.duplex ? "ja" : "nein"});
  // "sw" is scanned as grey; an unset or unknown value means colour.
  const bool grau = auftrag.farbe && (*auftrag.farbe == "grau" || *auftrag.farbe == "sw");
  args.insert(args.end(), {"--farbe", grau ? "grau" : "farbe"});

  std::unique_ptr<HelferProzess> h;
  try {
    h = std::make_unique<HelferProzess>(helfer_.string(), args);
  } catch (const std::system_error& e) {
    // The reason without the helper's path: this text may reach the server as a job's detail.
    throw GeraeteFehler::scannerFehler("Scanhelfer nicht startbar: " + e.code().message());
  }

  // The step decides which lines count and which message a time limit gives. After the tag, the
  // lines `offen`, `einheit`, `seite`, `seite`, `fertig` yield two files; a `seite` before
  // `einheit` would be passed over.
  enum class Schritt { sitzung, einheit, scan } schritt = Schritt::sitzung;
  // An absolute time, set again only on a change of step, so lines that are passed over cannot
  // stretch it.
  auto frist = Uhr::now() + grenzen_.sitzung;
  std::vector<std::filesystem::path> dateien;
  std::string z;
  bool bekannt = false;  // the helper announced this build's tag
  for (;;) {
    switch (h->zeile(z, frist, stopp)) {
      case HelferProzess::Lesen::zeile: break;
      case HelferProzess::Lesen::frist:
        h->beenden();
        switch (schritt) {
          case Schritt::sitzung: throw GeraeteFehler::scannerFehler("Scanner antwortet nicht");
          case Schritt::einheit: throw GeraeteFehler::scannerFehler("Scaneinheit nicht verfügbar");
          case Schritt::scan: throw GeraeteFehler::scannerFehler("Scan dauert zu lange");
        }
        break;
      case HelferProzess::Lesen::gestoppt:
        h->beenden();
        throw GeraeteFehler::scannerFehler("Scan abgebrochen");
      // The output ended before `fertig`: the scan fails even if pages were already announced, so
      // a partial stack is never returned as complete.
      case HelferProzess::Lesen::ende: {
        const auto wie = h->abwarten(Uhr::now() + Prozess::gnadenfrist);
        throw GeraeteFehler::scannerFehler("Scanhelfer unerwartet beendet (" + wie + ")");
      }
    }
    if (!bekannt) {
      if (!eigenerHelfer(*h, z)) throw GeraeteFehler::scannerFehler(scanNeustartNoetig);
      bekannt = true;
      continue;
    }
    const auto f = ScanProtokoll::felder(z);
    // Accepted in every step, since the helper can fail at any point. Missing fields are passed on
    // as empty strings.
    if (f[0] == "fehler") {
      h->abwarten(Uhr::now() + Prozess::gnadenfrist);
      throw fehler(f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "");
    }
    if (schritt == Schritt::sitzung && f[0] == "offen") {
      schritt = Schritt::einheit;
      frist = Uhr::now() + grenzen_.einheit;
    } else if (schritt == Schritt::einheit && f[0] == "einheit") {
      schritt = Schritt::scan;
      // This limit covers all pages together; a `seite` line does not renew it.
      frist = Uhr::now() + grenzen_.scan;
    } else if (schritt == Schritt::scan && f[0] == "seite") {
      // The name must pass the check before it is joined to the folder: with an absolute name,
      // `ordner / f[2]` would drop the folder and point elsewhere.
      if (f.size() != 3 || !ScanProtokoll::seitenName(f[2])) {
        h->beenden();
        throw GeraeteFehler::scannerFehler("Ungültige Antwort des Scanhelfers");
      }
      dateien.push_back(ordner / f[2]);
    } else if (schritt == Schritt::scan && f[0] == "fertig") {
      // Leaves the for loop, as the switch above is already closed.
      break;
    }
    // Anything else is no event of this step and is passed over.
  }
  // How the helper ends no longer matters after `fertig`; the wait gives it time to go before the
  // files are read.
  h->abwarten(Uhr::now() + Prozess::gnadenfrist);
  return seitenLesen(dateien);
}

// All or nothing: one unreadable or empty page fails the whole scan. Page numbers in the messages
// count from 1 in the order the helper announced them.
std::vector<std::string> SaneScanDienst::seitenLesen(const std::vector<std::filesystem::path>& dateien) {
  if (dateien.empty()) throw GeraeteFehler::scannerFehler("Keine Seiten erhalten");
  const std::string m = std::to_string(dateien.size());
  std::vector<std::string> seiten;
  seiten.reserve(dateien.size());
  for (std::size_t i = 0; i < dateien.size(); ++i) {
    auto seite = ganzeDatei(dateien[i]);
    if (!seite) throw GeraeteFehler::scannerFehler("Seite " + std::to_string(i + 1) + " von " + m + " nicht lesbar");
    seiten.push_back(std::move(*seite));
  }
  // A second pass, so an unreadable page is reported before an empty one: with page 1 empty and
  // page 3 of 3 unreadable, the message names page 3.
  for (std::size_t i = 0; i < seiten.size(); ++i) {
    if (seiten[i].empty()) throw GeraeteFehler::scannerFehler("Seite " + std::to_string(i + 1) + " von " + m + " ist leer");
  }
  return seiten;
}

// Turns the helper's error code into the exception, which the caller throws. The first three codes
// get an error kind of their own, the others a scannerFehler with a fixed text. An unknown code
// "X" gives "Scannerfehler (X)" without a text, and "Scannerfehler: kaputt" with the text
// "kaputt".
GeraeteFehler SaneScanDienst::fehler(const std::string& art, const std::string& text) {
  if (art == "NO_DOCS") return GeraeteFehler(GeraeteFehlerArt::papierFehlt);
  if (art == "DEVICE_BUSY") return GeraeteFehler(GeraeteFehlerArt::scannerBelegt);
  if (art == "KEIN_GERAET") return GeraeteFehler(GeraeteFehlerArt::keinScanner);
  if (art == "KEIN_EINZUG") return GeraeteFehler::scannerFehler("Der Scanner hat keinen automatischen Einzug");
  if (art == "KEIN_FLACHBETT") return GeraeteFehler::scannerFehler("Scaneinheit nicht verfügbar");
  if (art == "KEIN_DUPLEX") return GeraeteFehler::scannerFehler("Der Scanner kann nicht beidseitig scannen");
  if (art == "JAMMED") return GeraeteFehler::scannerFehler("Papierstau im Scanner");
  if (art == "COVER_OPEN") return GeraeteFehler::scannerFehler("Scannerdeckel offen");
  if (art == "ACCESS_DENIED") return GeraeteFehler::scannerFehler("Kein Zugriff auf den Scanner");
  if (art == "IO_ERROR") return GeraeteFehler::scannerFehler("Verbindung zum Scanner gestört");
  return GeraeteFehler::scannerFehler(text.empty() ? "Scannerfehler (" + art + ")" : "Scannerfehler: " + text);
}

}  // namespace pontivo
