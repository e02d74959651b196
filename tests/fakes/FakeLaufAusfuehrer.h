#pragma once
// A job executor for run tests: records every call in order as a short line ("wiederanlauf",
// "ausgangskorb", "quittung 1", "abbrechen a,b", "start <job_id>", "ende <job_id>"), can hold a
// job until the test releases it, and notes how many jobs ever ran at once and which jobs saw
// their stop token triggered. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QuenorKern/jobs/LaufAusfuehrer.h"

namespace pontivo::test {

class FakeLaufAusfuehrer final : public LaufAusfuehrer {
 public:
  void wiederanlauf(std::stop_token stopp) override;
  void ausgangskorbSenden(std::stop_token stopp) override;
  void setzeServerQuittung(bool strikt) override;
  void abbrechen(const std::vector<std::string>& ids) override;
  void ausfuehren(const JSONWert& job, std::stop_token stopp) override;

  // Jobs with this "job_id" block in ausfuehren until freigeben(id) or their stop is requested.
  void halte(const std::string& jobId);
  void freigeben(const std::string& jobId);
  // While held, every outbox pass blocks (as a pass whose requests hang) until released or stopped.
  void halteAusgangskorb(bool halten);

  std::vector<std::string> aufrufe() const;
  // Only the lines that begin with `praefix`.
  std::vector<std::string> aufrufe(const std::string& praefix) const;
  bool quittung() const;
  int hoechstensGleichzeitig() const;
  std::set<std::string> gestoppteAuftraege() const;
  // Waits until `bedingung` holds on the recorded lines; false when the time ran out.
  bool warteAuf(const std::function<bool(const std::vector<std::string>&)>& bedingung,
                std::chrono::milliseconds hoechstens = std::chrono::seconds(10)) const;
  // Waits until a line equal to `zeile` was recorded.
  bool warteAufZeile(const std::string& zeile, std::chrono::milliseconds hoechstens = std::chrono::seconds(10)) const;

 private:
  void notiere(std::string zeile);

  mutable std::mutex lock_;
  mutable std::condition_variable_any wecker_;
  std::vector<std::string> aufrufe_;     // guarded by lock_
  std::set<std::string> gehalten_;       // guarded by lock_
  std::set<std::string> gestoppt_;       // guarded by lock_
  bool quittung_ = false;                // guarded by lock_
  bool korbGehalten_ = false;            // guarded by lock_
  int laufend_ = 0;                      // guarded by lock_
  int hoechstens_ = 0;                   // guarded by lock_
};

}  // namespace pontivo::test
