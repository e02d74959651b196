#include "QuenorKern/config/Uhr.h"

#include <time.h>

#include <condition_variable>
#include <limits>

namespace pontivo {

namespace {

timespec lies(clockid_t uhr) {
  timespec ts{};
  clock_gettime(uhr, &ts);
  return ts;
}

}  // namespace

std::int64_t SystemUhr::pcZeit() const {
  const timespec ts = lies(CLOCK_REALTIME);
  // tv_nsec is never negative, so a time before 1970 with a fraction must round toward zero.
  return ts.tv_sec < 0 && ts.tv_nsec > 0 ? ts.tv_sec + 1 : ts.tv_sec;
}

// CLOCK_BOOTTIME keeps counting while the machine sleeps, unlike CLOCK_MONOTONIC.
std::int64_t SystemUhr::monoton() const { return lies(CLOCK_BOOTTIME).tv_sec; }

std::int64_t SystemUhr::monotonMs() const {
  const timespec ts = lies(CLOCK_BOOTTIME);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool SystemUhr::warte(std::chrono::milliseconds dauer, std::stop_token stopp) const {
  if (stopp.stop_requested()) return false;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock sperre(mu);
  // Nothing ever notifies: only the stop request or the timeout ends the wait.
  cv.wait_for(sperre, stopp, dauer, [] { return false; });
  return !stopp.stop_requested();
}

OdooUhr::OdooUhr(std::shared_ptr<const Uhr> uhr) : uhr_(std::move(uhr)) {}

std::int64_t OdooUhr::jetzt() const {
  const std::int64_t lokal = uhr_->pcZeit();
  std::int64_t versatz;
  {
    std::scoped_lock sperre(lock_);
    versatz = versatz_;
  }
  std::int64_t summe;
  if (__builtin_add_overflow(lokal, versatz, &summe))
    return versatz > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return summe;
}

void OdooUhr::setzen(std::int64_t serverZeit) {
  std::scoped_lock sperre(lock_);
  const std::int64_t lokal = uhr_->pcZeit();
  std::int64_t versatz;
  if (__builtin_sub_overflow(serverZeit, lokal, &versatz)) return;  // no sane server sends this
  versatz_ = versatz;
}

std::int64_t OdooUhr::aktuellerVersatz() const {
  std::scoped_lock sperre(lock_);
  return versatz_;
}

}  // namespace pontivo
