#pragma once
// The pairing's job executor as its run calls it: passes every call straight through. Holds the
// executor, so the executor lives as long as the run that uses it.
#include <memory>

#include "QuenorKern/jobs/AuftragsAusfuehrer.h"
#include "QuenorKern/jobs/LaufAusfuehrer.h"

namespace pontivo {

class AusfuehrerAnschluss final : public LaufAusfuehrer {
 public:
  explicit AusfuehrerAnschluss(std::shared_ptr<AuftragsAusfuehrer> ausfuehrer) : ausfuehrer_(std::move(ausfuehrer)) {}

  void wiederanlauf(std::stop_token stopp) override { ausfuehrer_->wiederanlauf(stopp); }
  void ausgangskorbSenden(std::stop_token stopp) override { ausfuehrer_->ausgangskorbSenden(stopp); }
  void setzeServerQuittung(bool strikt) override { ausfuehrer_->setzeServerQuittung(strikt); }
  void abbrechen(const std::vector<std::string>& ids) override { ausfuehrer_->abbrechen(ids); }
  void ausfuehren(const JSONWert& job, std::stop_token stopp) override { ausfuehrer_->ausfuehren(job, stopp); }

  const std::shared_ptr<AuftragsAusfuehrer>& ausfuehrer() const { return ausfuehrer_; }

 private:
  const std::shared_ptr<AuftragsAusfuehrer> ausfuehrer_;
};

}  // namespace pontivo
