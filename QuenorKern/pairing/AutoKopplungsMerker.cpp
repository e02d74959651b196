/*
 * Holds the set of marked bases in memory, loads it once in the constructor and writes it out
 * whole on each vormerken.
 */
#include "QuenorKern/pairing/AutoKopplungsMerker.h"

#include "QuenorKern/config/JSONWert.h"

namespace pontivo {

AutoKopplungsMerker::AutoKopplungsMerker(std::optional<std::filesystem::path> datei) {
  if (!datei) return;
  datei_ = std::make_unique<ZustandsDatei>(*datei, 0600);
  const auto bytes = datei_->lesen();
  // Nothing to read means starting without marks.
  if (!bytes) return;
  const auto wert = JSONWert::parse(*bytes);
  const auto* liste = wert ? wert->alsListe() : nullptr;
  // Unparsable content and valid JSON that is not an array are treated alike: the set stays empty.
  if (!liste) {
    datei_->alsDefektMerken();
    return;
  }
  for (const auto& element : *liste)
    if (const auto* t = element.alsText()) basen_.insert(*t);
}

bool AutoKopplungsMerker::enthaelt(const std::string& base) const {
  std::scoped_lock l(lock_);
  return basen_.count(base) > 0;
}

std::set<std::string> AutoKopplungsMerker::alle() const {
  std::scoped_lock l(lock_);
  return basen_;
}

void AutoKopplungsMerker::vormerken(const std::string& base) {
  {
    // This block must end before schreiben is called, because the callback locks the same
    // non-recursive mutex. The callback reads the set afresh, so marks added meanwhile by other
    // threads are written too.
    std::scoped_lock l(lock_);
    basen_.insert(base);
  }
  if (!datei_) return;
  datei_->schreiben([this] {
    JSONWert::Liste liste;
    {
      std::scoped_lock l(lock_);
      // std::set iterates in ascending byte order, the order the file keeps.
      for (const auto& b : basen_) liste.emplace_back(b);
    }
    return JSONSchreiber::daten(JSONWert(std::move(liste)));
  });
}

}  // namespace pontivo
