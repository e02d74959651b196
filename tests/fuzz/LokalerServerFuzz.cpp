// The loopback pairing server's request parsing and answers. A parsed request stays the same when
// more bytes follow it; a request that is not "BAD" carries exactly the body its Content-Length
// (plain digits) announced and lower-case header names; every answer is one well-formed response
// whose Content-Length fits its body; and the local token leaves the server only for a request
// that presents the right code. The server is not bound to a port, so its Host check expects
// "127.0.0.1:-"; the corpus uses that.
#include <charconv>
#include <memory>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/pairing/LokalerKopplungsServer.h"
#include "Pruefen.h"

using namespace pontivo;
using Anfrage = LokalerKopplungsServer::HTTPAnfrage;

namespace {

constexpr const char* kCode = "K-42";
constexpr const char* kToken = "tok-7f3a9c";

bool nurZiffern(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const std::string_view bytes = fuzz::text(daten, groesse);
  const auto a = Anfrage::parse(bytes);
  if (!a) return 0;
  const auto mehr = Anfrage::parse(std::string(bytes) + "GET / HTTP/1.1\r\n\r\n");
  fuzz::muss(mehr && mehr->methode == a->methode && mehr->pfad == a->pfad && mehr->kopf == a->kopf &&
                 mehr->body == a->body,
             "folgende Bytes aendern die Anfrage nicht");
  for (const auto& [name, wert] : a->kopf)
    for (char c : name) fuzz::muss(!(c >= 'A' && c <= 'Z'), "Kopfnamen klein");
  if (a->methode != "BAD") {
    const auto it = a->kopf.find("content-length");
    if (it == a->kopf.end()) {
      fuzz::muss(a->body.empty(), "ohne Laenge kein Body");
    } else {
      fuzz::muss(nurZiffern(it->second), "Laenge nur aus Ziffern");
      std::uint64_t laenge = 0;
      const auto [ende, fehler] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), laenge);
      fuzz::muss(fehler == std::errc() && laenge == a->body.size(), "Body genau so lang wie angekuendigt");
    }
  }

  static const auto uhr = std::make_shared<SystemUhr>();
  LokalerKopplungsServer server("https://odoo.example", kCode, kToken, "1.0.0", uhr, {});
  const std::string antwort = server.bearbeiten(*a);
  fuzz::muss(antwort.rfind("HTTP/1.1 ", 0) == 0, "Statuszeile");
  const auto kopfEnde = antwort.find("\r\n\r\n");
  fuzz::muss(kopfEnde != std::string::npos, "Kopf endet");
  const std::string body = antwort.substr(kopfEnde + 4);
  fuzz::muss(antwort.find("Content-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos,
             "Content-Length passt zum Body");
  if (antwort.find(kToken) != std::string::npos) {
    const auto json = JSONWert::parse(a->body);
    const JSONWert* code = json ? json->finde("code") : nullptr;
    fuzz::muss(code && code->alsText() && *code->alsText() == kCode, "Token nur fuer den richtigen Code");
  }
  return 0;
}
