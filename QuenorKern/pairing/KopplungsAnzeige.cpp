/*
 * Builds the display rows from stored pairings, run states and preset servers. Paired entries come
 * first and presets fill in what is not paired, with the base address linking the two lists.
 */
#include "QuenorKern/pairing/KopplungsAnzeige.h"

#include <algorithm>

namespace pontivo {

std::vector<AnzeigeVorgabe> anzeigeVorgaben(const Konfiguration& konfig) {
  std::vector<AnzeigeVorgabe> vorgaben;
  for (const auto& s : konfig.vorgegebeneServer())
    vorgaben.push_back({s.baseUrl, s.name, s.ausOdooAddress && s.rang == KonfigRang::benutzer});
  return vorgaben;
}

std::vector<KopplungsAnzeige> anzeigeZeilen(const std::vector<KopplungEintrag>& eintraege,
                                            const std::function<std::optional<LaufZustand>(const std::string& id)>& zustand,
                                            const std::vector<AnzeigeVorgabe>& vorgaben, Zeitpunkt jetzt) {
  std::vector<KopplungsAnzeige> zeilen;
  for (const KopplungEintrag& e : eintraege) {
    KopplungsAnzeige z;
    z.eintrag = e;
    z.base = e.base;
    // The entry's own display name wins, then the name of the first preset with the same base,
    // then the address itself.
    if (e.anzeigename) {
      z.name = *e.anzeigename;
    } else {
      const auto v = std::find_if(vorgaben.begin(), vorgaben.end(), [&](const AnzeigeVorgabe& v) { return v.base == e.base; });
      z.name = v != vorgaben.end() ? v->name : e.base;
    }
    // An empty `zustand` function is allowed and acts like "no run": the row keeps its
    // disconnected defaults.
    if (const auto s = zustand ? zustand(e.id()) : std::nullopt) {
      z.verbunden = s->verbunden(jetzt);
      z.art = s->art;
      z.letzteAktivitaet = s->letzteAktivitaet ? s->letzteAktivitaet : s->letzterErfolg;
    }
    zeilen.push_back(std::move(z));
  }
  for (const AnzeigeVorgabe& v : vorgaben) {
    // One entry with this base is enough to drop the preset's row, however many pairings share
    // that base.
    if (std::any_of(eintraege.begin(), eintraege.end(), [&](const KopplungEintrag& e) { return e.base == v.base; })) continue;
    KopplungsAnzeige z;
    z.base = v.base;
    z.name = v.name;
    z.ersteAdresse = v.ersteAdresse;
    zeilen.push_back(std::move(z));
  }
  return zeilen;
}

}  // namespace pontivo
