#pragma once
// The unsigned pairing requests to one Odoo server: "kopplung/start" (a new code), "kopplung/status"
// (has the user confirmed?) and "kopplung/firma" (silent company pairing with a rollout key), plus
// the address of the confirmation page. Plain HTTPS POSTs with a JSON body and 20 s time limit.
// Holds no state and writes no log lines; any number of calls may run at once from any thread.
// Every call blocks and returns promptly (OdooFehler abgebrochen) once `stopp` is triggered.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuenorKern/odoo/Geheimnis.h"
#include "QuenorKern/odoo/HTTPTransport.h"

namespace pontivo {

struct KopplungStart {
  std::string code;
  std::string pollToken;
  std::int64_t laeuftAbIn = 600;  // seconds, as announced (600 without an integer "expires_in")
  bool operator==(const KopplungStart&) const = default;
};

struct KopplungsStatus {
  enum class Art { ok, fehler, wartend, abgelaufen };
  Art art = Art::wartend;
  // ok:
  std::string geraetId;
  std::string geraetName;
  Geheimnis secret;
  std::string base;  // as the server reports it
  std::optional<std::string> benutzer;
  // fehler: why the answer is unusable
  std::string fehler;

  static KopplungsStatus mitFehler(std::string text) {
    KopplungsStatus s;
    s.art = Art::fehler;
    s.fehler = std::move(text);
    return s;
  }
  bool operator==(const KopplungsStatus&) const = default;
};

struct FirmaAntwort {
  enum class Art { ok, abgelehnt };
  Art art = Art::abgelehnt;
  // ok:
  std::string geraetId;
  std::string geraetName;
  Geheimnis secret;
  std::string base;
  // abgelehnt:
  std::string code;
  bool dauerhaft = false;  // asking again later is pointless

  static FirmaAntwort abgelehnt(std::string code, bool dauerhaft) {
    FirmaAntwort a;
    a.code = std::move(code);
    a.dauerhaft = dauerhaft;
    return a;
  }
  bool operator==(const FirmaAntwort&) const = default;
};

class KopplungsApi {
 public:
  static constexpr std::chrono::seconds zeitlimit{20};

  // Throws OdooFehler adresseUngueltig when `base` does not normalise (https only).
  KopplungsApi(std::string_view base, std::shared_ptr<HTTPTransport> transport);

  const std::string& base() const noexcept { return base_; }

  // Throws OdooFehler: abgelehnt(status, code) for every unusable answer, netz, abgebrochen.
  KopplungStart start(std::string_view geraetName, std::string_view appVersion,
                      std::string_view lokalToken, std::stop_token stopp) const;
  // Every answer becomes a value; throws only what the request throws (netz, abgebrochen).
  KopplungsStatus status(std::string_view pollToken, std::stop_token stopp) const;
  // Every answer becomes a value; throws only what the request throws.
  FirmaAntwort firma(std::string_view geraetName, std::string_view appVersion,
                     const Geheimnis& rolloutKey, std::stop_token stopp) const;

  // base + "/hardware/v1/koppeln?c=<code>", the code percent-encoded.
  std::optional<std::string> koppelUrl(std::string_view code) const;

 private:
  HTTPAntwort post(std::string_view pfad, const JSONWert& body, std::stop_token stopp) const;

  std::string base_;
  std::shared_ptr<HTTPTransport> transport_;
};

}  // namespace pontivo
