/*
 * Builds the text that UpdateFehler's constructor hands to its base class before meldung_ and
 * status_ exist, which is why it is static and works from its arguments alone.
 */
#include "QuenorKern/update/UpdateFehler.h"

namespace pontivo {

std::string UpdateFehler::textForm(UpdateFehlerArt art, const std::string& meldung, std::int64_t status) {
  switch (art) {
    case UpdateFehlerArt::netz: return "netz(" + inAnfuehrung(meldung) + ")";
    case UpdateFehlerArt::abgelehnt: return "abgelehnt(" + std::to_string(status) + ")";
    case UpdateFehlerArt::antwortUngueltig: return "antwortUngueltig";
    case UpdateFehlerArt::adresseNichtErlaubt: return "adresseNichtErlaubt";
    case UpdateFehlerArt::zuGross: return "zuGross";
    case UpdateFehlerArt::pruefsummeFalsch: return "pruefsummeFalsch";
  }
  // Reached only with a value outside the enumerators.
  return {};
}

}  // namespace pontivo
