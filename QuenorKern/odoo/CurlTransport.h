#pragma once
// The HTTP transport on libcurl: each request runs on the calling thread on a line to its server (an
// easy handle on a multi handle of its own, so a stop request wakes it at once), and the line keeps
// its connection for the next request to that server. No cookies, no cache, TLS 1.2 or later with
// certificate and host name always verified, redirects returned and never followed, the path sent
// byte for byte as given.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/odoo/HTTPTransport.h"

namespace pontivo {

class CurlTransport final : public HTTPTransport {
 public:
  // `proxyUrl`: the "ProxyUrl" setting; its host and port (explicit, else 443 for the scheme
  // "https", else 80) carry plain and TLS traffic alike. Without it the standard proxy variables
  // (https_proxy, http_proxy, no_proxy) apply. `zusatzCA`: a PEM file of further trusted roots,
  // added to the system trust store (tests use it for their own CA). Never fails; a CA file that
  // cannot be read adds nothing.
  explicit CurlTransport(std::optional<std::string> proxyUrl,
                         std::optional<std::filesystem::path> zusatzCA = std::nullopt);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HTTPAntwort senden(const HTTPAnfrage& anfrage, std::stop_token stopp) override;
  HTTPAntwort senden(const HTTPAnfrage& anfrage, std::int64_t hoechstens, std::stop_token stopp) override;

  // The proxy libcurl is given for a "ProxyUrl" text ("http://host:port"), or nothing when the
  // text does not parse as a URL with a host.
  static std::optional<std::string> proxyAdresse(std::optional<std::string_view> proxyUrl);

  // The German message for a libcurl result code.
  static std::string beschreibung(int curlCode);

 private:
  // One sending on a line; nothing when libcurl would have sent the request once more with the same
  // header lines (`eigeneKopfzeilen`) after its kept connection closed unanswered.
  std::optional<HTTPAntwort> einmal(const HTTPAnfrage& anfrage, std::int64_t hoechstens, const std::stop_token& stopp,
                                    bool eigeneKopfzeilen);

  struct Zustand;
  std::unique_ptr<Zustand> zustand_;
};

}  // namespace pontivo
