#pragma once
// The signed client of one paired device (device id and secret) on one Odoo server. Every request
// carries the PV1 headers and goes through the shared transport; the two refusals every caller
// treats alike are handled here: "getrennt" becomes OdooFehler getrennt, "zeit" corrects the clock
// from the server's time and sends once more. Every other answer, error statuses included, goes back
// to the caller. Fields never change after construction, so one instance serves any number of
// concurrent requests; only the clock (with its own lock) changes. Never logs.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuenorKern/Fehler.h"
#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/odoo/Geheimnis.h"
#include "QuenorKern/odoo/HTTPTransport.h"

namespace pontivo {

enum class OdooFehlerArt { netz, abgelehnt, getrennt, zeit, antwortUngueltig, abgebrochen, adresseUngueltig };

// Equality by case and payload. what() is the text form used in log lines and messages:
// the case name, with its values in parentheses, e.g. abgelehnt(status: 403, code: "c"),
// netz("Zeitüberschreitung"), getrennt.
class OdooFehler : public Fehler<OdooFehlerArt> {
 public:
  // `ursache`: the cause behind a network failure for the administrator (TransportFehler::ursache);
  // it goes into the text form, never into the message.
  static OdooFehler netz(std::string meldung, std::string ursache = {}) {
    return {OdooFehlerArt::netz, std::move(meldung), 0, {}, std::move(ursache)};
  }
  static OdooFehler abgelehnt(std::int64_t status, std::string code) {
    return {OdooFehlerArt::abgelehnt, {}, status, std::move(code), {}};
  }
  static OdooFehler getrennt() { return {OdooFehlerArt::getrennt, {}, 0, {}, {}}; }
  static OdooFehler zeit() { return {OdooFehlerArt::zeit, {}, 0, {}, {}}; }
  static OdooFehler antwortUngueltig() { return {OdooFehlerArt::antwortUngueltig, {}, 0, {}, {}}; }
  static OdooFehler abgebrochen() { return {OdooFehlerArt::abgebrochen, {}, 0, {}, {}}; }
  static OdooFehler adresseUngueltig() { return {OdooFehlerArt::adresseUngueltig, {}, 0, {}, {}}; }

  const std::string& meldung() const noexcept { return meldung_; }  // netz
  const std::string& ursache() const noexcept { return ursache_; }  // netz, may be empty
  std::int64_t status() const noexcept { return status_; }          // abgelehnt
  const std::string& code() const noexcept { return code_; }        // abgelehnt
  std::string text() const { return what(); }

  friend bool operator==(const OdooFehler& a, const OdooFehler& b) {
    return a.art() == b.art() && a.meldung_ == b.meldung_ && a.status_ == b.status_ && a.code_ == b.code_;
  }

  static std::string textForm(OdooFehlerArt art, const std::string& meldung, std::int64_t status,
                              const std::string& code, const std::string& ursache = {});

 private:
  OdooFehler(OdooFehlerArt art, std::string meldung, std::int64_t status, std::string code, std::string ursache)
      : Fehler(art, textForm(art, meldung, status, code, ursache)),
        meldung_(std::move(meldung)), status_(status), code_(std::move(code)), ursache_(std::move(ursache)) {}
  std::string meldung_;
  std::int64_t status_;
  std::string code_;
  std::string ursache_;
};

class OdooKlient {
 public:
  // Throws OdooFehler adresseUngueltig when the base does not normalise (https only).
  OdooKlient(std::string_view base, std::string geraetId, Geheimnis secret,
             std::shared_ptr<HTTPTransport> transport, std::shared_ptr<OdooUhr> uhr);

  // "https://host[:port]", no trailing "/".
  const std::string& base() const noexcept { return base_; }
  const std::string& geraetId() const noexcept { return geraetId_; }
  // Whether requests are signed with this secret.
  bool signiertMit(const Geheimnis& secret) const noexcept { return secret_ == secret; }
  // The server-corrected clock; callers judge job validity in its time.
  OdooUhr& uhr() const noexcept { return *uhr_; }
  const std::shared_ptr<HTTPTransport>& transport() const noexcept { return transport_; }

  // One signed request. `pfad` begins with "/", is percent-encoded (query included) and is appended
  // to the base and signed unchanged. The body and its Content-Type (`inhaltstyp`, else
  // "application/json") are sent only when the body is not empty or the method is POST.
  // Returns the answer whatever its status. Throws OdooFehler: adresseUngueltig, getrennt, zeit,
  // netz (transport message, "Antwort zu groß" past 16 MiB), abgebrochen.
  HTTPAntwort anfrage(std::string_view methode, std::string_view pfad, std::string_view body,
                      std::optional<std::string> inhaltstyp, std::chrono::milliseconds timeout,
                      std::stop_token stopp) const;

  // A signed POST of the object written by JSONSchreiber::daten, as application/json.
  HTTPAntwort postJSON(std::string_view pfad, const JSONWert::Objekt& objekt,
                       std::chrono::milliseconds timeout, std::stop_token stopp) const;

  // The request path for a job's target URL plus `anhang` ("/dokument", "/status", ... or empty),
  // or nothing when the target is not allowed. The target's query is kept only for an empty `anhang`.
  std::optional<std::string> pfad(std::string_view ziel, std::string_view anhang) const;

  // Unpairs: POST "/hardware/v1/trennen" with {} and 20 s. Returns on a 2xx answer; throws
  // OdooFehler abgelehnt(status, code or "intern") for any other, else the errors of postJSON.
  void trennen(std::stop_token stopp) const;

  // "server_time" of a JSON object: an integer, a number truncated toward zero, or a signed decimal
  // text; nothing for anything else.
  static std::optional<std::int64_t> serverZeit(const std::optional<JSONWert>& wert);

 private:
  HTTPAntwort einmal(const std::string& methode, std::string_view pfad, std::string_view body,
                     const std::optional<std::string>& inhaltstyp, std::chrono::milliseconds timeout,
                     std::stop_token stopp) const;

  std::string base_;
  std::string geraetId_;
  Geheimnis secret_;
  std::shared_ptr<HTTPTransport> transport_;
  std::shared_ptr<OdooUhr> uhr_;
};

}  // namespace pontivo
