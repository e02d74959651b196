#pragma once
// One prepared HTTP request in, one complete answer or a TransportFehler out. Every call blocks the
// calling thread and returns promptly once its stop token is triggered. Implementations never log,
// never retry a request that got an answer or failed, and never follow redirects: a 3xx comes back
// as an answer like any other status. (A request that went out on a kept connection the server had
// just closed, without one byte of an answer, may go out once more on a new connection; with
// kopfJeSendung set, that sending carries header lines of its own.)
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "QuenorKern/Fehler.h"
#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

struct HTTPAnfrage {
  std::string methode = "GET";
  std::string url;
  // Sent in this order. A value or name holding CR, LF or NUL makes the request fail unsent.
  std::vector<std::pair<std::string, std::string>> kopf;
  // Nothing: no body at all (a plain GET). An empty text is an empty body (a POST with length 0).
  std::optional<std::string> body;
  // Idle limit: the request fails when connecting takes longer or no byte moves for this long.
  // A large body on a slow line is never cut off while bytes flow.
  std::chrono::milliseconds zeitlimit{std::chrono::seconds(60)};
  // Set for a signed request: the header lines (in place of `kopf`) of a further sending of it over
  // a new connection, each with a nonce of its own. Called only while senden runs. Without it a
  // further sending repeats `kopf`.
  std::function<std::vector<std::pair<std::string, std::string>>()> kopfJeSendung;
};

struct HTTPAntwort {
  std::int64_t status = 0;
  // Every name lower-cased; of two names that differ only in case, one value survives.
  std::map<std::string, std::string> kopf;
  std::string body;

  // The body parsed as JSON; nothing when it is not valid JSON.
  std::optional<JSONWert> json() const { return JSONWert::parse(body); }
  bool operator==(const HTTPAntwort&) const = default;
};

enum class TransportFehlerArt { netz, abgebrochen, ungueltigeAdresse, zuGross };

// Equality by case and, for netz, its German message. A netz failure may also carry its cause for
// the administrator (which check refused the server's certificate); the message stays the short
// text a user sees.
class TransportFehler : public Fehler<TransportFehlerArt> {
 public:
  static TransportFehler netz(std::string meldung, std::string ursache = {}) {
    TransportFehler f{TransportFehlerArt::netz, std::move(meldung)};
    f.ursache_ = std::move(ursache);
    return f;
  }
  static TransportFehler abgebrochen() { return {TransportFehlerArt::abgebrochen, {}}; }
  static TransportFehler ungueltigeAdresse() { return {TransportFehlerArt::ungueltigeAdresse, {}}; }
  static TransportFehler zuGross() { return {TransportFehlerArt::zuGross, {}}; }

  // The message of netz, empty for the other cases.
  const std::string& meldung() const noexcept { return meldung_; }
  // The cause behind the message, for logs and details; empty when there is none to tell.
  const std::string& ursache() const noexcept { return ursache_; }
  friend bool operator==(const TransportFehler& a, const TransportFehler& b) {
    return a.art() == b.art() && a.meldung_ == b.meldung_;
  }

 private:
  TransportFehler(TransportFehlerArt art, std::string meldung)
      : Fehler(art, meldung.empty() ? name(art) : meldung), meldung_(std::move(meldung)) {}
  static const char* name(TransportFehlerArt art) {
    switch (art) {
      case TransportFehlerArt::netz: return "netz";
      case TransportFehlerArt::abgebrochen: return "abgebrochen";
      case TransportFehlerArt::ungueltigeAdresse: return "ungueltigeAdresse";
      case TransportFehlerArt::zuGross: return "zuGross";
    }
    return "";
  }
  std::string meldung_;
  std::string ursache_;
};

// The one shared transport of the process; thread-safe, any number of requests may run at once.
class HTTPTransport {
 public:
  static constexpr std::int64_t standardGrenze = 16 * 1024 * 1024;

  virtual ~HTTPTransport() = default;

  // Sends with the limit standardGrenze. Throws TransportFehler: netz (German message) for network
  // failures, abgebrochen when `stopp` was triggered, zuGross when the body exceeds the limit, and
  // ungueltigeAdresse for a URL, method or header that holds CR, LF or NUL.
  virtual HTTPAntwort senden(const HTTPAnfrage& anfrage, std::stop_token stopp) = 0;

  // The same with the caller's limit on the body size; a body of exactly `hoechstens` bytes passes.
  // This default reads the whole answer first; implementations stop reading early.
  virtual HTTPAntwort senden(const HTTPAnfrage& anfrage, std::int64_t hoechstens, std::stop_token stopp) {
    HTTPAntwort antwort = senden(anfrage, stopp);
    if (static_cast<std::int64_t>(antwort.body.size()) > hoechstens) throw TransportFehler::zuGross();
    return antwort;
  }
};

}  // namespace pontivo
