#pragma once
// Makes every write of this process beyond `bytes` fail (EFBIG) while it lives: a disk-full
// stand-in that works for root too, where read-only folders do not stop anything.
#include <signal.h>
#include <sys/resource.h>

namespace pontivo::test {

class Dateigrenze {
 public:
  explicit Dateigrenze(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &alt_);
    vorher_ = signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
    rlimit neu = alt_;
    neu.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &neu);
  }
  ~Dateigrenze() {
    setrlimit(RLIMIT_FSIZE, &alt_);
    signal(SIGXFSZ, vorher_);
  }
  Dateigrenze(const Dateigrenze&) = delete;
  Dateigrenze& operator=(const Dateigrenze&) = delete;

 private:
  rlimit alt_{};
  sighandler_t vorher_;
};

}  // namespace pontivo::test
