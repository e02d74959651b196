/*
 * Builds device errors and turns them into text. The constructors use hatMeldung to decide whether
 * a message is kept, and geraeteFehlerText later joins case name, message and nested reason into
 * one line.
 */
#include "QuenorKern/documents/GeraeteFehler.h"

#include <exception>

namespace pontivo {

const char* name(GeraeteFehlerArt art) {
  // There is no default branch, so compilers can warn when a new case lacks its name; "?" is left
  // for values outside the enum.
  switch (art) {
    case GeraeteFehlerArt::druckFehler: return "druckFehler";
    case GeraeteFehlerArt::scannerFehler: return "scannerFehler";
    case GeraeteFehlerArt::keinDrucker: return "keinDrucker";
    case GeraeteFehlerArt::druckerFehlt: return "druckerFehlt";
    case GeraeteFehlerArt::druckerOffline: return "druckerOffline";
    case GeraeteFehlerArt::keinScanner: return "keinScanner";
    case GeraeteFehlerArt::scannerBelegt: return "scannerBelegt";
    case GeraeteFehlerArt::papierFehlt: return "papierFehlt";
    case GeraeteFehlerArt::rohdruckNichtUnterstuetzt: return "rohdruckNichtUnterstuetzt";
    case GeraeteFehlerArt::papierfachFehlt: return "papierfachFehlt";
    case GeraeteFehlerArt::formatFehlt: return "formatFehlt";
    case GeraeteFehlerArt::uebergabeUnklar: return "uebergabeUnklar";
  }
  return "?";
}

// A new case that carries a message must be listed here, otherwise the constructor drops its text.
bool GeraeteFehler::hatMeldung(GeraeteFehlerArt art) {
  return art == GeraeteFehlerArt::druckFehler || art == GeraeteFehlerArt::scannerFehler ||
         art == GeraeteFehlerArt::uebergabeUnklar;
}

GeraeteFehler::GeraeteFehler(GeraeteFehlerArt art) : Fehler(art, name(art)) {}

// A message given to a case without one is dropped, so equality stays by case alone there.
GeraeteFehler::GeraeteFehler(GeraeteFehlerArt art, std::string meldung)
    : Fehler(art, hatMeldung(art) ? meldung : std::string(name(art))),
      meldung_(hatMeldung(art) ? std::move(meldung) : std::string()) {}

std::optional<std::string> lokalerGrund(const std::exception& e) {
  try {
    // Does nothing when the error has no nested exception, and control then reaches the empty
    // result. Just one level is unwrapped, and a nested object not derived from std::exception
    // counts as no reason.
    std::rethrow_if_nested(e);
  } catch (const std::exception& grund) {
    return std::string(grund.what());
  } catch (...) {
  }
  return std::nullopt;
}

std::string geraeteFehlerText(const std::exception& e) {
  // The dynamic type decides, so a device error caught as std::exception is recognised. A
  // druckFehler with message "abgelehnt" and nested reason "voll" reads "druckFehler: abgelehnt:
  // voll".
  if (const auto* g = dynamic_cast<const GeraeteFehler*>(&e)) {
    std::string text = name(g->art());
    if (!g->meldung().empty()) text += ": " + g->meldung();
    if (const auto grund = lokalerGrund(e)) text += ": " + *grund;
    return text;
  }
  return e.what();
}

}  // namespace pontivo
