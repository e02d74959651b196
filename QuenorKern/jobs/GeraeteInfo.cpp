/*
 * Builds the device report from the inside out: body turns each printer and scanner into its own
 * JSON object, gathers them in two lists and serialises the whole once at the end. The functions
 * share no state and sort nothing, so both lists keep the caller's order. The same devices in
 * another order therefore give other bytes, and with them another fingerprint.
 */
#include "QuenorKern/jobs/GeraeteInfo.h"

#include <algorithm>

namespace pontivo::GeraeteInfo {

namespace {

JSONWert textListe(const std::vector<std::string>& texte, std::size_t hoechstens) {
  JSONWert::Liste liste;
  // Cuts from the end without a notice: with a limit of 32, 40 trays become the first 32, while 3
  // stay 3.
  const std::size_t n = std::min(texte.size(), hoechstens);
  liste.reserve(n);
  for (std::size_t i = 0; i < n; ++i) liste.emplace_back(texte[i]);
  return JSONWert(std::move(liste));
}

}  // namespace

JSONWert druckerObjekt(const DruckerInfo& d) {
  JSONWert::Objekt o{{"name", d.name}, {"standard", d.standard}, {"duplex", d.duplex}, {"farbe", d.farbe}};
  if (!d.faecher.empty()) o.emplace("faecher", textListe(d.faecher, hoechstensFaecher));
  if (!d.formate.empty()) o.emplace("formate", textListe(d.formate, hoechstensFormate));
  // Its own size as the limit means nothing is cut here, unlike trays and paper sizes.
  if (!d.rohdruck.empty()) o.emplace("rohdruck", textListe(d.rohdruck, d.rohdruck.size()));
  return JSONWert(std::move(o));
}

JSONWert scannerObjekt(const ScannerInfo& s) {
  return JSONWert(JSONWert::Objekt{{"id", s.id},
                                   {"name", s.name},
                                   {"einzug", s.einzug},
                                   {"duplex", s.duplex},
                                   {"flachbett", s.flachbett}});
}

std::string body(const std::vector<DruckerInfo>& drucker, const std::vector<ScannerInfo>& scanner,
                 bool scanNurLokal, std::string_view appVersion, const std::vector<std::string>& faehigkeiten) {
  JSONWert::Liste druckerListe;
  druckerListe.reserve(drucker.size());
  for (const auto& d : drucker) druckerListe.push_back(druckerObjekt(d));
  JSONWert::Liste scannerListe;
  scannerListe.reserve(scanner.size());
  for (const auto& s : scanner) scannerListe.push_back(scannerObjekt(s));
  // An empty feature list still appears as an empty array, whereas a printer's empty lists lose
  // their key.
  const JSONWert::Objekt o{{"drucker", JSONWert(std::move(druckerListe))},
                           {"scanner", JSONWert(std::move(scannerListe))},
                           {"scan_nur_lokal", scanNurLokal},
                           {"app_version", appVersion},
                           {"os", betriebssystem},
                           {"faehigkeiten", textListe(faehigkeiten, faehigkeiten.size())}};
  return JSONSchreiber::daten(JSONWert(o));
}

}  // namespace pontivo::GeraeteInfo
