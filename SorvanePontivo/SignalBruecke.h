#pragma once
// SIGTERM and SIGINT (logout, systemd, Ctrl-C) reach the Qt event loop: the handlers only write
// the signal number into a pipe; a socket notifier on the owner's thread reads it and calls the
// hook there, where quitting is safe. One instance per process; the old handlers come back when
// it is destroyed.
#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace pontivo {

class SignalBruecke : public QObject {
  Q_OBJECT
 public:
  explicit SignalBruecke(std::function<void(int signal)> beiSignal, QObject* eltern = nullptr);
  ~SignalBruecke() override;

 private:
  void lesen();

  std::function<void(int)> beiSignal_;
  int rohr_[2] = {-1, -1};
  QSocketNotifier* melder_ = nullptr;
  struct sigaction altTerm_ {};
  struct sigaction altInt_ {};
};

}  // namespace pontivo
