#pragma once
// The job stores of the whole process: the one replay memory over "auftraege.json" and one job
// journal and one outbox per pairing file key (KopplungEintrag::dateiSchluessel), all in the folder of the replay-memory file. A run
// that replaces another for the same pairing gets the same instances, so two objects never write
// the same file. Without a replay-memory file everything lives in memory only.
//
// Thread-safe. Instances are created on first use and live as long as the registry.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/config/Uhr.h"
#include "QuenorKern/jobs/Ausgangskorb.h"
#include "QuenorKern/jobs/AuftragsJournal.h"
#include "QuenorKern/jobs/JtiMerker.h"

namespace pontivo {

class AuftragsSpeicher {
 public:
  AuftragsSpeicher(std::optional<std::filesystem::path> jtiDatei, std::shared_ptr<const Uhr> uhr,
                   std::shared_ptr<DateiSystem> ds = DateiSystem::posix());

  std::shared_ptr<JtiMerker> jti() const { return jti_; }
  std::shared_ptr<AuftragsJournal> journal(const std::string& schluessel);
  std::shared_ptr<Ausgangskorb> ausgangskorb(const std::string& schluessel);

  // "auftragsjournal-<key>.jsonl" and "ausgangskorb-<key>.json" beside the replay-memory file.
  std::optional<std::filesystem::path> journalDatei(const std::string& schluessel) const;
  std::optional<std::filesystem::path> ausgangskorbDatei(const std::string& schluessel) const;

 private:
  const std::optional<std::filesystem::path> ordner_;
  const std::shared_ptr<const Uhr> uhr_;
  const std::shared_ptr<DateiSystem> ds_;
  const std::shared_ptr<JtiMerker> jti_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<AuftragsJournal>> journale_;    // guarded by lock_
  std::map<std::string, std::shared_ptr<Ausgangskorb>> ausgangskoerbe_;  // guarded by lock_
};

}  // namespace pontivo
