/*
 * Keeps job state changes as one JSON line each, in a list in memory and, when there is a file, on
 * disk. The constructor reads the lines back, drops unreadable and outdated ones and rewrites the
 * file if it dropped any; from then on schreiben appends to both. Queries search the list alone,
 * where position and not the time stamp decides which entry of a run is newest. Job and run number
 * together name a run, except in uebergebenMit, which looks across jobs by order number.
 */
#include "QuenorKern/jobs/AuftragsJournal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/jobs/DauerDatei.h"

namespace pontivo {

namespace {

// Indexed by the value of Zustand, so the order must match the enum. The file stores these names
// too: once one is renamed, lines with the old name no longer decode and are dropped at the next
// load.
constexpr std::array<const char*, 8> kNamen = {
    "erhalten",          "start_bestaetigt", "uebergabe_begonnen", "uebergeben",
    "ergebnis_gesendet", "quittiert",        "verworfen",          "abgewiesen"};

}  // namespace

const char* AuftragsJournal::name(Zustand z) { return kNamen[static_cast<std::size_t>(z)]; }

std::optional<AuftragsJournal::Zustand> AuftragsJournal::zustandAus(std::string_view name) {
  for (std::size_t i = 0; i < kNamen.size(); ++i)
    if (name == kNamen[i]) return static_cast<Zustand>(i);
  return std::nullopt;
}

std::string AuftragsJournal::zeile(const Eintrag& e) {
  JSONWert::Objekt o;
  o["job"] = e.job;
  o["nr"] = e.nr;
  o["z"] = name(e.z);
  o["t"] = e.t;
  if (e.spool) o["spool"] = *e.spool;
  if (e.anr) o["anr"] = *e.anr;
  return JSONSchreiber::daten(JSONWert(std::move(o)));
}

// A missing or mistyped required member, or an unknown state name, rejects the line; the defaults
// of Eintrag never fill a gap.
std::optional<AuftragsJournal::Eintrag> AuftragsJournal::zeileLesen(std::string_view zeile) {
  auto wert = JSONWert::parse(zeile);
  if (!wert || !wert->alsObjekt()) return std::nullopt;
  Eintrag e;
  const JSONWert* job = wert->finde("job");
  const JSONWert* nr = wert->finde("nr");
  const JSONWert* z = wert->finde("z");
  const JSONWert* t = wert->finde("t");
  if (!job || !nr || !z || !t || !job->alsText() || !z->alsText()) return std::nullopt;
  auto nrWert = nr->ganzWert();
  auto tWert = t->ganzWert();
  auto zustand = zustandAus(*z->alsText());
  if (!nrWert || !tWert || !zustand) return std::nullopt;
  e.job = *job->alsText();
  e.nr = *nrWert;
  e.z = *zustand;
  e.t = *tWert;
  // Optional members of another type are treated as absent rather than losing the whole line.
  if (const JSONWert* s = wert->finde("spool"); s && s->alsText()) e.spool = *s->alsText();
  if (const JSONWert* a = wert->finde("anr"); a && a->alsText()) e.anr = *a->alsText();
  return e;
}

AuftragsJournal::AuftragsJournal(std::optional<std::filesystem::path> datei,
                                 std::shared_ptr<const Uhr> uhr)
    : datei_(std::move(datei)), uhr_(std::move(uhr)) {
  if (!datei_) return;
  auto inhalt = DauerDatei::lesen(*datei_);
  if (!inhalt) return;
  bool unlesbar = false;
  std::vector<Eintrag> gelesen;
  std::string_view rest = *inhalt;
  while (!rest.empty()) {
    const std::size_t ende = rest.find('\n');
    std::string_view stueck = rest.substr(0, ende);
    // A last piece without a line feed, as an interrupted append can leave it, is still read and
    // counts as unreadable only if it does not decode.
    rest = ende == std::string_view::npos ? std::string_view{} : rest.substr(ende + 1);
    if (stueck.empty()) continue;
    auto e = zeileLesen(stueck);
    if (!e) {
      unlesbar = true;
      continue;
    }
    gelesen.push_back(std::move(*e));
  }
  // Old means old by the clock and by the file: the newest line shows how long this journal has
  // been written since, whatever the wall clock did meanwhile.
  std::int64_t neueste = INT64_MIN;
  for (const auto& e : gelesen) neueste = std::max(neueste, e.t);
  // With the newest line at 1,000,000 and a clock that jumped to 5,000,000, bezug is 1,000,000 and
  // grenze 395,200: a line at 395,199 may go, one at 395,200 stays.
  const std::int64_t bezug = std::min(uhr_->pcZeit(), neueste);
  // Subtraction in the clock's range: a time near the lower end keeps everything.
  const std::int64_t grenze = bezug < INT64_MIN + aufbewahren ? INT64_MIN : bezug - aufbewahren;
  // A cut-off hand-over is settled by restart recovery, never by age.
  std::map<std::pair<std::string, std::int64_t>, bool> offen;
  // Later lines overwrite earlier ones, so the value left tells whether the run's last line is
  // uebergabe_begonnen. If it is, the run's older lines are kept as well.
  for (const auto& e : gelesen) offen[{e.job, e.nr}] = e.z == Zustand::uebergabe_begonnen;
  bool veraltet = false;
  for (auto& e : gelesen) {
    if (e.t < grenze && !offen.at({e.job, e.nr})) {
      veraltet = true;
      continue;
    }
    eintraege_.push_back(std::move(e));
  }
  if (!unlesbar && !veraltet) return;
  // Must come before the rewrite, which would otherwise replace the unreadable lines for good.
  // Lines dropped for age alone are not put aside.
  if (unlesbar) DauerDatei::beiseitelegen(*datei_);
  std::string neu;
  for (const auto& e : eintraege_) {
    neu += zeile(e);
    neu += '\n';
  }
  DauerDatei::ersetzen(*datei_, neu, true);
}

bool AuftragsJournal::schreiben(std::string_view job, std::int64_t nr, Zustand z,
                                std::optional<std::string> spool, std::optional<std::string> anr) {
  // Held across both the list and the file, so that concurrent callers leave their lines in the
  // same order in each.
  std::scoped_lock sperre(lock_);
  Eintrag e{std::string(job), nr, z, uhr_->pcZeit(), std::move(spool), std::move(anr)};
  std::string text = zeile(e);
  // The entry joins the list before the disk write: after a false return, queries in this process
  // still see the state, while a restart may not.
  eintraege_.push_back(std::move(e));
  if (!datei_) return true;
  text += '\n';
  return DauerDatei::zeileAnhaengen(*datei_, text);
}

std::optional<AuftragsJournal::Eintrag> AuftragsJournal::stand(std::string_view job,
                                                                std::int64_t nr) const {
  std::scoped_lock sperre(lock_);
  for (auto it = eintraege_.rbegin(); it != eintraege_.rend(); ++it)
    if (it->job == job && it->nr == nr) return *it;
  return std::nullopt;
}

bool AuftragsJournal::uebergebenMit(std::string_view auftragNr, std::string_view ausser) const {
  std::scoped_lock sperre(lock_);
  for (const auto& e : eintraege_) {
    // Looks at each line, not just a run's newest, so a job that once reached uebergeben keeps
    // counting. The order number must stand on the matching line itself.
    if (!e.anr || *e.anr != auftragNr || e.job == ausser) continue;
    if (e.z == Zustand::uebergeben || e.z == Zustand::ergebnis_gesendet ||
        e.z == Zustand::quittiert)
      return true;
  }
  return false;
}

std::vector<AuftragsJournal::Eintrag> AuftragsJournal::unklare() const {
  // The copy frees the lock before the sorting, and the string_view keys of the map below point
  // into it, so it must stay unchanged while they are in use.
  const std::vector<Eintrag> kopie = eintraege();
  std::map<std::pair<std::string_view, std::int64_t>, std::size_t> neueste;
  // Ascending i leaves the index of each run's last line: with uebergabe_begonnen at 0 and
  // uebergeben at 1, the run maps to 1 and is not open.
  for (std::size_t i = 0; i < kopie.size(); ++i) neueste[{kopie[i].job, kopie[i].nr}] = i;
  std::vector<std::size_t> offen;
  for (const auto& [schluessel, i] : neueste)
    if (kopie[i].z == Zustand::uebergabe_begonnen) offen.push_back(i);
  // Equal seconds keep the order in which the lines were written.
  std::sort(offen.begin(), offen.end(), [&](std::size_t a, std::size_t b) {
    return kopie[a].t != kopie[b].t ? kopie[a].t < kopie[b].t : a < b;
  });
  std::vector<Eintrag> ergebnis;
  for (std::size_t i : offen) ergebnis.push_back(kopie[i]);
  return ergebnis;
}

std::vector<AuftragsJournal::Eintrag> AuftragsJournal::eintraege() const {
  std::scoped_lock sperre(lock_);
  return eintraege_;
}

}  // namespace pontivo
