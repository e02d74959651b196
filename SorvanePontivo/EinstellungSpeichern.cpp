/*
 * Runs the settings writer inside a try block and turns its exceptions into a return value. Both
 * failure branches just fill `grund`, so logging and returning the reason happen in one place
 * after the handlers; a locked key leaves early with nothing, like success.
 */
#include "SorvanePontivo/EinstellungSpeichern.h"

#include "QuenorKern/Fehler.h"
#include "QuenorKern/config/BenutzerKonfig.h"
#include "QuenorKern/config/Journal.h"

namespace pontivo {

std::optional<std::string> einstellungSpeichern(Konfiguration& konfig, std::string_view schluessel,
                                                std::optional<PlistWert> wert, Journal& journal) {
  std::string grund;
  try {
    BenutzerKonfig::schreiben(konfig, schluessel, std::move(wert));
    return std::nullopt;
  } catch (const Fehler<BenutzerKonfig::SchreibFehler>& f) {
    if (f.art() == BenutzerKonfig::SchreibFehler::gesperrt) return std::nullopt;
    grund = f.what();
  } catch (const std::exception& f) {
    grund = f.what();
  }
  journal.fehler([&] { return "Einstellung " + std::string(schluessel) + " nicht gespeichert: " + grund; });
  return grund;
}

}  // namespace pontivo
