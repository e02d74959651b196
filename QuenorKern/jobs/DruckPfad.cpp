#include "QuenorKern/jobs/DruckPfad.h"

#include "QuenorKern/documents/Dateiname.h"
#include "QuenorKern/documents/PdfAblage.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/jobs/AuftragsWege.h"

namespace pontivo {

namespace {

using AuftragsWege::gleich;

bool angeboten(const std::vector<std::string>& liste, const std::string& wert) {
  for (const auto& w : liste)
    if (gleich(wert, w)) return true;
  return false;
}

}  // namespace

DruckPfad::DruckPfad(std::shared_ptr<const OrdnerAufloeser> ordner, TempDruckDatei::Ordner tempOrdner)
    : ordner_(std::move(ordner)), tempOrdner_(std::move(tempOrdner)) {}

DruckPfad::Ablage DruckPfad::speichern(AuftragsAusfuehrer& a, const Auftrag& auftrag, std::string_view pdf) const {
  auto ordner = ordner_ ? ordner_->druckOrdner(auftrag.formular, AuftragsWege::jetztOrt(a)) : std::nullopt;
  if (!ordner) return {false, "Kein Ablageordner eingestellt"};
  const std::string name = Dateiname::bereinigen(auftrag.dateiname, auftrag.formular, AuftragsWege::jetztOrt(a));
  Ablage ablage;
  try {
    const std::string datei = PdfAblage::speichern(pdf, *ordner, name, ".pdf");
    if (a.beiGespeichert) a.beiGespeichert(ordner->url / datei);
    ablage.gespeichert = true;
  } catch (const AblageFehler& f) {
    ablage.notiz = f.art() == AblageFehlerArt::datentraegerVoll ? "datentraeger_voll: Datenträger voll"
                                                               : "speichern_fehlt: " + f.detail();
  } catch (const std::exception&) {
    ablage.notiz = "speichern_fehlt";
  }
  ordner->freigeben();
  return ablage;
}

std::optional<AuftragsErgebnis> DruckPfad::ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                                      std::stop_token stopp) {
  using F = AuftragsErgebnis;
  auto dokument = AuftragsWege::holen(a, auftrag, stopp);
  if (!dokument.daten) return dokument.fehler;
  const std::string& pdf = *dokument.daten;

  const auto seiten = PdfWerkzeug::seiten(pdf);
  if (!seiten) return F::fehler("pdf_ungueltig");

  if (!a.startFreigabe(auftrag, stopp)) return std::nullopt;

  const auto ablage = a.konfig().druckAblage(auftrag.formular);
  if (ablage.modus == Konfiguration::Modus::nurSpeichern) {
    // Stored between the same journal lines as a print, so a redelivery never stores it twice.
    std::optional<Ablage> s;
    const auto uebergabe = a.uebergeben(
        auftrag,
        [&](std::stop_token) -> std::optional<std::string> {
          s = speichern(a, auftrag, pdf);
          // Nothing stored: back to "erhalten", the note below becomes the result.
          if (!s->gespeichert) throw GeraeteFehler::druckFehler(s->notiz.value_or("speichern_fehlt"));
          return std::nullopt;
        },
        stopp, false);
    if (uebergabe.erfolgt) {
      F e;
      e.seiten = *seiten;
      e.gespeichert = true;
      return e;
    }
    if (!s || !uebergabe.fehler) return uebergabe.fehler;  // journal not writable, or a stop
    const std::string notiz = s->notiz.value_or("speichern_fehlt");
    const auto trenner = notiz.rfind(": ");
    return F::fehler(notiz.starts_with("datentraeger_voll") ? "datentraeger_voll" : "speichern_fehlt",
                     trenner == std::string::npos ? notiz : notiz.substr(trenner + 2));
  }

  const std::optional<std::string> name = auftrag.drucker ? auftrag.drucker : ablage.drucker;
  std::optional<DruckerInfo> eintrag;
  if (name) {
    auto gefunden = AuftragsWege::druckerNamens(a, *name, stopp);
    if (!gefunden.drucker) return gefunden.fehler;
    eintrag = std::move(gefunden.drucker);
  } else {
    auto gelistet = AuftragsWege::druckerHolen(a, stopp);
    if (!gelistet.drucker) return gelistet.fehler;
    const std::vector<DruckerInfo>& liste = *gelistet.drucker;
    if (liste.empty()) return F::fehler("kein_drucker", "Kein Drucker eingerichtet");
    for (const auto& d : liste)
      if (d.standard) {
        eintrag = d;
        break;
      }
    if (!eintrag) return F::fehler("kein_drucker", "Kein Standarddrucker gewählt");
  }
  const auto& optionen = auftrag.optionen;
  if (optionen.papierfach && !eintrag->faecher.empty() && !angeboten(eintrag->faecher, *optionen.papierfach))
    return F::fehler("papierfach_fehlt", "Fach \"" + *optionen.papierfach + "\" gibt es an diesem Drucker nicht");
  if (optionen.format && !eintrag->formate.empty() && !angeboten(eintrag->formate, *optionen.format))
    return F::fehler("format_fehlt", "Format \"" + *optionen.format + "\" gibt es an diesem Drucker nicht");

  std::filesystem::path ordner;
  try {
    if (!tempOrdner_) throw PrivatOrdnerFehler("kein Ordner für temporäre Dateien");
    ordner = tempOrdner_();
  } catch (const PrivatOrdnerFehler& e) {
    return F::fehler("intern", std::string("Temporäre Datei nicht schreibbar: ") + e.what());
  }
  auto datei = TempDruckDatei::anlegen(ordner, pdf, ".pdf");
  if (!datei) return F::fehler("intern", "Temporäre Datei nicht schreibbar");

  const std::int64_t start = a.uhr().monotonMs();
  const std::string titel = "PV-" + auftrag.jobId + "-1";
  const auto uebergabe = a.uebergeben(
      auftrag,
      [&](std::stop_token s) {
        return a.druck().drucken(datei->pfad(), name, auftrag.kopien, auftrag.duplex, titel, optionen, s);
      },
      stopp);
  const std::int64_t dauer = a.dauerMsSeit(start);
  if (!uebergabe.erfolgt) return uebergabe.fehler;  // nothing after a stop before the hand-over

  F e;
  e.seiten = *seiten;
  e.drucker = eintrag->name;
  e.seitenGedruckt = static_cast<std::int64_t>(*seiten) * auftrag.kopien;
  e.fach = optionen.papierfach;
  e.dauerMs = dauer;
  if (ablage.modus == Konfiguration::Modus::druckenUndSpeichern) {
    const auto s = speichern(a, auftrag, pdf);
    e.gespeichert = s.gespeichert;
    if (!s.gespeichert) e.detail = s.notiz.value_or("speichern_fehlt");
  }
  return e;
}

}  // namespace pontivo
