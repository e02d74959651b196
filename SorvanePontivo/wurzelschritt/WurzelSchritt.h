#pragma once
// The root step of the self-update: installs a downloaded package of the agent as root. The agent
// runs the program `pontivo-update-installieren` through pkexec with
//   <paket.deb> <signatur.asc> <sha256> <version>
// and this step trusts none of the agent's checks. It opens each file once, without following a
// final link and without blocking on a pipe or device, accepts only a regular file of at most
// 300 MiB and copies from that same descriptor into a fresh folder only root can reach; then it
// checks the copy: checksum, a signature by the publisher's fixed primary key (gpgv against the
// installed keyring), package name and version; then, holding the package system's locks, that
// no installation was left unfinished and that the version is newer than the installed one;
// only then does apt-get install exactly that copy, with the dependencies it needs from the
// configured package sources (never removing a package; refusing before anything is unpacked
// when a dependency cannot be met). The folder goes in every outcome; folders of an earlier run
// that was killed go with the next run. One run at a time (a lock file of its own).
//
// A stop or the time bound ends only waiting: for another run of the step and for the package
// system's locks, which the step waits for itself before apt-get starts (a refusal says what it
// waited for and who held it). Once apt-get runs, it is neither stopped nor cut off: dpkg and the
// maintainer scripts finish what they began, and the step reports the outcome; where systemd
// runs, a shutdown is held off and the caller's session is left behind meanwhile (Abschirmung.h).
// A package system left interrupted by an earlier run is named as such, and so is an apt-get that
// something else ended with a signal.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pontivo::WurzelSchritt {

// The largest file either argument may name (the download limit of the agent).
inline constexpr std::uint64_t hoechstgroesse = 300ull * 1024 * 1024;

// The places the step relies on. The program fixes them (see main.cpp); tests give their own.
struct Orte {
  std::string schluesselring;  // the publisher keyring installed with the agent
  std::string fingerabdruck;   // the publisher's primary key, 40 hex digits; empty: nothing passes
  std::string gpgv;
  std::string dpkgDeb;
  std::string dpkgQuery;
  std::string aptGet;
  std::filesystem::path tempBasis;  // where the private folder is made
  std::filesystem::path sperre;     // the lock file of the step, in a folder only root may write
  // The package system's locks (dpkg's, its frontend's, apt's download archive's), held while
  // dpkg's states are read and waited for until all are free before apt-get starts.
  std::vector<std::filesystem::path> paketSperren;
  // How long the step waits in all: for another run of itself and for the package system's locks.
  std::chrono::seconds sperrFrist{120};
  // The folder systemd makes when it boots the system (empty: systemd never runs) and the system
  // bus, for the inhibitor and the scope of Abschirmung.h.
  std::filesystem::path systemdLaeuft = {};
  std::string systemBus = {};
};

// The places of the installed step.
Orte installierteOrte(std::string fingerabdruck);

// A file opened for the copy; closes on destruction.
class Quelle {
 public:
  Quelle() = default;
  explicit Quelle(int fd) : fd_(fd) {}
  ~Quelle();
  Quelle(Quelle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Quelle& operator=(Quelle&& o) noexcept;
  Quelle(const Quelle&) = delete;
  Quelle& operator=(const Quelle&) = delete;
  int fd() const { return fd_; }
  // Closes now; the result of close(2).
  int schliessen();

 private:
  int fd_ = -1;
};

// Opens `pfad` once (O_NOFOLLOW | O_NONBLOCK) and checks the open descriptor: a regular file of
// at most `hoechstens` bytes. Nothing and the reason otherwise; never blocks on a FIFO or device.
std::optional<Quelle> oeffnen(const std::filesystem::path& pfad, std::uint64_t hoechstens, std::string& grund);

// Copies what the descriptor still holds into the new file `ziel` (mode 0600; must not exist),
// refusing more than `hoechstens` bytes (a file that grew after the check). The SHA-256 of the
// copied bytes as 64 lower-case hex digits, or nothing and the reason.
std::optional<std::string> kopieren(const Quelle& quelle, const std::filesystem::path& ziel,
                                    std::uint64_t hoechstens, std::string& grund);

// The one-line reason for a package system that dpkg left unfinished, naming up to three of the
// packages `dpkg-query --show --showformat='${Status} ${binary:Package}\n'` lists in an unfinished
// state; nothing when there are none.
std::optional<std::string> unterbrochen(std::string_view statusZeilen);

// The whole step. 0 when the copy is installed; otherwise 1 and the reason in `grund` (one
// line). Stop ends a running check or a wait and refuses; it has no effect once apt-get runs.
// `hinweis` hears, one line each, what the step left out and why (no inhibitor, no scope).
int ausfuehren(const std::vector<std::string>& argumente, const Orte& orte, std::stop_token stopp,
               std::string& grund, const std::function<void(const std::string&)>& hinweis = {});

}  // namespace pontivo::WurzelSchritt
