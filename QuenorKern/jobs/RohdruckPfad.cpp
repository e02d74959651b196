/*
 * Takes one raw-print job through a chain of checks, then asks for the start and hands the bytes
 * to the print system unchanged. What the job alone can show is checked before the download, and
 * printer, language and content before startFreigabe, so a document refused by them never gets a
 * start. A start that is not granted ends in an empty return, not in an error result.
 */
#include "QuenorKern/jobs/RohdruckPfad.h"

#include <algorithm>

#include "QuenorKern/documents/Rohsprache.h"
#include "QuenorKern/documents/ZplPruefung.h"
#include "QuenorKern/jobs/AuftragsWege.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"

namespace pontivo {

std::optional<AuftragsErgebnis> RohdruckPfad::ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                                         std::stop_token stopp) {
  using F = AuftragsErgebnis;
  // The path is discarded here; asking for it early makes an unusable target fail before any
  // download.
  if (!a.klient().pfad(auftrag.ziel, OdooEndpunkte::dokument)) return F::fehler("intern");
  if (!auftrag.sprache || !Rohsprache::bekannt().count(*auftrag.sprache))
    return F::fehler("rohdruck_nicht_unterstuetzt", "Sprache fehlt oder unbekannt");
  const std::string& sprache = *auftrag.sprache;
  if (!auftrag.drucker) return F::fehler("drucker_fehlt", "Rohdruck braucht einen Drucker");
  const std::string& drucker = *auftrag.drucker;

  auto dokument = AuftragsWege::holen(a, auftrag, stopp);
  if (!dokument.daten) return dokument.fehler;
  const std::string& daten = *dokument.daten;
  if (daten.empty() || daten.size() > ZplPruefung::hoechstgroesse)
    return F::fehler("pdf_ungueltig", "Rohdokument leer oder zu groß");

  auto gefunden = AuftragsWege::druckerNamens(a, drucker, stopp);
  if (!gefunden.drucker) return gefunden.fehler;
  const auto eintrag = std::move(gefunden.drucker);
  // The comparison is exact, so the printer's list must spell the language as the job does.
  if (std::find(eintrag->rohdruck.begin(), eintrag->rohdruck.end(), sprache) == eintrag->rohdruck.end()) {
    std::string gross = sprache;
    for (char& c : gross)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return F::fehler("rohdruck_nicht_unterstuetzt", "Drucker nimmt " + gross + " nicht an");
  }
  // Only ZPL has its content checked; other known languages pass on size and printer support
  // alone.
  if (sprache == "zpl") {
    const auto pruefung = ZplPruefung::pruefen(daten);
    switch (pruefung.art) {
      case ZplPruefung::Ergebnis::Art::ungueltig: return F::fehler("pdf_ungueltig", "ZPL ungültig: " + pruefung.text);
      case ZplPruefung::Ergebnis::Art::gesperrt:
        return F::fehler("rohdruck_nicht_unterstuetzt", "ZPL enthält einen gesperrten Befehl (" + pruefung.text + ")");
      case ZplPruefung::Ergebnis::Art::ok: break;
    }
  }

  if (!a.startFreigabe(auftrag, stopp)) return std::nullopt;

  const std::int64_t start = a.uhr().monotonMs();
  const std::string titel = "PV-" + auftrag.jobId + "-1";
  // The queue name from the list entry: the same text, but one the print system gave us.
  const std::string queue = eintrag->name;
  // The lambda borrows daten, queue and titel by reference, so it is valid only during this call.
  const auto uebergabe = a.uebergeben(
      auftrag, [&](std::stop_token s) { return a.druck().rohdrucken(daten, queue, titel, s); }, stopp);
  const std::int64_t dauer = a.dauerMsSeit(start);
  if (!uebergabe.erfolgt) return uebergabe.fehler;

  F e;
  // A fixed value: nothing here counts the pages of raw data.
  e.seiten = 1;
  e.gespeichert = false;
  e.drucker = drucker;
  e.dauerMs = dauer;
  return e;
}

}  // namespace pontivo
