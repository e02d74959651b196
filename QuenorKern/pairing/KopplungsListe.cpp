/*
 * Loads a JSON array of pairings once at construction, answers reads with a copy taken under the
 * lock, and follows each change with a write of the whole list. Change and write are separate
 * steps: the lock is released first, and the callback given to the file takes it again, so a write
 * stores the list as it stands at that moment.
 */
#include "QuenorKern/pairing/KopplungsListe.h"

#include <algorithm>

namespace pontivo {

KopplungsListe::KopplungsListe(std::optional<std::filesystem::path> datei) {
  if (!datei) return;
  datei_ = std::make_unique<ZustandsDatei>(*datei, 0600);
  const auto bytes = datei_->lesen();
  if (!bytes) return;
  const auto wert = JSONWert::parse(*bytes);
  const auto* liste = wert ? wert->alsListe() : nullptr;
  if (!liste) {
    datei_->alsDefektMerken();
    return;
  }
  // Entry by entry: one damaged entry must not cost the other pairings.
  for (const auto& element : *liste) {
    if (auto e = KopplungEintrag::ausJSON(element)) {
      eintraege_.push_back(std::move(*e));
    } else {
      datei_->alsDefektMerken();
    }
  }
}

std::vector<KopplungEintrag> KopplungsListe::alle() const {
  std::scoped_lock l(lock_);
  return eintraege_;
}

void KopplungsListe::hinzufuegen(const KopplungEintrag& eintrag) {
  {
    std::scoped_lock l(lock_);
    // Erasing before appending moves a pairing that is made again to the end: A, B plus a new A
    // gives B, A.
    std::erase_if(eintraege_, [&](const KopplungEintrag& e) {
      return e.base == eintrag.base && e.geraetId == eintrag.geraetId;
    });
    eintraege_.push_back(eintrag);
  }
  sichern();
}

void KopplungsListe::entfernen(const KopplungEintrag& eintrag) {
  {
    std::scoped_lock l(lock_);
    const std::string id = eintrag.id();
    std::erase_if(eintraege_, [&](const KopplungEintrag& e) { return e.id() == id; });
  }
  sichern();
}

void KopplungsListe::sichern() {
  if (!datei_) return;
  datei_->schreiben([this] {
    JSONWert::Liste liste;
    {
      std::scoped_lock l(lock_);
      liste.reserve(eintraege_.size());
      for (const auto& e : eintraege_) liste.push_back(e.json());
    }
    return JSONSchreiber::daten(JSONWert(std::move(liste)));
  });
}

}  // namespace pontivo
