#pragma once
// Whether more than one user is logged in to this computer; the local pairing server is offered
// only when not. The check never blocks on a service (it reads logind's state files).
#include <string>
#include <sys/types.h>
#include <vector>

namespace pontivo {

class Sitzungen {
 public:
  virtual ~Sitzungen() = default;
  // True when several users are logged in, and whenever that cannot be determined.
  virtual bool mehrereBenutzerAngemeldet() const = 0;
};

// sd-login: distinct users with an "active" or "online" session of class "user".
class LogindSitzungen final : public Sitzungen {
 public:
  struct Sitzung {
    uid_t uid;
    std::string klasse;
    std::string zustand;
  };
  bool mehrereBenutzerAngemeldet() const override;
  // The rule on a list of sessions, apart from the system query.
  static bool mehrereIn(const std::vector<Sitzung>& sitzungen);
};

}  // namespace pontivo
