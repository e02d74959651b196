/*
 * Records poll outcomes and job ends under the times the caller passes in, and derives from them
 * whether the server still counts as connected; no clock is read here.
 */
#include "QuenorKern/jobs/LaufZustand.h"

#include <algorithm>
#include <limits>

namespace pontivo {

void LaufZustand::guteAntwort(Zeitpunkt jetzt, std::int64_t intervall) {
  art = LaufArt::verbunden();
  letzterErfolg = jetzt;
  naechsterAufrufIn = intervall;
}

void LaufZustand::fehlschlag(LaufArt neu) { art = std::move(neu); }

void LaufZustand::auftragBeendet(Zeitpunkt jetzt) { letzteAktivitaet = jetzt; }

bool LaufZustand::verbunden(Zeitpunkt jetzt) const {
  if (art.fall() != LaufArt::Fall::verbunden || !letzterErfolg) return false;
  const double vergangen = std::chrono::duration<double>(jetzt - *letzterErfolg).count();
  constexpr std::int64_t grenze = std::numeric_limits<std::int64_t>::max() / 2;
  // Doubling saturates once the interval exceeds half the int64 range, because signed overflow is
  // undefined. An interval of 3 gives a window of max(15, 6) = 15 seconds, 20 gives 40.
  const std::int64_t doppelt = naechsterAufrufIn > grenze ? std::numeric_limits<std::int64_t>::max() : 2 * naechsterAufrufIn;
  const double fenster = static_cast<double>(std::max<std::int64_t>(15, doppelt));
  if (vergangen <= fenster) return true;
  // A poll that began before the last answer is over; one past its limit counts no more.
  return pollSeit && *pollSeit >= *letzterErfolg && jetzt - *pollSeit <= pollGrenze;
}

}  // namespace pontivo
