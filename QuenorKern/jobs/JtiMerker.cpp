#include "QuenorKern/jobs/JtiMerker.h"

#include <algorithm>
#include <system_error>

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
  for (const auto& w : *wert->alsListe())
    if (const std::string* t = w.alsText()) ids_.push_back(*t);
}

bool JtiMerker::kennt(std::string_view paarSchluessel, std::string_view jobId) const {
  const std::string e = eintrag(paarSchluessel, jobId);
  std::scoped_lock sperre(lock_);
  return std::find(ids_.begin(), ids_.end(), e) != ids_.end();
}

JtiMerker::~JtiMerker() {
  std::thread s;
  {
    std::scoped_lock sperre(lock_);
    s = std::move(schreiber_);
  }
  if (s.joinable()) s.join();
}

bool JtiMerker::merken(std::string_view paarSchluessel, std::string_view jobId) {
  std::string e = eintrag(paarSchluessel, jobId);
  if (std::find(ids_.begin(), ids_.end(), e) != ids_.end()) return false;
  ids_.push_back(std::move(e));
  std::size_t eigene = 0;
  for (const auto& i : ids_)
    if (paarTeil(i) == paarSchluessel) ++eigene;
  // Drop this pairing's oldest ids only; other pairings keep theirs.
  for (auto it = ids_.begin(); eigene > hoechstens && it != ids_.end();) {
    if (paarTeil(*it) == paarSchluessel) {
      it = ids_.erase(it);
      --eigene;
    } else {
      ++it;
    }
  }
  if (datei_ && !gesperrt_) ++stand_;
  return true;
}

void JtiMerker::schreibenBisAktuell(bool schreiber) {
  std::scoped_lock schreiben(schreibLock_);
  for (;;) {
    std::string text;
    std::uint64_t nr = 0;
    {
      std::scoped_lock sperre(lock_);
      if (geschrieben_ == stand_) {
        // Under the same lock as the look: a change after it finds no writer and starts one.
        if (schreiber) schreiberLaeuft_ = false;
        return;
      }
      nr = stand_;
      text = JSONSchreiber::daten(JSONWert(JSONWert::Liste(ids_.begin(), ids_.end())));
    }
    DauerDatei::ersetzen(*datei_, text, true, *ds_);
    {
      std::scoped_lock sperre(lock_);
      geschrieben_ = nr;
    }
    geschriebenSignal_.notify_all();
  }
}

bool JtiMerker::vormerken(std::string_view paarSchluessel, std::string_view jobId) {
  {
    std::scoped_lock sperre(lock_);
    if (!merken(paarSchluessel, jobId)) return false;
  }
  schreibenBisAktuell(false);
  return true;
}

bool JtiMerker::vormerkenNebenher(std::string_view paarSchluessel, std::string_view jobId) {
  std::thread beendet;
  bool gestartet = false;
  {
    std::scoped_lock sperre(lock_);
    if (!merken(paarSchluessel, jobId)) return false;
    if (geschrieben_ == stand_ || schreiberLaeuft_) return true;  // a running writer takes it along
    beendet = std::move(schreiber_);  // a writer that has ended or is about to; reaped below
    try {
      schreiber_ = std::thread([this] { schreibenBisAktuell(true); });
      schreiberLaeuft_ = gestartet = true;
    } catch (const std::system_error&) {
    }
  }
  if (beendet.joinable()) beendet.join();
  if (!gestartet) schreibenBisAktuell(false);  // no thread to be had
  return true;
}

void JtiMerker::gesichert() {
  std::unique_lock sperre(lock_);
  const std::uint64_t ziel = stand_;
  geschriebenSignal_.wait(sperre, [&] { return geschrieben_ >= ziel; });
}

std::vector<std::string> JtiMerker::eintraege() const {
  std::scoped_lock sperre(lock_);
  return ids_;
}

}  // namespace pontivo
