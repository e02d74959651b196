/*
 * Serves one request per connection on a loopback port and keeps its request line. One thread
 * accepts and starts a further thread per connection, which reads the head, records the first line
 * and then either sends a fixed reply or relays bytes for a tunnel. The polls also watch the read
 * end of one pipe, so closing its write end stops every thread. The record and the thread list are
 * shared under lock_.
 */
#include "support/AufzeichnenderProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pontivo::test {

namespace {

// One send may take only part of the data, so this loops until all is handed over. MSG_NOSIGNAL
// turns a vanished peer into a false result instead of a fatal SIGPIPE.
bool sendeAlles(int fd, const char* daten, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, daten, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    daten += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool sendeAlles(int fd, const std::string& text) { return sendeAlles(fd, text.data(), text.size()); }

// Only loopback targets: tests never reach beyond this machine.
bool istLoopback(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

}  // namespace

AufzeichnenderProxy::AufzeichnenderProxy() {
  lauscher_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lauscher_ < 0 || ::pipe2(stoppRohr_, O_CLOEXEC) != 0) throw std::runtime_error("proxy: socket");
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads the choice back for port_.
  adresse.sin_port = 0;
  socklen_t laenge = sizeof adresse;
  if (::bind(lauscher_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(lauscher_, 16) != 0 ||
      ::getsockname(lauscher_, reinterpret_cast<sockaddr*>(&adresse), &laenge) != 0)
    throw std::runtime_error("proxy: bind");
  port_ = ntohs(adresse.sin_port);
  faden_ = std::thread([this] { annehmen(); });
}

AufzeichnenderProxy::~AufzeichnenderProxy() {
  ::close(stoppRohr_[1]);  // wakes every poll that watches the read end
  // The accepting thread goes first: once it has ended, nobody adds to verbindungen_ after the
  // swap below.
  if (faden_.joinable()) faden_.join();
  std::vector<std::thread> faeden;
  {
    std::scoped_lock sperre(lock_);
    // Joined outside the lock, because a connection thread may still need lock_ to record its
    // request.
    faeden.swap(verbindungen_);
  }
  for (auto& f : faeden) f.join();
  ::close(stoppRohr_[0]);
  ::close(lauscher_);
}

std::vector<std::string> AufzeichnenderProxy::anfragen() const {
  std::scoped_lock sperre(lock_);
  return anfragen_;
}

void AufzeichnenderProxy::annehmen() {
  for (;;) {
    pollfd fds[2] = {{lauscher_, POLLIN, 0}, {stoppRohr_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int verbindung = ::accept4(lauscher_, nullptr, nullptr, SOCK_CLOEXEC);
    if (verbindung < 0) continue;
    std::scoped_lock sperre(lock_);
    verbindungen_.emplace_back([this, verbindung] {
      bedienen(verbindung);
      ::close(verbindung);
    });
  }
}

void AufzeichnenderProxy::bedienen(int verbindung) {
  std::string kopf;
  char puffer[16384];
  // The head may arrive in pieces. Ten seconds of silence, a stop, a closed peer or more than
  // 65536 bytes end the connection with nothing recorded.
  while (kopf.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{verbindung, POLLIN, 0}, {stoppRohr_[0], POLLIN, 0}};
    if (::poll(fds, 2, 10000) <= 0 || fds[1].revents != 0) return;
    const ssize_t n = ::recv(verbindung, puffer, sizeof puffer, 0);
    if (n <= 0) return;
    kopf.append(puffer, static_cast<std::size_t>(n));
    if (kopf.size() > 65536) return;
  }
  const std::string zeile = kopf.substr(0, kopf.find("\r\n"));
  {
    std::scoped_lock sperre(lock_);
    // Recorded before any reply goes out, so a client that has its answer already finds the line
    // in anfragen().
    anfragen_.push_back(zeile);
  }
  if (zeile.rfind("CONNECT ", 0) != 0) {
    sendeAlles(verbindung, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nproxy");
    return;
  }
  const std::string ziel = zeile.substr(8, zeile.find(' ', 8) - 8);
  // The last colon separates the port, so "[::1]:443" splits into "[::1]" and 443. Without a colon
  // the port becomes 0 and is refused.
  const auto doppelpunkt = ziel.rfind(':');
  const std::string host = ziel.substr(0, doppelpunkt);
  const int port = doppelpunkt == std::string::npos ? 0 : std::atoi(ziel.c_str() + doppelpunkt + 1);
  if (!istLoopback(host) || port <= 0) {
    sendeAlles(verbindung, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const int weiter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adresse.sin_port = htons(static_cast<uint16_t>(port));
  if (weiter < 0 || ::connect(weiter, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
    sendeAlles(verbindung, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    if (weiter >= 0) ::close(weiter);
    return;
  }
  sendeAlles(verbindung, "HTTP/1.1 200 Connection established\r\n\r\n");
  // Bytes that came along with the head already belong to the tunnel and would be lost if not
  // forwarded here.
  const std::string rest = kopf.substr(kopf.find("\r\n\r\n") + 4);
  if (!rest.empty()) sendeAlles(weiter, rest);
  for (;;) {
    pollfd fds[3] = {{verbindung, POLLIN, 0}, {weiter, POLLIN, 0}, {stoppRohr_[0], POLLIN, 0}};
    // Thirty seconds without traffic in either direction also end the tunnel.
    if (::poll(fds, 3, 30000) <= 0 || fds[2].revents != 0) break;
    bool ende = false;
    for (int i = 0; i < 2 && !ende; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, puffer, sizeof puffer, 0);
      // fds[1 - i] is the opposite side: index 0 reads the client and writes to the target, index
      // 1 the reverse.
      if (n <= 0 || !sendeAlles(fds[1 - i].fd, puffer, static_cast<std::size_t>(n))) ende = true;
    }
    if (ende) break;
  }
  ::close(weiter);
}

}  // namespace pontivo::test
