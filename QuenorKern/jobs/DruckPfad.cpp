#include "QuenorKern/jobs/DruckPfad.h"

#include <future>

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

DruckPfad::Ziel DruckPfad::waehlen(AuftragsAusfuehrer& a, const std::optional<std::string>& name,
                                   std::stop_token stopp) {
  using F = AuftragsErgebnis;
  if (name) {
    auto gefunden = AuftragsWege::druckerNamens(a, *name, stopp);
    return {std::move(gefunden.drucker), std::move(gefunden.fehler)};
  }
  auto gelistet = AuftragsWege::druckerHolen(a, stopp);
  if (!gelistet.drucker) return {std::nullopt, std::move(gelistet.fehler)};
  const std::vector<DruckerInfo>& liste = *gelistet.drucker;
  if (liste.empty()) return {std::nullopt, F::fehler("kein_drucker", "Kein Drucker eingerichtet")};
  for (const auto& d : liste)
    if (d.standard) return {d, std::nullopt};
  return {std::nullopt, F::fehler("kein_drucker", "Kein Standarddrucker gewählt")};
}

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

DruckPfad::DruckDatei DruckPfad::dateiAnlegen(std::string_view pdf) const {
  std::filesystem::path ordner;
  try {
    if (!tempOrdner_) throw PrivatOrdnerFehler("kein Ordner für temporäre Dateien");
    ordner = tempOrdner_();
  } catch (const PrivatOrdnerFehler& e) {
    return {std::nullopt, "Temporäre Datei nicht schreibbar", e.what()};
  }
  DruckDatei d{TempDruckDatei::anlegen(ordner, pdf, ".pdf"), {}, {}};
  if (!d.datei) d.fehler = "Temporäre Datei nicht schreibbar";
  return d;
}

std::optional<AuftragsErgebnis> DruckPfad::ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                                      std::stop_token stopp) {
  using F = AuftragsErgebnis;
  // The queue the print asks for: a name, or none for the default; nothing when only storing.
  using Wahl = std::optional<std::optional<std::string>>;
  auto wahl = [&](const Konfiguration::DruckAblage& ablage) -> Wahl {
    if (ablage.modus == Konfiguration::Modus::nurSpeichern) return std::nullopt;
    return Wahl(std::in_place, auftrag.drucker ? auftrag.drucker : ablage.drucker);
  };
  // The document comes in on another thread while this one asks the print system for the queue
  // the configuration names now: both only read, and their answers are judged below in the order
  // the checks always had. The print takes the queue this thread found. (Without a thread to be
  // had, the download runs here at `get`, as before.)
  const Wahl vorab = wahl(a.konfig().druckAblage(auftrag.formular));
  auto kommt = std::async(std::launch::async | std::launch::deferred,
                          [&] { return AuftragsWege::holen(a, auftrag, stopp); });
  Ziel ziel = vorab ? waehlen(a, *vorab, stopp) : Ziel{};
  auto dokument = kommt.get();
  if (!dokument.daten) return dokument.fehler;
  const std::string& pdf = *dokument.daten;

  const auto seiten = PdfWerkzeug::seiten(pdf);
  if (!seiten) return F::fehler("pdf_ungueltig");

  // A job that prints by the settings of now gets its temporary file while the start is confirmed;
  // one that ends before its print removes the file again when this goes.
  std::future<DruckDatei> vorDatei;
  if (vorab) vorDatei = std::async(std::launch::async | std::launch::deferred, [&] { return dateiAnlegen(pdf); });
  if (!a.startFreigabe(auftrag, stopp)) return std::nullopt;

  // What to do is decided now, after the start; a setting changed meanwhile asks once more.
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

  const Wahl jetzt = wahl(ablage);
  const std::optional<std::string>& name = *jetzt;
  if (jetzt != vorab) ziel = waehlen(a, name, stopp);
  if (!ziel.eintrag) return ziel.fehler;
  const auto& eintrag = ziel.eintrag;
  const auto& optionen = auftrag.optionen;
  if (optionen.papierfach && !eintrag->faecher.empty() && !angeboten(eintrag->faecher, *optionen.papierfach))
    return F::fehler("papierfach_fehlt", "Fach \"" + *optionen.papierfach + "\" gibt es an diesem Drucker nicht");
  if (optionen.format && !eintrag->formate.empty() && !angeboten(eintrag->formate, *optionen.format))
    return F::fehler("format_fehlt", "Format \"" + *optionen.format + "\" gibt es an diesem Drucker nicht");

  DruckDatei d = vorDatei.valid() ? vorDatei.get() : dateiAnlegen(pdf);
  if (!d.datei) {
    if (!d.grund.empty()) a.journal().fehler("Auftrag " + auftrag.jobId + ": " + d.fehler + ": " + d.grund);
    return F::fehler("intern", d.fehler);
  }
  const auto& datei = d.datei;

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
