/*
 * Opens a TCP connection to the loopback address, sends the request in one call and collects the
 * answer until the peer closes, an error occurs or nothing arrives for ten seconds. browserAnfrage
 * only builds the HTTP text and hands it to lokaleAnfrage.
 */
#include "support/LokaleAnfrage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pontivo::test {

std::string lokaleAnfrage(std::uint16_t port, std::string_view bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string antwort;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The ten seconds apply to each wait and start afresh after every chunk. On a timeout, what
      // has arrived so far is still returned.
      if (::poll(&p, 1, 10000) <= 0) break;
      char b[4096];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n <= 0) break;
      antwort.append(b, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return antwort;
}

std::string browserAnfrage(std::uint16_t port, std::string_view methode, std::string_view pfad,
                           std::string_view origin, std::string_view jsonBody) {
  std::string a = std::string(methode) + " " + std::string(pfad) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                  std::to_string(port) + "\r\nOrigin: " + std::string(origin) + "\r\n";
  // Content-Length counts bytes, as HTTP requires; without a body both headers are left out.
  if (!jsonBody.empty())
    a += "Content-Type: application/json\r\nContent-Length: " + std::to_string(jsonBody.size()) + "\r\n";
  a += "\r\n";
  a += jsonBody;
  return lokaleAnfrage(port, a);
}

}  // namespace pontivo::test
