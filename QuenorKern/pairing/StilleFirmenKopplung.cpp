#include "QuenorKern/pairing/StilleFirmenKopplung.h"

#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/odoo/ZielPruefung.h"
#include "QuenorKern/pairing/GeraeteName.h"
#include "QuenorKern/pairing/KopplungsApi.h"

namespace pontivo {

namespace {

StilleKopplungErgebnis abgelehnt(std::string code) {
  StilleKopplungErgebnis e;
  e.art = StilleKopplungErgebnis::Art::abgelehnt;
  e.code = std::move(code);
  return e;
}

StilleKopplungErgebnis nichtMoeglich() { return {}; }

}  // namespace

bool kopplungsAdresseErlaubt(const Konfiguration& konfig, std::string_view adresse) {
  const auto normal = OdooAdresse::normalisieren(adresse);
  if (!normal) return false;
  // Without "AllowedBaseUrls" every address is allowed; a list that holds no valid entry allows none.
  return konfig.erlaubteAdressen().erlaubt(*normal);
}

StilleKopplungErgebnis StilleFirmenKopplung::koppeln(std::string_view adresse,
                                                     std::stop_token stopp) const {
  const Konfiguration& k = u_.konfig;
  // Every check before the request refuses with the same code and without a log line.
  if (!k.stilleKopplungErlaubt()) return abgelehnt("kein_schluessel");
  const auto schluessel = k.rolloutKey();
  if (!schluessel) return abgelehnt("kein_schluessel");
  const auto herkunft = k.treffer("RolloutKey");
  // A key from the user's own settings or the installation is not honoured.
  if (!herkunft || !gesperrt(herkunft->rang)) return abgelehnt("kein_schluessel");
  if (!kopplungsAdresseErlaubt(k, adresse)) return abgelehnt("kein_schluessel");
  const auto n = OdooAdresse::normalisieren(adresse);
  if (!n) return abgelehnt("kein_schluessel");
  bool vorgegeben = false;
  for (const auto& s : k.vorgegebeneServer())
    if (gesperrt(s.rang) && !s.ausPvConfig && OdooAdresse::normalisieren(s.baseUrl) == n) vorgegeben = true;
  if (!vorgegeben) return abgelehnt("kein_schluessel");

  const KopplungsApi api(*n, u_.transport);
  for (const auto& e : u_.liste.alle())
    if (e.base == *n) return abgelehnt("bereits_gekoppelt");

  const std::string vorsatz = "Stille Kopplung " + *n;
  // The server registers a device with every answer; one whose secret cannot be kept here would
  // stay behind unused, one more with every attempt.
  if (u_.schluesselbundBereit && !u_.schluesselbundBereit()) {
    u_.journal.fehler(vorsatz + ": Schlüsselbund nicht erreichbar");
    return nichtMoeglich();
  }
  const std::string name = GeraeteName::fuerFirma(u_.rechnerName, u_.loginName);
  FirmaAntwort antwort;
  try {
    antwort = api.firma(name, u_.appVersion, Geheimnis(*schluessel), stopp);
  } catch (const std::exception& e) {
    // A refused certificate is named: at a station nobody watches, the log is the only witness.
    const auto* f = dynamic_cast<const OdooFehler*>(&e);
    const std::string ursache = f != nullptr && f->art() == OdooFehlerArt::netz ? f->ursache() : std::string();
    u_.journal.info(vorsatz + ": Server nicht erreichbar" + (ursache.empty() ? "" : " (" + ursache + ")"));
    return nichtMoeglich();
  }
  if (antwort.art == FirmaAntwort::Art::abgelehnt) {
    u_.journal.info(vorsatz + ": abgelehnt (" + GeraeteName::ersteZeichen(antwort.code, 60) + ")");
    return antwort.dauerhaft ? abgelehnt(antwort.code) : nichtMoeglich();
  }
  const auto gemeldet = OdooAdresse::normalisieren(antwort.base);
  if (!gemeldet || ZielPruefung::ursprung(*gemeldet) != ZielPruefung::ursprung(*n)) {
    u_.journal.info(vorsatz + ": Server meldet eine andere Adresse (" +
                    GeraeteName::ersteZeichen(antwort.base, 120) + ")");
    return abgelehnt("andere_adresse");
  }
  KopplungsErgebnis ergebnis{KopplungEintrag{*n, antwort.geraetId, antwort.geraetName, std::nullopt},
                             antwort.secret, "firma", std::nullopt};
  if (!u_.uebernehmen || !u_.uebernehmen(ergebnis)) return nichtMoeglich();
  u_.journal.info(vorsatz + ": gekoppelt als Firmenrechner");
  StilleKopplungErgebnis e;
  e.art = StilleKopplungErgebnis::Art::gekoppelt;
  e.eintrag = ergebnis.eintrag;
  return e;
}

}  // namespace pontivo
