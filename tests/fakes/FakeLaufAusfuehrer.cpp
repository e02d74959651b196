/*
 * Records executor calls as text lines under one mutex and wakes waiters through one condition
 * variable. Jobs and outbox passes block on that variable until the test releases them or their
 * stop token fires. Tests wait on the same variable for lines to appear, so a hold should be set
 * before the call it is meant to block.
 */
#include "fakes/FakeLaufAusfuehrer.h"

#include <algorithm>

namespace pontivo::test {

namespace {

std::string jobIdVon(const JSONWert& job) {
  const JSONWert* id = job.finde("job_id");
  return id != nullptr && id->alsText() != nullptr ? *id->alsText() : std::string("?");
}

}  // namespace

void FakeLaufAusfuehrer::notiere(std::string zeile) {
  std::scoped_lock l(lock_);
  aufrufe_.push_back(std::move(zeile));
  wecker_.notify_all();
}

void FakeLaufAusfuehrer::wiederanlauf(std::stop_token) { notiere("wiederanlauf"); }
void FakeLaufAusfuehrer::ausgangskorbSenden(std::stop_token stopp) {
  // notiere takes and releases lock_ itself; calling it with the lock held would deadlock.
  notiere("ausgangskorb");
  std::unique_lock l(lock_);
  wecker_.wait(l, stopp, [&] { return !korbGehalten_; });
}

void FakeLaufAusfuehrer::halteAusgangskorb(bool halten) {
  std::scoped_lock l(lock_);
  korbGehalten_ = halten;
  wecker_.notify_all();
}

void FakeLaufAusfuehrer::setzeServerQuittung(bool strikt) {
  {
    std::scoped_lock l(lock_);
    quittung_ = strikt;
  }
  // The value is stored before the line appears, so a test that waited for the line reads the new
  // value.
  notiere(strikt ? "quittung 1" : "quittung 0");
}

void FakeLaufAusfuehrer::abbrechen(const std::vector<std::string>& ids) {
  std::string zeile = "abbrechen ";
  // An empty list leaves just "abbrechen " with its trailing space.
  for (std::size_t i = 0; i < ids.size(); ++i) zeile += (i ? "," : "") + ids[i];
  notiere(std::move(zeile));
}

void FakeLaufAusfuehrer::ausfuehren(const JSONWert& job, std::stop_token stopp) {
  const std::string id = jobIdVon(job);
  std::unique_lock l(lock_);
  aufrufe_.push_back("start " + id);
  // The peak never falls: with two jobs overlapping, laufend_ goes 1, 2, 1, 0 and hoechstens_
  // stays 2.
  hoechstens_ = std::max(hoechstens_, ++laufend_);
  wecker_.notify_all();
  wecker_.wait(l, stopp, [&] { return gehalten_.count(id) == 0; });
  // The token is asked directly, so a stopped job counts even if it was never held.
  if (stopp.stop_requested()) gestoppt_.insert(id);
  --laufend_;
  aufrufe_.push_back("ende " + id);
  wecker_.notify_all();
}

void FakeLaufAusfuehrer::halte(const std::string& jobId) {
  std::scoped_lock l(lock_);
  // No wake-up is needed, since adding a hold cannot end a wait.
  gehalten_.insert(jobId);
}

void FakeLaufAusfuehrer::freigeben(const std::string& jobId) {
  std::scoped_lock l(lock_);
  gehalten_.erase(jobId);
  wecker_.notify_all();
}

std::vector<std::string> FakeLaufAusfuehrer::aufrufe() const {
  std::scoped_lock l(lock_);
  return aufrufe_;
}

std::vector<std::string> FakeLaufAusfuehrer::aufrufe(const std::string& praefix) const {
  std::vector<std::string> aus;
  for (auto& z : aufrufe())
    if (z.rfind(praefix, 0) == 0) aus.push_back(z);
  return aus;
}

bool FakeLaufAusfuehrer::quittung() const {
  std::scoped_lock l(lock_);
  return quittung_;
}

int FakeLaufAusfuehrer::hoechstensGleichzeitig() const {
  std::scoped_lock l(lock_);
  return hoechstens_;
}

std::set<std::string> FakeLaufAusfuehrer::gestoppteAuftraege() const {
  std::scoped_lock l(lock_);
  return gestoppt_;
}

bool FakeLaufAusfuehrer::warteAuf(const std::function<bool(const std::vector<std::string>&)>& bedingung,
                                  std::chrono::milliseconds hoechstens) const {
  std::unique_lock l(lock_);
  // bedingung runs with lock_ held, so it must not call this object's locking methods such as
  // aufrufe().
  return wecker_.wait_for(l, hoechstens, [&] { return bedingung(aufrufe_); });
}

bool FakeLaufAusfuehrer::warteAufZeile(const std::string& zeile, std::chrono::milliseconds hoechstens) const {
  return warteAuf([&](const auto& a) { return std::find(a.begin(), a.end(), zeile) != a.end(); }, hoechstens);
}

}  // namespace pontivo::test
