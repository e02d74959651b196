#include "QuenorKern/jobs/AuftragsAusfuehrer.h"

#include <algorithm>
#include <system_error>

#include "QuenorKern/odoo/OdooEndpunkte.h"

namespace pontivo {

namespace {

using Z = AuftragsJournal::Zustand;

std::size_t index(Auftrag::Aktion a) { return static_cast<std::size_t>(a); }

// Nothing was handed to a device: no line, received, confirmed, or refused here.
bool nichtsUebergeben(const std::optional<AuftragsJournal::Eintrag>& stand) {
  return !stand || stand->z == Z::erhalten || stand->z == Z::start_bestaetigt || stand->z == Z::abgewiesen;
}

// The journal has settled what a delivery of this job does: it got past its start, or was refused.
bool entschieden(const std::optional<AuftragsJournal::Eintrag>& stand) {
  return stand && stand->z != Z::erhalten && stand->z != Z::start_bestaetigt;
}

JSONWert::Objekt doppelt(const std::string& auftragNr) {
  return AuftragsErgebnis::fehler("journal_doppelt", "Auftrag " + auftragNr + " wurde auf diesem Gerät schon gedruckt")
      .json();
}

bool istFehlerBericht(const JSONWert::Objekt& ergebnis) {
  auto it = ergebnis.find("state");
  return it != ergebnis.end() && it->second.alsText() && *it->second.alsText() == "fehler";
}

}  // namespace

AuftragsAusfuehrer::AuftragsAusfuehrer(std::shared_ptr<OdooKlient> klient, std::shared_ptr<Konfiguration> konfig,
                                       std::shared_ptr<DruckDienst> druck, std::shared_ptr<ScanDienst> scan,
                                       std::shared_ptr<JtiMerker> jti, std::string paarSchluessel, Journal& journal,
                                       std::shared_ptr<AuftragsJournal> auftragsJournal,
                                       std::shared_ptr<Ausgangskorb> ausgangskorb, std::shared_ptr<const Uhr> uhr)
    : klient_(std::move(klient)),
      konfig_(std::move(konfig)),
      druck_(std::move(druck)),
      scan_(std::move(scan)),
      jti_(std::move(jti)),
      paarSchluessel_(std::move(paarSchluessel)),
      journal_(journal),
      auftragsJournal_(std::move(auftragsJournal)),
      ausgangskorb_(std::move(ausgangskorb)),
      uhr_(std::move(uhr)) {}

void AuftragsAusfuehrer::setzePfad(Auftrag::Aktion aktion, std::shared_ptr<AuftragsPfad> pfad) {
  pfade_[index(aktion)] = std::move(pfad);
}

void AuftragsAusfuehrer::setzeServerQuittung(bool strikt) {
  std::scoped_lock sperre(quittungLock_);
  serverQuittung_ = strikt;
}

bool AuftragsAusfuehrer::serverQuittung() const {
  std::scoped_lock sperre(quittungLock_);
  return serverQuittung_;
}

void AuftragsAusfuehrer::abbrechen(const std::vector<std::string>& ids) {
  std::scoped_lock sperre(abbruchLock_);
  for (const auto& id : ids) {
    if (!gueltigeJobId(id) || abgebrocheneIds_.count(id)) continue;
    abgebrocheneIds_.insert(id);
    abgebrochenReihe_.push_back(id);
  }
  while (abgebrochenReihe_.size() > maxAbgebrochen) {
    abgebrocheneIds_.erase(abgebrochenReihe_.front());
    abgebrochenReihe_.pop_front();
  }
}

void AuftragsAusfuehrer::abbruchVergessen(std::string_view id) {
  std::scoped_lock sperre(abbruchLock_);
  auto it = abgebrocheneIds_.find(id);
  if (it == abgebrocheneIds_.end()) return;
  abgebrocheneIds_.erase(it);
  std::erase(abgebrochenReihe_, id);
}

bool AuftragsAusfuehrer::istAbgebrochen(std::string_view id) const {
  std::scoped_lock sperre(abbruchLock_);
  return abgebrocheneIds_.find(id) != abgebrocheneIds_.end();
}

void AuftragsAusfuehrer::ausfuehren(const JSONWert& job, std::stop_token stopp) {
  ausfuehrenEinzeln(job, stopp);
  if (const JSONWert* id = job.finde("job_id"); id && id->alsText()) abbruchVergessen(*id->alsText());
}

void AuftragsAusfuehrer::melden(const Auftrag& auftrag, const JSONWert::Objekt& ergebnis, std::stop_token stopp) {
  if (auto pfad = klient_->pfad(auftrag.ziel, OdooEndpunkte::ergebnis))
    ergebnisSenden(auftrag.jobId, *pfad, ergebnis, stopp);
}

void AuftragsAusfuehrer::ausfuehrenEinzeln(const JSONWert& json, std::stop_token stopp) {
  Auftrag auftrag;
  try {
    auftrag = Auftrag::lesen(json);
  } catch (const Auftrag::Fehler& f) {
    journal_.fehler(std::string("Auftrag verworfen: ungültig (") + f.what() + ")");
    const JSONWert* id = json.finde("job_id");
    if (id && id->alsText() && gueltigeJobId(*id->alsText()))
      ergebnisSenden(*id->alsText(), OdooEndpunkte::ergebnisPfad(*id->alsText()),
                     AuftragsErgebnis::fehler("intern", "Auftrag ungültig").json(), stopp);
    return;
  }
  const std::string& id = auftrag.jobId;
  const std::string kopf = "Auftrag " + id;

  // The journal decides for a job it knows past the start or refused, also when the replay memory
  // has forgotten the id meanwhile: such a job must never reach a printer again.
  auto stand = auftragsJournal_->stand(id, 1);
  bool neu = !jti_->kennt(paarSchluessel_, id);
  if (neu && entschieden(stand)) {
    jti_->vormerken(paarSchluessel_, id);
    neu = false;
  }

  // A new job's first journal line and its replay-memory entry are written while the job checks
  // its target and fetches its document; they are on disk before anything else of the job is
  // (startFreigabe, ergebnisSenden, and here at the end at the latest).
  struct Abwarten {
    AuftragsAusfuehrer& a;
    ~Abwarten() { a.vorlaufAbwarten(); }
  } abwarten{*this};
  if (neu) {
    // Another job's lines decide this: the new line of this one changes nothing.
    const bool schonGedruckt = auftrag.aktion != Auftrag::Aktion::scan && auftrag.auftragNr &&
                               auftragsJournal_->uebergebenMit(*auftrag.auftragNr, id);
    vorlaufStarten(id);
    if (schonGedruckt) {
      journal_.info(kopf + ": auftrag_nr " + *auftrag.auftragNr + " schon gedruckt, nicht noch einmal");
      vorlaufAbwarten();
      // Recorded before the report: a later delivery, whatever became of this report, is refused
      // the same way and never prints.
      auftragsJournal_->schreiben(id, 1, Z::abgewiesen, std::nullopt, auftrag.auftragNr);
      melden(auftrag, doppelt(*auftrag.auftragNr), stopp);
      return;
    }
  } else {
    switch (stand ? stand->z : Z::verworfen) {
      case Z::erhalten:
      case Z::start_bestaetigt:
        journal_.info(kopf + " erneut zugestellt, noch nichts übergeben: wird ausgeführt");
        break;
      case Z::uebergabe_begonnen:
        journal_.info(kopf + " erneut zugestellt, Übergabe unklar: nicht neu gedruckt");
        melden(auftrag, AuftragsErgebnis::fehler("intern", "ergebnis_unklar: Bitte Ausgabe prüfen").json(), stopp);
        return;
      case Z::uebergeben: {
        journal_.info(kopf + " erneut zugestellt, schon übergeben: nicht neu gedruckt, Ergebnis wird gemeldet");
        // The full result (pages, printer, duration) may already wait in the outbox, filed just
        // before the process ended: it goes out now, however long its pause, and is not replaced
        // by a bare one. One the outbox pass is sending right now is left to it.
        if (const auto pfad = klient_->pfad(auftrag.ziel, OdooEndpunkte::ergebnis)) {
          auto wartend = ausgangskorb_->abholen(*pfad);
          if (wartend.sendung && stopp.stop_requested())
            ausgangskorb_->freigeben(wartend.sendung->marke);  // left to the next start
          else if (wartend.sendung)
            sendungZustellen(*wartend.sendung, stopp);
          if (wartend.liegt) return;
        }
        melden(auftrag, JSONWert::Objekt{{"state", "fertig"}}, stopp);
        return;
      }
      case Z::abgewiesen:
        journal_.info(kopf + " erneut zugestellt, schon abgewiesen: nicht gedruckt");
        melden(auftrag, doppelt(stand->anr.value_or(auftrag.auftragNr.value_or(""))), stopp);
        return;
      case Z::ergebnis_gesendet:
      case Z::quittiert:
      case Z::verworfen:
        journal_.info(kopf + " schon gesehen, ignoriert");
        return;
    }
  }

  if (istAbgebrochen(id)) {
    journal_.info(kopf + " von Odoo abgebrochen, nicht ausgeführt");
    return;
  }
  if (!klient_->pfad(auftrag.ziel, "")) {
    journal_.fehler(kopf + " verworfen: ziel gehört nicht zur Kopplung");
    ergebnisSenden(id, OdooEndpunkte::ergebnisPfad(id),
                   AuftragsErgebnis::fehler("intern", "ziel passt nicht zur Kopplung").json(), stopp);
    return;
  }
  // A job whose deadline is the current second still runs.
  if (auftrag.exp < klient_->uhr().jetzt()) {
    journal_.info(kopf + " abgelaufen, nicht ausgeführt");
    melden(auftrag, AuftragsErgebnis::fehler("abgelaufen").json(), stopp);
    return;
  }
  if (auftrag.gueltigBis && *auftrag.gueltigBis < klient_->uhr().jetzt()) {
    journal_.info(kopf + " über gueltig_bis hinaus, nicht ausgeführt");
    melden(auftrag, AuftragsErgebnis::fehler("abgelaufen").json(), stopp);
    return;
  }
  journal_.info(kopf + " " + Auftrag::name(auftrag.aktion) + " " + auftrag.formular);
  // Quitting before the hand-over ends the job quietly; a redelivery runs it.
  if (stopp.stop_requested()) return;

  std::optional<AuftragsErgebnis> ergebnis;
  if (const auto& pfad = pfade_[index(auftrag.aktion)]) {
    try {
      ergebnis = pfad->ausfuehren(*this, auftrag, stopp);
    } catch (const std::exception& e) {
      journal_.fehler(kopf + ": " + e.what());
      ergebnis = AuftragsErgebnis::fehler("intern");
    }
  } else {
    ergebnis = AuftragsErgebnis::fehler("intern");  // this build carries no path for the kind
  }
  if (!ergebnis) return;
  journal_.info(kopf + " → " + ergebnis->state + (ergebnis->code ? " " + *ergebnis->code : std::string()));
  melden(auftrag, ergebnis->json(), stopp);
}

void AuftragsAusfuehrer::vorlaufStarten(const std::string& jobId) {
  // The journal line first: dying before the replay memory is written only runs the job again.
  auto schritte = [this, jobId] {
    auftragsJournal_->schreiben(jobId, 1, Z::erhalten);
    jti_->vormerken(paarSchluessel_, jobId);
  };
  std::scoped_lock sperre(vorlaufLock_);
  if (vorlauf_.joinable()) vorlauf_.join();
  try {
    vorlauf_ = std::thread(schritte);
  } catch (const std::system_error&) {
    schritte();  // no thread to be had: in place
  }
}

void AuftragsAusfuehrer::vorlaufAbwarten() {
  std::scoped_lock sperre(vorlaufLock_);
  if (vorlauf_.joinable()) vorlauf_.join();
}

std::optional<HTTPAntwort> AuftragsAusfuehrer::sende(const std::string& pfad, const std::string& state,
                                                     std::stop_token stopp) {
  try {
    HTTPAntwort antwort = klient_->postJSON(pfad, JSONWert::Objekt{{"state", state}}, meldungsFrist, stopp);
    if (antwort.status == 409)
      journal_.info("Meldung: Auftrag wurde abgebrochen (409)");
    else if (!OdooEndpunkte::istErfolg(antwort.status))
      journal_.fehler("Meldung nicht angenommen (HTTP " + std::to_string(antwort.status) + ")");
    return antwort;
  } catch (const OdooFehler& f) {
    journal_.fehler("Meldung nicht gesendet: " + f.text());
  } catch (const std::exception& e) {
    journal_.fehler(std::string("Meldung nicht gesendet: ") + e.what());
  }
  return std::nullopt;
}

bool AuftragsAusfuehrer::startFreigabe(const Auftrag& auftrag, std::stop_token stopp) {
  vorlaufAbwarten();
  const auto pfad = klient_->pfad(auftrag.ziel, OdooEndpunkte::status);
  if (!pfad) return false;
  const bool strikt = serverQuittung();
  const std::vector<std::string> zustaende =
      strikt ? std::vector<std::string>{"angenommen", "laeuft"} : std::vector<std::string>{"laeuft"};

  auto ablehnen = [&](const std::string& state, bool verwerfen) {
    journal_.info("Auftrag " + auftrag.jobId + ": Startfreigabe (" + state +
                  ") von Odoo nicht erteilt, nicht gedruckt");
    if (verwerfen) auftragsJournal_->schreiben(auftrag.jobId, 1, Z::verworfen);
    return false;
  };

  for (const auto& state : zustaende) {
    for (int versuch = 1;; ++versuch) {
      // A stop ends the job before anything is handed over, without a journal line.
      if (stopp.stop_requested()) return false;
      if (auftrag.exp < klient_->uhr().jetzt()) {
        if (strikt) return ablehnen(state, true);
        break;  // not sent; the lenient mode starts anyway
      }
      const auto antwort = sende(*pfad, state, stopp);
      const auto urteil = antwort ? OdooEndpunkte::startUrteil(antwort->status) : OdooEndpunkte::StartUrteil::fehler;
      if (urteil == OdooEndpunkte::StartUrteil::angenommen) break;
      if (urteil == OdooEndpunkte::StartUrteil::abgelehnt) return ablehnen(state, true);
      if (!strikt) break;
      // Failures only: the server never said no, so a redelivery may run the job.
      if (versuch >= 3) return ablehnen(state, false);
      uhr_->warte(std::chrono::seconds(versuch), stopp);
    }
  }
  if (stopp.stop_requested()) return false;
  auftragsJournal_->schreiben(auftrag.jobId, 1, Z::start_bestaetigt);
  return true;
}

AuftragsAusfuehrer::Uebergabe AuftragsAusfuehrer::uebergeben(
    const Auftrag& auftrag, const std::function<std::optional<std::string>(std::stop_token)>& operation,
    std::stop_token stopp, bool gedruckt) {
  if (stopp.stop_requested()) return {};
  const std::string& id = auftrag.jobId;
  if (!auftragsJournal_->schreiben(id, 1, Z::uebergabe_begonnen)) {
    // Without this line on disk a crash during printing could print the job twice: do not print.
    auftragsJournal_->schreiben(id, 1, Z::erhalten);
    return {false, std::nullopt, AuftragsErgebnis::fehler("intern", "Auftragsjournal nicht schreibbar")};
  }
  std::optional<std::string> spool;
  try {
    spool = operation(stopp);
  } catch (const GeraeteFehler& f) {
    if (f.art() == GeraeteFehlerArt::uebergabeUnklar)
      // The job may sit in the print system: it stays "begun" and is never printed again.
      return {false, std::nullopt, AuftragsErgebnis::fehler("intern", "ergebnis_unklar: Bitte Ausgabe prüfen")};
    if (stopp.stop_requested()) {
      // The stop cut the device service short before it took the job (a listing or query broken
      // off, or lp not started): no device failure, and nothing to report. A redelivery runs it.
      auftragsJournal_->schreiben(id, 1, Z::erhalten);
      return {};
    }
    std::optional<AuftragsErgebnis> ergebnis;
    switch (f.art()) {
      case GeraeteFehlerArt::uebergabeUnklar: break;  // answered above
      case GeraeteFehlerArt::druckFehler:
        if (const auto grund = lokalerGrund(f)) journal_.fehler("Auftrag " + id + ": " + f.meldung() + ": " + *grund);
        ergebnis = AuftragsErgebnis::fehler("intern", f.meldung());
        break;
      case GeraeteFehlerArt::keinDrucker: ergebnis = AuftragsErgebnis::fehler("kein_drucker"); break;
      case GeraeteFehlerArt::druckerFehlt: ergebnis = AuftragsErgebnis::fehler("drucker_fehlt"); break;
      case GeraeteFehlerArt::druckerOffline: ergebnis = AuftragsErgebnis::fehler("drucker_offline"); break;
      case GeraeteFehlerArt::rohdruckNichtUnterstuetzt:
        ergebnis = AuftragsErgebnis::fehler("rohdruck_nicht_unterstuetzt");
        break;
      case GeraeteFehlerArt::papierfachFehlt: ergebnis = AuftragsErgebnis::fehler("papierfach_fehlt"); break;
      case GeraeteFehlerArt::formatFehlt: ergebnis = AuftragsErgebnis::fehler("format_fehlt"); break;
      case GeraeteFehlerArt::scannerFehler:
      case GeraeteFehlerArt::keinScanner:
      case GeraeteFehlerArt::scannerBelegt:
      case GeraeteFehlerArt::papierFehlt: ergebnis = AuftragsErgebnis::fehler("intern"); break;
    }
    auftragsJournal_->schreiben(id, 1, Z::erhalten);
    return {false, std::nullopt, ergebnis};
  } catch (const std::exception& e) {
    // Nobody knows how far the print service got: treat it like an unclear end.
    journal_.fehler("Auftrag " + id + ": " + e.what());
    return {false, std::nullopt, AuftragsErgebnis::fehler("intern", "ergebnis_unklar: Bitte Ausgabe prüfen")};
  }
  auftragsJournal_->schreiben(id, 1, Z::uebergeben, spool, gedruckt ? auftrag.auftragNr : std::nullopt);
  return {true, spool, std::nullopt};
}

std::int64_t AuftragsAusfuehrer::dauerMsSeit(std::int64_t startMs) const {
  const std::int64_t jetzt = uhr_->monotonMs();
  return jetzt > startMs ? jetzt - startMs : 0;
}

bool AuftragsAusfuehrer::unverbucht(std::string_view jobId, const JSONWert::Objekt& ergebnis) const {
  return istFehlerBericht(ergebnis) && nichtsUebergeben(auftragsJournal_->stand(jobId, 1));
}

void AuftragsAusfuehrer::ergebnisSenden(const std::string& jobId, const std::string& pfad,
                                        const JSONWert::Objekt& ergebnis, std::stop_token stopp) {
  vorlaufAbwarten();
  const std::string body = JSONSchreiber::daten(JSONWert(ergebnis));
  const bool verbucht = !unverbucht(jobId, ergebnis);
  // Filed before the first attempt: a process that dies while sending still delivers it later.
  const auto [marke, gesichert] = ausgangskorb_->ablegenVorVersand(jobId, pfad, body);
  // "ergebnis_gesendet" makes a redelivery ignore the job, so it may only follow a report the
  // outbox file holds; otherwise the journal keeps the state from which a redelivery or the
  // restart recovery reports the job again.
  if (!gesichert)
    journal_.fehler("Auftrag " + jobId + ": Ergebnis nicht im Ausgangskorb gesichert (Datei nicht schreibbar)");
  else if (verbucht)
    auftragsJournal_->schreiben(jobId, 1, Z::ergebnis_gesendet);
  if (zustellen(pfad, body, stopp) == Zustellung::spaeter) {
    ausgangskorb_->freigeben(marke);  // counts as never tried: the next pass sends it again
    return;
  }
  ausgangskorb_->erledigt(marke);
  if (verbucht) auftragsJournal_->schreiben(jobId, 1, Z::quittiert);
}

AuftragsAusfuehrer::Zustellung AuftragsAusfuehrer::zustellen(const std::string& pfad, const std::string& body,
                                                             std::stop_token stopp) {
  try {
    const HTTPAntwort antwort = klient_->anfrage("POST", pfad, body, std::nullopt, meldungsFrist, stopp);
    const std::string status = std::to_string(antwort.status);
    switch (OdooEndpunkte::ergebnisUrteil(antwort.status)) {
      case OdooEndpunkte::ErgebnisUrteil::zugestellt:
        return Zustellung::zugestellt;
      case OdooEndpunkte::ErgebnisUrteil::nochmal:
        journal_.fehler("Ergebnis nicht angenommen (HTTP " + status + "), wird erneut versucht");
        return Zustellung::spaeter;
      case OdooEndpunkte::ErgebnisUrteil::endgueltig:
        if (antwort.status == 409)
          journal_.info("Ergebnis: Auftrag wurde abgebrochen oder ist schon beendet (409)");
        else
          journal_.fehler("Ergebnis nicht angenommen (HTTP " + status + ")");
        return Zustellung::endgueltig;
    }
  } catch (const OdooFehler& f) {
    // The pairing has ended on the server: nobody will take this report any more.
    if (f.art() == OdooFehlerArt::getrennt) return Zustellung::endgueltig;
    journal_.fehler("Ergebnis nicht gesendet, wird erneut versucht: " + f.text());
  } catch (const std::exception& e) {
    journal_.fehler(std::string("Ergebnis nicht gesendet, wird erneut versucht: ") + e.what());
  }
  return Zustellung::spaeter;
}

void AuftragsAusfuehrer::ausgangskorbSenden(std::stop_token stopp) {
  const auto sendungen = ausgangskorb_->abholen(20);
  for (std::size_t i = 0; i < sendungen.size(); ++i) {
    const auto& s = sendungen[i];
    if (stopp.stop_requested()) {
      for (std::size_t k = i; k < sendungen.size(); ++k) ausgangskorb_->freigeben(sendungen[k].marke);
      return;
    }
    sendungZustellen(s, stopp);
  }
}

void AuftragsAusfuehrer::sendungZustellen(const Ausgangskorb::Sendung& s, std::stop_token stopp) {
  if (zustellen(s.posten.pfad, s.posten.body, stopp) == Zustellung::spaeter) {
    ausgangskorb_->versucht(s.marke);
    return;
  }
  ausgangskorb_->erledigt(s.marke);
  const auto body = JSONWert::parse(s.posten.body);
  const bool fehlerOhneUebergabe = body && body->alsObjekt() && istFehlerBericht(*body->alsObjekt()) &&
                                   nichtsUebergeben(auftragsJournal_->stand(s.posten.job, 1));
  if (!fehlerOhneUebergabe) auftragsJournal_->schreiben(s.posten.job, 1, Z::quittiert);
}

std::optional<std::string> AuftragsAusfuehrer::zustandFragen(std::string_view jobId, std::stop_token stopp) {
  if (!gueltigeJobId(jobId)) return std::nullopt;
  try {
    return OdooEndpunkte::zustand(
        klient_->postJSON(OdooEndpunkte::zustandPfad(jobId), JSONWert::Objekt{}, meldungsFrist, stopp));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void AuftragsAusfuehrer::wiederanlauf(std::stop_token stopp) {
  for (const auto& e : auftragsJournal_->unklare()) {
    if (stopp.stop_requested()) return;  // the rest stays unclear and is settled at the next start
    const std::string kopf = "Wiederanlauf: Auftrag " + e.job;
    journal_.info(kopf + " hatte die Übergabe begonnen, Ausgang unklar; wird gemeldet, nicht neu gedruckt");
    const auto zustand = zustandFragen(e.job, stopp);
    if (stopp.stop_requested()) return;
    if (zustand && OdooEndpunkte::zustandAbgeschlossen(*zustand)) {
      journal_.info(kopf + " ist bei Odoo schon " + *zustand + "; keine Meldung nötig");
      auftragsJournal_->schreiben(e.job, 1, Z::quittiert);
      continue;
    }
    ergebnisSenden(e.job, OdooEndpunkte::ergebnisPfad(e.job),
                   AuftragsErgebnis::fehler("intern", "ergebnis_unklar: Bitte Ausgabe prüfen").json(), stopp);
  }
}

}  // namespace pontivo
