#pragma once
// A scriptable Odoo server for tests: real HTTPS (HTTP/1.1 on OpenSSL, connections kept open for
// further requests as a web server does) on 127.0.0.1 and a free port, with a certificate (for
// 127.0.0.1, ::1 and localhost unless told otherwise) issued by a CA made when the server starts.
// Give caDatei() to CurlTransport as its extra CA; nothing else trusts it. Bodies are recorded byte
// for byte (multipart uploads included, so their signatures can be
// checked); header names of answers go out exactly as given.
//
// Answers are chosen per request in this order:
//   1. the handler set with beiAnfrage(), when it returns an answer;
//   2. the next queued answer (antworte) for the raw target with query, then for its path alone;
//   3. the default for that path (standard), then the default for all paths (standardFuerAlle),
//      which starts as 404 {"code":"unbekannt"}.
// Every request is recorded before its answer is chosen. Thread-safe.
//
//   FakeOdoo odoo;
//   odoo.antworte("/hardware/v1/warten", FakeAntwort::json(200, R"({"intervall":3})"));
//   CurlTransport transport(std::nullopt, odoo.caDatei());
//   OdooKlient klient(odoo.base(), "g1", Geheimnis("s"), ...);
//   ...
//   EXPECT_TRUE(FakeOdoo::pv1Gueltig(odoo.anfragen().at(0), "g1", "s"));
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempOrdner.h"

namespace pontivo::test {

// A test CA and a server certificate, as PEM files in their own temporary folder. Valid from a day
// ago for a day. `namen` are the certificate's subject alternative names in OpenSSL's notation.
inline constexpr const char* kTestZertifikatNamen = "DNS:localhost,IP:127.0.0.1,IP:::1";
// How a server certificate is made: its names, when it is valid (seconds from now), and whether it
// signs itself instead of being issued by the CA.
struct ZertifikatWahl {
  std::string namen = kTestZertifikatNamen;
  long gueltigAb = -86400;
  long gueltigBis = 86400;
  bool selbstSigniert = false;
};
class TestZertifikate {
 public:
  explicit TestZertifikate(const std::string& namen = kTestZertifikatNamen);
  explicit TestZertifikate(const ZertifikatWahl& wahl);
  const std::filesystem::path& caDatei() const { return ca_; }
  const std::filesystem::path& zertifikatDatei() const { return zertifikat_; }
  const std::filesystem::path& schluesselDatei() const { return schluessel_; }

 private:
  TempOrdner ordner_;
  std::filesystem::path ca_, zertifikat_, schluessel_;
};

struct FakeAntwort {
  int status = 200;
  // Sent as given, case kept, after the Content-Type.
  std::vector<std::pair<std::string, std::string>> kopf;
  std::string body;
  std::string inhaltstyp = "application/json";
  // Waits this long before anything is sent.
  std::chrono::milliseconds verzoegerung{0};
  // Holds before anything is sent until freigeben() or the server stops.
  bool halten = false;
  // Chunked transfer: the body goes out without a Content-Length.
  bool ohneLaenge = false;
  // Announces this Content-Length; when the body is shorter, the rest never comes (the connection
  // is held until freigeben() or the server stops, then dropped).
  std::optional<std::uint64_t> angekuendigteLaenge;
  // With ohneLaenge: the body goes out in pieces of this size with this pause between them.
  std::size_t teilGroesse = 65536;
  std::chrono::milliseconds teilPause{0};
  // With ohneLaenge: after the body, holds the connection open until freigeben() or stop, and only
  // then sends the final chunk.
  bool danachHalten = false;

  // Closes the connection without any answer (after verzoegerung and halten).
  bool ohneAntwort = false;
  // Answers with "Connection: close" and closes the connection afterwards.
  bool schliessen = false;

  static FakeAntwort json(int status, std::string body);
  static FakeAntwort text(int status, std::string body);
};

struct AufgezeichneteAnfrage {
  std::string methode;
  std::string ziel;  // the raw request target as sent: percent-encoded path and query
  std::string pfad;  // the raw path of the target, without the query
  std::multimap<std::string, std::string> kopf;  // names lower-cased
  std::string body;
  // The connection that carried it: 1 for the first the server accepted, 2 for the next...
  std::size_t verbindung = 0;
  // Value of a header (any case), or empty.
  std::string kopfWert(std::string_view name) const;
  bool hatKopf(std::string_view name) const;
};

class FakeOdoo {
 public:
  // `zertifikatNamen`: the names its certificate carries (see TestZertifikate).
  explicit FakeOdoo(const std::string& zertifikatNamen = kTestZertifikatNamen);
  explicit FakeOdoo(const ZertifikatWahl& zertifikat);
  // Releases every held answer, then stops the server.
  ~FakeOdoo();
  FakeOdoo(const FakeOdoo&) = delete;
  FakeOdoo& operator=(const FakeOdoo&) = delete;

  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string localhostBase() const { return "https://localhost:" + std::to_string(port_); }
  const std::filesystem::path& caDatei() const { return zertifikate_.caDatei(); }

  // Queues one answer for a raw target ("/a/b?x=1") or a raw path ("/a/b"); used once each, in order.
  void antworte(std::string ziel, FakeAntwort antwort);
  // The answer for a path whenever its queue is empty.
  void standard(std::string ziel, FakeAntwort antwort);
  void standardFuerAlle(FakeAntwort antwort);
  // A handler consulted first for every request; returning nothing falls through to the queues.
  void beiAnfrage(std::function<std::optional<FakeAntwort>(const AufgezeichneteAnfrage&)> handler);

  std::vector<AufgezeichneteAnfrage> anfragen() const;
  // The recorded requests whose raw path is `pfad`.
  std::vector<AufgezeichneteAnfrage> anfragen(std::string_view pfad) const;
  std::size_t treffer(std::string_view pfad) const { return anfragen(pfad).size(); }
  // Waits until at least n requests have been recorded; false when the time ran out first.
  bool warteAufAnfragen(std::size_t n, std::chrono::milliseconds hoechstens = std::chrono::seconds(10)) const;
  // Waits until n answer bodies have been handed to the network (the part before any hold at the
  // end); false when the time ran out first.
  bool warteAufGesendet(std::size_t n, std::chrono::milliseconds hoechstens = std::chrono::seconds(10)) const;

  // Lets every answer that is held now go on.
  void freigeben();

  // Bodies longer than `grenze` are recorded as "<n bytes>" only (a benchmark that measures the
  // memory of its own process must not count what the server keeps).
  void bodiesNurBis(std::size_t grenze);

  // How many connections (TLS handshakes) the server has accepted so far.
  std::size_t verbindungen() const;
  // Waits (at most 10 s) until no connection is busy with a request, then closes them all, as a
  // server does with connections idle past its keep-alive time.
  void ruhendeTrennen();

  // Checks the PV1 headers of a request (Authorization "PV1 <id>:<sig>", X-PV-Time, X-PV-Nonce)
  // against the device id and secret, computing the signature on its own.
  static bool pv1Gueltig(const AufgezeichneteAnfrage& anfrage, std::string_view geraetId, std::string_view secret);

 private:
  struct Verbindung;
  void annehmen();
  void bedienen(int fd, std::size_t nummer);
  // True when the connection may carry a further request.
  bool beantworte(Verbindung& v, const AufgezeichneteAnfrage& anfrage, std::uint64_t generation);
  FakeAntwort waehle(const AufgezeichneteAnfrage& anfrage);
  // Waits until freigeben() after `generation`, or stop; returns true when released.
  bool warteAufFreigabe(std::uint64_t generation);

  TestZertifikate zertifikate_;
  void* tls_ = nullptr;  // SSL_CTX
  int lauscher_ = -1;
  int stoppRohr_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex lock_;
  mutable std::condition_variable wecker_;
  std::vector<AufgezeichneteAnfrage> anfragen_;                       // guarded by lock_
  std::map<std::string, std::vector<FakeAntwort>> warteschlangen_;   // guarded by lock_
  std::map<std::string, FakeAntwort> standards_;                      // guarded by lock_
  FakeAntwort standardFuerAlle_;                                      // guarded by lock_
  std::function<std::optional<FakeAntwort>(const AufgezeichneteAnfrage&)> handler_;  // guarded by lock_
  std::uint64_t freigaben_ = 0;                                       // guarded by lock_
  std::size_t gesendet_ = 0;                                          // guarded by lock_
  bool gestoppt_ = false;                                             // guarded by lock_
  std::vector<int> offen_;                                            // guarded by lock_
  std::vector<int> ruhend_;                                           // guarded by lock_; subset of offen_
  std::size_t angenommen_ = 0;                                        // guarded by lock_
  std::size_t bodyGrenze_ = SIZE_MAX;                                 // guarded by lock_
  std::vector<std::thread> verbindungen_;                             // guarded by lock_

  std::thread annehmer_;
};

}  // namespace pontivo::test
