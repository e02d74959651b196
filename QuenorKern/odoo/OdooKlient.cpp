/*
 * Signs requests, sends them and turns transport failures into OdooFehler. A call enters through
 * anfrage, directly or by way of postJSON or trennen; einmal builds and signs one request, and
 * anfrage decides from the answer whether to return it, throw, or set the clock and send again.
 * The clock is shared, so a correction made for one request also dates the following ones. Job
 * targets go through pfad first, which reduces them to a path below the base.
 */
#include "QuenorKern/odoo/OdooKlient.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "QuenorKern/odoo/Adresse.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"
#include "QuenorKern/odoo/Pv1.h"
#include "QuenorKern/odoo/UrlTeile.h"
#include "QuenorKern/odoo/ZielPruefung.h"

namespace pontivo {

namespace {

std::string grossbuchstaben(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return aus;
}

// The text of "code" in a JSON object body, or nothing.
std::optional<std::string> codeAus(const HTTPAntwort& antwort) {
  const auto json = antwort.json();
  if (!json) return std::nullopt;
  const JSONWert* code = json->finde("code");
  if (code == nullptr || code->alsText() == nullptr) return std::nullopt;
  return *code->alsText();
}

}  // namespace

// Runs while the base class is being constructed, before the members hold anything, so it works
// from its arguments alone.
std::string OdooFehler::textForm(OdooFehlerArt art, const std::string& meldung, std::int64_t status,
                                 const std::string& code, const std::string& ursache) {
  switch (art) {
    case OdooFehlerArt::netz:
      if (ursache.empty()) return "netz(" + inAnfuehrung(meldung) + ")";
      return "netz(" + inAnfuehrung(meldung) + ", ursache: " + inAnfuehrung(ursache) + ")";
    case OdooFehlerArt::abgelehnt:
      return "abgelehnt(status: " + std::to_string(status) + ", code: " + inAnfuehrung(code) + ")";
    case OdooFehlerArt::getrennt: return "getrennt";
    case OdooFehlerArt::zeit: return "zeit";
    case OdooFehlerArt::antwortUngueltig: return "antwortUngueltig";
    case OdooFehlerArt::abgebrochen: return "abgebrochen";
    case OdooFehlerArt::adresseUngueltig: return "adresseUngueltig";
  }
  return {};
}

OdooKlient::OdooKlient(std::string_view base, std::string geraetId, Geheimnis secret,
                       std::shared_ptr<HTTPTransport> transport, std::shared_ptr<OdooUhr> uhr)
    : geraetId_(std::move(geraetId)), secret_(std::move(secret)), transport_(std::move(transport)), uhr_(std::move(uhr)) {
  auto normal = OdooAdresse::normalisieren(base);
  if (!normal) throw OdooFehler::adresseUngueltig();
  base_ = std::move(*normal);
}

HTTPAntwort OdooKlient::einmal(const std::string& methode, std::string_view pfad, std::string_view body,
                               const std::optional<std::string>& inhaltstyp, std::chrono::milliseconds timeout,
                               std::stop_token stopp) const {
  if (pfad.empty() || pfad.front() != '/') throw OdooFehler::adresseUngueltig();
  HTTPAnfrage anfrage;
  anfrage.url = base_ + std::string(pfad);
  // The parts serve only as a check; the URL is sent as joined, so the path stays the very text
  // that is signed.
  const auto teile = UrlTeile::zerlegen(anfrage.url);
  if (!teile || !teile->schema || !teile->host) throw OdooFehler::adresseUngueltig();
  anfrage.methode = methode;
  anfrage.zeitlimit = timeout;

  // A fresh nonce and the current corrected time for every sending, the retry included, and the
  // transport's own repeat over a new connection too.
  const bool mitBody = !body.empty() || methode == "POST";
  // Captures by reference, and the copy in kopfJeSendung does too. That holds because senden
  // finishes before this frame ends; a transport keeping the function longer would read dead
  // variables.
  const auto kopf = [&] {
    // Read once, because the signed time and the X-PV-Time line must be the same number even if
    // another request sets the clock meanwhile.
    const std::int64_t zeit = uhr_->jetzt();
    const std::string nonce = Pv1::zufallHex(16);
    const std::string signatur = Pv1::signatur(secret_.offenlegen(), zeit, nonce, methode, pfad, body);
    std::vector<std::pair<std::string, std::string>> zeilen = {{"Authorization", "PV1 " + geraetId_ + ":" + signatur},
                                                               {"X-PV-Time", std::to_string(zeit)},
                                                               {"X-PV-Nonce", nonce},
                                                               {"Accept", "application/json"}};
    if (mitBody) zeilen.emplace_back("Content-Type", inhaltstyp ? *inhaltstyp : "application/json");
    return zeilen;
  };
  anfrage.kopf = kopf();
  anfrage.kopfJeSendung = kopf;
  // A POST with empty text still gets a body of length 0, while a GET with empty text gets none.
  if (mitBody) anfrage.body = std::string(body);

  try {
    return transport_->senden(anfrage, stopp);
  } catch (const TransportFehler& f) {
    switch (f.art()) {
      case TransportFehlerArt::abgebrochen: throw OdooFehler::abgebrochen();
      // An oversized answer has no case of its own in OdooFehler, so callers see it as netz and
      // can tell it only by the message.
      case TransportFehlerArt::zuGross: throw OdooFehler::netz("Antwort zu groß");
      case TransportFehlerArt::netz: throw OdooFehler::netz(f.meldung(), f.ursache());
      case TransportFehlerArt::ungueltigeAdresse: throw OdooFehler::adresseUngueltig();
    }
    throw;
  }
}

HTTPAntwort OdooKlient::anfrage(std::string_view methode, std::string_view pfad, std::string_view body,
                                std::optional<std::string> inhaltstyp, std::chrono::milliseconds timeout,
                                std::stop_token stopp) const {
  // Upper-cased before anything else, since einmal compares with "POST" and signs the same text it
  // sends.
  const std::string verb = grossbuchstaben(methode);
  bool ersterVersuch = true;
  // At most two sendings: a 401 with code "zeit" and a usable server_time sets the clock and
  // loops, and a second "zeit" finds ersterVersuch false and throws.
  for (;;) {
    HTTPAntwort antwort = einmal(verb, pfad, body, inhaltstyp, timeout, stopp);
    if (antwort.status != 401 && antwort.status != 403) return antwort;
    const auto code = codeAus(antwort);
    if (!code) return antwort;
    if (*code == "getrennt") throw OdooFehler::getrennt();
    if (*code != "zeit") return antwort;
    // One correction only: a server that keeps refusing our time gets no endless resending.
    const auto zeit = ersterVersuch ? serverZeit(antwort.json()) : std::nullopt;
    if (!zeit) throw OdooFehler::zeit();
    uhr_->setzen(*zeit);
    ersterVersuch = false;
  }
}

HTTPAntwort OdooKlient::postJSON(std::string_view pfad, const JSONWert::Objekt& objekt,
                                 std::chrono::milliseconds timeout, std::stop_token stopp) const {
  return anfrage("POST", pfad, JSONSchreiber::daten(JSONWert(objekt)), std::nullopt, timeout, std::move(stopp));
}

std::optional<std::string> OdooKlient::pfad(std::string_view ziel, std::string_view anhang) const {
  // Checked on the whole target, because the scheme and host are dropped below and only the path
  // reaches einmal.
  if (!ZielPruefung::istErlaubt(base_, ziel)) return std::nullopt;
  const auto teile = UrlTeile::zerlegen(ziel);
  if (!teile) return std::nullopt;
  std::string ergebnis = teile->pfad + std::string(anhang);
  // For a target ending in "/a?x=1", an empty anhang gives "/a?x=1" and "/status" gives
  // "/a/status".
  if (teile->query && anhang.empty()) ergebnis += "?" + *teile->query;
  return ergebnis;
}

void OdooKlient::trennen(std::stop_token stopp) const {
  const HTTPAntwort antwort =
      postJSON(OdooEndpunkte::trennen, JSONWert::Objekt{}, std::chrono::seconds(20), std::move(stopp));
  if (OdooEndpunkte::istErfolg(antwort.status)) return;
  // A refusal with code "getrennt" or "zeit" on 401 or 403 has already been thrown by anfrage and
  // does not arrive here as abgelehnt.
  throw OdooFehler::abgelehnt(antwort.status, codeAus(antwort).value_or("intern"));
}

std::optional<std::int64_t> OdooKlient::serverZeit(const std::optional<JSONWert>& wert) {
  if (!wert) return std::nullopt;
  const JSONWert* zeit = wert->finde("server_time");
  if (zeit == nullptr) return std::nullopt;
  // Integers come first, since a double holds them exactly only up to 2^53.
  if (const auto ganz = zeit->ganzWert()) return *ganz;
  if (const auto zahl = zeit->zahlWert()) {
    // 1.9 becomes 1 and -1.9 becomes -1. The range is tested before the cast, as casting a double
    // that does not fit is undefined behaviour.
    const double t = std::trunc(*zahl);
    // 2^63 is exactly representable; everything from it on is out of range.
    if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  if (const std::string* text = zeit->alsText()) {
    std::string_view t = *text;
    bool negativ = false;
    // Takes one sign at most; in "+-5" the "-" is left over and fails the digit test.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
      negativ = t.front() == '-';
      t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::uint64_t betrag = 0;
    // The negative side reaches one further than the positive, so the limit depends on the sign.
    const std::uint64_t obergrenze = negativ ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t ziffer = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, so betrag never passes the limit. With 922337203685477580 read
      // so far and a positive sign, a final 7 still fits, but an 8 lowers the bound to
      // 922337203685477579 and is refused.
      if (betrag > (obergrenze - ziffer) / 10) return std::nullopt;
      betrag = betrag * 10 + ziffer;
    }
    // The smallest value is returned directly because its magnitude, 2^63, has no positive
    // std::int64_t to negate.
    if (negativ) return betrag == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min()
                                                          : -static_cast<std::int64_t>(betrag);
    return static_cast<std::int64_t>(betrag);
  }
  return std::nullopt;
}

}  // namespace pontivo
