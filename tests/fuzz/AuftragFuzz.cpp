// The job and the poll answer, from the bytes of a poll answer as the server sends them: the poll
// reader never fails and keeps its interval in 0..60; the job inside (as the run hands it on) is
// either refused with Auftrag::Fehler naming its key or read with every field in its bounds.
#include "QuenorKern/config/FormularTypen.h"
#include "QuenorKern/jobs/Auftrag.h"
#include "Pruefen.h"

using namespace pontivo;

namespace {

void auftragPruefen(const JSONWert& json) {
  Auftrag a;
  try {
    a = Auftrag::lesen(json);
  } catch (const Auftrag::Fehler& f) {
    const std::string& s = f.schluessel();
    fuzz::muss(s == "job_id" || s == "aktion" || s == "ziel" || s == "exp" || s == "formular",
               "Fehler nennt einen Schluessel");
    return;
  }
  fuzz::muss(gueltigeJobId(a.jobId), "Job-Id gueltig");
  fuzz::muss(FormularTypen::gueltig(a.formular), "Formular gueltig");
  fuzz::muss(a.kopien >= 1 && a.kopien <= 99, "Kopien 1..99");
  fuzz::muss(!a.prioritaet || (*a.prioritaet >= 1 && *a.prioritaet <= 9), "Prioritaet 1..9");
  fuzz::muss(!a.auftragNr || gueltigeJobId(*a.auftragNr), "Auftragsnummer gueltig");
  fuzz::muss(!a.quelle || *a.quelle == "einzug" || *a.quelle == "flachbett", "Quelle bekannt");
  fuzz::muss(!a.optionen.ausrichtung || *a.optionen.ausrichtung == "hoch" || *a.optionen.ausrichtung == "quer",
             "Ausrichtung bekannt");
  for (const auto* t : {&a.drucker, &a.scanner, &a.farbe, &a.dateiname, &a.ocrSprache})
    fuzz::muss(!*t || !(*t)->empty(), "optionaler Text nie leer");
  // Every text field is a prefix of what the server sent, cut at a character boundary.
  if (a.dateiname) {
    const std::string* roh = json.finde("dateiname")->alsText();
    fuzz::muss(roh->rfind(*a.dateiname, 0) == 0, "Dateiname ist Anfang des gesendeten");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const auto json = JSONWert::parse(fuzz::text(daten, groesse));
  if (!json) return 0;
  const WartenAntwort w = WartenAntwort::lesen(*json);
  fuzz::muss(w.naechsterAufrufIn >= 0 && w.naechsterAufrufIn <= 60, "Intervall 0..60");
  if (w.auftrag) auftragPruefen(*w.auftrag);
  // The same bytes as a job on their own, as the executor reads a delivered job.
  auftragPruefen(*json);
  return 0;
}
