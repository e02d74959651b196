/*
 * Creates a throwaway certificate chain, serves HTTPS with it on loopback and answers each request
 * from a script. One thread accepts connections and each gets its own thread, which loops over
 * reading a request, recording it, choosing an answer and writing it. Tests and connection threads
 * share the record, the queues and the counters under lock_. The single condition variable wecker_
 * announces every change that somebody may wait for, which includes recorded requests, sent
 * answers, releases, idle connections and the stop. Signature checking stands apart and needs only
 * a recorded request.
 */
#include "support/FakeOdoo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <stdexcept>

namespace pontivo::test {

namespace {

// These deleters let unique_ptr free the OpenSSL objects even when pruefe throws halfway through
// building a certificate.
struct PkeyFrei {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Frei {
  void operator()(X509* x) const { X509_free(x); }
};
using Schluessel = std::unique_ptr<EVP_PKEY, PkeyFrei>;
using Zertifikat = std::unique_ptr<X509, X509Frei>;

void pruefe(bool ok, const char* was) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + was);
}

// The context names issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. The public key of the target, and the key identifier of the
// issuer, must therefore be set before the call that uses them.
void erweiterung(X509* ziel, X509* aussteller, int nid, const char* wert) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, aussteller, ziel, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, wert);
  pruefe(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_add_ext(ziel, ext, -1);
  X509_EXTENSION_free(ext);
}

// ab and bis are offsets in seconds from now; the defaults give a validity from one day ago to one
// day ahead. The issuer, the extensions and the signature are left to the caller.
Zertifikat neuesZertifikat(const char* name, long seriennummer, EVP_PKEY* schluessel, long ab = -86400,
                           long bis = 86400) {
  Zertifikat x(X509_new());
  // The version field counts from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), seriennummer);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), ab);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), bis);
  X509_NAME* n = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_pubkey(x.get(), schluessel);
  return x;
}

// Writes the certificate when x is given, otherwise the private key without a passphrase. The file
// is closed before the result is checked, so a throw leaves no handle open.
void schreibePem(const std::filesystem::path& pfad, X509* x, EVP_PKEY* k) {
  FILE* f = std::fopen(pfad.c_str(), "w");
  pruefe(f != nullptr, "file");
  const bool ok = x != nullptr ? PEM_write_X509(f, x) == 1
                               : PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  pruefe(ok, "PEM");
}

// Changes only ASCII letters, so the result does not depend on the locale.
std::string klein(std::string_view text) {
  std::string aus(text);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

// Each byte gives two lower-case digits, high half first: 0x3f becomes "3f".
std::string hex(const unsigned char* daten, unsigned int laenge) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string aus;
  for (unsigned int i = 0; i < laenge; ++i) {
    aus.push_back(ziffern[daten[i] >> 4]);
    aus.push_back(ziffern[daten[i] & 15]);
  }
  return aus;
}

}  // namespace

TestZertifikate::TestZertifikate(const std::string& namen) : TestZertifikate(ZertifikatWahl{.namen = namen}) {}

// The paths are built from ordner_, which is declared before them and so exists first. The CA must
// be complete before the server certificate, whose name and key identifier entries refer to it.
TestZertifikate::TestZertifikate(const ZertifikatWahl& wahl)
    : ca_(ordner_ / "ca.pem"), zertifikat_(ordner_ / "server.pem"), schluessel_(ordner_ / "server-key.pem") {
  Schluessel caSchluessel(EVP_EC_gen("P-256"));
  Schluessel serverSchluessel(EVP_EC_gen("P-256"));
  pruefe(caSchluessel && serverSchluessel, "key");

  Zertifikat ca = neuesZertifikat("Pontivo Test CA", 1, caSchluessel.get());
  // Issuer and subject are the same here, which makes this the self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  erweiterung(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  erweiterung(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  erweiterung(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // The signature covers names, dates and extensions, so signing has to be the last change to a
  // certificate.
  pruefe(X509_sign(ca.get(), caSchluessel.get(), EVP_sha256()) > 0, "sign CA");

  Zertifikat server = neuesZertifikat("localhost", 2, serverSchluessel.get(), wahl.gueltigAb, wahl.gueltigBis);
  // A self-signed certificate is its own issuer and is signed with its own key below. The CA file
  // is still written, but a client that trusts only that CA finds no chain to it.
  X509* aussteller = wahl.selbstSigniert ? server.get() : ca.get();
  X509_set_issuer_name(server.get(), X509_get_subject_name(aussteller));
  erweiterung(server.get(), aussteller, NID_basic_constraints, "critical,CA:FALSE");
  erweiterung(server.get(), aussteller, NID_key_usage, "critical,digitalSignature");
  erweiterung(server.get(), aussteller, NID_ext_key_usage, "serverAuth");
  erweiterung(server.get(), aussteller, NID_subject_alt_name, wahl.namen.c_str());
  // Refers to the key identifier the CA received above. A self-signed server certificate has none
  // of its own, so the entry is left out.
  if (!wahl.selbstSigniert) erweiterung(server.get(), aussteller, NID_authority_key_identifier, "keyid:always");
  pruefe(X509_sign(server.get(), wahl.selbstSigniert ? serverSchluessel.get() : caSchluessel.get(), EVP_sha256()) > 0,
         "sign server");

  schreibePem(ca_, ca.get(), nullptr);
  schreibePem(zertifikat_, server.get(), nullptr);
  // Only the server key reaches the disk; the CA key is freed when the constructor ends, so
  // nothing more can be issued from this CA.
  schreibePem(schluessel_, nullptr, serverSchluessel.get());
}

FakeAntwort FakeAntwort::json(int status, std::string body) {
  FakeAntwort a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

FakeAntwort FakeAntwort::text(int status, std::string body) {
  FakeAntwort a = json(status, std::move(body));
  a.inhaltstyp = "text/plain";
  return a;
}

// A missing header and an empty one both give an empty string; hatKopf tells them apart. Of a
// repeated header only one value is returned.
std::string AufgezeichneteAnfrage::kopfWert(std::string_view name) const {
  const auto it = kopf.find(klein(name));
  return it == kopf.end() ? std::string() : it->second;
}

bool AufgezeichneteAnfrage::hatKopf(std::string_view name) const { return kopf.count(klein(name)) > 0; }

// Belongs to one connection thread, so it needs no lock. The buffer outlives a single request,
// because one read may already bring the start of the next.
struct FakeOdoo::Verbindung {
  SSL* ssl = nullptr;
  std::string puffer;  // read but not yet used

  bool schreibe(std::string_view daten) {
    while (!daten.empty()) {
      // SSL_write takes an int length, so each call gets at most 1 MiB and a larger body goes out
      // over several rounds.
      const int n = SSL_write(ssl, daten.data(), static_cast<int>(std::min<std::size_t>(daten.size(), 1 << 20)));
      if (n <= 0) return false;
      daten.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Adds whatever one read yields, up to 16384 bytes. A closed connection and an error look the
  // same to the caller: false.
  bool lies() {
    char teil[16384];
    const int n = SSL_read(ssl, teil, sizeof teil);
    if (n <= 0) return false;
    puffer.append(teil, static_cast<std::size_t>(n));
    return true;
  }
};

namespace {

const char* grund(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

FakeOdoo::FakeOdoo(const std::string& zertifikatNamen) : FakeOdoo(ZertifikatWahl{.namen = zertifikatNamen}) {}

FakeOdoo::FakeOdoo(const ZertifikatWahl& zertifikat) : zertifikate_(zertifikat) {
  // The signal setting applies to the whole process, so the first server sets it for all later
  // ones.
  static std::once_flag einmal;
  // A client that hangs up mid-answer must not kill the test process.
  std::call_once(einmal, [] { std::signal(SIGPIPE, SIG_IGN); });
  standardFuerAlle_ = FakeAntwort::json(404, R"({"code":"unbekannt"})");

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  tls_ = ctx;
  if (ctx == nullptr || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_file(ctx, zertifikate_.zertifikatDatei().c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, zertifikate_.schluesselDatei().c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("FakeOdoo: TLS context");

  lauscher_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lauscher_ < 0 || ::pipe2(stoppRohr_, O_CLOEXEC) != 0) throw std::runtime_error("FakeOdoo: socket");
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  // The port stays 0 from the initialization, so the kernel picks a free one.
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof adresse;
  if (::bind(lauscher_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(lauscher_, 64) != 0 ||
      ::getsockname(lauscher_, reinterpret_cast<sockaddr*>(&adresse), &laenge) != 0)
    throw std::runtime_error("FakeOdoo: bind");
  port_ = ntohs(adresse.sin_port);
  // Started last, because the thread uses the TLS context, the listener and the pipe at once.
  annehmer_ = std::thread([this] { annehmen(); });
}

FakeOdoo::~FakeOdoo() {
  {
    std::scoped_lock sperre(lock_);
    gestoppt_ = true;
    // Only shutdown, not close: the descriptor still belongs to its connection thread, which
    // closes it after leaving bedienen.
    for (int fd : offen_) ::shutdown(fd, SHUT_RDWR);  // ends every blocked read or write
  }
  wecker_.notify_all();
  ::close(stoppRohr_[1]);
  if (annehmer_.joinable()) annehmer_.join();
  std::vector<std::thread> faeden;
  {
    std::scoped_lock sperre(lock_);
    // The accepting thread has ended, so the list is final. The threads need lock_ on their way
    // out, and joining them while holding it would deadlock.
    faeden.swap(verbindungen_);
  }
  for (auto& f : faeden) f.join();
  ::close(stoppRohr_[0]);
  ::close(lauscher_);
  // Freed after the joins, since connection threads create their SSL objects from this context.
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

void FakeOdoo::annehmen() {
  for (;;) {
    pollfd fds[2] = {{lauscher_, POLLIN, 0}, {stoppRohr_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(lauscher_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without TCP_NODELAY small writes such as single chunks could be held back while earlier data
    // is unacknowledged, which would blur the scripted pauses.
    const int an = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &an, sizeof an);
    // The stop check and the registration form one locked step. The destructor either finds the
    // descriptor in offen_ and shuts it down, or has set gestoppt_ before and the connection is
    // dropped here.
    std::scoped_lock sperre(lock_);
    if (gestoppt_) {
      ::close(fd);
      return;
    }
    offen_.push_back(fd);
    const std::size_t nummer = ++angenommen_;
    verbindungen_.emplace_back([this, fd, nummer] {
      bedienen(fd, nummer);
      {
        std::scoped_lock s(lock_);
        // Both lists forget the descriptor before it is closed. The kernel may reuse the number at
        // once, and a stale entry would then shut down a stranger's connection.
        offen_.erase(std::find(offen_.begin(), offen_.end(), fd));
        std::erase(ruhend_, fd);
      }
      ::close(fd);
    });
  }
}

void FakeOdoo::bedienen(int fd, std::size_t nummer) {
  Verbindung v;
  v.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
  SSL_set_fd(v.ssl, fd);
  // Frees the SSL object on every return path. SSL_set_fd leaves the socket itself open, so
  // closing it remains the caller's job.
  struct Ende {
    SSL* ssl;
    ~Ende() { SSL_free(ssl); }
  } ende{v.ssl};
  if (SSL_accept(v.ssl) != 1) {
    ERR_clear_error();
    return;
  }
  // Erasing first keeps a descriptor in the idle list at most once. The wake-up lets
  // ruhendeTrennen compare the lists again.
  auto ruhend = [&](bool ja) {
    {
      std::scoped_lock sperre(lock_);
      std::erase(ruhend_, fd);
      if (ja && !gestoppt_) ruhend_.push_back(fd);
    }
    wecker_.notify_all();
  };
  // One request after the other until a side closes the connection.
  for (bool weiter = true; weiter;) {
    // Leftover bytes mean that the next request has already begun, so the connection does not
    // count as idle then.
    ruhend(v.puffer.empty());
    std::size_t kopfEnde;
    while ((kopfEnde = v.puffer.find("\r\n\r\n")) == std::string::npos) {
      // A client closing between two requests ends up here too; that is the normal end of a kept
      // connection.
      if (v.puffer.size() > 65536 || !v.lies()) return;
      ruhend(false);
    }
    const std::string kopf = v.puffer.substr(0, kopfEnde);
    v.puffer.erase(0, kopfEnde + 4);

    AufgezeichneteAnfrage a;
    a.verbindung = nummer;
    const std::size_t zeilenEnde = kopf.find("\r\n");
    const std::string zeile = kopf.substr(0, zeilenEnde);
    const std::size_t l1 = zeile.find(' ');
    // The target lies between the first and the last space. "GET /a?x=1 HTTP/1.1" has them at 3
    // and 10, which gives the six characters "/a?x=1" and the path "/a". A line with fewer than
    // two spaces ends the connection.
    const std::size_t l2 = zeile.rfind(' ');
    if (l1 == std::string::npos || l2 == l1) return;
    a.methode = zeile.substr(0, l1);
    a.ziel = zeile.substr(l1 + 1, l2 - l1 - 1);
    a.pfad = a.ziel.substr(0, a.ziel.find('?'));
    std::size_t pos = zeilenEnde == std::string::npos ? kopf.size() : zeilenEnde + 2;
    while (pos < kopf.size()) {
      std::size_t ende = kopf.find("\r\n", pos);
      // The head was cut before its blank line, so the last header has no line end of its own.
      if (ende == std::string::npos) ende = kopf.size();
      const std::string h = kopf.substr(pos, ende - pos);
      pos = ende + 2;
      const std::size_t dp = h.find(':');
      if (dp == std::string::npos) continue;
      std::string wert = h.substr(dp + 1);
      wert.erase(0, wert.find_first_not_of(" \t"));
      // For a value of blanks only, the search finds nothing and the position wraps to 0, so the
      // value ends up empty.
      wert.erase(wert.find_last_not_of(" \t") + 1);
      a.kopf.emplace(klein(h.substr(0, dp)), wert);
    }
    // A client that sent this header may hold its body back until the interim answer arrives, so
    // it has to go out before the body is read.
    if (klein(a.kopfWert("expect")) == "100-continue" && !v.schreibe("HTTP/1.1 100 Continue\r\n\r\n")) return;
    const std::string laenge = a.kopfWert("content-length");
    // Request bodies come with a Content-Length (libcurl sends one for every body it is given).
    char* zahlEnde = nullptr;
    const std::size_t bodyLaenge = laenge.empty() ? 0 : std::strtoull(laenge.c_str(), &zahlEnde, 10);
    // The number must fill the whole value: "12x" stops at the x and ends the connection, as does
    // a length above 2 GiB.
    if (!laenge.empty() && (zahlEnde == nullptr || *zahlEnde != '\0' || bodyLaenge > (std::size_t{1} << 31))) return;
    while (v.puffer.size() < bodyLaenge)
      if (!v.lies()) return;
    a.body = v.puffer.substr(0, bodyLaenge);
    // Only this request's bytes are removed; anything after them stays for the next round.
    v.puffer.erase(0, bodyLaenge);
    if (v.puffer.capacity() > (std::size_t{1} << 20)) v.puffer.shrink_to_fit();  // a kept connection holds no upload

    std::uint64_t generation = 0;
    {
      std::scoped_lock sperre(lock_);
      if (a.body.size() > bodyGrenze_) {
        // Recorded without the body: no copy of it is made, so none stays behind in the record.
        std::string body = std::move(a.body);
        // With a limit of 1000, a body of 1500 bytes is recorded as "<1500 bytes>".
        a.body = "<" + std::to_string(body.size()) + " bytes>";
        anfragen_.push_back(a);
        // Moved back because the handler and the rest of the answering still work with the real
        // body.
        a.body = std::move(body);
      } else {
        anfragen_.push_back(a);
      }
      // Read in the same locked step as the recording. A test that sees the request and then calls
      // freigeben() raises the counter above this value, so the release cannot be missed even if
      // the hold starts later.
      generation = freigaben_;
    }
    wecker_.notify_all();
    weiter = beantworte(v, a, generation);
  }
  SSL_shutdown(v.ssl);
  ERR_clear_error();
}

// Works in a fixed order: delay, hold, dropping without an answer, then one of three ways to frame
// the body. A false result ends the connection, be it scripted, after a failed write or because
// the server stops.
bool FakeOdoo::beantworte(Verbindung& v, const AufgezeichneteAnfrage& anfrage, std::uint64_t generation) {
  const FakeAntwort antwort = waehle(anfrage);
  if (antwort.verzoegerung.count() > 0) {
    std::unique_lock sperre(lock_);
    // True means the server stopped during the delay; running out of time is the normal case here.
    if (wecker_.wait_for(sperre, antwort.verzoegerung, [this] { return gestoppt_; })) return false;
  }
  if (antwort.halten && !warteAufFreigabe(generation)) return false;
  if (antwort.ohneAntwort) return false;
  // Called once the body is written but before any hold at the end, so a test can wait for an
  // answer whose end is still being withheld.
  auto gesendet = [this] {
    {
      std::scoped_lock sperre(lock_);
      ++gesendet_;
    }
    wecker_.notify_all();
  };

  std::string kopf = "HTTP/1.1 " + std::to_string(antwort.status) + " " + grund(antwort.status) + "\r\n";
  if (!antwort.inhaltstyp.empty()) kopf += "Content-Type: " + antwort.inhaltstyp + "\r\n";
  for (const auto& [name, wert] : antwort.kopf) kopf += name + ": " + wert + "\r\n";
  // The connection stays for the next request unless either side asks to close it; an answer cut
  // short (announced length never reached) always ends it.
  const bool halten = !antwort.schliessen && klein(anfrage.kopfWert("connection")) != "close" &&
                      !(antwort.angekuendigteLaenge && antwort.body.size() < *antwort.angekuendigteLaenge);
  if (!halten) kopf += "Connection: close\r\n";
  // A HEAD request gets the same headers, lengths included, but no body bytes.
  const bool ohneBody = anfrage.methode == "HEAD";

  if (antwort.ohneLaenge) {
    if (!v.schreibe(kopf + "Transfer-Encoding: chunked\r\n\r\n")) return false;
    const std::string& body = antwort.body;
    // At least 1, because a piece size of 0 would never advance the loop. Ten bytes in pieces of 4
    // go out as 4, 4 and 2, with a pause before the second and third.
    const std::size_t teil = std::max<std::size_t>(antwort.teilGroesse, 1);
    for (std::size_t i = 0; i < body.size() && !ohneBody; i += teil) {
      if (i > 0 && antwort.teilPause.count() > 0) {
        std::unique_lock sperre(lock_);
        if (wecker_.wait_for(sperre, antwort.teilPause, [this] { return gestoppt_; })) return false;
      }
      const std::size_t n = std::min(teil, body.size() - i);
      char groesse[32];
      // Chunk sizes are hexadecimal: 16 bytes are announced as "10".
      std::snprintf(groesse, sizeof groesse, "%zx\r\n", n);
      if (!v.schreibe(std::string(groesse) + body.substr(i, n) + "\r\n")) return false;
    }
    gesendet();
    if (antwort.danachHalten && !warteAufFreigabe(generation)) return false;
    // The empty chunk marks the end of the body. Until it is sent, the client has all the data but
    // cannot know that it is complete.
    return v.schreibe("0\r\n\r\n") && halten;
  }
  if (antwort.angekuendigteLaenge) {
    if (!v.schreibe(kopf + "Content-Length: " + std::to_string(*antwort.angekuendigteLaenge) + "\r\n\r\n"))
      return false;
    if (!ohneBody && !v.schreibe(antwort.body)) return false;
    gesendet();
    // More was announced than there is: hold, then drop the connection.
    if (antwort.body.size() < *antwort.angekuendigteLaenge) warteAufFreigabe(generation);
    // For a body that is too short halten is already false, so the connection ends however the
    // wait turned out.
    return halten;
  }
  kopf += "Content-Length: " + std::to_string(antwort.body.size()) + "\r\n\r\n";
  if (!ohneBody) kopf += antwort.body;
  const bool gut = v.schreibe(kopf);  // one write: header and body in the same TLS record where they fit
  gesendet();
  return gut && halten;
}

FakeAntwort FakeOdoo::waehle(const AufgezeichneteAnfrage& anfrage) {
  std::function<std::optional<FakeAntwort>(const AufgezeichneteAnfrage&)> handler;
  {
    std::scoped_lock sperre(lock_);
    // Copied so that the call can run unlocked, and so that replacing the handler meanwhile does
    // not disturb it.
    handler = handler_;
  }
  if (handler)
    if (auto a = handler(anfrage)) return *a;  // called without the lock: it may call back into us
  std::scoped_lock sperre(lock_);
  // For "/a?x=1" the queue of the full target is tried before that of "/a". A used-up queue stays
  // in the map, hence the check for empty.
  for (const std::string& schluessel : {anfrage.ziel, anfrage.pfad}) {
    auto it = warteschlangen_.find(schluessel);
    if (it != warteschlangen_.end() && !it->second.empty()) {
      FakeAntwort a = std::move(it->second.front());
      it->second.erase(it->second.begin());
      return a;
    }
  }
  // Defaults come after both queues, so an answer queued for the path wins over a default set for
  // the exact target.
  for (const std::string& schluessel : {anfrage.ziel, anfrage.pfad})
    if (auto it = standards_.find(schluessel); it != standards_.end()) return it->second;
  return standardFuerAlle_;
}

// Compares a counter instead of a flag, so a release frees only requests recorded before it. A
// request that noted 3 goes on when the counter reaches 4; one recorded after that notes 4 and
// waits for the next release.
bool FakeOdoo::warteAufFreigabe(std::uint64_t generation) {
  std::unique_lock sperre(lock_);
  wecker_.wait(sperre, [&] { return gestoppt_ || freigaben_ > generation; });
  return !gestoppt_;
}

void FakeOdoo::antworte(std::string ziel, FakeAntwort antwort) {
  std::scoped_lock sperre(lock_);
  warteschlangen_[std::move(ziel)].push_back(std::move(antwort));
}

void FakeOdoo::standard(std::string ziel, FakeAntwort antwort) {
  std::scoped_lock sperre(lock_);
  standards_[std::move(ziel)] = std::move(antwort);
}

void FakeOdoo::standardFuerAlle(FakeAntwort antwort) {
  std::scoped_lock sperre(lock_);
  standardFuerAlle_ = std::move(antwort);
}

// Connection threads may run the handler at the same time, so state it shares needs its own
// protection.
void FakeOdoo::beiAnfrage(std::function<std::optional<FakeAntwort>(const AufgezeichneteAnfrage&)> handler) {
  std::scoped_lock sperre(lock_);
  handler_ = std::move(handler);
}

// Returns a copy, which the caller can inspect while the server goes on recording.
std::vector<AufgezeichneteAnfrage> FakeOdoo::anfragen() const {
  std::scoped_lock sperre(lock_);
  return anfragen_;
}

std::vector<AufgezeichneteAnfrage> FakeOdoo::anfragen(std::string_view pfad) const {
  std::scoped_lock sperre(lock_);
  std::vector<AufgezeichneteAnfrage> aus;
  for (const auto& a : anfragen_)
    if (a.pfad == pfad) aus.push_back(a);
  return aus;
}

// n counts from the start of the server, not from this call, so requests recorded earlier count as
// well.
bool FakeOdoo::warteAufAnfragen(std::size_t n, std::chrono::milliseconds hoechstens) const {
  std::unique_lock sperre(lock_);
  return wecker_.wait_for(sperre, hoechstens, [&] { return anfragen_.size() >= n; });
}

bool FakeOdoo::warteAufGesendet(std::size_t n, std::chrono::milliseconds hoechstens) const {
  std::unique_lock sperre(lock_);
  return wecker_.wait_for(sperre, hoechstens, [&] { return gesendet_ >= n; });
}

// Applies to requests recorded from now on; bodies already kept stay as they are.
void FakeOdoo::bodiesNurBis(std::size_t grenze) {
  std::scoped_lock sperre(lock_);
  bodyGrenze_ = grenze;
}

// Counted on accept, before the TLS handshake, so a connection whose handshake fails is included.
std::size_t FakeOdoo::verbindungen() const {
  std::scoped_lock sperre(lock_);
  return angenommen_;
}

void FakeOdoo::ruhendeTrennen() {
  std::unique_lock sperre(lock_);
  // Idle connections are a subset of the open ones, so equal sizes mean that none is busy. After
  // the time limit only those idle by then are closed.
  wecker_.wait_for(sperre, std::chrono::seconds(10), [this] { return ruhend_.size() == offen_.size(); });
  for (int fd : ruhend_) ::shutdown(fd, SHUT_RDWR);
  // The shut-down connections are no longer idle. Their threads wake from the blocked read and
  // clean up themselves, and erasing an entry that is already gone does no harm.
  ruhend_.clear();
}

void FakeOdoo::freigeben() {
  {
    std::scoped_lock sperre(lock_);
    // Raised under the lock so that a waiting thread cannot miss the change between its check and
    // its sleep.
    ++freigaben_;
  }
  wecker_.notify_all();
}

// Rebuilds the signed text from the recorded request and compares signatures. It needs the
// complete body, so a request recorded only as "<n bytes>" does not match its original signature.
bool FakeOdoo::pv1Gueltig(const AufgezeichneteAnfrage& anfrage, std::string_view geraetId, std::string_view secret) {
  const std::string praefix = "PV1 " + std::string(geraetId) + ":";
  const std::string autorisierung = anfrage.kopfWert("authorization");
  if (autorisierung.rfind(praefix, 0) != 0) return false;
  const std::string zeit = anfrage.kopfWert("x-pv-time");
  const std::string nonce = anfrage.kopfWert("x-pv-nonce");
  if (zeit.empty() || nonce.empty()) return false;

  unsigned char puffer[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_Digest(anfrage.body.data(), anfrage.body.size(), puffer, &laenge, EVP_sha256(), nullptr);
  std::string methode = anfrage.methode;  // the method line is upper-case
  std::transform(methode.begin(), methode.end(), methode.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  // Six lines joined by line feeds: the scheme, time, nonce, method, raw target with its query,
  // and the body's SHA-256 in hex. The hash is turned into text here, before the HMAC overwrites
  // the same buffer.
  const std::string kanonisch = "PV1\n" + zeit + "\n" + nonce + "\n" + methode + "\n" + anfrage.ziel + "\n" + hex(puffer, laenge);
  static const unsigned char leer = 0;
  HMAC(EVP_sha256(), secret.empty() ? static_cast<const void*>(&leer) : secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(kanonisch.data()), kanonisch.size(), puffer, &laenge);
  // The comparison is exact, so a signature written in upper-case hex is refused.
  return autorisierung.substr(praefix.size()) == hex(puffer, laenge);
}

}  // namespace pontivo::test
