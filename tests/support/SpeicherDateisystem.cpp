/*
 * Keeps a tree of numbered nodes in memory, changes it through POSIX-like calls and works out
 * which trees a power loss could leave. A changing call updates what the process sees, notes what
 * is not yet synced and then records a snapshot. abstuerze() later walks those snapshots and has
 * abbildAus() rebuild a tree for each choice of surviving changes and bytes. Nodes are not removed
 * from knoten_, so open descriptors and pending changes can go on naming a deleted or replaced
 * file. The public methods take lock_ themselves; the private helpers expect it to be held.
 */
#include "support/SpeicherDateisystem.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace pontivo::test {

namespace fs = std::filesystem;

namespace {

// The root already ends in a slash: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
std::string kind(const std::string& ordner, const std::string& name) {
  return ordner == "/" ? "/" + name : ordner + "/" + name;
}

}  // namespace

// Builds the starting tree without pending changes. Each entry goes into both the visible and the
// synced map, and each file counts as synced to its last byte, so no crash can take any of it
// away. Missing parent folders are created on the way: "/a/b" on an empty tree makes node 1 for a
// and node 2 for b.
SpeicherDateisystem::SpeicherDateisystem(const Abbild& anfang) {
  knoten_[0].ordner = true;
  auto ordnerDa = [&](const fs::path& pfad) {
    int n = 0;
    for (const auto& teil : pfad.relative_path()) {
      Knoten& k = knoten_.at(n);
      auto it = k.eintraege.find(teil.string());
      if (it == k.eintraege.end()) {
        const int neu = neuerKnoten(true);
        knoten_.at(n).eintraege[teil.string()] = neu;
        knoten_.at(n).sichereEintraege[teil.string()] = neu;
        n = neu;
      } else {
        n = it->second;
      }
    }
    return n;
  };
  for (const auto& o : anfang.ordner) ordnerDa(o);
  for (const auto& [pfad, daten] : anfang.dateien) {
    const fs::path p(pfad);
    const int o = ordnerDa(p.parent_path());
    const int n = neuerKnoten(false);
    knoten_.at(n).daten = daten;
    knoten_.at(n).sicher = daten.size();
    knoten_.at(o).eintraege[p.filename().string()] = n;
    knoten_.at(o).sichereEintraege[p.filename().string()] = n;
  }
  // The first step must carry a snapshot: abstuerze() starts from it, and schritte() leaves it out
  // of its count.
  schritte_.push_back({"Anfang", bild(), std::nullopt});
}

int SpeicherDateisystem::neuerKnoten(bool ordner) {
  const int n = naechster_++;
  knoten_[n].ordner = ordner;
  return n;
}

void SpeicherDateisystem::stoerung(std::function<int(Aufruf, const std::string&)> f) {
  std::scoped_lock l(lock_);
  stoerung_ = std::move(f);
}

void SpeicherDateisystem::aufzeichnen(bool an) {
  std::scoped_lock l(lock_);
  aufzeichnen_ = an;
}

void SpeicherDateisystem::ereignis(std::string art, std::string job, std::string daten) {
  std::scoped_lock l(lock_);
  if (!aufzeichnen_) return;
  // Built before the next line moves art and job away.
  std::string text = "ereignis " + art + " " + job;
  // An event changes nothing on disk, so it has no snapshot; abstuerze() goes on using the one
  // before it.
  schritte_.push_back({std::move(text), std::nullopt, Ereignis{std::move(art), std::move(job), std::move(daten)}});
}

std::vector<SpeicherDateisystem::Ereignis> SpeicherDateisystem::ereignisse() const {
  std::scoped_lock l(lock_);
  std::vector<Ereignis> aus;
  for (const auto& s : schritte_)
    if (s.ereignis) aus.push_back(*s.ereignis);
  return aus;
}

std::size_t SpeicherDateisystem::schritte() const {
  std::scoped_lock l(lock_);
  return schritte_.size() - 1;
}

// The injected function runs while lock_ is held, so it must not call back into this object.
// Callers ask it before they change anything, so a call made to fail leaves the tree as it was.
int SpeicherDateisystem::gestoert(Aufruf a, const std::string& pfad) const {
  return stoerung_ ? stoerung_(a, pfad) : 0;
}

// Call this after the change is complete, since bild() copies the state as it is now.
void SpeicherDateisystem::festhalten(std::string text) {
  if (aufzeichnen_) schritte_.push_back({std::move(text), bild(), std::nullopt});
}

SpeicherDateisystem::Bild SpeicherDateisystem::bild() const {
  // Only what a crash can reach: the synced entries and the changes not yet synced.
  Bild b;
  // Walks from the root over synced entries and over the nodes that pending changes name. A
  // deleted file therefore stays in the snapshot until its folder is synced, because a crash may
  // still bring it back.
  std::vector<int> offen{0};
  while (!offen.empty()) {
    const int n = offen.back();
    offen.pop_back();
    // A node can be reached several times, for example by its creation and by a later rename.
    if (b.knoten.count(n)) continue;
    const Knoten& k = knoten_.at(n);
    b.knoten[n] = k;
    if (!k.ordner) continue;
    for (const auto& [_, kind] : k.sichereEintraege) offen.push_back(kind);
    for (const auto& a : k.offen) offen.push_back(a.knoten);
  }
  for (auto& [_, k] : b.knoten) k.eintraege.clear();  // a crash never sees them
  return b;
}

// Resolves all but the last part, which need not exist, so callers can use it to create names. "/"
// and "/a/" have no file name and give EINVAL; finde() therefore handles "/" itself.
int SpeicherDateisystem::eltern(const fs::path& pfad, std::string& name) const {
  if (!pfad.is_absolute() || !pfad.has_filename()) {
    errno = EINVAL;
    return -1;
  }
  int n = 0;
  for (const auto& teil : pfad.parent_path().relative_path()) {
    const Knoten& k = knoten_.at(n);
    auto it = k.eintraege.find(teil.string());
    if (it == k.eintraege.end()) {
      errno = ENOENT;
      return -1;
    }
    n = it->second;
    if (!knoten_.at(n).ordner) {
      errno = ENOTDIR;
      return -1;
    }
  }
  name = pfad.filename().string();
  return n;
}

int SpeicherDateisystem::finde(const fs::path& pfad) const {
  if (pfad == "/") return 0;
  std::string name;
  const int o = eltern(pfad, name);
  if (o < 0) return -1;
  const auto& e = knoten_.at(o).eintraege;
  auto it = e.find(name);
  if (it == e.end()) {
    errno = ENOENT;
    return -1;
  }
  return it->second;
}

int SpeicherDateisystem::oeffnen(const fs::path& pfad, int flags, mode_t) {
  std::scoped_lock l(lock_);
  if (int e = gestoert(Aufruf::oeffnen, pfad.string())) {
    errno = e;
    return -1;
  }
  if (flags & O_TRUNC) throw std::logic_error("O_TRUNC is not modelled");
  Offen o;
  o.pfad = pfad.string();
  o.anhaengen = (flags & O_APPEND) != 0;
  // O_RDONLY is 0 on Linux, so the access mode has to be masked out and compared; testing a single
  // bit would not do.
  o.schreibbar = (flags & O_ACCMODE) != O_RDONLY;
  if (flags & O_DIRECTORY) {
    o.knoten = finde(pfad);
    if (o.knoten < 0) return -1;
    if (!knoten_.at(o.knoten).ordner) {
      errno = ENOTDIR;
      return -1;
    }
  } else {
    std::string name;
    const int ordner = eltern(pfad, name);
    if (ordner < 0) return -1;
    Knoten& k = knoten_.at(ordner);
    auto it = k.eintraege.find(name);
    if (it != k.eintraege.end()) {
      if ((flags & O_CREAT) && (flags & O_EXCL)) {
        errno = EEXIST;
        return -1;
      }
      if (knoten_.at(it->second).ordner && o.schreibbar) {
        errno = EISDIR;
        return -1;
      }
      o.knoten = it->second;
    } else {
      if (!(flags & O_CREAT)) {
        errno = ENOENT;
        return -1;
      }
      // The new name is visible at once but only pending in the folder. Syncing the file does not
      // settle it; syncing the folder does.
      o.knoten = neuerKnoten(false);
      knoten_.at(ordner).eintraege[name] = o.knoten;
      knoten_.at(ordner).offen.push_back({Aenderung::Art::anlegen, name, {}, o.knoten});
      festhalten("anlegen " + o.pfad);
    }
  }
  // Numbers are not reused, so a closed descriptor gives EBADF instead of reaching a file opened
  // later.
  const int fd = naechsterFd_++;
  fds_[fd] = std::move(o);
  return fd;
}

ssize_t SpeicherDateisystem::lesen(int fd, void* puffer, std::size_t n) {
  std::scoped_lock l(lock_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) {
    errno = EBADF;
    return -1;
  }
  if (int e = gestoert(Aufruf::lesen, it->second.pfad)) {
    errno = e;
    return -1;
  }
  const Knoten& k = knoten_.at(it->second.knoten);
  if (k.ordner) {
    errno = EISDIR;
    return -1;
  }
  const std::size_t pos = std::min(it->second.pos, k.daten.size());
  // Reads stop at the end of the data: at position 8 of 10 bytes, a request for 4 returns 2, and
  // the next one returns 0.
  const std::size_t anzahl = std::min(n, k.daten.size() - pos);
  std::memcpy(puffer, k.daten.data() + pos, anzahl);
  it->second.pos = pos + anzahl;
  return static_cast<ssize_t>(anzahl);
}

ssize_t SpeicherDateisystem::lesenAb(int fd, void* puffer, std::size_t n, off_t ab) {
  std::scoped_lock l(lock_);
  auto it = fds_.find(fd);
  if (it == fds_.end() || ab < 0) {
    errno = it == fds_.end() ? EBADF : EINVAL;
    return -1;
  }
  if (int e = gestoert(Aufruf::lesen, it->second.pfad)) {
    errno = e;
    return -1;
  }
  const Knoten& k = knoten_.at(it->second.knoten);
  // An offset past the end is pulled back to the end, which keeps the subtraction below from
  // wrapping and gives 0 bytes. The descriptor's own position does not move.
  const std::size_t pos = std::min(static_cast<std::size_t>(ab), k.daten.size());
  const std::size_t anzahl = std::min(n, k.daten.size() - pos);
  std::memcpy(puffer, k.daten.data() + pos, anzahl);
  return static_cast<ssize_t>(anzahl);
}

ssize_t SpeicherDateisystem::schreiben(int fd, const void* daten, std::size_t n) {
  std::scoped_lock l(lock_);
  auto it = fds_.find(fd);
  if (it == fds_.end() || !it->second.schreibbar) {
    errno = EBADF;
    return -1;
  }
  if (int e = gestoert(Aufruf::schreiben, it->second.pfad)) {
    errno = e;
    return -1;
  }
  Knoten& k = knoten_.at(it->second.knoten);
  // With O_APPEND each write goes to the current end, even if another descriptor has extended the
  // file. Without it the position must already be there, so opening a non-empty file and writing
  // at once throws.
  if (it->second.anhaengen) it->second.pos = k.daten.size();
  if (it->second.pos != k.daten.size()) throw std::logic_error("writes inside a file are not modelled");
  k.daten.append(static_cast<const char*>(daten), n);
  // Remembers where this write ended, so abstuerze() can place cuts around the borders between
  // writes.
  k.grenzen.push_back(k.daten.size());
  it->second.pos = k.daten.size();
  festhalten("schreiben " + it->second.pfad + " " + std::to_string(n));
  return static_cast<ssize_t>(n);
}

off_t SpeicherDateisystem::groesse(int fd) {
  std::scoped_lock l(lock_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) {
    errno = EBADF;
    return -1;
  }
  return static_cast<off_t>(knoten_.at(it->second.knoten).daten.size());
}

// Modes are not stored; only the descriptor is checked, and no step is recorded.
int SpeicherDateisystem::rechte(int fd, mode_t) {
  std::scoped_lock l(lock_);
  if (!fds_.count(fd)) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int SpeicherDateisystem::rechteVon(const fs::path& pfad, mode_t) {
  std::scoped_lock l(lock_);
  return finde(pfad) < 0 ? -1 : 0;
}

int SpeicherDateisystem::syncen(int fd) {
  std::scoped_lock l(lock_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) {
    errno = EBADF;
    return -1;
  }
  if (int e = gestoert(Aufruf::syncen, it->second.pfad)) {
    errno = e;
    return -1;
  }
  Knoten& k = knoten_.at(it->second.knoten);
  if (k.ordner) {
    // Both lines belong together: a change left in offen after its result became synced would be
    // offered to a crash a second time. Only this folder's own entries are settled, not the
    // contents of the files or folders in it.
    k.sichereEintraege = k.eintraege;
    k.offen.clear();
    festhalten("ordner syncen " + it->second.pfad);
  } else {
    // All bytes written so far become durable, also those written through other descriptors, so
    // the old write borders no longer matter.
    k.sicher = k.daten.size();
    k.grenzen.clear();
    festhalten("syncen " + it->second.pfad);
  }
  return 0;
}

// Closing syncs nothing; unsynced bytes stay at risk after it.
int SpeicherDateisystem::schliessen(int fd) {
  std::scoped_lock l(lock_);
  if (fds_.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int SpeicherDateisystem::umbenennen(const fs::path& von, const fs::path& nach) {
  std::scoped_lock l(lock_);
  if (int e = gestoert(Aufruf::umbenennen, von.string())) {
    errno = e;
    return -1;
  }
  std::string a, b;
  const int ov = eltern(von, a);
  if (ov < 0) return -1;
  const int on = eltern(nach, b);
  if (on < 0) return -1;
  if (ov != on) throw std::logic_error("renames across folders are not modelled");
  Knoten& o = knoten_.at(ov);
  auto it = o.eintraege.find(a);
  if (it == o.eintraege.end()) {
    errno = ENOENT;
    return -1;
  }
  // Copied because erasing the entry makes the iterator invalid.
  const int n = it->second;
  if (auto z = o.eintraege.find(b); z != o.eintraege.end() && knoten_.at(z->second).ordner) {
    errno = EISDIR;
    return -1;
  }
  // Erasing before assigning keeps the file when both names are equal.
  o.eintraege.erase(it);
  o.eintraege[b] = n;
  // Replacing an existing target is one change, not a delete and a create. A crash therefore finds
  // either the old or the new file under the target name, never a gap.
  o.offen.push_back({Aenderung::Art::umbenennen, a, b, n});
  festhalten("umbenennen " + von.string() + " -> " + nach.filename().string());
  return 0;
}

int SpeicherDateisystem::loeschen(const fs::path& pfad) {
  std::scoped_lock l(lock_);
  if (int e = gestoert(Aufruf::loeschen, pfad.string())) {
    errno = e;
    return -1;
  }
  std::string name;
  const int o = eltern(pfad, name);
  if (o < 0) return -1;
  Knoten& k = knoten_.at(o);
  auto it = k.eintraege.find(name);
  if (it == k.eintraege.end()) {
    errno = ENOENT;
    return -1;
  }
  if (knoten_.at(it->second).ordner) {
    errno = EISDIR;
    return -1;
  }
  const int n = it->second;
  k.eintraege.erase(it);
  // The node number is stored with the name, so abbildAus() can tell this file from a later one of
  // the same name.
  k.offen.push_back({Aenderung::Art::loeschen, name, {}, n});
  festhalten("loeschen " + pfad.string());
  return 0;
}

int SpeicherDateisystem::ordnerMachen(const fs::path& pfad, mode_t) {
  std::scoped_lock l(lock_);
  if (int e = gestoert(Aufruf::ordnerMachen, pfad.string())) {
    errno = e;
    return -1;
  }
  std::string name;
  const int o = eltern(pfad, name);
  if (o < 0) return -1;
  if (knoten_.at(o).eintraege.count(name)) {
    errno = EEXIST;
    return -1;
  }
  const int n = neuerKnoten(true);
  knoten_.at(o).eintraege[name] = n;
  knoten_.at(o).offen.push_back({Aenderung::Art::anlegen, name, {}, n});
  festhalten("ordner anlegen " + pfad.string());
  return 0;
}

bool SpeicherDateisystem::istOrdner(const fs::path& pfad) {
  std::scoped_lock l(lock_);
  const int n = finde(pfad);
  return n >= 0 && knoten_.at(n).ordner;
}

// Rebuilds a tree from the synced entries plus the chosen changes. wahl holds one flag per pending
// change of a folder, so its vector must be as long as offen; a folder missing there gets no
// changes. A file missing in schnitt is cut at its synced length.
SpeicherDateisystem::Abbild SpeicherDateisystem::abbildAus(const Bild& b, const std::map<int, std::vector<bool>>& wahl,
                                                           const std::map<int, std::size_t>& schnitt) {
  Abbild aus;
  std::set<int> gesehen;
  std::vector<std::pair<int, std::string>> offen{{0, "/"}};
  while (!offen.empty()) {
    const auto [n, pfad] = offen.back();
    offen.pop_back();
    if (!gesehen.insert(n).second) continue;
    const Knoten& k = b.knoten.at(n);
    std::map<std::string, int> e = k.sichereEintraege;
    const auto w = wahl.find(n);
    for (std::size_t i = 0; i < k.offen.size(); ++i) {
      if (w == wahl.end() || !w->second[i]) continue;
      const Aenderung& a = k.offen[i];
      switch (a.art) {
        case Aenderung::Art::anlegen:
          // emplace leaves an existing name alone. If x was deleted and created again and only the
          // creation is chosen, the old x stays.
          e.emplace(a.name, a.knoten);
          break;
        case Aenderung::Art::umbenennen:
          // The change applies only if the name still leads to the same node. With tmp created and
          // renamed to job, choosing the rename alone finds no tmp and does nothing.
          if (auto it = e.find(a.name); it != e.end() && it->second == a.knoten) {
            e.erase(it);
            e[a.ziel] = a.knoten;
          }
          break;
        case Aenderung::Art::loeschen:
          if (auto it = e.find(a.name); it != e.end() && it->second == a.knoten) e.erase(it);
          break;
      }
    }
    for (const auto& [name, kindKnoten] : e) {
      const std::string p = kind(pfad, name);
      const Knoten& kk = b.knoten.at(kindKnoten);
      if (kk.ordner) {
        aus.ordner.insert(p);
        offen.push_back({kindKnoten, p});
      } else {
        const auto s = schnitt.find(kindKnoten);
        aus.dateien[p] = kk.daten.substr(0, s == schnitt.end() ? kk.sicher : s->second);
      }
    }
  }
  return aus;
}

SpeicherDateisystem::Abbild SpeicherDateisystem::jetzt() const {
  std::scoped_lock l(lock_);
  Bild b;
  // Takes all nodes, not just those bild() would reach; abbildAus() ignores what it cannot get to
  // from the root.
  b.knoten = knoten_;
  std::map<int, std::vector<bool>> wahl;
  std::map<int, std::size_t> schnitt;
  for (const auto& [n, k] : knoten_) {
    // Everything reached the disk: the synced entries plus every change, all bytes.
    wahl[n] = std::vector<bool>(k.offen.size(), true);
    schnitt[n] = k.daten.size();
  }
  return abbildAus(b, wahl, schnitt);
}

SpeicherDateisystem::Abbild SpeicherDateisystem::nurSicher() const {
  std::scoped_lock l(lock_);
  Bild b;
  b.knoten = knoten_;
  // Empty choices mean that no pending change is applied and each file ends at its synced length.
  return abbildAus(b, {}, {});
}

// The check runs while lock_ is held, so it must not call methods of this object; it can build
// another one from the Abbild it gets.
void SpeicherDateisystem::abstuerze(std::size_t alleBis, std::mt19937& zufall,
                                    const std::function<void(const Absturz&)>& pruefen) const {
  std::scoped_lock l(lock_);
  std::unordered_set<std::size_t> gesehen;
  const Bild* bild = &*schritte_.front().bild;
  std::vector<Ereignis> ereignisse;
  for (std::size_t i = 0; i < schritte_.size(); ++i) {
    const Schritt& s = schritte_[i];
    if (s.bild) bild = &*s.bild;
    // Added before the states are built, so a crash at this step already comes after the event.
    if (s.ereignis) ereignisse.push_back(*s.ereignis);

    // The choices a crash at this point has: a selection of every folder's unsynced changes and a
    // cut of every file's unsynced bytes.
    std::vector<std::pair<int, std::size_t>> ordnerWahl;  // folder, number of changes
    std::vector<std::pair<int, std::vector<std::size_t>>> dateiWahl;  // file, cut candidates
    for (const auto& [n, k] : bild->knoten) {
      if (k.ordner && !k.offen.empty()) ordnerWahl.push_back({n, k.offen.size()});
      if (!k.ordner && k.sicher < k.daten.size()) {
        // Example: 4 bytes synced, then writes of 3 and 5 bytes, so the borders are 7 and 12. The
        // first write adds 5, 6 and 7, the second 8, 9, 11 and 12; with the synced length that
        // makes 8 cuts. The set drops duplicates and keeps them sorted.
        std::set<std::size_t> schnitte{k.sicher, k.daten.size()};
        std::size_t anfang = k.sicher;
        for (std::size_t ende : k.grenzen) {
          // An empty write ends where it began. Without this skip, its cuts could fall below the
          // synced length or past the end.
          if (ende <= anfang) continue;
          for (std::size_t p : {anfang + 1, anfang + (ende - anfang) / 2, ende - 1, ende}) schnitte.insert(p);
          anfang = ende;
        }
        dateiWahl.push_back({n, std::vector<std::size_t>(schnitte.begin(), schnitte.end())});
      }
    }
    // Counted as a double because 2 to the number of changes can exceed size_t. Three changes in a
    // folder and a file with 8 cuts give 8 * 8 = 64; with nothing pending the count stays 1.
    double anzahl = 1;
    for (const auto& [_, m] : ordnerWahl) anzahl *= std::pow(2.0, static_cast<double>(m));
    for (const auto& [_, c] : dateiWahl) anzahl *= static_cast<double>(c.size());

    std::string verlauf;
    // Shows at most 25 steps: at step 30 these are 6 to 30.
    for (std::size_t j = i > 24 ? i - 24 : 0; j <= i; ++j) verlauf += "  " + schritte_[j].text + "\n";

    auto weiter = [&](const std::map<int, std::vector<bool>>& wahl, const std::map<int, std::size_t>& schnitt) {
      Absturz a{i, abbildAus(*bild, wahl, schnitt), ereignisse, verlauf};
      // The number of events is enough for the key, since the list only grows: the same number
      // means the same events.
      std::string schluessel = std::to_string(ereignisse.size());
      for (const auto& o : a.abbild.ordner) schluessel += "\n" + o;
      for (const auto& [p, d] : a.abbild.dateien) schluessel += "\n" + p + "=" + d;
      if (!gesehen.insert(std::hash<std::string>{}(schluessel)).second) return;
      pruefen(a);
    };

    if (anzahl <= static_cast<double>(alleBis)) {
      // Every combination, as a mixed-radix counter.
      const std::size_t gesamt = static_cast<std::size_t>(anzahl);
      for (std::size_t nr = 0; nr < gesamt; ++nr) {
        // Each choice takes one digit of nr. With 2 changes and 3 cuts there are 12 numbers; 7
        // gives true, true and cut 1, and leaves 0.
        std::size_t rest = nr;
        std::map<int, std::vector<bool>> wahl;
        std::map<int, std::size_t> schnitt;
        for (const auto& [n, m] : ordnerWahl) {
          auto& w = wahl[n];
          for (std::size_t b = 0; b < m; ++b) {
            w.push_back(rest % 2 == 1);
            rest /= 2;
          }
        }
        for (const auto& [n, c] : dateiWahl) {
          schnitt[n] = c[rest % c.size()];
          rest /= c.size();
        }
        weiter(wahl, schnitt);
      }
      continue;
    }
    // Too many: both extremes, then a sample; a cut may fall on any byte.
    for (std::size_t nr = 0; nr < alleBis; ++nr) {
      std::map<int, std::vector<bool>> wahl;
      std::map<int, std::size_t> schnitt;
      for (const auto& [n, m] : ordnerWahl) {
        auto& w = wahl[n];
        // Draw 0 loses all pending changes and draw 1 keeps them all; from 2 on each is decided at
        // random. Repeated draws are dropped by weiter(), so fewer than alleBis states may reach
        // the check.
        for (std::size_t b = 0; b < m; ++b) w.push_back(nr == 0 ? false : nr == 1 ? true : zufall() % 2 == 1);
      }
      for (const auto& [n, c] : dateiWahl) {
        // The candidates are sorted, so these are the synced length and the full length, with lo
        // below hi. For 4 and 12 the free draw gives 4 to 12, including 10, which is no candidate
        // in the example above.
        const std::size_t lo = c.front(), hi = c.back();
        if (nr < 2)
          schnitt[n] = nr == 0 ? lo : hi;
        else if (zufall() % 2 == 0)
          schnitt[n] = c[zufall() % c.size()];
        else
          schnitt[n] = lo + zufall() % (hi - lo + 1);
      }
      weiter(wahl, schnitt);
    }
  }
}

}  // namespace pontivo::test
