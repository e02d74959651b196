#include "QuenorKern/pairing/Sitzungen.h"

#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <set>

namespace pontivo {

bool LogindSitzungen::mehrereIn(const std::vector<Sitzung>& sitzungen) {
  std::set<uid_t> benutzer;
  for (const auto& s : sitzungen)
    if (s.klasse == "user" && (s.zustand == "active" || s.zustand == "online")) benutzer.insert(s.uid);
  return benutzer.size() > 1;
}

bool LogindSitzungen::mehrereBenutzerAngemeldet() const {
  // Without systemd there is no session list to trust.
  if (sd_booted() <= 0) return true;
  char** namen = nullptr;
  const int anzahl = sd_get_sessions(&namen);
  if (anzahl < 0) return true;
  std::vector<Sitzung> sitzungen;
  bool unklar = false;
  for (int i = 0; i < anzahl; ++i) {
    char* klasse = nullptr;
    char* zustand = nullptr;
    uid_t uid = 0;
    const int r1 = sd_session_get_class(namen[i], &klasse);
    const int r2 = sd_session_get_state(namen[i], &zustand);
    const int r3 = sd_session_get_uid(namen[i], &uid);
    if (r1 >= 0 && r2 >= 0 && r3 >= 0) {
      sitzungen.push_back({uid, klasse, zustand});
    } else if (r1 != -ENXIO && r2 != -ENXIO && r3 != -ENXIO) {
      unklar = true;  // a session that still exists but cannot be read
    }                 // ENXIO: the session ended while we looked
    std::free(klasse);
    std::free(zustand);
    std::free(namen[i]);
  }
  std::free(namen);
  return unklar || mehrereIn(sitzungen);
}

}  // namespace pontivo
