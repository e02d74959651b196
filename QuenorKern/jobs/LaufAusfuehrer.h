#pragma once
// What a pairing's run needs of the pairing's job executor, and nothing more. The run calls these
// from its poll thread (wiederanlauf, setzeServerQuittung, abbrechen), from its outbox thread
// (ausgangskorbSenden) and from its job-chain thread (ausfuehren), so an implementation must allow
// these calls at the same time. None of them throws; every blocking call returns promptly once
// `stopp` is requested.
#include <stop_token>
#include <string>
#include <vector>

#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

class LaufAusfuehrer {
 public:
  virtual ~LaufAusfuehrer() = default;
  // Settles what the previous process left between hand-over and result.
  virtual void wiederanlauf(std::stop_token stopp) = 0;
  // One pass over the due outbox entries (at most 20).
  virtual void ausgangskorbSenden(std::stop_token stopp) = 0;
  // The server's acknowledgement mode as its last good poll answer announced it.
  virtual void setzeServerQuittung(bool strikt) = 0;
  // Ids the server has cancelled; recorded for the executor's own checks of queued and running jobs.
  virtual void abbrechen(const std::vector<std::string>& ids) = 0;
  // One job from its raw JSON to its one report.
  virtual void ausfuehren(const JSONWert& job, std::stop_token stopp) = 0;
};

}  // namespace pontivo
