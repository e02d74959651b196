/*
 * Keeps undelivered reports in a list in filing order and mirrors that list to a JSON file.
 * Loading gives each kept entry a fresh mark, since neither mark nor in-flight flag is written to
 * the file. A sender gets an entry by filing it in flight or through abholen, sends it without the
 * lock, then settles it by its mark. Changes to saved fields end in sichern, which rewrites the
 * whole list while the caller holds lock_.
 */
#include "QuenorKern/jobs/Ausgangskorb.h"

#include <algorithm>

#include "QuenorKern/config/Base64.h"
#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/jobs/DauerDatei.h"

namespace pontivo {

namespace {

// All or nothing: a missing key, a wrong type or a body that is not Base64 makes the whole entry
// unreadable, so no half-filled report reaches a sender.
std::optional<Ausgangskorb::Posten> postenLesen(const JSONWert& w) {
  if (!w.alsObjekt()) return std::nullopt;
  const JSONWert* job = w.finde("job");
  const JSONWert* pfad = w.finde("pfad");
  const JSONWert* body = w.finde("body");
  const JSONWert* t = w.finde("t");
  const JSONWert* versuche = w.finde("versuche");
  const JSONWert* letzter = w.finde("letzter");
  if (!job || !pfad || !body || !t || !versuche || !letzter) return std::nullopt;
  if (!job->alsText() || !pfad->alsText() || !body->alsText()) return std::nullopt;
  auto bytes = Base64::lesen(*body->alsText());
  auto tw = t->ganzWert();
  auto vw = versuche->ganzWert();
  auto lw = letzter->ganzWert();
  if (!bytes || !tw || !vw || !lw) return std::nullopt;
  return Ausgangskorb::Posten{*job->alsText(), *pfad->alsText(), std::move(*bytes), *tw, *vw, *lw};
}

}  // namespace

Ausgangskorb::Ausgangskorb(std::optional<std::filesystem::path> datei, std::shared_ptr<const Uhr> uhr,
                           std::shared_ptr<DateiSystem> ds)
    : datei_(std::move(datei)), uhr_(std::move(uhr)), ds_(std::move(ds)) {
  if (!datei_) return;
  auto ladung = DauerDatei::laden(*datei_, *ds_);
  // Taken over before the early return below, because sichern must know about the lock even when
  // there was no content to load.
  gesperrt_ = ladung.gesperrt;
  ladeFehler_ = std::move(ladung.fehler);
  if (!ladung.inhalt) return;
  auto wert = JSONWert::parse(*ladung.inhalt);
  const JSONWert::Liste* liste = wert ? wert->alsListe() : nullptr;
  if (!liste) {
    DauerDatei::beiseitelegen(*datei_, *ds_);
    return;
  }
  bool unlesbar = false;
  std::vector<Posten> gelesen;
  for (const JSONWert& w : *liste) {
    auto p = postenLesen(w);
    if (!p) {
      unlesbar = true;
      continue;
    }
    gelesen.push_back(std::move(*p));
  }
  // Old by the clock and by the file: the newest filing or attempt shows how long this outbox has
  // been kept since, whatever the wall clock did meanwhile.
  std::int64_t neueste = INT64_MIN;
  for (const auto& p : gelesen) neueste = std::max({neueste, p.t, p.letzter});
  // The earlier of clock and newest file time counts. With the clock at 10,000,000 and the newest
  // time at 1,000,000 the limit is 1,000,000 - 604,800 = 395,200: an entry filed at 395,200 stays,
  // one filed at 395,199 goes.
  const std::int64_t bezug = std::min(uhr_->pcZeit(), neueste);
  // A time near INT64_MIN from the file would overflow in the subtraction, so the limit then stays
  // at INT64_MIN and drops nothing.
  const std::int64_t grenze = bezug < INT64_MIN + aufbewahren ? INT64_MIN : bezug - aufbewahren;
  for (auto& p : gelesen) {
    if (p.t < grenze)
      verworfen_.push_back(std::move(p));
    else
      posten_.push_back(Platz{std::move(p), naechsteMarke_++, false});
  }
  // The next save writes only the entries that could be read, so the bad ones would be lost
  // without this copy.
  if (unlesbar) DauerDatei::beiseitelegen(*datei_, *ds_);
}

std::int64_t Ausgangskorb::pause(std::int64_t versuche) {
  if (versuche <= 0) return 0;
  // The seventh step would be 5 << 6 = 320, already above the cap. Leaving here also keeps the
  // shift below small, however large a count the file brings.
  if (versuche >= 7) return 300;
  return std::min<std::int64_t>(300, std::int64_t{5} << (versuche - 1));
}

// An entry with 3 attempts, the last at 100, waits 5 << 2 = 20 seconds and is due from 120 on. One
// never tried is due at once, whatever its last time says.
bool Ausgangskorb::istFaellig(const Platz& p, std::int64_t jetzt) const {
  if (p.unterwegs) return false;
  if (p.posten.versuche == 0) return true;
  // 128-bit: times from a damaged file must not overflow.
  return static_cast<__int128>(jetzt) >=
         static_cast<__int128>(p.posten.letzter) + pause(p.posten.versuche);
}

Ausgangskorb::Ablage Ausgangskorb::einreihen(std::string job, std::string pfad, std::string body,
                                             bool unterwegs) {
  std::scoped_lock sperre(lock_);
  // Erasing first and appending afterwards keeps the list in filing order. An entry in flight is
  // replaced too; its sender's old mark then matches nothing.
  std::erase_if(posten_, [&](const Platz& p) { return p.posten.pfad == pfad; });
  const std::uint64_t marke = naechsteMarke_++;
  posten_.push_back(
      Platz{Posten{std::move(job), std::move(pfad), std::move(body), uhr_->pcZeit(), 0, 0}, marke,
            unterwegs});
  // The front holds the oldest filings, so with 201 entries the first one goes and the report just
  // appended stays.
  if (posten_.size() > hoechstens)
    posten_.erase(posten_.begin(), posten_.begin() + static_cast<std::ptrdiff_t>(posten_.size() - hoechstens));
  const bool gesichert = sichern();
  return Ablage{Marke{marke}, gesichert};
}

void Ausgangskorb::ablegen(std::string job, std::string pfad, std::string body) {
  einreihen(std::move(job), std::move(pfad), std::move(body), false);
}

Ausgangskorb::Ablage Ausgangskorb::ablegenVorVersand(std::string job, std::string pfad,
                                                     std::string body) {
  return einreihen(std::move(job), std::move(pfad), std::move(body), true);
}

void Ausgangskorb::erledigt(std::string_view pfad) {
  std::scoped_lock sperre(lock_);
  if (std::erase_if(posten_, [&](const Platz& p) { return p.posten.pfad == pfad; }) > 0) sichern();
}

void Ausgangskorb::erledigt(Marke marke) {
  std::scoped_lock sperre(lock_);
  if (std::erase_if(posten_, [&](const Platz& p) { return p.marke == marke.wert; }) > 0) sichern();
}

void Ausgangskorb::freigeben(Marke marke) {
  std::scoped_lock sperre(lock_);
  // No save here: the in-flight flag is not part of the file.
  for (auto& p : posten_)
    if (p.marke == marke.wert) p.unterwegs = false;
}

// Unlike the variant by mark, this one leaves the in-flight flag as it is.
void Ausgangskorb::versucht(std::string_view pfad) {
  std::scoped_lock sperre(lock_);
  for (auto& p : posten_) {
    if (p.posten.pfad != pfad) continue;
    // The count may come from the file, and adding 1 to INT64_MAX would be undefined, so it stops
    // there.
    p.posten.versuche = p.posten.versuche == INT64_MAX ? INT64_MAX : p.posten.versuche + 1;
    p.posten.letzter = uhr_->pcZeit();
    sichern();
    return;
  }
}

void Ausgangskorb::versucht(Marke marke) {
  std::scoped_lock sperre(lock_);
  for (auto& p : posten_) {
    if (p.marke != marke.wert) continue;
    // Makes the entry available again; the new count and time below hold it back until its pause
    // is over.
    p.unterwegs = false;
    p.posten.versuche = p.posten.versuche == INT64_MAX ? INT64_MAX : p.posten.versuche + 1;
    p.posten.letzter = uhr_->pcZeit();
    sichern();
    return;
  }
}

std::vector<Ausgangskorb::Posten> Ausgangskorb::faellig(std::size_t anzahl) const {
  std::scoped_lock sperre(lock_);
  const std::int64_t jetzt = uhr_->pcZeit();
  std::vector<Posten> ergebnis;
  for (const auto& p : posten_) {
    if (ergebnis.size() >= anzahl) break;
    if (istFaellig(p, jetzt)) ergebnis.push_back(p.posten);
  }
  return ergebnis;
}

// Testing and marking happen under one lock, so two callers at the same time cannot get the same
// entry.
std::vector<Ausgangskorb::Sendung> Ausgangskorb::abholen(std::size_t anzahl) {
  std::scoped_lock sperre(lock_);
  const std::int64_t jetzt = uhr_->pcZeit();
  std::vector<Sendung> ergebnis;
  for (auto& p : posten_) {
    if (ergebnis.size() >= anzahl) break;
    if (!istFaellig(p, jetzt)) continue;
    p.unterwegs = true;
    ergebnis.push_back(Sendung{p.posten, Marke{p.marke}});
  }
  return ergebnis;
}

Ausgangskorb::Wartend Ausgangskorb::abholen(std::string_view pfad) {
  std::scoped_lock sperre(lock_);
  for (auto& p : posten_) {
    if (p.posten.pfad != pfad) continue;
    // The mark stays with the other sender; the caller learns only that a report exists.
    if (p.unterwegs) return Wartend{std::nullopt, true};
    p.unterwegs = true;
    return Wartend{Sendung{p.posten, Marke{p.marke}}, true};
  }
  return Wartend{};
}

std::vector<Ausgangskorb::Posten> Ausgangskorb::alle() const {
  std::scoped_lock sperre(lock_);
  std::vector<Posten> ergebnis;
  for (const auto& p : posten_) ergebnis.push_back(p.posten);
  return ergebnis;
}

bool Ausgangskorb::sichern() {
  if (!datei_) return true;
  if (gesperrt_) return false;
  JSONWert::Liste liste;
  liste.reserve(posten_.size());
  for (const auto& p : posten_) {
    JSONWert::Objekt o;
    // The keys must match those postenLesen looks up, or the entry counts as unreadable at the
    // next start.
    o["job"] = p.posten.job;
    o["pfad"] = p.posten.pfad;
    o["body"] = Base64::kodieren(p.posten.body);
    o["t"] = p.posten.t;
    o["versuche"] = p.posten.versuche;
    o["letzter"] = p.posten.letzter;
    liste.emplace_back(std::move(o));
  }
  if (DauerDatei::ersetzen(*datei_, JSONSchreiber::daten(JSONWert(std::move(liste))), true, *ds_)) return true;
  ds_->rechteVon(*datei_, 0600);  // the old file stays; it still must not be readable to others
  return false;
}

}  // namespace pontivo
