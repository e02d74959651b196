/*
 * Keeps started pairings in memory and mirrors them to a JSON array, with expiry checked against
 * the given clock. Loading, and each read through the list or by base, first drops what has
 * expired, so callers get copies of entries valid at that moment. Changes are made under the lock;
 * the file is written after its release, and the callback locks again to collect the current
 * entries.
 */
#include "QuenorKern/pairing/OffeneKopplungen.h"

#include <algorithm>
#include <cmath>

namespace pontivo {

JSONWert OffeneKopplung::json() const {
  return JSONWert(JSONWert::Objekt{{"base", base},
                                   {"code", code},
                                   {"pollToken", pollToken},
                                   {"lokalToken", lokalToken},
                                   {"ablauf", ablauf}});
}

std::optional<OffeneKopplung> OffeneKopplung::ausJSON(const JSONWert& wert) {
  const auto* o = wert.alsObjekt();
  if (!o) return std::nullopt;
  // A missing key and a value that is not text both give null, so either one rejects the entry.
  auto text = [o](const char* k) -> const std::string* {
    auto it = o->find(k);
    return it == o->end() ? nullptr : it->second.alsText();
  };
  const auto* b = text("base");
  const auto* c = text("code");
  const auto* p = text("pollToken");
  const auto* l = text("lokalToken");
  const auto it = o->find("ablauf");
  if (!b || !c || !p || !l || it == o->end()) return std::nullopt;
  std::int64_t ablauf = 0;
  // An integer is taken as it is. Otherwise 1700000000.0 is accepted and 1.5 refused; the bound of
  // 9.0e18 lies below the largest 64-bit value, about 9.22e18, which keeps the cast defined.
  if (auto g = it->second.ganzWert()) {
    ablauf = *g;
  } else if (auto z = it->second.zahlWert();
             z && std::isfinite(*z) && std::trunc(*z) == *z && std::fabs(*z) < 9.0e18) {
    ablauf = static_cast<std::int64_t>(*z);  // a whole number written with a fraction part
  } else {
    return std::nullopt;
  }
  return OffeneKopplung{*b, *c, *p, *l, ablauf};
}

OffeneKopplungen::OffeneKopplungen(std::optional<std::filesystem::path> datei,
                                   std::shared_ptr<const Uhr> uhr)
    : uhr_(std::move(uhr)) {
  if (datei) {
    datei_ = std::make_unique<ZustandsDatei>(*datei, 0600);
    if (const auto bytes = datei_->lesen()) {
      const auto wert = JSONWert::parse(*bytes);
      const auto* liste = wert ? wert->alsListe() : nullptr;
      // The loop below then runs over an empty list, and the store starts empty.
      if (!liste) datei_->alsDefektMerken();
      for (const auto& element : liste ? *liste : JSONWert::Liste{}) {
        if (auto e = OffeneKopplung::ausJSON(element)) {
          eintraege_.push_back(std::move(*e));
        } else {
          datei_->alsDefektMerken();
        }
      }
    }
  }
  bereinigen();
}

void OffeneKopplungen::bereinigen() {
  bool geaendert = false;
  {
    std::scoped_lock l(lock_);
    const std::int64_t jetzt = uhr_->pcZeit();
    // An entry is expired in the very second of its ablauf: 100 is kept at 99 and dropped at 100.
    geaendert = std::erase_if(eintraege_, [&](const OffeneKopplung& e) { return e.ablauf <= jetzt; }) > 0;
  }
  if (geaendert) sichern();
}

std::vector<OffeneKopplung> OffeneKopplungen::alle() {
  bereinigen();
  std::scoped_lock l(lock_);
  return eintraege_;
}

std::optional<OffeneKopplung> OffeneKopplungen::fuer(const std::string& base) {
  // alle returns a copy that lives as long as the loop, so moving an element out of it leaves the
  // store intact.
  for (auto& e : alle())
    if (e.base == base) return std::move(e);
  return std::nullopt;
}

void OffeneKopplungen::setzen(const OffeneKopplung& offen) {
  {
    std::scoped_lock l(lock_);
    std::erase_if(eintraege_, [&](const OffeneKopplung& e) { return e.base == offen.base; });
    eintraege_.push_back(offen);
  }
  sichern();
}

void OffeneKopplungen::entfernen(const std::string& base) {
  {
    std::scoped_lock l(lock_);
    std::erase_if(eintraege_, [&](const OffeneKopplung& e) { return e.base == base; });
  }
  sichern();
}

void OffeneKopplungen::sichern() {
  if (!datei_) return;
  datei_->schreiben([this] {
    JSONWert::Liste liste;
    {
      std::scoped_lock l(lock_);
      for (const auto& e : eintraege_) liste.push_back(e.json());
    }
    return JSONSchreiber::daten(JSONWert(std::move(liste)));
  });
}

}  // namespace pontivo
