/*
 * Checks the local pairing server in two layers: first its parser, origin and code comparison and
 * response text as plain function calls, then the running server over loopback TCP. In the socket
 * tests a request string goes through a small blocking client, which collects bytes until the
 * server closes, and the reply is compared as text. A fake clock replaces waiting for timeouts,
 * and a shared counter records how often the token was handed out. The server must be started
 * before its port is known, because the tests put that port into the Host header as well as into
 * the connection.
 */
#include "QuenorKern/pairing/LokalerKopplungsServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "fakes/FakeUhr.h"

namespace pontivo {
namespace {

using Anfrage = LokalerKopplungsServer::HTTPAnfrage;
using test::FakeUhr;

// Serves as the configured origin of the servers under test and as the default Origin header of
// the requests, so a request is refused for its origin just where a test passes another one.
constexpr const char* kOrigin = "https://odoo.example";

// --- without sockets ---------------------------------------------------------------------------

TEST(HTTPAnfrage, Parse) {
  // One input covers several tolerances: a lower-case method is raised, repeated blanks between
  // the parts collapse, blanks and tabs around a value are cut, and a line without a colon is
  // skipped. Content-Length 4 takes "abcd" out of "abcdEXTRA", so bytes after the body are not
  // part of it.
  const auto a = Anfrage::parse(
      "post  /pv/v1/koppeln?x=1   HTTP/1.1\r\nHost: 127.0.0.1:47810\r\nX-Leer:\t wert \t\r\n"
      "ohne doppelpunkt\r\nContent-Length: 4\r\nhost: spaeter\r\n\r\nabcdEXTRA");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->methode, "POST");
  EXPECT_EQ(a->pfad, "/pv/v1/koppeln?x=1");
  EXPECT_EQ(a->kopf.at("host"), "spaeter");  // the later header wins
  EXPECT_EQ(a->kopf.at("x-leer"), "wert");
  EXPECT_EQ(a->body, "abcd");
  EXPECT_EQ(a->kopf.count("ohne doppelpunkt"), 0u);

  struct Fall {
    const char* name;
    std::string bytes;
    std::optional<std::string> methode;  // nothing: no request (yet)
  };
  // An empty result covers both "needs more bytes" and "not a readable request". A refused length
  // differs: 5000 is above the limit of 4096, so the parser answers "BAD" from the header alone,
  // although no body byte has arrived. 4096 itself is still accepted.
  const std::vector<Fall> faelle{
      {"kopfNichtZuEnde", "GET /pv/v1/ping HTTP/1.1\r\nHost: x\r\n", std::nullopt},
      {"bodyFehltNoch", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", std::nullopt},
      {"nurEinTeil", "GET\r\n\r\n", std::nullopt},
      {"keinUtf8", "GET /\xff HTTP/1.1\r\n\r\n", std::nullopt},
      {"ueberlang", "GET / HTTP/1.1\r\n\xc0\xaf\r\n\r\n", std::nullopt},
      {"zuGrosserBody", "POST /pv/v1/koppeln HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", "BAD"},
      {"negativerBody", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "BAD"},
      {"grenze4096", "POST / HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x'), "POST"},
      {"umlautImKopf", "GET / HTTP/1.1\r\nX-Name: Jörg\r\n\r\n", "GET"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto r = Anfrage::parse(f.bytes);
    // Wrapping the method in an optional lets a missing request compare equal to nullopt without
    // dereferencing an empty result.
    EXPECT_EQ(r ? std::optional<std::string>(r->methode) : std::nullopt, f.methode);
  }
}

// Content-Length is decimal digits and nothing else; any other text refuses the request (method
// "BAD", which no route matches) before the length is used.
TEST(HTTPAnfrage, ContentLengthNurZiffern) {
  struct Fall {
    std::string wert;
    std::string body;
    std::optional<std::string> methode;  // nothing: not complete yet
    std::string erwartetBody;
  };
  // Blanks around the number are cut and leading zeros are harmless: " 007 " means 7, so
  // "abcdefgh" yields "abcdefg". A length of 6 with five bytes present is still incomplete, not
  // wrong. The twenty-digit value does not fit into 64 bits and must be refused rather than wrap
  // around to a small length.
  const std::vector<Fall> faelle{
      {"5", "abcde", "POST", "abcde"},
      {"0", "", "POST", ""},
      {" 007 ", "abcdefgh", "POST", "abcdefg"},
      {"4096", std::string(4096, 'x'), "POST", std::string(4096, 'x')},
      {"6", "abcde", std::nullopt, ""},
      {"4097", "", "BAD", ""},
      {"99999999999999999999", "", "BAD", ""},
      {"-1", "", "BAD", ""},
      {"--5", "abcde", "BAD", ""},
      {"--9223372036854775808", "", "BAD", ""},
      {"+5", "abcde", "BAD", ""},
      {"-0", "", "BAD", ""},
      {"12abc", "", "BAD", ""},
      {"0x10", "", "BAD", ""},
      {"5 5", "abcde", "BAD", ""},
      {"", "", "BAD", ""},
      {"\xd9\xa5", "abcde", "BAD", ""},  // ARABIC-INDIC DIGIT FIVE
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE("Content-Length: " + f.wert);
    // No blank follows the colon here, so the case's text is exactly what the parser sees as the
    // raw header value.
    const auto r = Anfrage::parse("POST /pv/v1/koppeln HTTP/1.1\r\nContent-Length:" + f.wert + "\r\n\r\n" + f.body);
    EXPECT_EQ(r ? std::optional<std::string>(r->methode) : std::nullopt, f.methode);
    if (r) {
      EXPECT_EQ(r->body, f.erwartetBody);
    }
  }
  // Without the header the body is empty.
  const auto ohne = Anfrage::parse("POST /pv/v1/koppeln HTTP/1.1\r\n\r\nabc");
  ASSERT_TRUE(ohne);
  EXPECT_EQ(ohne->methode, "POST");
  EXPECT_EQ(ohne->body, "");
}

TEST(LokalerKopplungsServer, UrsprungUndKonstanterVergleich) {
  EXPECT_EQ(LokalerKopplungsServer::ursprung("HTTPS://Odoo.Example:443/pfad"), "https://odoo.example");
  EXPECT_EQ(LokalerKopplungsServer::ursprung("https://odoo.example:8443"), "https://odoo.example:8443");
  EXPECT_EQ(LokalerKopplungsServer::ursprung("http://h:80"), "http://h");
  EXPECT_EQ(LokalerKopplungsServer::ursprung("http://h:443"), "http://h:443");
  EXPECT_EQ(LokalerKopplungsServer::ursprung("null"), "null");

  EXPECT_TRUE(LokalerKopplungsServer::gleichKonstant("", ""));
  EXPECT_TRUE(LokalerKopplungsServer::gleichKonstant("ABC-123", "ABC-123"));
  EXPECT_FALSE(LokalerKopplungsServer::gleichKonstant("ABC-123", "ABC-1234"));
  EXPECT_FALSE(LokalerKopplungsServer::gleichKonstant("ABC-123", "ABC-124"));
  EXPECT_FALSE(LokalerKopplungsServer::gleichKonstant("", "A"));
  // The explicit length 2 keeps the NUL byte in the string; built from a plain C string it would
  // end after "A" and equal the other side. The comparison must count such a byte as a difference.
  EXPECT_FALSE(LokalerKopplungsServer::gleichKonstant(std::string("A\0", 2), "A"));
}

TEST(LokalerKopplungsServer, AntwortFormat) {
  // Without an origin the response carries no Access-Control header and no Vary. With one, the
  // origin is repeated in its given spelling, capital letter included, and Content-Length counts
  // the body bytes, 2 for "{}".
  EXPECT_EQ(LokalerKopplungsServer::antwort(503, std::nullopt, ""),
            "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Type: application/json\r\n"
            "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(LokalerKopplungsServer::antwort(200, "https://Odoo.example", "{}"),
            "HTTP/1.1 200 OK\r\nConnection: close\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nAccess-Control-Allow-Origin: https://Odoo.example\r\n"
            "Vary: Origin\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type\r\nAccess-Control-Allow-Private-Network: true\r\n"
            "Access-Control-Max-Age: 60\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
}

// --- over real loopback sockets ----------------------------------------------------------------

struct Antwort {
  bool geschlossen = false;  // the server ended the connection
  std::string bytes;
  // "HTTP/1.1 " is nine characters long, so the code sits at positions 9 to 11 and twelve bytes
  // are the least that hold it. A connection closed without an answer gives 0.
  int status() const { return bytes.size() >= 12 ? std::stoi(bytes.substr(9, 3)) : 0; }
  std::string body() const {
    const auto p = bytes.find("\r\n\r\n");
    return p == std::string::npos ? "" : bytes.substr(p + 4);
  }
  // The line breaks on both sides force a match of the whole header line: "Content-Length: 2" is
  // not found in "Content-Length: 20". The last header matches too, because its own line break
  // precedes the blank line. The status line has no break before it and cannot be found this way.
  bool hat(const std::string& zeile) const { return bytes.find("\r\n" + zeile + "\r\n") != std::string::npos; }
};

// Blocking client that owns one socket and closes it in the destructor, so the lifetime of the
// object decides how long a connection occupies a place in the server.
class Klient {
 public:
  explicit Klient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Small pieces leave at once instead of being held back to be merged, which the test with a
    // split request depends on.
    const int ja = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &ja, sizeof ja);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is kept instead of asserted because some tests expect the connection to be
    // refused. Success means that the kernel completed the handshake; the server may not have
    // accepted the connection yet.
    verbunden_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Klient() { ::close(fd_); }
  bool verbunden() const { return verbunden_; }
  // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE
  // would end the test process.
  void senden(std::string_view s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads until the server closes or `grenzeMs` passes (a safety bound, not a timing check).
  Antwort lesen(int grenzeMs = 10000) {
    Antwort a;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The limit starts again with each wait. On a timeout the bytes read so far are returned and
      // `geschlossen` stays false, which is how tests tell a silent server from one that hung up.
      if (::poll(&p, 1, grenzeMs) <= 0) return a;
      char b[4096];
      const ssize_t n = ::recv(fd_, b, sizeof b, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as the
      // server having ended the connection.
      if (n <= 0) {
        a.geschlossen = true;
        return a;
      }
      a.bytes.append(b, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool verbunden_ = false;
};

// Builds a complete request whose Host names the given port. A null `origin` leaves the header
// out, and an empty body leaves out Content-Length, which the parser reads as no body.
std::string anfrage(std::uint16_t port, const std::string& methode, const std::string& pfad,
                    const std::string& body = {}, const char* origin = kOrigin) {
  std::string a = methode + " " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (origin) a += std::string("Origin: ") + origin + "\r\n";
  if (!body.empty()) a += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return a + "\r\n" + body;
}

Antwort senden(std::uint16_t port, const std::string& bytes) {
  Klient k(port);
  EXPECT_TRUE(k.verbunden());
  k.senden(bytes);
  return k.lesen();
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the kernel choose a free port, so tests do not collide with each other or with a
    // running agent; `starten` returns the port really taken.
    server_ = std::make_unique<LokalerKopplungsServer>(kOrigin, "K-42", "tok", "1.2.3", uhr_,
                                                       std::vector<std::uint16_t>{0});
    // The server answers while the test thread is blocked reading, so it works on another thread
    // and the counter has to be atomic.
    server_->setzeBeiTokenAusgegeben([this] { ++ausgegeben_; });
    const auto p = server_->starten();
    ASSERT_TRUE(p);
    port_ = *p;
  }
  std::shared_ptr<FakeUhr> uhr_ = std::make_shared<FakeUhr>();
  std::unique_ptr<LokalerKopplungsServer> server_;
  std::atomic<int> ausgegeben_{0};
  std::uint16_t port_ = 0;
};

TEST_F(ServerTest, Routen) {
  const std::string ping = "{\"app\":\"sorvane-pontivo\",\"ok\":true,\"os\":\"linux\",\"version\":\"1.2.3\"}";
  struct Fall {
    const char* name;
    std::string bytes;
    int status;
    bool cors;
    std::string body;
  };
  const std::string p = std::to_string(port_);
  // A wrong Host or Origin gives 403 without CORS headers, whatever the route. Once both fit, even
  // a failure carries them: the body of 5000 becomes method "BAD", matches no route and ends as
  // 404 with CORS. The path is compared with its query, so "/pv/v1/ping?x" is unknown.
  const std::vector<Fall> faelle{
      {"ping", anfrage(port_, "GET", "/pv/v1/ping"), 200, true, ping},
      {"methodeKlein", anfrage(port_, "get", "/pv/v1/ping"), 200, true, ping},
      {"pingMitQuery", anfrage(port_, "GET", "/pv/v1/ping?x"), 404, true, "{\"ok\":false}"},
      {"preflight", anfrage(port_, "OPTIONS", "/pv/v1/koppeln"), 204, true, ""},
      {"preflightAndererPfad", anfrage(port_, "OPTIONS", "/x"), 403, false, ""},
      {"originGrossUnd443", anfrage(port_, "GET", "/pv/v1/ping", "", "HTTPS://ODOO.example:443"), 200, true, ping},
      {"originAndererPort", anfrage(port_, "GET", "/pv/v1/ping", "", "https://odoo.example:8443"), 403, false, ""},
      {"originHttp", anfrage(port_, "OPTIONS", "/pv/v1/ping", "", "http://odoo.example"), 403, false, ""},
      {"originFehlt", anfrage(port_, "GET", "/pv/v1/ping", "", nullptr), 403, false, ""},
      {"hostGross", "GET /pv/v1/ping HTTP/1.1\r\nHost: LOCALHOST:" + p + "\r\nOrigin: " + kOrigin + "\r\n\r\n", 200, true, ping},
      {"hostOhnePort", "GET /pv/v1/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(kOrigin) + "\r\n\r\n", 403, false, ""},
      {"hostFremd", "GET /pv/v1/ping HTTP/1.1\r\nHost: evil.example:" + p + "\r\nOrigin: " + kOrigin + "\r\n\r\n", 403, false, ""},
      {"bodyZuGross", "POST /pv/v1/koppeln HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: " + kOrigin +
                          "\r\nContent-Length: 5000\r\n\r\n", 404, true, "{\"ok\":false}"},
      {"richtigerCode", anfrage(port_, "POST", "/pv/v1/koppeln", R"({"code":"K-42"})"), 200, true,
       "{\"lokal_token\":\"tok\",\"ok\":true}"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto a = senden(port_, f.bytes);
    EXPECT_TRUE(a.geschlossen);
    EXPECT_EQ(a.status(), f.status);
    EXPECT_EQ(a.body(), f.body);
    EXPECT_TRUE(a.hat("Content-Length: " + std::to_string(f.body.size())));
    EXPECT_EQ(a.bytes.find("Access-Control-Allow-Origin") != std::string::npos, f.cors);
  }
  const auto echo = senden(port_, anfrage(port_, "OPTIONS", "/pv/v1/ping", "", "HTTPS://ODOO.example:443"));
  EXPECT_TRUE(echo.hat("Access-Control-Allow-Origin: HTTPS://ODOO.example:443"));  // as sent
  EXPECT_TRUE(echo.hat("Access-Control-Allow-Private-Network: true"));
  EXPECT_EQ(ausgegeben_, 1);
}

TEST_F(ServerTest, FuenfFalscheCodesSchliessen) {
  // Four ways to be wrong: another code, text that is not JSON, a missing key, and a number where
  // text is required. Each counts as one failed attempt.
  const std::string falsch[] = {R"({"code":"K-41"})", "kein json", R"({"anders":1})",
                                R"({"code":42})"};
  for (const auto& body : falsch) {
    SCOPED_TRACE(body);
    const auto a = senden(port_, anfrage(port_, "POST", "/pv/v1/koppeln", body));
    EXPECT_EQ(a.status(), 403);
    EXPECT_EQ(a.body(), R"({"code":"code_falsch","ok":false})");
    EXPECT_TRUE(a.hat("Vary: Origin"));
  }
  // Four wrong codes do not lock out the right one.
  EXPECT_EQ(senden(port_, anfrage(port_, "POST", "/pv/v1/koppeln", R"({"code":"K-42"})")).status(), 200);
  // The right code works repeatedly and does not reset the failures: four wrong, two right and one
  // more wrong still reach the limit of five.
  EXPECT_EQ(senden(port_, anfrage(port_, "POST", "/pv/v1/koppeln", R"({"code":"K-42"})")).status(), 200);
  EXPECT_EQ(ausgegeben_, 2);
  // An idle connection opened before the server closes itself is answered with 503 afterwards.
  Klient wartend(port_);
  ASSERT_TRUE(wartend.verbunden());
  EXPECT_EQ(senden(port_, anfrage(port_, "POST", "/pv/v1/koppeln", "{}")).status(), 403);  // the fifth
  wartend.senden(anfrage(port_, "POST", "/pv/v1/koppeln", R"({"code":"K-42"})"));
  const auto sechste = wartend.lesen();
  EXPECT_EQ(sechste.status(), 503);
  EXPECT_EQ(sechste.bytes.find("Access-Control"), std::string::npos);
  EXPECT_EQ(ausgegeben_, 2);
  EXPECT_FALSE(server_->port());
  EXPECT_FALSE(Klient(port_).verbunden());  // the port is released
}

// A server given an empty code never hands out the token: a request without a code would match it.
TEST(LokalerKopplungsServerCode, LeererCodePasstNie) {
  LokalerKopplungsServer s(kOrigin, "", "tok", "1.2.3", std::make_shared<FakeUhr>(), {0});
  const auto port = s.starten();
  ASSERT_TRUE(port);
  // Three attempts stay below the five that close the server, so each one must be answered with
  // 403 and not 503.
  for (const std::string body : {"", "{}", R"({"code":""})"}) {
    SCOPED_TRACE(body);
    Anfrage a;
    a.methode = "POST";
    a.pfad = "/pv/v1/koppeln";
    // Host and origin have to be acceptable here, otherwise the 403 would come from those checks
    // and prove nothing about the code. The keys are lower case, as the parser stores them.
    a.kopf = {{"host", "127.0.0.1:" + std::to_string(*port)}, {"origin", kOrigin}};
    a.body = body;
    const std::string antwort = s.bearbeiten(a);
    EXPECT_EQ(antwort.rfind("HTTP/1.1 403", 0), 0u) << antwort;
    EXPECT_EQ(antwort.find("tok"), std::string::npos) << antwort;
  }
}

TEST_F(ServerTest, KopfUeberMehrerePaketeWirdZusammengesetzt) {
  Klient k(port_);
  const std::string a = anfrage(port_, "POST", "/pv/v1/koppeln", R"({"code":"K-42"})");
  // The cuts fall inside the method, right after the first line (30 bytes), in the middle of the
  // blank line that ends the headers, and two bytes before the end of the body.
  const std::size_t schnitte[] = {3, 30, a.find("\r\n\r\n") + 2, a.size() - 2};
  std::size_t von = 0;
  for (const auto bis : schnitte) {
    k.senden(std::string_view(a).substr(von, bis - von));
    von = bis;
    const auto zwischen = k.lesen(100);  // an incomplete request gets no answer
    ASSERT_FALSE(zwischen.geschlossen);
    ASSERT_TRUE(zwischen.bytes.empty());
  }
  k.senden(std::string_view(a).substr(von));
  EXPECT_EQ(k.lesen().status(), 200);
}

TEST_F(ServerTest, KopfOhneEndeUeberDerGrenzeBekommtKeineAntwort) {
  Klient k(port_);
  // No blank line ever ends these headers, so the server has to stop at a size limit instead of
  // collecting 17 KiB and more.
  k.senden("GET /pv/v1/ping HTTP/1.1\r\nX: " + std::string(17 * 1024, 'a'));
  const auto a = k.lesen();
  EXPECT_TRUE(a.geschlossen);
  EXPECT_TRUE(a.bytes.empty());
}

TEST_F(ServerTest, UntaetigeVerbindungWirdNachFuenfSekundenGetrennt) {
  Klient k(port_);
  k.senden("GET /pv/v1/ping HTTP/1.1\r\n");
  // The real wait gives the server time to accept the connection and note its start before the
  // fake clock moves. Real time does not count towards the timeout: 4999 ms keep the connection,
  // one more makes 5000 and ends it.
  EXPECT_FALSE(k.lesen(200).geschlossen);
  uhr_->vorstellen(std::chrono::milliseconds(4999));
  EXPECT_FALSE(k.lesen(200).geschlossen);
  uhr_->vorstellen(std::chrono::milliseconds(1));
  const auto a = k.lesen();
  EXPECT_TRUE(a.geschlossen);
  EXPECT_TRUE(a.bytes.empty());
}

TEST_F(ServerTest, HoechstensSechzehnVerbindungenZugleich) {
  std::vector<std::unique_ptr<Klient>> offen;
  for (std::size_t i = 0; i < LokalerKopplungsServer::maxVerbindungen; ++i) {
    offen.push_back(std::make_unique<Klient>(port_));
    offen.back()->senden("G");
  }
  Klient mehr(port_);  // queued behind the sixteen: waits in the backlog
  mehr.senden(anfrage(port_, "GET", "/pv/v1/ping"));
  EXPECT_TRUE(mehr.lesen(300).bytes.empty());
  offen.front().reset();  // one place frees up
  EXPECT_EQ(mehr.lesen().status(), 200);
}

TEST(LokalerKopplungsServerPorts, BelegtePortsWerdenUebersprungen) {
  // Occupies a port chosen by the kernel and returns its descriptor and number; the caller has to
  // close the descriptor.
  auto belegen = [](bool lauschen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (lauschen) {
      EXPECT_EQ(::listen(fd, 1), 0);
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    return std::pair<int, std::uint16_t>(fd, ntohs(a.sin_port));
  };
  const auto erster = belegen(true);
  const auto zweiter = belegen(false);  // bound without listening also counts as taken
  // Reserved while the other two are still held, so the three ports differ; it is released just
  // before the server tries them in order.
  const auto frei = belegen(false);
  ::close(frei.first);
  LokalerKopplungsServer s(kOrigin, "K", "t", "1", std::make_shared<FakeUhr>(),
                           {erster.second, zweiter.second, frei.second});
  ASSERT_EQ(s.starten(), frei.second);
  EXPECT_EQ(s.port(), frei.second);
  // A Host naming another port is refused even on loopback: it must name the port the server
  // really took.
  const std::string aufErsten = "GET /pv/v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(erster.second) + "\r\nOrigin: " + kOrigin + "\r\n\r\n";
  EXPECT_EQ(senden(frei.second, aufErsten).status(), 403);
  EXPECT_EQ(senden(frei.second, anfrage(frei.second, "GET", "/pv/v1/ping")).status(), 200);
  s.schliessen();
  EXPECT_FALSE(Klient(frei.second).verbunden());
  ::close(erster.first);
  ::close(zweiter.first);
}

TEST(LokalerKopplungsServerPorts, StandardbereichUndKeinFreierPort) {
  LokalerKopplungsServer s(kOrigin, "K", "t", "1", std::make_shared<FakeUhr>());
  const auto p = s.starten();
  if (!p) GTEST_SKIP() << "ports 47810-47819 are all taken on this machine";
  EXPECT_GE(*p, 47810);
  EXPECT_LE(*p, 47819);
  // A second server cannot share the port of the first.
  LokalerKopplungsServer zweiter(kOrigin, "K", "t", "1", std::make_shared<FakeUhr>(), {*p});
  EXPECT_FALSE(zweiter.starten());
  EXPECT_FALSE(zweiter.port());
}

}  // namespace
}  // namespace pontivo
