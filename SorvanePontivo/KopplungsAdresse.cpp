/*
 * Turns a given or typed address into a pairing target through a fixed chain: ask if needed,
 * normalise, check against the allowed addresses, confirm. Each step can end it with nothing, and
 * the later ones see only the normalised form.
 */
#include "SorvanePontivo/KopplungsAdresse.h"

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/pairing/AutoKopplungsMerker.h"
#include "QuenorKern/pairing/KopplungsListe.h"
#include "SorvanePontivo/Dialoge.h"
#include "SorvanePontivo/EinstellungSpeichern.h"

namespace pontivo {

std::optional<KopplungsZiel> kopplungsAdresse(const std::optional<std::string>& base, KopplungsAdressUmgebung& u) {
  std::string eingabe;
  const bool abgefragt = !base.has_value();
  if (abgefragt) {
    const auto vorgaben = u.konfig.vorgegebeneServer();
    // The first preset server is offered for editing, or just the scheme when there is none.
    const auto antwort = u.dialoge.adresseAbfragen(vorgaben.empty() ? "https://" : vorgaben.front().baseUrl);
    if (!antwort) return std::nullopt;
    eingabe = *antwort;
  } else {
    eingabe = *base;
  }
  const auto normal = Adresse::normalisieren(eingabe, false);
  if (!normal) {
    u.dialoge.fehler(Texte::t("kopp.ungueltig"));
    return std::nullopt;
  }
  // Without a rule set, every address is refused.
  if (!u.adresseErlaubt || !u.adresseErlaubt(*normal)) {
    u.dialoge.fehler(Texte::t("kopp.nichtErlaubt"));
    return std::nullopt;
  }
  KopplungsZiel ziel{*normal};
  if (abgefragt) {
    if (!u.dialoge.adresseBestaetigen(*normal)) return std::nullopt;
    // Decided before erstenServerMerken writes the setting, so the answer describes the state the
    // user started from.
    ziel.ersterServer = u.liste.alle().empty() && u.konfig.vorgegebeneServer().empty();
    if (ziel.ersterServer) erstenServerMerken(*normal, u);
  }
  return ziel;
}

void erstenServerMerken(const std::string& base, KopplungsAdressUmgebung& u) {
  // Not stored (a managed level locks it, or the log says why): the pairing goes on without it.
  einstellungSpeichern(u.konfig, "OdooAddress", PlistWert(base), Journal::gemeinsam());
  // Set whether or not the address was stored, as the result above is not looked at.
  u.merker.vormerken(base);
}

}  // namespace pontivo
