/*
 * Hands out shared journals and outboxes by pairing key, creating each on its first request and
 * returning the same object afterwards. The replay memory is made at once in the constructor, and
 * the folder of its file decides where the other files go.
 */
#include "QuenorKern/jobs/AuftragsSpeicher.h"

namespace pontivo {

// The members are initialised in the order of their declaration: ordner_ must read jtiDatei before
// jti_ moves it away, and jti_ takes the member ds_ because the parameter is already moved from.
AuftragsSpeicher::AuftragsSpeicher(std::optional<std::filesystem::path> jtiDatei, std::shared_ptr<const Uhr> uhr,
                                   std::shared_ptr<DateiSystem> ds)
    : ordner_(jtiDatei ? std::optional(jtiDatei->parent_path()) : std::nullopt),
      uhr_(std::move(uhr)),
      ds_(std::move(ds)),
      jti_(std::make_shared<JtiMerker>(std::move(jtiDatei), ds_)) {}

std::optional<std::filesystem::path> AuftragsSpeicher::journalDatei(
    const std::string& schluessel) const {
  if (!ordner_) return std::nullopt;
  return *ordner_ / ("auftragsjournal-" + schluessel + ".jsonl");
}

std::optional<std::filesystem::path> AuftragsSpeicher::ausgangskorbDatei(
    const std::string& schluessel) const {
  if (!ordner_) return std::nullopt;
  return *ordner_ / ("ausgangskorb-" + schluessel + ".json");
}

std::shared_ptr<AuftragsJournal> AuftragsSpeicher::journal(const std::string& schluessel) {
  std::scoped_lock sperre(lock_);
  // A new key first gets an empty pointer, which the next step fills.
  auto& j = journale_[schluessel];
  // Loading happens under the registry lock so that two runs never load the same file twice.
  if (!j) j = std::make_shared<AuftragsJournal>(journalDatei(schluessel), uhr_, ds_);
  return j;
}

std::shared_ptr<Ausgangskorb> AuftragsSpeicher::ausgangskorb(const std::string& schluessel) {
  std::scoped_lock sperre(lock_);
  auto& k = ausgangskoerbe_[schluessel];
  if (!k) k = std::make_shared<Ausgangskorb>(ausgangskorbDatei(schluessel), uhr_, ds_);
  return k;
}

}  // namespace pontivo
