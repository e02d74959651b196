/*
 * Builds the request paths that carry a job id and sorts answer statuses into the verdicts callers
 * act on. The verdict functions agree on success but treat other statuses differently, so a status
 * has to go to the function of the endpoint that answered. Nothing here sends a request or keeps
 * state.
 */
#include "QuenorKern/odoo/OdooEndpunkte.h"

#include "QuenorKern/odoo/UrlTeile.h"

namespace pontivo::OdooEndpunkte {

namespace {

std::string kodiert(std::string_view text) {
  std::string aus = UrlTeile::kodieren(text);
  // "." and ".." are unreserved yet name segments of their own; escaped they stay a plain name.
  if (aus == ".") return "%2E";
  if (aus == "..") return "%2E%2E";
  return aus;
}

}  // namespace

std::string ergebnisPfad(std::string_view auftragId) {
  return "/hardware/v1/auftrag/" + kodiert(auftragId) + "/ergebnis";
}

std::string zustandPfad(std::string_view auftragId) {
  return "/hardware/v1/auftrag/" + kodiert(auftragId) + "/zustand";
}

bool istErfolg(std::int64_t status) { return status >= 200 && status <= 299; }

// A refusal is final while fehler leaves the question open: 403 gives abgelehnt, 429, 503 and a
// 302 give fehler.
StartUrteil startUrteil(std::int64_t status) {
  if (istErfolg(status)) return StartUrteil::angenommen;
  // 408 and 429 say "later", not "no".
  if (status >= 400 && status <= 499 && status != 408 && status != 429) return StartUrteil::abgelehnt;
  return StartUrteil::fehler;
}

DateiUrteil dateiUrteil(std::int64_t status) {
  if (istErfolg(status)) return DateiUrteil::angenommen;
  if (status == 413) return DateiUrteil::zuGross;
  return DateiUrteil::fehler;
}

ErgebnisUrteil ergebnisUrteil(std::int64_t status) {
  if (istErfolg(status)) return ErgebnisUrteil::zugestellt;
  // Whatever is not listed here ends the delivery, so an unfollowed 302 or a 413 is as final as a
  // 404.
  if (status == 408 || status == 429 || status >= 500) return ErgebnisUrteil::nochmal;
  return ErgebnisUrteil::endgueltig;
}

std::optional<std::string> zustand(const HTTPAntwort& antwort) {
  if (!istErfolg(antwort.status)) return std::nullopt;
  const auto json = antwort.json();
  if (!json) return std::nullopt;
  const JSONWert* wert = json->finde("zustand");
  if (wert == nullptr || wert->alsText() == nullptr) return std::nullopt;
  return *wert->alsText();
}

bool zustandAbgeschlossen(std::string_view zustand) {
  return zustand == "fertig" || zustand == "fehler" || zustand == "abgelaufen" || zustand == "abgebrochen";
}

}  // namespace pontivo::OdooEndpunkte
