/*
 * Serves a few fixed routes over loopback with one poll thread that owns every connection from
 * accept to close. Received bytes collect in a buffer until the parser yields a request; the
 * handler turns that into a complete response, which is sent in as many pieces as the socket
 * takes. Other threads touch only the state under the lock and an eventfd: closing sets a flag,
 * shuts the listener down and wakes the thread, which then closes the descriptor itself. The
 * callback has to be set before the start, and a start can be tried once only.
 */
#include "QuenorKern/pairing/LokalerKopplungsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/odoo/UrlTeile.h"

namespace pontivo {

namespace {

constexpr std::string_view kWeite = "\r\n\r\n";
constexpr std::size_t kMaxBody = 4096;

// ASCII only and independent of the locale; the bytes of multi-byte characters pass through
// unchanged.
std::string klein(std::string_view s) {
  std::string aus(s);
  for (char& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aus;
}

std::string gross(std::string_view s) {
  std::string aus(s);
  for (char& c : aus)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return aus;
}

// The lead byte gives the number n of continuation bytes and the top bits of the code point; each
// continuation byte adds six bits. For C3 A9, n is 1 and cp starts at 3, then becomes 3 * 64 +
// 0x29 = 0xE9.
bool istUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so this refuses a sequence cut off by the
    // end of the text before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto f = static_cast<unsigned char>(s[i + k]);
      if ((f & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (f & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += n + 1;
  }
  return true;
}

std::string_view trimmen(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A length as HTTP writes it: ASCII digits and nothing else (no sign, no blank inside); nothing
// for any other text and on overflow.
std::optional<std::uint64_t> laenge(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t wert = 0;
  // from_chars reports overflow as an error instead of wrapping: 18446744073709551616, one more
  // than 64 bits hold, gives nothing.
  const auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert);
  if (fehler != std::errc() || ende != s.data() + s.size()) return std::nullopt;
  return wert;
}

const char* grund(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

}  // namespace

// --- request parsing ---------------------------------------------------------------------------

std::optional<LokalerKopplungsServer::HTTPAnfrage> LokalerKopplungsServer::HTTPAnfrage::parse(
    std::string_view bytes) {
  const auto kopfEnde = bytes.find(kWeite);
  if (kopfEnde == std::string_view::npos) return std::nullopt;
  const std::string_view kopfText = bytes.substr(0, kopfEnde);
  // Nothing is also the result for an incomplete head, so schleife keeps such a connection open
  // without an answer until it grows too large or too old.
  if (!istUtf8(kopfText)) return std::nullopt;

  std::vector<std::string_view> zeilen;
  // The push comes before the exit test, so even an empty head yields one line and zeilen[0] below
  // exists.
  for (std::size_t start = 0;;) {
    const auto ende = kopfText.find("\r\n", start);
    zeilen.push_back(kopfText.substr(start, ende == std::string_view::npos ? ende : ende - start));
    if (ende == std::string_view::npos) break;
    start = ende + 2;
  }

  std::vector<std::string_view> teile;
  // Runs of spaces count as one separator. Only the first two words are needed; the protocol
  // version after them is not looked at.
  for (std::size_t i = 0; i < zeilen[0].size();) {
    if (zeilen[0][i] == ' ') {
      ++i;
      continue;
    }
    const auto ende = std::min(zeilen[0].find(' ', i), zeilen[0].size());
    teile.push_back(zeilen[0].substr(i, ende - i));
    i = ende;
  }
  if (teile.size() < 2) return std::nullopt;

  HTTPAnfrage a;
  for (std::size_t z = 1; z < zeilen.size(); ++z) {
    const auto doppelpunkt = zeilen[z].find(':');
    if (doppelpunkt == std::string_view::npos) continue;
    // A repeated header overwrites the earlier value, so the last one counts.
    a.kopf[klein(zeilen[z].substr(0, doppelpunkt))] =
        std::string(trimmen(zeilen[z].substr(doppelpunkt + 1)));
  }
  // A length that is not plain digits, or above the bound, is refused before it is used:
  // answered, but matched by no route.
  std::optional<std::uint64_t> bodyLaenge = 0;
  // A missing header leaves the length at 0 and thus the body empty, whatever follows the head. A
  // malformed one empties the optional, which keeps it apart from a real 0.
  if (auto it = a.kopf.find("content-length"); it != a.kopf.end()) bodyLaenge = laenge(it->second);
  if (!bodyLaenge || *bodyLaenge > kMaxBody) {
    a.methode = "BAD";
    return a;
  }
  const std::string_view rest = bytes.substr(kopfEnde + kWeite.size());
  // With a length of 20 and 12 bytes received, the result is nothing; schleife parses the longer
  // buffer again from its start after the next read.
  if (rest.size() < *bodyLaenge) return std::nullopt;
  a.methode = gross(teile[0]);
  a.pfad = std::string(teile[1]);
  a.body = std::string(rest.substr(0, *bodyLaenge));
  return a;
}

// --- pure helpers ------------------------------------------------------------------------------

std::vector<std::uint16_t> LokalerKopplungsServer::standardPorts() {
  std::vector<std::uint16_t> p;
  for (std::uint16_t port = 47810; port <= 47819; ++port) p.push_back(port);
  return p;
}

// Both the configured address and the Origin header pass through here, so differences in case or
// an explicit default port do not make them unequal.
std::string LokalerKopplungsServer::ursprung(std::string_view text) {
  const auto t = UrlTeile::zerlegen(text);
  if (!t || !t->schema || t->schema->empty() || !t->host || t->host->empty())
    return std::string(text);
  const std::string schema = klein(*t->schema);
  std::string aus = schema + "://" + klein(*t->host);
  // Every scheme but https counts as port 80: https with 443 loses its port, http with 443 keeps
  // ":443".
  const int standard = schema == "https" ? 443 : 80;
  if (t->port && *t->port != standard) {
    aus.push_back(':');
    aus.append(std::to_string(*t->port));
  }
  return aus;
}

bool LokalerKopplungsServer::gleichKonstant(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  // Both padded with zero bytes to the longer length; the lengths themselves count as well.
  std::string pa(a), pb(b);
  pa.resize(n, '\0');
  pb.resize(n, '\0');
  const int inhalt = n == 0 ? 0 : CRYPTO_memcmp(pa.data(), pb.data(), n);
  // Padding alone would make "ab" equal to "ab" followed by a zero byte, so the lengths are
  // compared too. Two empty texts are equal, which is why bearbeiten tests for an empty code
  // first.
  return (inhalt | static_cast<int>(a.size() != b.size())) == 0;
}

std::string LokalerKopplungsServer::antwort(int status, const std::optional<std::string>& origin,
                                            std::string_view text) {
  std::string a = "HTTP/1.1 " + std::to_string(status) + " " + grund(status) + "\r\n";
  a += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  if (origin) {
    a += "Access-Control-Allow-Origin: " + *origin + "\r\n";
    // The header above repeats the request's own origin, so the response differs from origin to
    // origin.
    a += "Vary: Origin\r\n";
    a += "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
    a += "Access-Control-Allow-Headers: Content-Type\r\n";
    a += "Access-Control-Allow-Private-Network: true\r\n";
    a += "Access-Control-Max-Age: 60\r\n";
  }
  a += "Content-Type: application/json\r\n";
  a += "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n";
  a.append(text);
  return a;
}

// --- lifecycle ---------------------------------------------------------------------------------

LokalerKopplungsServer::LokalerKopplungsServer(std::string_view origin, std::string code,
                                               std::string lokalToken, std::string appVersion,
                                               std::shared_ptr<const Uhr> uhr,
                                               std::vector<std::uint16_t> ports)
    : erlaubteOrigin_(ursprung(origin)),
      code_(std::move(code)),
      lokalToken_(std::move(lokalToken)),
      appVersion_(std::move(appVersion)),
      uhr_(std::move(uhr)),
      ports_(std::move(ports)),
      weckFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LokalerKopplungsServer::~LokalerKopplungsServer() {
  schliessen();
  if (faden_.joinable()) {
    // Closing alone does not end schleife; it runs until a stop is requested. The request must
    // precede the wake-up, or the thread could go back into a poll without a timeout and the join
    // would hang.
    faden_.request_stop();
    wecken();
    faden_.join();
  }
  std::scoped_lock l(lock_);
  // Still open if the thread saw the stop before it reached its own closing step. After the join
  // nothing else uses either descriptor.
  if (lauschFd_ >= 0) ::close(lauschFd_);
  if (weckFd_ >= 0) ::close(weckFd_);
  lauschFd_ = -1;
}

void LokalerKopplungsServer::setzeBeiTokenAusgegeben(std::function<void()> f) {
  beiTokenAusgegeben_ = std::move(f);
}

std::optional<std::uint16_t> LokalerKopplungsServer::port() const {
  std::scoped_lock l(lock_);
  return port_;
}

void LokalerKopplungsServer::wecken() {
  if (weckFd_ < 0) return;
  const std::uint64_t eins = 1;
  // The write fails if the counter is full, but then the descriptor is readable already and poll
  // returns anyway.
  [[maybe_unused]] const auto n = ::write(weckFd_, &eins, sizeof eins);
}

std::optional<std::uint16_t> LokalerKopplungsServer::starten() {
  {
    std::scoped_lock l(lock_);
    if (gestartet_ || geschlossen_) return std::nullopt;
    // Set before binding, so a start that finds no free port cannot be repeated, and two callers
    // never both reach the assignment of faden_.
    gestartet_ = true;
  }
  if (weckFd_ < 0) return std::nullopt;  // without a wake-up the thread could never be stopped
  for (const std::uint16_t p : ports_) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // SO_REUSEADDR only lets us bind over our own connections in TIME_WAIT; on Linux it never
    // allows a second listener on a port in use. SO_REUSEPORT (which would) is never set.
    const int ja = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
    sockaddr_in adr{};
    adr.sin_family = AF_INET;
    adr.sin_port = htons(p);
    adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t laenge = sizeof adr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&adr), sizeof adr) != 0 ||
        ::listen(fd, static_cast<int>(maxVerbindungen)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&adr), &laenge) != 0) {
      ::close(fd);
      continue;
    }
    // For port 0 this is the port the system chose. The Host check in bearbeiten needs the real
    // number.
    const std::uint16_t gebunden = ntohs(adr.sin_port);
    {
      std::scoped_lock l(lock_);
      if (geschlossen_) {  // closed while we were binding
        ::close(fd);
        return std::nullopt;
      }
      // Stored before the thread starts, so its first pass already finds the listener and requests
      // find the port.
      lauschFd_ = fd;
      port_ = gebunden;
    }
    faden_ = std::jthread([this](std::stop_token s) { schleife(s); });
    return gebunden;
  }
  return std::nullopt;
}

void LokalerKopplungsServer::schliessen() {
  {
    std::scoped_lock l(lock_);
    // Closing the descriptor from this thread could free its number for reuse while schleife still
    // polls or accepts on it; hence only the flag, the shutdown and the wake-up happen here.
    geschlossen_ = true;
    port_.reset();
    // Releases the port at once; the poll thread closes the descriptor.
    if (lauschFd_ >= 0) ::shutdown(lauschFd_, SHUT_RDWR);
  }
  wecken();
}

// --- requests ----------------------------------------------------------------------------------

std::string LokalerKopplungsServer::bearbeiten(const HTTPAnfrage& anfrage) {
  std::optional<std::uint16_t> port;
  {
    std::scoped_lock l(lock_);
    if (geschlossen_) return antwort(503, std::nullopt, "");
    port = port_;
  }
  const auto kopf = [&](const char* name) {
    auto it = anfrage.kopf.find(name);
    return it == anfrage.kopf.end() ? std::string() : it->second;
  };
  const std::string host = klein(kopf("host"));
  const std::string portText = port ? std::to_string(*port) : std::string("-");
  if (host != "127.0.0.1:" + portText && host != "localhost:" + portText)
    return antwort(403, std::nullopt, "");
  const std::string origin = kopf("origin");
  if (origin.empty() || ursprung(origin) != erlaubteOrigin_) return antwort(403, std::nullopt, "");

  // The whole target is compared, so a query such as "/pv/v1/ping?x=1" makes the path unknown.
  const bool bekannt = anfrage.pfad == "/pv/v1/ping" || anfrage.pfad == "/pv/v1/koppeln";
  // The browser's preflight request: a known path gets the CORS headers that let the real request
  // follow, any other path gets 403 without them.
  if (anfrage.methode == "OPTIONS")
    return bekannt ? antwort(204, origin, "") : antwort(403, std::nullopt, "");
  if (anfrage.methode == "GET" && anfrage.pfad == "/pv/v1/ping") {
    const JSONWert ping(JSONWert::Objekt{
        {"ok", true}, {"app", "sorvane-pontivo"}, {"version", appVersion_}, {"os", "linux"}});
    return antwort(200, origin, JSONSchreiber::daten(ping));
  }
  if (anfrage.methode == "POST" && anfrage.pfad == "/pv/v1/koppeln") {
    // Stays empty if the body is not JSON, has no code or holds one that is not text; each of
    // these counts as a wrong attempt below.
    std::string vorgelegt;
    if (const auto body = JSONWert::parse(anfrage.body))
      if (const auto* c = body->finde("code"))
        if (const auto* t = c->alsText()) vorgelegt = *t;
    // An empty code would match a request that presents none.
    if (!code_.empty() && gleichKonstant(vorgelegt, code_)) {
      // Runs before the answer is even built, so it does not show that the browser received the
      // token.
      if (beiTokenAusgegeben_) beiTokenAusgegeben_();
      const JSONWert token(JSONWert::Objekt{{"ok", true}, {"lokal_token", lokalToken_}});
      return antwort(200, origin, JSONSchreiber::daten(token));
    }
    bool zuViele = false;
    {
      std::scoped_lock l(lock_);
      // Counted across all connections. The fifth wrong code raises the counter to 5 and sets the
      // flag; a right code in between does not lower it.
      zuViele = ++fehlversuche_ >= maxFehlversuche;
    }
    std::string a = antwort(403, origin,
                            JSONSchreiber::daten(JSONWert(JSONWert::Objekt{
                                {"ok", false}, {"code", "code_falsch"}})));
    // Must stay outside the block above, because schliessen takes lock_ itself. The finished text
    // keeps the fifth attempt at 403 instead of 503.
    if (zuViele) schliessen();  // after this answer has been produced
    return a;
  }
  // Requests with the method "BAD" end here too, once they have passed the host and origin checks.
  return antwort(404, origin, JSONSchreiber::daten(JSONWert(JSONWert::Objekt{{"ok", false}})));
}

// --- the poll thread ---------------------------------------------------------------------------

struct LokalerKopplungsServer::Verbindung {
  // -1 marks a closed connection. It stays in the vector until the end of the pass, so that
  // positions still match the poll array.
  int fd = -1;
  std::int64_t ankunftMs = 0;
  std::string puffer;
  std::string ausgabe;      // the answer once computed
  std::size_t gesendet = 0;
  bool antwortet = false;
};

void LokalerKopplungsServer::schleife(std::stop_token stopp) {
  std::vector<Verbindung> verbindungen;
  auto schliesseVerbindung = [](Verbindung& v) {
    if (v.fd >= 0) ::close(v.fd);
    v.fd = -1;
  };

  while (!stopp.stop_requested()) {
    int lausch = -1;
    bool zu = false;
    {
      std::scoped_lock l(lock_);
      zu = geschlossen_;
      // The loop goes on after the listener is closed: connections already accepted still get
      // their answer, a 503 for requests parsed from now on.
      if (zu && lauschFd_ >= 0) {
        ::close(lauschFd_);
        lauschFd_ = -1;
      }
      lausch = lauschFd_;
    }

    std::vector<pollfd> fds;
    fds.push_back({weckFd_, POLLIN, 0});
    // At the limit the listener is left out of the poll, since a waiting client would otherwise
    // make it return at once in every pass.
    const bool annehmen = lausch >= 0 && verbindungen.size() < maxVerbindungen;
    if (annehmen) fds.push_back({lausch, POLLIN, 0});
    // Slot 0 is the eventfd, slot 1 the listener if there is one, so connections start at 1 or 2.
    const std::size_t erste = fds.size();
    for (const auto& v : verbindungen)
      fds.push_back({v.fd, static_cast<short>(v.antwortet ? POLLOUT : POLLIN), 0});

    // With connections open we look at the clock at least every 100 ms (the clock may be a test's).
    const int warten = verbindungen.empty() ? -1 : 100;
    if (::poll(fds.data(), fds.size(), warten) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      std::uint64_t zaehler = 0;
      // Reading resets the counter; otherwise the eventfd would stay readable and the loop would
      // spin.
      [[maybe_unused]] const auto n = ::read(weckFd_, &zaehler, sizeof zaehler);
    }
    const std::int64_t jetzt = uhr_->monotonMs();

    for (std::size_t i = 0; i < verbindungen.size(); ++i) {
      Verbindung& v = verbindungen[i];
      const short ereignis = fds[erste + i].revents;
      // The age runs from accept and is not extended by traffic: accepted at 1000, a connection is
      // cut in the first pass at 6000 or later, even halfway through its answer.
      if (jetzt - v.ankunftMs >= verbindungsDauerMs) {
        schliesseVerbindung(v);
        continue;
      }
      if (!v.antwortet && (ereignis & (POLLIN | POLLHUP | POLLERR))) {
        char block[maxLesen];
        // One read per pass is enough, because poll reports the descriptor again while bytes
        // remain.
        const ssize_t n = ::recv(v.fd, block, sizeof block, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {  // closed before a whole request arrived, or a read error
          schliesseVerbindung(v);
          continue;
        }
        v.puffer.append(block, static_cast<std::size_t>(n));
        // Two full reads of 8192 bytes just fit; one more byte cuts the connection.
        if (v.puffer.size() > maxPuffer) {
          schliesseVerbindung(v);
          continue;
        }
        if (auto anfrage = HTTPAnfrage::parse(v.puffer)) {
          v.ausgabe = bearbeiten(*anfrage);
          v.antwortet = true;
          v.puffer.clear();
        } else {
          continue;
        }
      }
      if (v.antwortet) {
        // Sending starts in the pass that computed the answer. If the socket is full, gesendet
        // keeps the position and POLLOUT resumes from there.
        while (v.gesendet < v.ausgabe.size()) {
          const ssize_t n = ::send(v.fd, v.ausgabe.data() + v.gesendet,
                                   v.ausgabe.size() - v.gesendet, MSG_NOSIGNAL);
          if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) break;
            schliesseVerbindung(v);
            break;
          }
          v.gesendet += static_cast<std::size_t>(n);
        }
        if (v.fd >= 0 && v.gesendet == v.ausgabe.size()) {
          ::shutdown(v.fd, SHUT_WR);
          schliesseVerbindung(v);
        }
      }
    }
    // Only now may positions shift, as the poll results of the connections are no longer needed.
    // Doing it before the accept loop frees their places for new clients.
    std::erase_if(verbindungen, [](const Verbindung& v) { return v.fd < 0; });

    // Without annehmen, slot 1 belongs to a connection or does not exist, so the flag has to be
    // tested first.
    if (annehmen && (fds[1].revents & POLLIN)) {
      while (verbindungen.size() < maxVerbindungen) {
        const int fd = ::accept4(lausch, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        verbindungen.push_back(Verbindung{fd, jetzt, {}, {}, 0, false});
      }
    }
  }
  for (auto& v : verbindungen) schliesseVerbindung(v);
}

}  // namespace pontivo
