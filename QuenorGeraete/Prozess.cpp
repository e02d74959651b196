#include "QuenorGeraete/Prozess.h"

#include "QuenorKern/config/Utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

extern char** environ;

namespace pontivo::Prozess {
namespace {

using Uhr = std::chrono::steady_clock;

// Closes on scope exit; -1 means nothing to close.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      schliessen();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { schliessen(); }
  int get() const { return fd_; }
  void schliessen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Pipe ends at 3 or above, so dup2 onto 1 and 2 never meets an end that already sits there.
bool rohr(Fd& lesen, Fd& schreiben) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  for (int& fd : p) {
    if (fd < 3) {
      int neu = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = neu;
    }
  }
  lesen = Fd(p[0]);
  schreiben = Fd(p[1]);
  if (lesen.get() < 0 || schreiben.get() < 0) return false;
  ::fcntl(lesen.get(), F_SETFL, ::fcntl(lesen.get(), F_GETFL) | O_NONBLOCK);
  return true;
}

std::vector<std::string> umgebung() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("LANG=") || v.starts_with("LC_ALL=")) continue;
    env.emplace_back(v);
  }
  env.emplace_back("LANG=C");
  env.emplace_back("LC_ALL=C");
  return env;
}

Ergebnis startFehler(int fehlerNr) {
  Ergebnis e;
  e.status = 127;
  e.ende = Ende::nichtGestartet;
  e.fehler = std::strerror(fehlerNr);
  return e;
}

// Reads what is there; false at end of stream or on an error.
bool lies(int fd, std::string& ziel) {
  char puffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n > 0) {
      ziel.append(puffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

int pidfdOeffnen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int starten(pid_t& pid, const std::string& programm, const std::vector<std::string>& argumente, int ausFd,
            int fehlerFd) {
  std::vector<std::string> argv{programm};
  argv.insert(argv.end(), argumente.begin(), argumente.end());
  std::vector<char*> argvZ;
  for (auto& a : argv) argvZ.push_back(a.data());
  argvZ.push_back(nullptr);
  auto env = umgebung();
  std::vector<char*> envZ;
  for (auto& e : env) envZ.push_back(e.data());
  envZ.push_back(nullptr);

  posix_spawn_file_actions_t aktionen;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  if (ausFd >= 0) {
    posix_spawn_file_actions_adddup2(&aktionen, ausFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
  }
  if (fehlerFd >= 0) {
    posix_spawn_file_actions_adddup2(&aktionen, fehlerFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&aktionen, 2, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors some library opened without close-on-exec must not leak into the tool.
  posix_spawn_file_actions_addclosefrom_np(&aktionen, 3);
  sigset_t leer, alle;
  sigemptyset(&leer);
  sigfillset(&alle);
  posix_spawnattr_setsigmask(&attr, &leer);
  posix_spawnattr_setsigdefault(&attr, &alle);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = ::posix_spawn(&pid, programm.c_str(), &aktionen, &attr, argvZ.data(), envZ.data());
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attr);
  return rc;
}

Ergebnis laufen(const std::string& programm, const std::vector<std::string>& argumente,
                std::chrono::milliseconds zeitlimit, std::stop_token stopp) {
  return laufenUeberFrist(programm, argumente, zeitlimit, std::move(stopp), {});
}

Ergebnis laufenUeberFrist(const std::string& programm, const std::vector<std::string>& argumente,
                          std::chrono::milliseconds zeitlimit, std::stop_token stopp,
                          const std::function<bool(const std::string& ausBisher)>& ueberFrist) {
  Fd ausLesen, ausSchreiben, fehlerLesen, fehlerSchreiben;
  if (!rohr(ausLesen, ausSchreiben) || !rohr(fehlerLesen, fehlerSchreiben)) return startFehler(errno);
  Fd wecker(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wecker.get() < 0) return startFehler(errno);

  pid_t pid = -1;
  const auto start = Uhr::now();
  const int rc = starten(pid, programm, argumente, ausSchreiben.get(), fehlerSchreiben.get());
  if (rc != 0) return startFehler(rc);
  ausSchreiben.schliessen();
  fehlerSchreiben.schliessen();

  Fd pidfd(pidfdOeffnen(pid));
  std::stop_callback wecken(stopp, [fd = wecker.get()] {
    std::uint64_t eins = 1;
    [[maybe_unused]] auto n = ::write(fd, &eins, sizeof eins);
  });

  std::string aus, fehler;
  bool ausOffen = true, fehlerOffen = true;
  std::optional<Ende> beendetDurch;  // set once we sent TERM
  auto killZeit = Uhr::time_point::max();
  auto frist = start + zeitlimit;
  int warteStatus = 0;
  bool geerntet = false;

  auto beenden = [&](Ende grund) {
    if (beendetDurch) return;
    beendetDurch = grund;
    ::kill(-pid, SIGTERM);
    killZeit = Uhr::now() + gnadenfrist;
  };

  while (!geerntet) {
    const auto jetzt = Uhr::now();
    if (!beendetDurch && jetzt >= frist) {
      if (ueberFrist && ueberFrist(aus)) {
        frist = Uhr::time_point::max();
      } else {
        beenden(Ende::zeitlimit);
      }
    }
    if (!beendetDurch && stopp.stop_requested()) beenden(Ende::gestoppt);
    if (beendetDurch && jetzt >= killZeit) {
      ::kill(-pid, SIGKILL);
      killZeit = Uhr::time_point::max();
    }

    pollfd fds[4];
    int anzahl = 0;
    int iAus = -1, iFehler = -1, iPid = -1;
    if (ausOffen) iAus = anzahl, fds[anzahl++] = {ausLesen.get(), POLLIN, 0};
    if (fehlerOffen) iFehler = anzahl, fds[anzahl++] = {fehlerLesen.get(), POLLIN, 0};
    if (pidfd.get() >= 0) iPid = anzahl, fds[anzahl++] = {pidfd.get(), POLLIN, 0};
    // Once we have asked the tool to go, a stop request changes nothing more (and its eventfd
    // would stay readable and spin the loop).
    if (!beendetDurch) fds[anzahl++] = {wecker.get(), POLLIN, 0};

    auto naechste = beendetDurch ? killZeit : frist;
    long long warte = std::chrono::duration_cast<std::chrono::milliseconds>(naechste - jetzt).count() + 1;
    if (naechste == Uhr::time_point::max()) warte = -1;
    if (pidfd.get() < 0 && (warte < 0 || warte > 50)) warte = 50;  // no pidfd: look for the exit
    int n = ::poll(fds, static_cast<nfds_t>(anzahl), warte < 0 ? -1 : static_cast<int>(warte));
    if (n < 0 && errno != EINTR) {
      // Should not happen; do not spin. Make sure the child goes and reap it.
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &warteStatus, 0);
      geerntet = true;
      break;
    }
    if (n > 0) {
      if (iAus >= 0 && fds[iAus].revents) ausOffen = lies(ausLesen.get(), aus);
      if (iFehler >= 0 && fds[iFehler].revents) fehlerOffen = lies(fehlerLesen.get(), fehler);
    }
    bool vorbei = (iPid >= 0 && n > 0 && fds[iPid].revents);
    if (!vorbei && pidfd.get() < 0) {
      siginfo_t info{};
      vorbei = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }
    if (vorbei) {
      // The child is a zombie now, so its group id cannot be reused: clear out what we started.
      if (beendetDurch) ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &warteStatus, 0) < 0 && errno == EINTR) {
      }
      geerntet = true;
    }
  }

  // All the child wrote is in the pipes now; a grandchild that still holds them is not waited for.
  if (ausOffen) lies(ausLesen.get(), aus);
  if (fehlerOffen) lies(fehlerLesen.get(), fehler);

  Ergebnis e;
  e.aus = Utf8::bereinigt(aus);
  e.fehler = Utf8::bereinigt(fehler);
  if (WIFEXITED(warteStatus)) {
    e.status = WEXITSTATUS(warteStatus);
    e.ende = Ende::beendet;
  } else if (WIFSIGNALED(warteStatus)) {
    e.status = WTERMSIG(warteStatus);
    e.ende = Ende::signal;
  } else {
    e.status = 1;
    e.ende = Ende::signal;
  }
  // After our TERM only a clean exit 0 still counts as the tool's own success.
  if (beendetDurch && !(e.ende == Ende::beendet && e.status == 0)) e.ende = *beendetDurch;
  return e;
}

Nachfrist::Nachfrist(std::stop_token stopp, std::chrono::milliseconds frist) {
  rueckruf_.emplace(std::move(stopp), std::function<void()>([this, frist] {
    try {
      faden_ = std::thread([this, frist] {
        std::unique_lock l(lock_);
        if (!wecker_.wait_for(l, frist, [this] { return ende_; })) innen_.request_stop();
      });
    } catch (...) {
      innen_.request_stop();  // no thread to wait with: the stop comes at once
    }
  }));
}

Nachfrist::~Nachfrist() {
  rueckruf_.reset();  // waits for a callback that runs on another thread right now
  {
    std::scoped_lock l(lock_);
    ende_ = true;
  }
  wecker_.notify_all();
  if (faden_.joinable()) faden_.join();
}

}  // namespace pontivo::Prozess
