#pragma once
// What keeps a shutdown from cutting an installation where systemd runs, as the system's own
// updaters do. A shutdown stops the caller's session scope (or the user service the agent runs in)
// and signals every process in it: the root step and the apt-get and dpkg it starts sit there too.
// So, right before apt-get starts, the step
// - takes a logind inhibitor that blocks shutdown and sleep while it is held (a desktop then asks
//   or waits; the descriptor is held until apt-get has ended), and
// - moves itself into a transient scope of its own, "sorvane-pontivo-update-<pid>.scope", so that
//   apt-get starts there and stopping the caller's session or service signals neither (apt-get is
//   still the step's child, waited for as before).
// Where systemd does not run, or either call fails, the step goes on as before and says why.
#include <filesystem>
#include <functional>
#include <string>

namespace pontivo::WurzelSchritt {

class Abschirmung {
 public:
  // `systemdLaeuft`: the folder systemd makes when it boots the system (/run/systemd/system; empty:
  // never); `systemBus`: the system bus's address. `hinweis` hears why a part was left out.
  Abschirmung(const std::filesystem::path& systemdLaeuft, const std::string& systemBus,
              const std::function<void(const std::string&)>& hinweis);
  // Lets the inhibitor go. The scope stays with the process.
  ~Abschirmung();
  Abschirmung(const Abschirmung&) = delete;
  Abschirmung& operator=(const Abschirmung&) = delete;

 private:
  int sperre_ = -1;
};

}  // namespace pontivo::WurzelSchritt
