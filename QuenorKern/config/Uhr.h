#pragma once
// Time for the core. Core code never reads the std clocks directly, so tests control time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

namespace pontivo {

class Uhr {
 public:
  virtual ~Uhr() = default;
  // Wall-clock Unix seconds, truncated toward zero.
  virtual std::int64_t pcZeit() const = 0;
  // Seconds of a clock that keeps counting during sleep; only differences mean anything.
  virtual std::int64_t monoton() const = 0;
  // Monotonic milliseconds, for durations such as "dauer_ms".
  virtual std::int64_t monotonMs() const { return monoton() * 1000; }
  // Waits `dauer`; returns false at once when stop is requested before or during the wait.
  virtual bool warte(std::chrono::milliseconds dauer, std::stop_token stopp) const = 0;
};

// Thread-safe, stateless. monoton() is CLOCK_BOOTTIME.
class SystemUhr final : public Uhr {
 public:
  std::int64_t pcZeit() const override;
  std::int64_t monoton() const override;
  std::int64_t monotonMs() const override;
  bool warte(std::chrono::milliseconds dauer, std::stop_token stopp) const override;
};

// The server-corrected clock of one Odoo client: local time plus the offset learnt from the server.
// Thread-safe; shared by reference between the client and its users.
class OdooUhr {
 public:
  explicit OdooUhr(std::shared_ptr<const Uhr> uhr);
  std::int64_t jetzt() const;
  // Learns the offset from a server time just received; a correction that would leave the 64-bit
  // range is ignored.
  void setzen(std::int64_t serverZeit);
  std::int64_t aktuellerVersatz() const;
  const Uhr& uhr() const { return *uhr_; }

 private:
  std::shared_ptr<const Uhr> uhr_;
  mutable std::mutex lock_;
  std::int64_t versatz_ = 0;  // guarded by lock_
};

}  // namespace pontivo
