#pragma once
// The small HTTP/1.1 server on 127.0.0.1 through which the server's confirmation page, running in
// a browser on this computer, fetches the local token of a pairing flow. One instance per flow.
//
// Limits: bound to 127.0.0.1 only (first free port of 47810-47819); one request per connection;
// reads of at most 8192 bytes; a connection whose buffer passes 16,384 bytes, or that is older than
// 5 s, is cut without an answer; at most 16 connections at a time (further ones wait in the
// backlog); the fifth wrong code closes the server, after which every request gets 503.
//
// Threads: `starten` binds on the caller's thread and starts the one poll thread that accepts,
// reads, answers and times out every connection. `schliessen` may come from any thread. The token
// callback runs on the poll thread without any lock held. The destructor stops and joins the
// thread; it must not run on that thread (the callback must not drop the last reference).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuenorKern/config/Uhr.h"

namespace pontivo {

class LokalerKopplungsServer {
 public:
  struct HTTPAnfrage {
    std::string methode;                      // upper-cased
    std::string pfad;                         // request target as sent, query included
    std::map<std::string, std::string> kopf;  // lower-cased names, trimmed values
    std::string body;

    // One request from the bytes received so far; nothing while the head is incomplete or not
    // UTF-8. A Content-Length that is not plain decimal digits, or over 4096, gives the method
    // "BAD" (no route matches it).
    static std::optional<HTTPAnfrage> parse(std::string_view bytes);
  };

  static std::vector<std::uint16_t> standardPorts();  // 47810 ... 47819
  static constexpr int maxFehlversuche = 5;
  static constexpr std::size_t maxVerbindungen = 16;
  static constexpr std::size_t maxPuffer = 16384;
  static constexpr std::size_t maxLesen = 8192;
  static constexpr std::int64_t verbindungsDauerMs = 5000;

  // `origin` is the pairing server's base; `ports` are tried in order (0 lets the system choose,
  // for tests). `uhr` times the connections.
  LokalerKopplungsServer(std::string_view origin, std::string code, std::string lokalToken,
                         std::string appVersion, std::shared_ptr<const Uhr> uhr,
                         std::vector<std::uint16_t> ports = standardPorts());
  ~LokalerKopplungsServer();
  LokalerKopplungsServer(const LokalerKopplungsServer&) = delete;
  LokalerKopplungsServer& operator=(const LokalerKopplungsServer&) = delete;

  // Set before `starten`; called each time the token is handed out.
  void setzeBeiTokenAusgegeben(std::function<void()> f);
  // Binds the first free port and starts serving; nothing when no port could be bound. Once.
  std::optional<std::uint16_t> starten();
  // Closes for good: the port is released at once, requests still in flight get 503.
  void schliessen();
  std::optional<std::uint16_t> port() const;

  // Lower-cased scheme and host, plus the port when it is not the scheme's default (443 for
  // https, 80 otherwise); the text unchanged when it has no scheme or host.
  static std::string ursprung(std::string_view text);
  // Compares in time that depends only on the longer length.
  static bool gleichKonstant(std::string_view a, std::string_view b);
  // One complete response; the CORS headers only with an origin (one that has passed the check).
  static std::string antwort(int status, const std::optional<std::string>& origin,
                             std::string_view text);
  // The complete answer for one request. Called on the poll thread; public for tests.
  std::string bearbeiten(const HTTPAnfrage& anfrage);

 private:
  struct Verbindung;
  void schleife(std::stop_token stopp);
  void wecken();

  const std::string erlaubteOrigin_;
  const std::string code_;
  const std::string lokalToken_;
  const std::string appVersion_;
  const std::shared_ptr<const Uhr> uhr_;
  const std::vector<std::uint16_t> ports_;
  std::function<void()> beiTokenAusgegeben_;  // set before starten, read by the poll thread

  mutable std::mutex lock_;
  int lauschFd_ = -1;                 // guarded by lock_; closed by the poll thread
  int fehlversuche_ = 0;              // guarded by lock_; never reset
  bool geschlossen_ = false;          // guarded by lock_
  bool gestartet_ = false;            // guarded by lock_
  std::optional<std::uint16_t> port_;  // guarded by lock_

  const int weckFd_;    // eventfd that interrupts poll(); -1 when none could be made
  std::jthread faden_;  // last: stopped and joined before the fields above go
};

}  // namespace pontivo
