/*
 * Builds error results and turns a result into the JSON object of the report, whose member names
 * partly differ from the field names, as dauer_ms does from dauerMs.
 */
#include "QuenorKern/jobs/AuftragsErgebnis.h"

namespace pontivo {

AuftragsErgebnis AuftragsErgebnis::fehler(std::string code, std::optional<std::string> detail) {
  AuftragsErgebnis e;
  e.state = "fehler";
  e.code = std::move(code);
  e.detail = std::move(detail);
  return e;
}

JSONWert::Objekt AuftragsErgebnis::json() const {
  JSONWert::Objekt o;
  o["state"] = state;
  // These tests ask for presence, not value, so gespeichert = false is still written.
  if (code) o["code"] = *code;
  if (detail) o["detail"] = *detail;
  if (seiten) o["seiten"] = *seiten;
  if (gespeichert) o["gespeichert"] = *gespeichert;
  if (drucker) o["drucker"] = *drucker;
  if (seitenGedruckt) o["seiten_gedruckt"] = *seitenGedruckt;
  if (fach) o["fach"] = *fach;
  if (dauerMs) o["dauer_ms"] = *dauerMs;
  if (ocr) o["ocr"] = *ocr;
  return o;
}

}  // namespace pontivo
