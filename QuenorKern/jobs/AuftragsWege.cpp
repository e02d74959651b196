/*
 * Makes the server and print-system calls that the job paths share and turns their failures into
 * results ready to report. The fetching helpers return a value, an error, or neither; a caller
 * must check for the last case and end without a report. At set-up, einsetzen clears old temporary
 * files and then registers one path object per kind of job.
 */
#include "QuenorKern/jobs/AuftragsWege.h"

#include "QuenorKern/jobs/DruckPfad.h"
#include "QuenorKern/jobs/RohdruckPfad.h"
#include "QuenorKern/jobs/ScanPfad.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"

namespace pontivo::AuftragsWege {

bool gleich(std::string_view ausAuftrag, std::string_view ausListe) {
  return ausAuftrag.find('\0') == std::string_view::npos && ausAuftrag == ausListe;
}

// The clock is read in whole seconds, so the result has no fraction.
std::chrono::system_clock::time_point jetztOrt(const AuftragsAusfuehrer& a) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(a.uhr().pcZeit()));
}

Dokument holen(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::stop_token stopp) {
  const auto pfad = a.klient().pfad(auftrag.ziel, OdooEndpunkte::dokument);
  // Without a path for the job's target no request is made.
  if (!pfad) return {std::nullopt, AuftragsErgebnis::fehler("intern")};
  try {
    auto antwort = a.klient().anfrage("GET", *pfad, "", std::nullopt, std::chrono::seconds(60), stopp);
    if (!OdooEndpunkte::istErfolg(antwort.status))
      return {std::nullopt, AuftragsErgebnis::fehler("intern", "Dokument nicht abrufbar (HTTP " +
                                                                   std::to_string(antwort.status) + ")")};
    return {std::move(antwort.body), std::nullopt};
  } catch (const OdooFehler& f) {
    // Tested before the stop request, so a lost pairing is reported even while stopping. Other
    // failures are silent after a stop and otherwise reach the common error at the end.
    if (f.art() == OdooFehlerArt::getrennt) return {std::nullopt, AuftragsErgebnis::fehler("nicht_gekoppelt")};
    if (stopp.stop_requested()) return {};
  } catch (const std::exception&) {
    if (stopp.stop_requested()) return {};
  }
  return {std::nullopt, AuftragsErgebnis::fehler("intern", "Dokument nicht abrufbar")};
}

Druckerliste druckerHolen(AuftragsAusfuehrer& a, std::stop_token stopp) {
  std::vector<DruckerInfo> liste;
  try {
    liste = a.druck().drucker(stopp);
  } catch (const std::exception&) {
    if (stopp.stop_requested()) return {};
    return {std::nullopt, AuftragsErgebnis::fehler("kein_drucker", "Drucksystem nicht erreichbar")};
  }
  // A list that arrives after a stop request is dropped too, so the caller does not go on with it.
  if (stopp.stop_requested()) return {};
  return {std::move(liste), std::nullopt};
}

Druckereintrag druckerNamens(AuftragsAusfuehrer& a, const std::string& name, std::stop_token stopp) {
  std::optional<DruckerInfo> d;
  // A name holding a NUL never reaches the print service; d stays empty and the job ends with
  // drucker_fehlt.
  if (name.find('\0') == std::string::npos) {
    try {
      d = a.druck().druckerNamens(name, stopp);
    } catch (const std::exception&) {
      if (stopp.stop_requested()) return {};
      return {std::nullopt, AuftragsErgebnis::fehler("kein_drucker", "Drucksystem nicht erreichbar")};
    }
    if (stopp.stop_requested()) return {};
  }
  if (!d) return {std::nullopt, AuftragsErgebnis::fehler("drucker_fehlt", "Drucker \"" + name + "\" ist auf diesem Gerät nicht vorhanden")};
  return {std::move(d), std::nullopt};
}

void einsetzen(AuftragsAusfuehrer& a, std::shared_ptr<const OrdnerAufloeser> ordner,
               TempDruckDatei::Ordner tempOrdner) {
  // An empty function means no sweep. The sweep must come before the registrations, because
  // tempOrdner is moved into the print path.
  if (tempOrdner) {
    try {
      TempDruckDatei::aufraeumen(tempOrdner(), a.uhr().pcZeit());
    } catch (const PrivatOrdnerFehler&) {
      // Nothing to sweep; every print says why the folder cannot be used.
    }
  }
  a.setzePfad(Auftrag::Aktion::druck, std::make_shared<DruckPfad>(ordner, std::move(tempOrdner)));
  a.setzePfad(Auftrag::Aktion::rohdruck, std::make_shared<RohdruckPfad>());
  // The last user of ordner may take it by move; the print path above needed its own copy.
  a.setzePfad(Auftrag::Aktion::scan, std::make_shared<ScanPfad>(std::move(ordner)));
}

}  // namespace pontivo::AuftragsWege
