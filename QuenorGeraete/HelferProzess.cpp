/*
 * Starts a helper with its output on a non-blocking pipe and hands that output out line by line
 * from a buffer. Reading waits on the pipe and on an eventfd that a stop request writes to;
 * waiting for the exit uses a pidfd where there is one. Once the child is reaped, fertig_ bars
 * further signals, because its process number may then belong to another process.
 */
#include "QuenorGeraete/HelferProzess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "QuenorGeraete/Prozess.h"

namespace pontivo {
namespace {

constexpr std::size_t kMaxZeile = 64 * 1024;

// Rounds up, so 2.3 ms left gives 3 and 0 means the deadline has passed. Longer waits are capped
// at a minute; the callers loop and ask again.
int bisMs(HelferProzess::Zeitpunkt frist) {
  const auto jetzt = std::chrono::steady_clock::now();
  if (frist <= jetzt) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(frist - jetzt).count() + 1;
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

HelferProzess::HelferProzess(const std::string& programm, const std::vector<std::string>& argumente) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // The read end must not sit on 0..2, where the child's dup2 would meet it.
  for (int& fd : p) {
    if (fd < 3) {
      // A failed duplicate leaves -1 in the pair, which the check after the loop turns into an
      // exception.
      const int neu = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = neu;
    }
  }
  aus_ = p[0];
  const int schreiben = p[1];
  if (aus_ < 0 || schreiben < 0) {
    if (aus_ >= 0) ::close(aus_);
    if (schreiben >= 0) ::close(schreiben);
    throw std::system_error(EMFILE, std::generic_category(), "pipe");
  }
  ::fcntl(aus_, F_SETFL, ::fcntl(aus_, F_GETFL) | O_NONBLOCK);

  // Our copy of the write end is closed right after the start; while it stayed open, reading would
  // never see the end of the output.
  const int rc = Prozess::starten(pid_, programm, argumente, schreiben, -1);
  ::close(schreiben);
  if (rc != 0) {
    ::close(aus_);
    throw std::system_error(rc, std::generic_category(), programm);
  }
  // Either descriptor may be -1: without the pidfd geerntet polls at intervals, without the
  // eventfd a stop is noticed only when poll next returns.
  pidfd_ = Prozess::pidfdOeffnen(pid_);
  wecker_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HelferProzess::~HelferProzess() {
  // Comes before the closing, since the wait inside still uses pidfd_.
  if (!fertig_) beenden();
  for (int fd : {aus_, pidfd_, wecker_}) {
    if (fd >= 0) ::close(fd);
  }
}

HelferProzess::Lesen HelferProzess::zeile(std::string& aus, Zeitpunkt frist, std::stop_token stopp) {
  // Runs at once if stop was already requested. Its destructor waits for a running callback, so
  // none touches the descriptor after this call returns.
  std::stop_callback wecken(stopp, [fd = wecker_] {
    std::uint64_t eins = 1;
    [[maybe_unused]] auto n = ::write(fd, &eins, sizeof eins);
  });
  for (;;) {
    const auto nl = puffer_.find('\n');
    // Buffered lines go out before stop and deadline are looked at. With no line break in 64 KiB,
    // the first 65536 bytes count as a line and the rest begins the next one.
    if (nl != std::string::npos || puffer_.size() >= kMaxZeile) {
      const std::size_t laenge = nl != std::string::npos ? nl : kMaxZeile;
      aus = puffer_.substr(0, laenge);
      puffer_.erase(0, nl != std::string::npos ? nl + 1 : kMaxZeile);
      return Lesen::zeile;
    }
    if (ausZu_) {
      if (puffer_.empty()) return Lesen::ende;
      aus = std::move(puffer_);  // a last line without its line break
      puffer_.clear();
      return Lesen::zeile;
    }
    if (stopp.stop_requested()) return Lesen::gestoppt;
    const int warte = bisMs(frist);
    if (warte == 0 && std::chrono::steady_clock::now() >= frist) return Lesen::frist;
    pollfd fds[2] = {{aus_, POLLIN, 0}, {wecker_, POLLIN, 0}};
    const int n = ::poll(fds, wecker_ >= 0 ? 2 : 1, warte);
    if (n < 0 && errno != EINTR) return Lesen::ende;
    // A timeout, a signal or the wake-up alone brings no data; the next round finds out which it
    // was.
    if (n <= 0 || !fds[0].revents) continue;
    char b[8192];
    // Empties the pipe until EAGAIN, but pauses at the limit so that a flood of output cannot grow
    // the buffer past 65535 + 8192 bytes.
    for (;;) {
      const ssize_t r = ::read(aus_, b, sizeof b);
      if (r > 0) {
        puffer_.append(b, static_cast<std::size_t>(r));
        if (puffer_.size() >= kMaxZeile) break;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ausZu_ = true;
      break;
    }
  }
}

bool HelferProzess::geerntet(std::chrono::milliseconds warte) {
  if (fertig_) return true;
  const auto bis = std::chrono::steady_clock::now() + warte;
  for (;;) {
    // Tried before the time is checked, so a zero or negative wait still reaps a helper that has
    // already exited. ECHILD means there is nothing left to wait for.
    const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      fertig_ = true;
      return true;
    }
    const int ms = bisMs(bis);
    if (ms == 0) return false;
    if (pidfd_ >= 0) {
      pollfd f{pidfd_, POLLIN, 0};
      ::poll(&f, 1, ms);
    } else {
      ::usleep(static_cast<useconds_t>(std::min(ms, 20)) * 1000);
    }
  }
}

std::string HelferProzess::abwarten(Zeitpunkt frist) {
  if (geerntet(std::chrono::duration_cast<std::chrono::milliseconds>(frist - std::chrono::steady_clock::now()))) {
    return beschreibung();
  }
  return beenden();
}

std::string HelferProzess::beenden() {
  if (!fertig_) {
    ::kill(-pid_, SIGTERM);
    // A helper that ignores TERM gets KILL, which it cannot catch; the long second wait is there
    // to collect its status.
    if (!geerntet(Prozess::gnadenfrist)) {
      ::kill(-pid_, SIGKILL);
      geerntet(std::chrono::hours(1));
    }
  }
  return beschreibung();
}

std::string HelferProzess::beschreibung() const {
  if (WIFEXITED(status_)) return "Status " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "Signal " + std::to_string(WTERMSIG(status_));
  return "unbekannt";
}

}  // namespace pontivo
