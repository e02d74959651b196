#pragma once
// Test helpers for the process's surroundings: an environment variable set for one scope, this
// process's environment as a map to change for a child (with its XDG base folders moved), and a
// loopback port where nothing listens.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pontivo::test {

// Sets (or, for nullptr, removes) an environment variable for one scope and restores it afterwards.
class Umgebungsvariable {
 public:
  Umgebungsvariable(const char* name, const char* wert) : name_(name) {
    if (const char* alt = std::getenv(name)) alt_ = alt;
    if (wert) ::setenv(name, wert, 1);
    else ::unsetenv(name);
  }
  ~Umgebungsvariable() {
    if (alt_) ::setenv(name_, alt_->c_str(), 1);
    else ::unsetenv(name_);
  }
  Umgebungsvariable(const Umgebungsvariable&) = delete;
  Umgebungsvariable& operator=(const Umgebungsvariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> alt_;
};

// This process's environment, name to value.
inline std::map<std::string, std::string> umgebungJetzt() {
  std::map<std::string, std::string> u;
  for (char** e = environ; *e; ++e) {
    const std::string z = *e;
    if (const auto gleich = z.find('='); gleich != std::string::npos) u[z.substr(0, gleich)] = z.substr(gleich + 1);
  }
  return u;
}

// Points the XDG base folders of a child's environment (config, state, data, cache) at folders of
// those names below `ordner`, made here.
inline void xdgOrdnerSetzen(std::map<std::string, std::string>& umgebung, const std::filesystem::path& ordner) {
  for (const auto& [variable, name] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_STATE_HOME", "state"},
                                       std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
    std::filesystem::create_directories(ordner / name);
    umgebung[variable] = (ordner / name).string();
  }
}

// A loopback port nobody listens on (bound once, then let go).
inline int geschlossenerPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace pontivo::test
