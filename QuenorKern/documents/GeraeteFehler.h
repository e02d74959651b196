#pragma once
// The failures of the print, scan and text-recognition services. Thrown; the job executor turns
// each case into a result code. The cases carry no user text of their own beyond the two messages.
#include <optional>
#include <string>

#include "QuenorKern/Fehler.h"

namespace pontivo {

enum class GeraeteFehlerArt {
  druckFehler,                // message: the print system refused the job, or the raw file failed
  scannerFehler,              // message: scanner or text recognition failed
  keinDrucker,
  druckerFehlt,
  druckerOffline,
  keinScanner,
  scannerBelegt,
  papierFehlt,
  rohdruckNichtUnterstuetzt,
  papierfachFehlt,
  formatFehlt,
  // message: `lp` was ended by its time limit or a signal, so the job may already sit in cupsd.
  // Unlike druckFehler this is no refusal: the caller must never print the job again.
  uebergabeUnklar,
};

// Case name as written in code ("druckFehler", ...), for logs and tests.
const char* name(GeraeteFehlerArt art);

class GeraeteFehler : public Fehler<GeraeteFehlerArt> {
 public:
  explicit GeraeteFehler(GeraeteFehlerArt art);
  GeraeteFehler(GeraeteFehlerArt art, std::string meldung);

  static GeraeteFehler druckFehler(std::string meldung) {
    return {GeraeteFehlerArt::druckFehler, std::move(meldung)};
  }
  static GeraeteFehler scannerFehler(std::string meldung) {
    return {GeraeteFehlerArt::scannerFehler, std::move(meldung)};
  }
  static GeraeteFehler uebergabeUnklar(std::string meldung) {
    return {GeraeteFehlerArt::uebergabeUnklar, std::move(meldung)};
  }

  // True for the cases that carry a message.
  static bool hatMeldung(GeraeteFehlerArt art);
  // The message of druckFehler, scannerFehler and uebergabeUnklar; empty for the others.
  const std::string& meldung() const { return meldung_; }

  // Same case and, where the case has a message, the same message.
  friend bool operator==(const GeraeteFehler& a, const GeraeteFehler& b) {
    return a.art() == b.art() && a.meldung_ == b.meldung_;
  }

 private:
  std::string meldung_;
};

// The local reason a device error was raised from (std::throw_with_nested): it may name local
// paths, so it is for the log and the user on this computer, never for a job's detail. Nothing
// when the error carries none.
std::optional<std::string> lokalerGrund(const std::exception& e);

// What the user and the command line are shown of an error: a device error by its case name, then
// ": " and its message when it carries one, then ": " and its local reason when it has one; any
// other error by its own description.
std::string geraeteFehlerText(const std::exception& e);

}  // namespace pontivo
