#pragma once
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pontivo::test {

// A small HTTP proxy on 127.0.0.1 for proxy tests. It records the request line of every request
// ("CONNECT 127.0.0.1:443 HTTP/1.1", "GET http://127.0.0.1:9/x HTTP/1.1"), tunnels CONNECT to
// loopback targets only, and answers every plain request itself with 200 and the body "proxy".
class AufzeichnenderProxy {
 public:
  AufzeichnenderProxy();
  ~AufzeichnenderProxy();
  AufzeichnenderProxy(const AufzeichnenderProxy&) = delete;
  AufzeichnenderProxy& operator=(const AufzeichnenderProxy&) = delete;

  int port() const { return port_; }
  std::vector<std::string> anfragen() const;

 private:
  void annehmen();
  void bedienen(int verbindung);

  int lauscher_ = -1;
  int stoppRohr_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex lock_;
  std::vector<std::string> anfragen_;  // guarded by lock_
  std::vector<std::thread> verbindungen_;  // guarded by lock_
  std::thread faden_;
};

}  // namespace pontivo::test
