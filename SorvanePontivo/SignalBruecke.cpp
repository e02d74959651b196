/*
 * Carries signals from the handler into the event loop over a pipe. The handler finds the write
 * end in the global schreibEnde; the notifier then runs lesen() in ordinary code. The reader is
 * connected before the handlers are installed, and the destructor puts the old handlers back
 * before it withdraws and closes the pipe.
 */
#include "SorvanePontivo/SignalBruecke.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace pontivo {

namespace {

std::atomic<int> schreibEnde{-1};

extern "C" void signalAnkunft(int signal) {
  const int alt = errno;  // a handler must leave errno as it found it
  const int fd = schreibEnde.load();
  if (fd >= 0) {
    const unsigned char nummer = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto n = ::write(fd, &nummer, 1);  // full pipe: the loop has enough to do
  }
  errno = alt;
}

}  // namespace

SignalBruecke::SignalBruecke(std::function<void(int)> beiSignal, QObject* eltern)
    : QObject(eltern), beiSignal_(std::move(beiSignal)) {
  // Without a pipe rohr_ stays at -1: no handler is installed, and the destructor returns at once.
  if (::pipe2(rohr_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  schreibEnde.store(rohr_[1]);
  melder_ = new QSocketNotifier(rohr_[0], QSocketNotifier::Read, this);
  connect(melder_, &QSocketNotifier::activated, this, &SignalBruecke::lesen);
  struct sigaction neu {};
  neu.sa_handler = signalAnkunft;
  sigemptyset(&neu.sa_mask);
  neu.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &neu, &altTerm_);
  ::sigaction(SIGINT, &neu, &altInt_);
}

SignalBruecke::~SignalBruecke() {
  if (rohr_[0] < 0) return;
  ::sigaction(SIGTERM, &altTerm_, nullptr);
  ::sigaction(SIGINT, &altInt_, nullptr);
  schreibEnde.store(-1);
  delete melder_;
  ::close(rohr_[0]);
  ::close(rohr_[1]);
}

void SignalBruecke::lesen() {
  unsigned char nummern[16];
  ssize_t n;
  // Reads on until the pipe is empty; it is non-blocking, so the last read fails instead of
  // halting the loop.
  while ((n = ::read(rohr_[0], nummern, sizeof nummern)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (beiSignal_) beiSignal_(nummern[i]);
    }
  }
}

}  // namespace pontivo
