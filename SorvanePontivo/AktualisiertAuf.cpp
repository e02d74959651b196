#include "SorvanePontivo/AktualisiertAuf.h"

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "SorvanePontivo/EinstellungSpeichern.h"

namespace pontivo {

std::optional<std::string> aktualisiertAufUebernehmen(Konfiguration& konfig, const std::string& laufendeVersion) {
  const auto treffer = konfig.treffer(aktualisiertAufSchluessel);
  // Only the user level carries it; another level cannot be cleared and is no news of an update.
  if (!treffer || treffer->rang != KonfigRang::benutzer) return std::nullopt;
  // A key that cannot be removed is in the application's log.
  einstellungSpeichern(konfig, aktualisiertAufSchluessel, std::nullopt, Journal::gemeinsam());
  const std::string* text = treffer->wert.alsText();
  if (text && *text == laufendeVersion) return *text;
  return std::nullopt;
}

}  // namespace pontivo
