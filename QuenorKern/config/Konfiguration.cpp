/*
 * Reads the settings sources, keeps their contents as one unchanging snapshot and answers typed
 * questions about keys. The constructor sorts quellen_ by level, and entry i of the snapshot
 * belongs to source i, which lookups and the lists of ignored items rely on. suchen picks the
 * first source that holds a key; the typed getters judge only that winner and otherwise fall back
 * to a default, not to the next level. neuLaden swaps in a new snapshot under cacheLock_, while
 * readers go on with the one they hold.
 */
#include "QuenorKern/config/Konfiguration.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QuenorKern/odoo/Adresse.h"

namespace pontivo {
namespace {

// Splits a dotted key and drops empty parts: "Scan.Copy" gives "Scan" and "Copy", "a..b" gives two
// parts, and an empty key gives none. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> teile(std::string_view schluessel) {
  std::vector<std::string_view> aus;
  std::size_t anfang = 0;
  while (anfang <= schluessel.size()) {
    auto punkt = schluessel.find('.', anfang);
    if (punkt == std::string_view::npos) punkt = schluessel.size();
    if (punkt > anfang) aus.push_back(schluessel.substr(anfang, punkt - anfang));
    anfang = punkt + 1;
  }
  return aus;
}

std::string grundAusErrno(int fehler) {
  return std::string("nicht lesbar (") + std::strerror(fehler) + ")";
}

}  // namespace

KonfigLesung PlistDateiQuelle::lesen() const {
  // A file that is present but does not count says why, at every level: otherwise its settings
  // would vanish without a trace. An absent file is no fault.
  KonfigLesung lesung;
  const bool verwaltet = verwalter_.has_value();
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the type
  // check below then turns it away. O_CLOEXEC keeps the descriptor out of programs started later.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  // Refuses a link in the last part of the path only, and open then reports ELOOP. Files without a
  // required owner may be links.
  if (verwaltet) flags |= O_NOFOLLOW;
  const int fd = ::open(url_.c_str(), flags);
  if (fd < 0) {
    // Saved at once, because later library calls may overwrite errno.
    const int fehler = errno;
    if (verwaltet && fehler == ELOOP) lesung.ignoriert = "symbolischer Link, keine Datei";
    else if (fehler != ENOENT && fehler != ENOTDIR) lesung.ignoriert = grundAusErrno(fehler);
    return lesung;
  }
  // Closes the descriptor on each of the many returns below.
  struct Schliesser {
    int fd;
    ~Schliesser() { ::close(fd); }
  } schliesser{fd};

  struct stat st {};
  // Asks the open descriptor, not the path, so the type, owner and mode checked are those of the
  // file read below, even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    lesung.ignoriert = grundAusErrno(errno);
    return lesung;
  }
  // Opening a directory for reading succeeds on Linux, so it has to be caught here.
  if (!S_ISREG(st.st_mode)) {
    lesung.ignoriert = "keine gewöhnliche Datei";
    return lesung;
  }
  if (verwaltet) {
    if (st.st_uid != *verwalter_) {
      // With root required and a file of uid 1000, the reason reads "gehört nicht root
      // (Besitzer-uid 1000)".
      lesung.ignoriert = (*verwalter_ == 0 ? std::string("gehört nicht root")
                                           : "gehört nicht uid " + std::to_string(*verwalter_)) +
                         " (Besitzer-uid " + std::to_string(st.st_uid) + ")";
      return lesung;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
      lesung.ignoriert = "für Gruppe oder andere beschreibbar";
      return lesung;
    }
  }
  std::string bytes;
  char puffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    // A signal that interrupts the read is no fault; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lesung.ignoriert = grundAusErrno(errno);
      return lesung;
    }
    if (n == 0) break;
    bytes.append(puffer, static_cast<std::size_t>(n));
    // One byte past the bound is enough for the reader to refuse the file.
    if (bytes.size() > PlistWert::maxBytes) break;
  }
  auto gelesen = PlistWert::lesenMitGrund(bytes);
  auto& wert = gelesen.wert;
  if (!wert) {
    lesung.ignoriert = std::move(gelesen.grund);
    return lesung;
  }
  // Lookups start from named keys, so a file whose root is a list or a single value has nothing to
  // offer.
  if (auto* dict = wert->alsDict()) {
    lesung.wurzel = std::move(*dict);
  } else {
    lesung.ignoriert = "oberste Ebene ist kein Dictionary";
  }
  return lesung;
}

bool ErlaubteAdressen::erlaubt(std::string_view base) const {
  if (!eingeschraenkt_) return true;
  // Compares the texts exactly. The entries were normalised in erlaubteAdressen, so the caller has
  // to pass a normalised address as well.
  return std::find(liste_.begin(), liste_.end(), base) != liste_.end();
}

// Reverse of modusText; both must know the same texts. Case counts, and an unknown text gives
// nothing rather than a default.
std::optional<Konfiguration::Modus> Konfiguration::modusAusText(std::string_view text) {
  if (text == "nur_drucken") return Modus::nurDrucken;
  if (text == "drucken_und_speichern") return Modus::druckenUndSpeichern;
  if (text == "nur_speichern") return Modus::nurSpeichern;
  return std::nullopt;
}

std::string_view Konfiguration::modusText(Modus m) {
  switch (m) {
    case Modus::nurDrucken: return "nur_drucken";
    case Modus::druckenUndSpeichern: return "drucken_und_speichern";
    case Modus::nurSpeichern: return "nur_speichern";
  }
  return "";
}

Konfiguration::Konfiguration(Quellen quellen) : quellen_(std::move(quellen)) {
  // Sorting comes before reading, because the snapshot takes over this order. The sort is stable,
  // so sources of the same level keep the order in which they were given and the earlier one wins.
  std::stable_sort(quellen_.begin(), quellen_.end(), [](const auto& a, const auto& b) {
    return static_cast<int>(a->rang()) < static_cast<int>(b->rang());
  });
  cache_ = allesLesen(quellen_);
}

// Assembles the sources of the four file levels. Only the two managed ones get the required owner;
// the user and installation files count whoever owns them.
std::shared_ptr<Konfiguration> Konfiguration::system(const Orte& orte, Quellen zusaetzlich,
                                                     uid_t verwalter) {
  Quellen q;
  q.push_back(std::make_shared<PlistDateiQuelle>(KonfigRang::verwaltetGeraet,
                                                 orte.verwaltetGeraet(), verwalter));
  if (auto pfad = orte.verwaltetBenutzer())
    q.push_back(std::make_shared<PlistDateiQuelle>(KonfigRang::verwaltetBenutzer, *pfad, verwalter));
  q.push_back(std::make_shared<PlistDateiQuelle>(KonfigRang::benutzer, orte.benutzerEbene()));
  q.push_back(
      std::make_shared<PlistDateiQuelle>(KonfigRang::installation, orte.installationsEbene()));
  // Appended last, so on a level that already has a file the file wins; the constructor moves each
  // source to its level.
  for (auto& z : zusaetzlich) q.push_back(std::move(z));
  return std::make_shared<Konfiguration>(std::move(q));
}

std::shared_ptr<const Konfiguration::Schnappschuss> Konfiguration::allesLesen(
    const Quellen& quellen) {
  auto neu = std::make_shared<Schnappschuss>();
  neu->reserve(quellen.size());
  // A source that cannot be read still adds an entry, with an empty dictionary. Skipping it would
  // shift the indexes against quellen_.
  for (const auto& q : quellen) neu->push_back(q->lesen());
  return neu;
}

void Konfiguration::neuLaden() {
  // Reads all files before taking the lock, so a slow disk does not hold up the readers.
  auto neu = allesLesen(quellen_);
  std::lock_guard<std::mutex> lock(cacheLock_);
  cache_ = std::move(neu);
}

std::shared_ptr<const Konfiguration::Schnappschuss> Konfiguration::schnappschuss() const {
  std::lock_guard<std::mutex> lock(cacheLock_);
  // Only the shared pointer is copied. The caller's copy keeps this snapshot alive and unchanged
  // even if neuLaden replaces it a moment later.
  return cache_;
}

std::vector<Konfiguration::IgnorierteQuelle> Konfiguration::ignorierteQuellen() const {
  const auto snap = schnappschuss();
  std::vector<IgnorierteQuelle> aus;
  for (std::size_t i = 0; i < snap->size() && i < quellen_.size(); ++i)
    if ((*snap)[i].ignoriert)
      aus.push_back({quellen_[i]->beschreibung(), quellen_[i]->rang(), *(*snap)[i].ignoriert});
  return aus;
}

// Goes through every level, not only the winning values, so a value that could not be read also
// shows up when a higher level covers it.
std::vector<Konfiguration::IgnorierterWert> Konfiguration::ignorierteWerte() const {
  const auto snap = schnappschuss();
  std::vector<IgnorierterWert> aus;
  for (std::size_t i = 0; i < snap->size() && i < quellen_.size(); ++i)
    for (auto& u : PlistWert((*snap)[i].wurzel).unlesbare())
      aus.push_back({quellen_[i]->beschreibung(), quellen_[i]->rang(), std::move(u.pfad), std::move(u.grund)});
  return aus;
}

std::optional<std::string> Konfiguration::herkunft(std::string_view schluessel) const {
  const auto t = suchen(schluessel);
  if (!t) return std::nullopt;
  // The index found in the snapshot also names the source, since both are in the same order.
  return quellen_[t->second]->beschreibung();
}

std::optional<KonfigTreffer> Konfiguration::treffer(std::string_view schluessel) const {
  auto t = suchen(schluessel);
  if (!t) return std::nullopt;
  return std::move(t->first);
}

// Finds the highest level that holds the full path, and returns the value with the index of its
// source. Each key is searched on its own: a managed "Print.x.Mode" does not hide a user's
// "Print.x.Folder". A key that holds a dictionary comes whole from one source and is not merged
// across levels.
std::optional<std::pair<KonfigTreffer, std::size_t>> Konfiguration::suchen(std::string_view schluessel) const {
  const auto pfad = teile(schluessel);
  // Folder bookmarks have no meaning on this platform: treated as absent wherever they are.
  if (!pfad.empty() && pfad.back() == "FolderBookmark") return std::nullopt;
  // The pointers below lead into this snapshot, so it must be held until the value has been
  // copied.
  const auto snap = schnappschuss();
  for (std::size_t i = 0; i < snap->size(); ++i) {
    const PlistWert::Dict* dict = &(*snap)[i].wurzel;
    const PlistWert* wert = nullptr;
    bool gefunden = true;
    for (std::size_t t = 0; t < pfad.size(); ++t) {
      // From the second part on, the walk goes down into the value just found. If that is no
      // dictionary, dict becomes null and the search moves on to the next source.
      if (wert) dict = wert->alsDict();
      if (!dict) {
        gefunden = false;
        break;
      }
      auto it = dict->find(std::string(pfad[t]));
      if (it == dict->end()) {
        gefunden = false;
        break;
      }
      wert = &it->second;
    }
    if (!gefunden) continue;
    // wert is still null only when the key had no parts; the answer is then the whole root of the
    // first source.
    if (!wert) return std::pair{KonfigTreffer{PlistWert((*snap)[i].wurzel), quellen_[i]->rang()}, i};
    return std::pair{KonfigTreffer{*wert, quellen_[i]->rang()}, i};
  }
  return std::nullopt;
}

// Booleans count as they are and integers only as 0 or 1, so 2 is no truth value and gives
// nothing.
std::optional<bool> Konfiguration::alsBool(const PlistWert& wert) {
  if (auto* b = wert.alsBool()) return *b;
  if (auto* g = wert.alsGanz()) {
    if (*g == 0) return false;
    if (*g == 1) return true;
    return std::nullopt;
  }
  if (auto* z = wert.alsZahl()) {
    // Range-checked before truncation: NaN, infinities and huge values are no truth value.
    if (!std::isfinite(*z) || std::fabs(*z) >= 9.2e18) return std::nullopt;
    // Reals lose their fraction first: 1.9 counts as true, -0.5 as false, and 2.5 becomes 2 and
    // gives nothing.
    const double t = std::trunc(*z);
    if (t == 0) return false;
    if (t == 1) return true;
  }
  return std::nullopt;
}

std::optional<KonfigWert<bool>> Konfiguration::boolWert(std::string_view schluessel) const {
  auto t = treffer(schluessel);
  if (!t) return std::nullopt;
  auto b = alsBool(t->wert);
  // A winner of the wrong type ends the lookup. A valid value at a lower level is not used in its
  // place, so the caller applies its default.
  if (!b) return std::nullopt;
  return KonfigWert<bool>{*b, t->rang};
}

std::optional<KonfigWert<std::string>> Konfiguration::text(std::string_view schluessel) const {
  auto t = treffer(schluessel);
  if (!t || !t->wert.alsText()) return std::nullopt;
  return KonfigWert<std::string>{*t->wert.alsText(), t->rang};
}

std::optional<KonfigWert<std::string>> Konfiguration::auswahl(
    std::string_view schluessel, const std::vector<std::string_view>& erlaubt) const {
  auto t = text(schluessel);
  // The comparison is exact, so "DE" does not pass where "de" is allowed.
  if (!t || std::find(erlaubt.begin(), erlaubt.end(), t->wert) == erlaubt.end())
    return std::nullopt;
  return t;
}

std::optional<KonfigWert<std::vector<std::string>>> Konfiguration::liste(
    std::string_view schluessel) const {
  auto t = treffer(schluessel);
  if (!t || !t->wert.alsArray()) return std::nullopt;
  // Entries that are not text are dropped one by one. A list holding nothing else gives an empty
  // result, which differs from the missing result for no list.
  std::vector<std::string> aus;
  for (const auto& e : *t->wert.alsArray())
    if (auto* s = e.alsText()) aus.push_back(*s);
  return KonfigWert<std::vector<std::string>>{std::move(aus), t->rang};
}

bool Konfiguration::gesperrt(std::string_view schluessel) const {
  auto t = treffer(schluessel);
  // Only the level of the winner counts, not its type: a managed value that the getters reject
  // still locks its key.
  return t && pontivo::gesperrt(t->rang);
}

// Expands a leading "~" and then variables written "$NAME" or "${NAME}". With heim "/home/x", both
// "~/Scans" and "$HOME/Scans" give "/home/x/Scans".
std::string Konfiguration::ordnerAufloesen(std::string_view pfad,
                                           const std::map<std::string, std::string>& umgebung,
                                           std::string_view heim, std::string_view loginName) {
  std::string schritt1;
  // Only "~" alone or before a slash means the home folder; "~name/x" is left as it is.
  if (pfad == "~" || pfad.substr(0, 2) == "~/") {
    schritt1 = std::string(heim) + std::string(pfad.substr(1));
  } else {
    schritt1 = std::string(pfad);
  }
  auto istAnfang = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto istName = [&](char c) { return istAnfang(c) || (c >= '0' && c <= '9'); };
  std::string aus;
  std::size_t i = 0;
  while (i < schritt1.size()) {
    if (schritt1[i] != '$') {
      aus.push_back(schritt1[i++]);
      continue;
    }
    std::size_t j = i + 1;
    if (j < schritt1.size() && schritt1[j] == '{') ++j;
    // A "$" that no name follows is ordinary text, so "5$" and "$1" stay unchanged.
    if (j >= schritt1.size() || !istAnfang(schritt1[j])) {
      aus.push_back(schritt1[i++]);
      continue;
    }
    const std::size_t nameAnfang = j;
    while (j < schritt1.size() && istName(schritt1[j])) ++j;
    const std::string name = schritt1.substr(nameAnfang, j - nameAnfang);
    if (j < schritt1.size() && schritt1[j] == '}') ++j;
    // HOME and USER come from the arguments and take precedence over entries of the same name in
    // umgebung.
    if (name == "HOME") {
      aus += heim;
    } else if (name == "USER") {
      aus += loginName;
    } else if (auto it = umgebung.find(name); it != umgebung.end()) {
      // A name that is not found adds nothing, so "/a/$X/b" becomes "/a//b".
      aus += it->second;
    }
    // Continues after the name in the source text. What was put in for a variable is not scanned
    // again, so a "$" inside its value stays.
    i = j;
  }
  return aus;
}

std::string Konfiguration::ordnerAufloesen(std::string_view pfad,
                                           const std::map<std::string, std::string>& umgebung) {
  const OrteWurzeln w = Orte::system().wurzeln();
  std::string heim;
  // An unset or relative HOME is passed over, and the password database is asked for the effective
  // user instead.
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    heim = h;
  } else {
    std::vector<char> puffer(16384);
    passwd eintrag{};
    passwd* ergebnis = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and only the null result tells. The
    // entry's strings lie in puffer, so the folder is copied into heim before this block ends.
    if (getpwuid_r(geteuid(), &eintrag, puffer.data(), puffer.size(), &ergebnis) == 0 && ergebnis &&
        ergebnis->pw_dir)
      heim = ergebnis->pw_dir;
  }
  return ordnerAufloesen(pfad, umgebung, heim, w.loginName);
}

std::string Konfiguration::sprache() const {
  auto a = auswahl("Language", {"auto", "de", "en"});
  // "auto" stands in for a missing value, a wrong type and an unknown text alike; the getters
  // below treat their defaults the same way.
  return a ? a->wert : "auto";
}

bool Konfiguration::autostart() const {
  auto b = boolWert("Autostart");
  return b ? b->wert : true;
}

bool Konfiguration::updatePruefen() const {
  auto b = boolWert("UpdateCheck");
  return b ? b->wert : true;
}

bool Konfiguration::updateInstallieren() const {
  auto b = boolWert("UpdateInstall");
  return b ? b->wert : true;
}

LogStufe Konfiguration::logStufe() const {
  auto a = auswahl("LogLevel", {"error", "info", "debug"});
  if (!a) return LogStufe::info;
  if (a->wert == "error") return LogStufe::fehler;
  if (a->wert == "debug") return LogStufe::debug;
  return LogStufe::info;
}

std::optional<std::string> Konfiguration::proxyUrl() const {
  auto t = text("ProxyUrl");
  // An empty text counts as no proxy. Since it still wins the lookup, a higher level can use it to
  // cancel a proxy set further down.
  if (!t || t->wert.empty()) return std::nullopt;
  return t->wert;
}

bool Konfiguration::wegAErlaubt() const {
  auto b = boolWert("AutoPairing");
  return b ? b->wert : true;
}

bool Konfiguration::weitereServerErlaubt() const {
  auto b = boolWert("ManualServers");
  return b ? b->wert : true;
}

ErlaubteAdressen Konfiguration::erlaubteAdressen() const {
  auto t = treffer("AllowedBaseUrls");
  if (!t) return {};
  const auto* liste = t->wert.alsArray();
  // An empty list is treated like a missing key, unlike a list whose entries are all unusable,
  // which reaches the end of this method.
  if (liste && liste->empty()) return {};
  std::vector<std::string> gueltig;
  // For a value that is no list, such as a single text, gueltig stays empty and the result below
  // allows no address at all.
  if (liste) {
    for (const auto& e : *liste)
      if (auto* s = e.alsText())
        if (auto n = OdooAdresse::normalisieren(*s)) gueltig.push_back(std::move(*n));
  }
  // A list that is set must never fail open: with no valid entry nothing is allowed.
  return ErlaubteAdressen(true, std::move(gueltig));
}

bool Konfiguration::stilleKopplungErlaubt() const {
  auto b = boolWert("SilentEnroll");
  return b ? b->wert : true;
}

std::optional<std::map<std::string, std::vector<std::string>>> Konfiguration::rohdruckDrucker()
    const {
  auto t = treffer("RawPrinters");
  if (!t || !t->wert.alsDict()) return std::nullopt;
  std::map<std::string, std::vector<std::string>> aus;
  for (const auto& [drucker, wert] : *t->wert.alsDict()) {
    // Creates the entry before looking at the value, so a printer without a list of languages is
    // still returned, with an empty one.
    auto& sprachen = aus[drucker];
    if (auto* a = wert.alsArray())
      for (const auto& e : *a)
        if (auto* s = e.alsText()) sprachen.push_back(*s);
  }
  return aus;
}

std::optional<std::string> Konfiguration::rolloutKey() const {
  auto t = text("RolloutKey");
  if (!t || t->wert.empty()) return std::nullopt;
  return t->wert;
}

// Tries Servers, then OdooAddress, then the preset file, and returns the first that yields a
// usable server. Entries from different origins are never combined.
std::vector<Konfiguration::VorgegebenerServer> Konfiguration::vorgegebeneServer() const {
  if (auto t = treffer("Servers")) {
    // The pointers lead into t->wert, so they are good only inside this block.
    std::vector<const PlistWert::Dict*> eintraege;
    if (auto* a = t->wert.alsArray()) {
      // In the list form, one entry that is no dictionary discards the whole list. In the
      // dictionary form below, such a value is only skipped.
      const bool alleDicts =
          std::all_of(a->begin(), a->end(), [](const PlistWert& e) { return e.alsDict(); });
      if (alleDicts)
        for (const auto& e : *a) eintraege.push_back(e.alsDict());
    } else if (auto* d = t->wert.alsDict()) {
      for (const auto& [k, v] : *d)  // std::map: keys ascending
        if (auto* dd = v.alsDict()) eintraege.push_back(dd);
    }
    std::vector<VorgegebenerServer> server;
    for (const auto* e : eintraege) {
      auto base = e->find("BaseUrl");
      if (base == e->end() || !base->second.alsText()) continue;
      auto normal = OdooAdresse::normalisieren(*base->second.alsText());
      // An address that cannot be normalised costs only its own entry; the others still count.
      if (!normal) continue;
      auto name = e->find("Name");
      // Without a text under Name, the normalised address doubles as the display name.
      std::string anzeige =
          name != e->end() && name->second.alsText() ? *name->second.alsText() : *normal;
      server.push_back({*normal, std::move(anzeige), t->rang, false});
    }
    // If Servers is set but nothing in it is usable, the search goes on with OdooAddress instead
    // of returning an empty list.
    if (!server.empty()) return server;
  }
  if (auto t = text("OdooAddress")) {
    if (auto normal = OdooAdresse::normalisieren(t->wert))
      return {{*normal, *normal, t->rang, false, true}};
  }
  return pvConfigServer();
}

Konfiguration::DruckAblage Konfiguration::druckAblage(std::string_view formular) const {
  const std::string praefix = "Print." + std::string(formular) + ".";
  DruckAblage a;
  // The result of modusAusText can be dereferenced because it knows each of the three texts
  // allowed here. A new mode has to be added in both places.
  if (auto m = auswahl(praefix + "Mode", {"nur_drucken", "drucken_und_speichern", "nur_speichern"}))
    a.modus = *modusAusText(m->wert);
  // An empty text leaves the field as the struct initialises it, just as a missing key does; the
  // same goes for the printer.
  if (auto t = text(praefix + "Folder"); t && !t->wert.empty()) a.ordner = t->wert;
  if (auto t = text(praefix + "Printer"); t && !t->wert.empty()) a.drucker = t->wert;
  if (auto b = boolWert(praefix + "SubfolderByDate")) a.unterordnerNachDatum = b->wert;
  return a;
}

Konfiguration::ScanAblage Konfiguration::scanAblage() const {
  // Each field keeps its initial value unless its key holds a valid one, so one bad entry does not
  // affect the others.
  ScanAblage s;
  if (auto b = boolWert("Scan.Copy")) s.kopie = b->wert;
  if (auto b = boolWert("Scan.OnlyLocal")) s.nurLokal = b->wert;
  if (auto b = boolWert("Scan.SinglePages")) s.einzelseiten = b->wert;
  if (auto t = text("Scan.Folder"); t && !t->wert.empty()) s.ordner = t->wert;
  if (auto t = text("Scan.DefaultScanner"); t && !t->wert.empty()) s.standardScanner = t->wert;
  return s;
}

std::vector<Konfiguration::VorgegebenerServer> Konfiguration::pvConfigServer() const {
  // The list shares cacheLock_ with the snapshot and is returned as a copy, so the caller can use
  // it without the lock.
  std::lock_guard<std::mutex> lock(cacheLock_);
  return pvConfigServer_;
}

// Replaces the list as a whole. neuLaden does not touch it, so after a change to the preset file
// it has to be set again here.
void Konfiguration::setzePvConfigServer(std::vector<VorgegebenerServer> server) {
  std::lock_guard<std::mutex> lock(cacheLock_);
  pvConfigServer_ = std::move(server);
}

}  // namespace pontivo
