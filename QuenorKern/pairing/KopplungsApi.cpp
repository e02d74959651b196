/*
 * Sends the pairing requests and turns the server's answers into typed values. All three calls
 * build a JSON body and go through `post`, which converts transport errors; each call then judges
 * HTTP status and fields itself. `start` throws on an unusable answer, whereas `status` and
 * `firma` return it as a value, so that a polling caller can simply ask again.
 */
#include "QuenorKern/pairing/KopplungsApi.h"

#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/odoo/UrlTeile.h"
#include "QuenorKern/pairing/GeraeteName.h"

namespace pontivo {

namespace {

constexpr const char* kOs = "linux";

bool istErfolg(std::int64_t status) { return status >= 200 && status <= 299; }

// No JSON, no such key and a value of another type all give null. The pointer refers into the
// parsed answer, which must outlive it.
const std::string* text(const std::optional<JSONWert>& wert, const char* schluessel) {
  if (!wert) return nullptr;
  const JSONWert* w = wert->finde(schluessel);
  return w ? w->alsText() : nullptr;
}

// A refusal code of the server; an empty one names no reason, so it counts as none.
const std::string* ablehnungsCode(const std::optional<JSONWert>& wert) {
  const std::string* c = text(wert, "code");
  return c && !c->empty() ? c : nullptr;
}

// An integer id as its decimal text, a string id as it is; nothing for anything else.
std::optional<std::string> geraetId(const std::optional<JSONWert>& wert) {
  const JSONWert* w = wert ? wert->finde("geraet_id") : nullptr;
  if (!w) return std::nullopt;
  if (auto g = w->ganzWert()) return std::to_string(*g);
  if (const auto* t = w->alsText()) return *t;
  return std::nullopt;
}

}  // namespace

KopplungsApi::KopplungsApi(std::string_view base, std::shared_ptr<HTTPTransport> transport)
    : transport_(std::move(transport)) {
  auto normal = OdooAdresse::normalisieren(base);
  if (!normal) throw OdooFehler::adresseUngueltig();
  base_ = std::move(*normal);
}

HTTPAntwort KopplungsApi::post(std::string_view pfad, const JSONWert& body,
                               std::stop_token stopp) const {
  HTTPAnfrage anfrage;
  anfrage.methode = "POST";
  anfrage.url = base_ + std::string(pfad);
  // Checked before sending, so an address that cannot be split into its parts never reaches the
  // transport.
  if (!UrlTeile::zerlegen(anfrage.url)) throw OdooFehler::adresseUngueltig();
  anfrage.kopf = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  anfrage.body = JSONSchreiber::daten(body);
  anfrage.zeitlimit = zeitlimit;
  try {
    return transport_->senden(anfrage, stopp);
  } catch (const TransportFehler& f) {
    switch (f.art()) {
      case TransportFehlerArt::netz: throw OdooFehler::netz(f.meldung(), f.ursache());
      case TransportFehlerArt::abgebrochen: throw OdooFehler::abgebrochen();
      case TransportFehlerArt::zuGross: throw OdooFehler::netz("Antwort zu groß");
      case TransportFehlerArt::ungueltigeAdresse: throw;
    }
    throw;
  }
}

KopplungStart KopplungsApi::start(std::string_view geraetName, std::string_view appVersion,
                                  std::string_view lokalToken, std::stop_token stopp) const {
  const JSONWert body(JSONWert::Objekt{
      {"app_version", appVersion},
      {"geraet", GeraeteName::ersteZeichen(geraetName, GeraeteName::maxZeichen)},
      {"lokal_token", lokalToken},
      {"os", kOs}});
  const HTTPAntwort a = post("/hardware/v1/kopplung/start", body, stopp);
  const auto json = a.json();
  const auto* code = text(json, "code");
  const auto* poll = text(json, "poll_token");
  // A non-null `code` proves that `json` holds a value, which the dereference in the next step
  // relies on.
  if (istErfolg(a.status) && code && poll) {
    const JSONWert* ablauf = json->finde("expires_in");
    const auto sekunden = ablauf ? ablauf->ganzWert() : std::nullopt;
    return {*code, *poll, sekunden.value_or(600)};
  }
  // A 500 without a readable body, for instance, becomes abgelehnt(500, "antwort_ungueltig").
  const auto* grund = ablehnungsCode(json);
  throw OdooFehler::abgelehnt(a.status, grund ? *grund : "antwort_ungueltig");
}

KopplungsStatus KopplungsApi::status(std::string_view pollToken, std::stop_token stopp) const {
  const HTTPAntwort a =
      post("/hardware/v1/kopplung/status", JSONWert(JSONWert::Objekt{{"poll_token", pollToken}}), stopp);
  const auto json = a.json();
  // The body is parsed before the status is looked at, so 410 counts as expired only when it comes
  // with JSON; otherwise the answer is an error and the flow asks again.
  if (!json) return KopplungsStatus::mitFehler("Antwort ungültig");
  KopplungsStatus abgelaufen;
  abgelaufen.art = KopplungsStatus::Art::abgelaufen;
  if (a.status == 410) return abgelaufen;
  const auto* zustand = text(json, "state");
  // This state ends the pairing under any HTTP status, so it is tested before the success check;
  // "expired" further down counts only in a 2xx answer.
  if (zustand && *zustand == "abgelaufen") return abgelaufen;
  if (!istErfolg(a.status)) {
    // The server's own refusal code says more than the number, so "HTTP 503" is used only when
    // there is none.
    if (const auto* c = ablehnungsCode(json)) return KopplungsStatus::mitFehler(*c);
    return KopplungsStatus::mitFehler("HTTP " + std::to_string(a.status));
  }
  if (zustand && *zustand == "ok") {
    const auto* secret = text(json, "geraet_secret");
    const auto* name = text(json, "geraet_name");
    const auto* base = text(json, "base");
    // Without a secret the pairing could never sign a request: not a success.
    if (!secret || !name || !base || secret->empty())
      return KopplungsStatus::mitFehler("Antwort unvollständig");
    const auto id = geraetId(json);
    // A missing id or one of the wrong type gets its own message; an empty one is treated like any
    // other incomplete field.
    if (!id) return KopplungsStatus::mitFehler("geraet_id fehlt");
    if (id->empty()) return KopplungsStatus::mitFehler("Antwort unvollständig");
    KopplungsStatus ok;
    ok.art = KopplungsStatus::Art::ok;
    ok.geraetId = *id;
    ok.geraetName = *name;
    ok.secret = Geheimnis(*secret);
    ok.base = *base;
    if (const auto* benutzer = text(json, "benutzer")) ok.benutzer = *benutzer;
    return ok;
  }
  if (zustand && *zustand == "expired") return abgelaufen;
  // The default value means waiting: a 2xx answer with an unknown state, or none, keeps the poll
  // going.
  return {};
}

FirmaAntwort KopplungsApi::firma(std::string_view geraetName, std::string_view appVersion,
                                 const Geheimnis& rolloutKey, std::stop_token stopp) const {
  const JSONWert body(JSONWert::Objekt{
      {"app_version", appVersion},
      {"geraet", GeraeteName::ersteZeichen(geraetName, GeraeteName::maxZeichen)},
      {"os", kOs},
      {"rollout_key", rolloutKey.offenlegen()}});
  const HTTPAntwort a = post("/hardware/v1/kopplung/firma", body, stopp);
  const auto json = a.json();
  if (istErfolg(a.status) && json) {
    const auto* secret = text(json, "geraet_secret");
    const auto* base = text(json, "base");
    const auto id = geraetId(json);
    // Success without usable credentials is marked permanent.
    if (!secret || secret->empty() || !base || !id || id->empty())
      return FirmaAntwort::abgelehnt("antwort_unvollstaendig", true);
    FirmaAntwort ok;
    ok.art = FirmaAntwort::Art::ok;
    ok.geraetId = *id;
    // Unlike in `status`, a missing name is no failure; the caller's name, not shortened, takes
    // its place.
    const auto* name = text(json, "geraet_name");
    ok.geraetName = name ? *name : std::string(geraetName);
    ok.secret = Geheimnis(*secret);
    ok.base = *base;
    return ok;
  }
  const auto* c = ablehnungsCode(json);
  // Only 4xx counts as permanent: 403 gives true, 503 gives false, and a 200 without JSON becomes
  // "HTTP 200" with false.
  return FirmaAntwort::abgelehnt(c ? *c : "HTTP " + std::to_string(a.status),
                                 a.status >= 400 && a.status <= 499);
}

std::optional<std::string> KopplungsApi::koppelUrl(std::string_view code) const {
  const std::string seite = base_ + "/hardware/v1/koppeln";
  // Only the page address is checked; the code is added afterwards in encoded form and cannot
  // alter the path or add parameters.
  if (!UrlTeile::zerlegen(seite)) return std::nullopt;
  return seite + "?c=" + UrlTeile::kodieren(code);
}

}  // namespace pontivo
