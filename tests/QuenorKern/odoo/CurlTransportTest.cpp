/*
 * Checks the curl transport without needing a server: two static helpers run against tables of
 * inputs and expected results, and one instance is asked for URLs it must refuse. A curl result
 * code becomes a text through beschreibung. The last test shows the same text coming out of senden
 * inside a TransportFehler.
 */
#include "QuenorKern/odoo/CurlTransport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace pontivo {
namespace {

TEST(CurlTransport, ProxyAdresseAusProxyUrl) {
  struct Fall {
    std::optional<std::string> eingabe;
    std::optional<std::string> proxy;
  };
  // The scheme picks the default port and the result starts with http in any case. A port in the
  // input wins over that default, and user data and path are dropped: https with port 8443 and
  // /pfad gives http with port 8443 and no path.
  const std::vector<Fall> faelle = {
      {"http://proxy.firma", "http://proxy.firma:80"},
      {"https://proxy.firma", "http://proxy.firma:443"},
      {"http://proxy.firma:3128", "http://proxy.firma:3128"},
      {"https://proxy.firma:8443/pfad", "http://proxy.firma:8443"},
      {"http://nutzer:pw@proxy.firma:81", "http://proxy.firma:81"},
      {"HTTPS://proxy.firma", "http://proxy.firma:80"},  // only the exact scheme "https" means 443
      {"//proxy.firma", "http://proxy.firma:80"},        // no scheme: 80
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"proxy.firma:3128", std::nullopt},  // a scheme "proxy.firma", no host
      {"http://", std::nullopt},
      {"kein proxy", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.eingabe.value_or("<nichts>"));
    EXPECT_EQ(CurlTransport::proxyAdresse(f.eingabe), f.proxy);
  }
}

TEST(CurlTransport, BeschreibungDerFehlercodes) {
  // Codes without a text of their own fall back to their number, so CURLE_URL_MALFORMAT, which is
  // 3, gives "Netzwerkfehler (3)".
  const std::vector<std::pair<int, std::string>> faelle = {
      {CURLE_PEER_FAILED_VERIFICATION, "Zertifikat des Servers nicht vertrauenswürdig"},
      {CURLE_SSL_CONNECT_ERROR, "Zertifikat des Servers nicht vertrauenswürdig"},
      {CURLE_OPERATION_TIMEDOUT, "Zeitüberschreitung"},
      {CURLE_COULDNT_RESOLVE_HOST, "Server nicht erreichbar"},
      {CURLE_COULDNT_CONNECT, "Server nicht erreichbar"},
      {CURLE_RECV_ERROR, "Server nicht erreichbar"},
      {CURLE_GOT_NOTHING, "keine HTTP-Antwort"},
      {CURLE_URL_MALFORMAT, "Netzwerkfehler (3)"},
      {CURLE_UNSUPPORTED_PROTOCOL, "Netzwerkfehler (1)"},
  };
  for (const auto& [code, text] : faelle) {
    SCOPED_TRACE(code);
    EXPECT_EQ(CurlTransport::beschreibung(code), text);
  }
}

TEST(CurlTransport, AndereSchemataWerdenNichtGesprochen) {
  CurlTransport transport(std::nullopt);
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    HTTPAnfrage a;
    a.url = url;
    try {
      transport.senden(a, {});
      // Reached when senden returns normally; without this line a transport that did send would
      // pass unnoticed.
      ADD_FAILURE() << "sent";
    } catch (const TransportFehler& f) {
      EXPECT_EQ(f, TransportFehler::netz("Netzwerkfehler (1)"));
    }
  }
}

}  // namespace
}  // namespace pontivo
