/*
 * Keeps the entries in one vector whose order is their age. The constructor fills it from the
 * file; afterwards memory alone decides what is known, and vormerken writes the whole list back
 * after each new entry. Lookups compare complete entries one by one.
 */
#include "QuenorKern/jobs/JtiMerker.h"

#include <algorithm>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/jobs/DauerDatei.h"

namespace pontivo {

namespace {

std::string eintrag(std::string_view schluessel, std::string_view id) {
  std::string e;
  e.reserve(schluessel.size() + 1 + id.size());
  e.append(schluessel).append(":").append(id);
  return e;
}

// The pairing part of an entry: everything before the last ':' (job ids hold no ':').
std::string_view paarTeil(std::string_view e) {
  // The pairing key may hold ':' itself: "a:b:7" gives "a:b". A text without ':' gives an empty
  // key.
  const std::size_t pos = e.rfind(':');
  return pos == std::string_view::npos ? std::string_view{} : e.substr(0, pos);
}

}  // namespace

JtiMerker::JtiMerker(std::optional<std::filesystem::path> datei, std::shared_ptr<DateiSystem> ds)
    : datei_(std::move(datei)), ds_(std::move(ds)) {
  if (!datei_) return;
  auto ladung = DauerDatei::laden(*datei_, *ds_);
  gesperrt_ = ladung.gesperrt;
  ladeFehler_ = std::move(ladung.fehler);
  if (!ladung.inhalt) return;
  auto wert = JSONWert::parse(*ladung.inhalt);
  if (!wert || !wert->alsListe()) {
    DauerDatei::beiseitelegen(*datei_, *ds_);  // the next new id overwrites the file
    return;
  }
  // Elements that are not texts are skipped. No limit applies here: 600 loaded entries of one
  // pairing shrink to 500 at its next new id, which drops 101.
  for (const auto& w : *wert->alsListe())
    if (const std::string* t = w.alsText()) ids_.push_back(*t);
}

bool JtiMerker::kennt(std::string_view paarSchluessel, std::string_view jobId) const {
  const std::string e = eintrag(paarSchluessel, jobId);
  std::scoped_lock sperre(lock_);
  return std::find(ids_.begin(), ids_.end(), e) != ids_.end();
}

bool JtiMerker::vormerken(std::string_view paarSchluessel, std::string_view jobId) {
  std::string e = eintrag(paarSchluessel, jobId);
  std::scoped_lock sperre(lock_);
  // A repeat returns before anything changes, so it neither renews the entry's age nor writes the
  // file.
  if (std::find(ids_.begin(), ids_.end(), e) != ids_.end()) return false;
  ids_.push_back(std::move(e));
  std::size_t eigene = 0;
  for (const auto& i : ids_)
    if (paarTeil(i) == paarSchluessel) ++eigene;
  // Drop this pairing's oldest ids only; other pairings keep theirs.
  for (auto it = ids_.begin(); eigene > hoechstens && it != ids_.end();) {
    if (paarTeil(*it) == paarSchluessel) {
      // erase already yields the next element, so only the other branch advances. The new entry
      // sits last and is not reached, as dropping stops at 500.
      it = ids_.erase(it);
      --eigene;
    } else {
      ++it;
    }
  }
  // Writing under the lock keeps an older list from replacing a newer one when two threads record
  // ids.
  if (datei_ && !gesperrt_) {
    JSONWert::Liste liste(ids_.begin(), ids_.end());
    DauerDatei::ersetzen(*datei_, JSONSchreiber::daten(JSONWert(std::move(liste))), true, *ds_);
  }
  return true;
}

std::vector<std::string> JtiMerker::eintraege() const {
  std::scoped_lock sperre(lock_);
  return ids_;
}

}  // namespace pontivo
