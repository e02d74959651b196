/*
 * Talks to CUPS in two ways: libcups calls read the queues and their options, and the lp program
 * receives the jobs. Questions run over a Leitung, which borrows an idle connection or opens one
 * and is given back once the question got an answer. Options travel as lpoptions-style text, which
 * is cached under the queue's configuration stamp and then parsed into trays, formats, duplex and
 * colour. Printing first picks an active queue, possibly the one this thread has just looked up,
 * then builds the lp arguments, runs lp and reads the job id from its output. Instances reach the
 * print system through their Werkzeuge, so the static functions that use libcups can be replaced.
 */
#include "QuenorGeraete/CupsDruck.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorKern/documents/Uuid.h"

namespace pontivo {
namespace {

using namespace std::chrono_literals;

// Used twice: as the connect limit, converted to 10000 ms in verbinden, and as the limit for a
// silent server on an open connection.
constexpr double abfrageSekunden = 10.0;
constexpr auto druckLimit = std::chrono::milliseconds(60s);
// Counted by ersteZeichen in characters as a reader sees them, not in bytes or code points.
constexpr std::size_t titelZeichen = 120;
constexpr const char* auftragAbgelehnt = "Drucksystem hat den Auftrag nicht angenommen";
constexpr const char* rohdruckAbgelehnt = "Drucksystem hat den Rohdruck nicht angenommen";
constexpr const char* rohdateiFehlt = "Temporäre Datei nicht schreibbar";
constexpr const char* uebergabeOffen = "Übergabe an das Drucksystem unklar";
constexpr const char* unerreichbar = "Drucksystem nicht erreichbar";

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z' and
// pass through, so the result does not depend on the locale.
std::string klein(std::string_view s) {
  std::string aus(s);
  for (auto& c : aus)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return aus;
}

// The result is a view into s and must not outlive it. Text made up entirely of the given
// characters gives an empty view.
std::string_view trimme(std::string_view s, std::string_view zeichen) {
  auto a = s.find_first_not_of(zeichen);
  if (a == std::string_view::npos) return {};
  auto b = s.find_last_not_of(zeichen);
  return s.substr(a, b - a + 1);
}

// Each byte of trenner separates on its own, and empty pieces are dropped: "a//b" split at "/"
// gives "a" and "b". The pieces are views into s, so s has to stay alive while they are used.
std::vector<std::string_view> teile(std::string_view s, std::string_view trenner) {
  std::vector<std::string_view> aus;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of(trenner, i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) aus.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return aus;
}

// Key and values of one capability line, or nothing for a line without ":".
struct Zeile {
  std::string schluessel;
  std::vector<std::string> werte;
};
// "PageSize/Media Size: *A4 Letter" becomes the key "PageSize" with the values "A4" and "Letter".
// The label after the slash is dropped, and so is the "*" on the default, so callers learn what is
// offered but not what is preset.
std::optional<Zeile> zerlege(std::string_view zeile) {
  auto doppelpunkt = zeile.find(':');
  if (doppelpunkt == std::string_view::npos) return std::nullopt;
  std::string_view kopf = zeile.substr(0, doppelpunkt);
  auto stuecke = teile(kopf, "/");
  Zeile z;
  z.schluessel = std::string(trimme(stuecke.empty() ? kopf : stuecke.front(), " \t"));
  for (auto wert : teile(zeile.substr(doppelpunkt + 1), " \t\r")) {
    wert = trimme(wert, "*");
    if (!wert.empty()) z.werte.emplace_back(wert);
  }
  return z;
}

// Points into the list itself, so it holds only while the list lives unchanged. Null means the key
// is absent, which callers keep apart from a key without values.
const std::vector<std::string>* werteVon(const CupsDruck::OptionsListe& l, const char* schluessel) {
  auto it = l.find(schluessel);
  return it == l.end() ? nullptr : &it->second;
}

bool enthaelt(const std::vector<std::string>& werte, const std::string& wert) {
  return std::find(werte.begin(), werte.end(), wert) != werte.end();
}

// Raw bytes into a new private file; removed again on every way out of the raw print.
class Rohdatei {
 public:
  Rohdatei(const std::filesystem::path& ordner, const std::string& daten)
      : pfad_(ordner / (neueUuid() + ".raw")) {
    // O_EXCL together with O_NOFOLLOW makes the open fail if anything, even a symbolic link,
    // already has that name. The file the destructor removes is therefore one created here.
    int fd = ::open(pfad_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // An empty path tells the destructor that there is nothing of ours to unlink.
      pfad_.clear();
      return;
    }
    bool gut = allesSchreiben(fd, daten);
    ::fchmod(fd, 0600);  // whatever the umask did
    // close can be the first call to report a failed write, so its error counts as well. The path
    // stays set in that case, and the destructor still removes the incomplete file.
    if (::close(fd) != 0) gut = false;
    gut_ = gut;
  }
  ~Rohdatei() {
    if (!pfad_.empty()) ::unlink(pfad_.c_str());
  }
  // A copy would unlink the same file a second time, perhaps while lp still needs it.
  Rohdatei(const Rohdatei&) = delete;
  Rohdatei& operator=(const Rohdatei&) = delete;
  bool gut() const { return gut_; }
  const std::filesystem::path& pfad() const { return pfad_; }

 private:
  std::filesystem::path pfad_;
  bool gut_ = false;
};

// A cut-off lp may already have handed the job to cupsd; a refusal or a failed start has not.
[[noreturn]] void lpFehlgeschlagen(const Prozess::Ergebnis& e, const char* ablehnung) {
  switch (e.ende) {
    case Prozess::Ende::zeitlimit:
    case Prozess::Ende::signal:
    case Prozess::Ende::gestoppt:
      throw GeraeteFehler::uebergabeUnklar(uebergabeOffen);
    // Callers come here only after a failure, so beendet means that lp ran to its end and returned
    // a non-zero status.
    case Prozess::Ende::beendet:
    case Prozess::Ende::nichtGestartet:
      break;
  }
  throw GeraeteFehler::druckFehler(ablehnung);
}


using HttpZeiger = std::unique_ptr<http_t, void (*)(http_t*)>;

// An explicit connection to the configured server: CUPS_HTTP_DEFAULT would also browse the network
// for printers. Nothing when it cannot be made or a stop came first.
HttpZeiger verbinden(std::stop_token stopp) {
  int abbruch = stopp.stop_requested() ? 1 : 0;
  // libcups looks at abbruch while it connects, which lets a stop end the wait early. The callback
  // is declared after the variable and so is unregistered before the variable goes away.
  std::stop_callback abbrechen(stopp, [&abbruch] { abbruch = 1; });
  HttpZeiger http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                               static_cast<int>(abfrageSekunden * 1000), &abbruch),
                  httpClose);
  // If the stop came after the connection was made, returning here destroys http and thereby
  // closes it.
  if (!http || stopp.stop_requested()) return HttpZeiger(nullptr, httpClose);
  httpSetTimeout(http.get(), abfrageSekunden, nullptr, nullptr);
  return http;
}

// Connections that answered are kept for the next question to the same server (at most four idle
// in all, the longest idle making room), so a job does not pay a connection set-up for each of its
// questions. One idle for longer than the server's usual keep-alive is not trusted any more; a kept
// one that fails is replaced once by a new one.
constexpr auto ruheGrenze = std::chrono::seconds(10);
constexpr std::size_t ruhendeHoechstens = 4;

// An idle connection with the settings it was opened for; all three must match before it is used
// again. The list owns the raw pointer, so whoever takes an entry out must either use the
// connection or close it. The time is that of the return to the list, not of the opening.
struct Ruhend {
  std::string server;
  int port;
  http_encryption_t verschluesselung;
  http_t* http;
  std::chrono::steady_clock::time_point seit;
};
struct Vorhalt {
  std::mutex lock;
  // New entries go to the end, so the front one has been idle the longest.
  std::vector<Ruhend> ruhend;  // guarded by lock
};
Vorhalt& vorhalt() {
  static auto* v = new Vorhalt;  // never destroyed: libcups may be gone at exit
  return *v;
}

// One connection for one caller: kept when the caller says its question went through.
class Leitung {
 public:
  explicit Leitung(std::stop_token stopp)
      : server_(cupsServer()), port_(ippPort()), verschluesselung_(cupsEncryption()) {
    // Expired connections are only collected under the lock and closed after it is released, so
    // other callers do not wait for the closing.
    std::vector<http_t*> alt;
    {
      auto& v = vorhalt();
      std::scoped_lock l(v.lock);
      const auto jetzt = std::chrono::steady_clock::now();
      // The loop runs on after a match because it also clears out expired entries. A second
      // matching connection stays in the list for another caller.
      for (auto it = v.ruhend.begin(); it != v.ruhend.end();) {
        if (jetzt - it->seit > ruheGrenze) {
          alt.push_back(it->http);
          it = v.ruhend.erase(it);
        } else if (!http_ && it->server == server_ && it->port == port_ && it->verschluesselung == verschluesselung_) {
          // Taking the entry out of the list makes this Leitung the sole owner, so two threads
          // cannot send on the same connection.
          http_ = it->http;
          it = v.ruhend.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto* h : alt) httpClose(h);
    if (http_) {
      gehalten_ = true;
      return;
    }
    // May stay null if the server is unreachable or a stop came first; callers test get() before
    // they ask anything.
    http_ = verbinden(stopp).release();
  }
  ~Leitung() {
    if (!http_) return;
    // Closing is the default. A caller that throws or returns early without calling behalten thus
    // leaves no connection in an unknown state for the next one.
    if (!behalten_) {
      httpClose(http_);
      return;
    }
    // With the server changed, the old one's connections would otherwise crowd out the new one's
    // until they expire.
    http_t* verdraengt = nullptr;
    {
      auto& v = vorhalt();
      std::scoped_lock l(v.lock);
      // Room is made before the new entry is added, so the list does not grow past four. As in the
      // constructor, the displaced connection is closed outside the lock.
      if (v.ruhend.size() >= ruhendeHoechstens) {
        verdraengt = v.ruhend.front().http;
        v.ruhend.erase(v.ruhend.begin());
      }
      v.ruhend.push_back({server_, port_, verschluesselung_, http_, std::chrono::steady_clock::now()});
    }
    if (verdraengt) httpClose(verdraengt);
  }
  Leitung(const Leitung&) = delete;
  Leitung& operator=(const Leitung&) = delete;

  http_t* get() const { return http_; }
  // Taken from those kept (and so perhaps closed by the server meanwhile).
  bool gehalten() const { return gehalten_; }
  // A new connection instead of a kept one that failed.
  void erneuern(std::stop_token stopp) {
    if (http_) httpClose(http_);
    // This is what limits the retry: the next failure finds gehalten() false, and the caller gives
    // up instead of going round again.
    gehalten_ = false;
    http_ = verbinden(stopp).release();
  }
  void behalten() { behalten_ = true; }

 private:
  std::string server_;
  int port_;
  http_encryption_t verschluesselung_;
  http_t* http_ = nullptr;
  bool gehalten_ = false;
  bool behalten_ = false;
};

// Configuration stamps of every queue in one request. A stamp counts only once the server's clock
// has left its second: a change within that same second would not move it.
std::map<std::string, std::int64_t> staende(http_t* http) {
  static const char* const felder[] = {"printer-name", "printer-config-change-time", "printer-up-time"};
  ipp_t* anfrage = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(anfrage, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(felder)), nullptr, felder);
  // cupsDoRequest frees the request itself, so only the answer needs an owner here.
  std::unique_ptr<ipp_t, void (*)(ipp_t*)> antwort(cupsDoRequest(http, anfrage, "/"), ippDelete);
  std::map<std::string, std::int64_t> aus;
  // Without stamps the queues are still listed; their option texts are just not cached. That is
  // why a failure here gives an empty map and no exception.
  if (!antwort || ippGetStatusCode(antwort.get()) > IPP_STATUS_OK_CONFLICTING) return aus;
  std::string name;
  std::optional<std::int64_t> stand, jetzt;
  // Called at the end of one printer's attributes. With a change time of 100, a server clock of
  // 100 gives no stamp, while a clock of 101 stores 100.
  auto abschliessen = [&] {
    if (!name.empty() && stand && jetzt && *stand < *jetzt) aus[name] = *stand;
    // Without the reset, a printer that lacks one of the attributes would inherit the value of the
    // printer before it.
    name.clear();
    stand.reset();
    jetzt.reset();
  };
  for (ipp_attribute_t* a = ippFirstAttribute(antwort.get()); a; a = ippNextAttribute(antwort.get())) {
    const char* feld = ippGetName(a);
    if (!feld) {  // the separator between two printers
      abschliessen();
      continue;
    }
    const std::string_view f(feld);
    if (f == "printer-name" && ippGetValueTag(a) == IPP_TAG_NAME) name = ippGetString(a, 0, nullptr);
    else if (f == "printer-config-change-time" && ippGetValueTag(a) == IPP_TAG_INTEGER) stand = ippGetInteger(a, 0);
    else if (f == "printer-up-time" && ippGetValueTag(a) == IPP_TAG_INTEGER) jetzt = ippGetInteger(a, 0);
  }
  // No separator follows the last printer, so it has to be finished here.
  abschliessen();
  return aus;
}

// The PPD interface is the one that names options and choices as lp's "-o" takes them (the IPP
// attributes carry PWG names such as "tray-1" instead of "Tray1"), so the listing uses it, as
// lpoptions itself does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void gruppeAuflisten(ppd_file_t* ppd, const ppd_group_t& gruppe, std::string& aus) {
  // Indexed by the numeric value of ppd_cptype_t, so the order must follow that enumeration.
  // Values outside the table, such as the negative one for an unknown type, are written as
  // "UNKNOWN".
  static const char* const typen[] = {"CURVE", "INTEGER", "INVCURVE", "PASSCODE",
                                      "PASSWORD", "POINTS", "REAL", "STRING"};
  auto typ = [](ppd_cptype_t t) {
    return t >= 0 && static_cast<std::size_t>(t) < std::size(typen) ? typen[t] : "UNKNOWN";
  };
  // Writes one line per option in the form that zerlege reads back, for example "InputSlot/Paper
  // Source: *Tray1 Tray2", with "*" in front of the marked choice.
  for (int i = 0; i < gruppe.num_options; ++i) {
    const ppd_option_t& option = gruppe.options[i];
    // Text built here therefore has no PageRegion line; the fallback to that key in formate
    // concerns option text from another source.
    if (klein(option.keyword) == "pageregion") continue;
    aus += option.keyword;
    aus += '/';
    aus += option.text;
    aus += ':';
    for (int j = 0; j < option.num_choices; ++j) {
      const ppd_choice_t& wahl = option.choices[j];
      const char* marke = wahl.marked ? "*" : "";
      // Ordinary choices are written as they stand. The custom choice is spelled according to its
      // parameters, since lp expects a value with it.
      if (klein(wahl.choice) != "custom") {
        aus.append(" ").append(marke).append(wahl.choice);
        continue;
      }
      ppd_coption_t* eigen = ppdFindCustomOption(ppd, option.keyword);
      const int parameter = eigen ? cupsArrayCount(eigen->params) : 0;
      if (parameter == 0) {
        aus.append(" ").append(marke).append("Custom");
      } else if (klein(option.keyword) == "pagesize") {
        aus.append(" ").append(marke).append("Custom.WIDTHxHEIGHT");
      } else if (parameter == 1) {
        // A single parameter shows its type, for example "Custom.REAL".
        auto* p = static_cast<ppd_cparam_t*>(cupsArrayFirst(eigen->params));
        aus.append(" ").append(marke).append("Custom.").append(typ(p->type));
      } else {
        // Several parameters are listed by name in braces, for example "{Width=POINTS
        // Height=POINTS}".
        aus.append(" ").append(marke).append("{");
        const char* trenner = "";
        for (auto* p = static_cast<ppd_cparam_t*>(cupsArrayFirst(eigen->params)); p;
             p = static_cast<ppd_cparam_t*>(cupsArrayNext(eigen->params))) {
          aus.append(trenner).append(p->name).append("=").append(typ(p->type));
          trenner = " ";
        }
        aus += '}';
      }
    }
    aus += '\n';
  }
  // Options in subgroups are appended to the same text, at any depth.
  for (int i = 0; i < gruppe.num_subgroups; ++i) gruppeAuflisten(ppd, gruppe.subgroups[i], aus);
}

std::optional<std::string> zeilenAusPpd(const char* datei) {
  // No value means that the file could not be opened as a PPD; an empty string means that it
  // opened but has no options to list.
  std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)> ppd(ppdOpenFile(datei), ppdClose);
  if (!ppd) return std::nullopt;
  // Sets the marks that gruppeAuflisten turns into "*". Without this call no default would be
  // shown.
  ppdMarkDefaults(ppd.get());
  std::string aus;
  for (int i = 0; i < ppd->num_groups; ++i) gruppeAuflisten(ppd.get(), ppd->groups[i], aus);
  return aus;
}

std::optional<std::string> zeilenVomServer(http_t* http, const std::string& warteschlange) {
  // With an empty name, libcups chooses the file itself and writes its path into this buffer.
  char datei[1024] = "";
  // Zero asks for the PPD whatever its age; with a real time the server could answer "not
  // modified" and send no file.
  time_t geaendert = 0;
  const http_status_t status = cupsGetPPD3(http, warteschlange.c_str(), &geaendert, datei, sizeof datei);
  // The file is a temporary copy (or a link to the server's own file) that belongs to us.
  struct Weg {
    // Runs on each return below. The name stays empty if no file was made, and then nothing is
    // unlinked. On the last return the PPD is read before the file goes away.
    const char* datei;
    ~Weg() {
      if (*datei) ::unlink(datei);
    }
  } weg{datei};
  // A raw queue has no PPD and no options. libcups also says "not found" when the connection broke
  // while it looked the queue up: that is no answer.
  if (status == HTTP_STATUS_NOT_FOUND && httpError(http) == 0) return std::string();
  // No value stands for a failed question, which optionsZeilen may repeat and faehigkeitsText does
  // not cache. An empty string is a real answer and may be cached.
  if (status != HTTP_STATUS_OK) return std::nullopt;
  // A PPD that does not open offers no options, as lpoptions lists none for it.
  return zeilenAusPpd(datei).value_or(std::string());
}

#pragma GCC diagnostic pop

}  // namespace

CupsDruck::Werkzeuge CupsDruck::systemWerkzeuge() {
  Werkzeuge w;
  w.warteschlangen = [](std::stop_token s) { return CupsDruck::warteschlangen(s); };
  w.optionen = [](const std::string& name, std::stop_token s) { return CupsDruck::optionsZeilen(name, s); };
  w.laufen = Prozess::laufen;
  w.warteschlange = [](const std::string& name, std::stop_token s) { return CupsDruck::warteschlange(name, s); };
  return w;
}

CupsDruck::RohOrdner CupsDruck::rohOrdnerIn(const Orte& orte) {
  // The lambda holds its own copy of orte and secures the folder each time it is called, that is
  // on each raw print and not when the object is built.
  return [orte] { return privatenOrdnerSichern(tempWurzelSichern(orte.tempWurzel()) / "QuenorPV"); };
}

CupsDruck::CupsDruck(RohdruckQuelle rohdruckKonfig, RohOrdner rohOrdner, Werkzeuge werkzeuge)
    : rohdruckKonfig_(std::move(rohdruckKonfig)),
      rohOrdner_(std::move(rohOrdner)),
      werkzeuge_(std::move(werkzeuge)) {
  // gemerkt_ is shared by all instances on a thread, so each instance needs its own number to
  // recognise its entries. Unlike an address, the number is not reused by a later object.
  static std::atomic<std::uint64_t> naechste{1};
  kennung_ = naechste++;
}

thread_local std::optional<CupsDruck::Gemerkt> CupsDruck::gemerkt_;

void CupsDruck::merken(std::optional<std::string> name, const Warteschlange& w) const {
  // There is one slot per thread and a new entry replaces the old one. A missing name stands for
  // the question about the default printer.
  gemerkt_ = Gemerkt{kennung_, std::move(name), w, std::chrono::steady_clock::now()};
}

std::optional<CupsDruck::Warteschlange> CupsDruck::gemerkte(const std::optional<std::string>& name) const {
  std::optional<Gemerkt> g;
  // The slot is emptied before the checks, so an entry serves at most one job, and a request that
  // does not match discards it too. The job after that asks the print system again.
  g.swap(gemerkt_);
  // The names are compared as optionals: a queue remembered as the default does not serve a
  // request that gives its name, nor the other way round.
  if (!g || g->dienst != kennung_ || g->name != name ||
      std::chrono::steady_clock::now() - g->wann > werkzeuge_.merkfrist)
    return std::nullopt;
  return std::move(g->schlange);
}

// Copies everything it needs, so the caller may free the destinations straight afterwards. A null
// array gives an empty list.
std::vector<CupsDruck::Warteschlange> CupsDruck::ausZielen(int anzahl, const cups_dest_s* ziele) {
  std::vector<Warteschlange> aus;
  for (int i = 0; ziele && i < anzahl; ++i) {
    const cups_dest_t& z = ziele[i];
    // An entry with an instance is a saved set of options for a queue that also appears without
    // one; keeping it would list the same queue twice.
    if (!z.name || !*z.name || z.instance) continue;
    Warteschlange w;
    w.name = z.name;
    const char* zustand = cupsGetOption("printer-state", z.num_options, z.options);
    // In IPP, printer state 5 means stopped. A destination that reports no state counts as active.
    w.aktiv = !(zustand && std::string_view(zustand) == "5");
    w.standard = z.is_default != 0;
    aus.push_back(std::move(w));
  }
  return aus;
}

std::vector<CupsDruck::Warteschlange> CupsDruck::warteschlangen(std::stop_token stopp) {
  Leitung leitung(stopp);
  // Goes round at most twice, because only a kept connection is replaced and its replacement no
  // longer counts as kept.
  for (;;) {
    if (stopp.stop_requested()) return {};
    // A print system that cannot be reached is not one without printers.
    if (!leitung.get()) throw GeraeteFehler::druckFehler(unerreichbar);
    std::vector<Warteschlange> aus;
    bool gescheitert = false;
    {
      // Stop cuts the connection, so a hanging server cannot hold the caller.
      std::stop_callback trennen(stopp, [h = leitung.get()] { httpShutdown(h); });
      cups_dest_t* ziele = nullptr;
      int anzahl = cupsGetDests2(leitung.get(), &ziele);
      aus = ausZielen(anzahl, ziele);
      cupsFreeDests(anzahl, ziele);
      // "Not found" is the answer of a server without queues; other errors leave the list unknown.
      const ipp_status_t status = cupsLastError();
      // The error matters only when no destination came back; a list with entries is taken as it
      // is.
      gescheitert = anzahl == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND;
      if (!gescheitert && !aus.empty() && !stopp.stop_requested()) {
        const auto stand = staende(leitung.get());
        for (auto& w : aus)
          if (auto it = stand.find(w.name); it != stand.end()) w.stand = it->second;
      }
    }
    // A stop may have shut the connection down, so it leaves without behalten and the connection
    // is closed.
    if (stopp.stop_requested()) return aus;
    if (gescheitert) {
      if (!leitung.gehalten()) throw GeraeteFehler::druckFehler(unerreichbar);
      leitung.erneuern(stopp);
      continue;
    }
    leitung.behalten();
    return aus;
  }
}

namespace {

// A name cupsd can hold and that stays itself inside a printer URI.
bool schlichterName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  // Rejects spaces, control characters and all bytes outside ASCII as well as the listed signs. A
  // name like "Büro" therefore goes to the listing instead.
  return std::none_of(name.begin(), name.end(), [](char z) {
    const auto c = static_cast<unsigned char>(z);
    return c <= ' ' || c >= 127 || std::string_view("/\\?'\"#%").find(z) != std::string_view::npos;
  });
}

// unbekannt is an answer and sends the caller on to the full listing; gescheitert is none and
// leads to a new connection or an exception.
enum class Befund { gefunden, unbekannt, gescheitert };

Befund frageWarteschlange(http_t* http, const std::string& name, CupsDruck::Warteschlange& w) {
  static const char* const felder[] = {"printer-name", "printer-state", "printer-config-change-time",
                                       "printer-up-time"};
  char uri[HTTP_MAX_URI];
  // The URI only names the queue inside the request. Which server answers is decided by the
  // connection passed in.
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                       name.c_str()) != HTTP_URI_STATUS_OK)
    return Befund::unbekannt;
  ipp_t* anfrage = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(anfrage, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddStrings(anfrage, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(felder)), nullptr, felder);
  std::unique_ptr<ipp_t, void (*)(ipp_t*)> antwort(cupsDoRequest(http, anfrage, "/"), ippDelete);
  // Tested before the general failure check, since "not found" would otherwise pass for a broken
  // connection.
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return Befund::unbekannt;
  if (!antwort || ippGetStatusCode(antwort.get()) > IPP_STATUS_OK_CONFLICTING) return Befund::gescheitert;
  std::optional<std::int64_t> stand, jetzt;
  w = {};
  for (ipp_attribute_t* a = ippFirstAttribute(antwort.get()); a; a = ippNextAttribute(antwort.get())) {
    const char* feld = ippGetName(a);
    // Skips the separators and the attributes that describe the answer itself rather than the
    // printer.
    if (!feld || ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
    const std::string_view f(feld);
    const auto art = ippGetValueTag(a);
    if (f == "printer-name" && art == IPP_TAG_NAME) w.name = ippGetString(a, 0, nullptr);
    else if (f == "printer-state" && art == IPP_TAG_ENUM) w.aktiv = ippGetInteger(a, 0) != IPP_PSTATE_STOPPED;
    else if (f == "printer-config-change-time" && art == IPP_TAG_INTEGER) stand = ippGetInteger(a, 0);
    else if (f == "printer-up-time" && art == IPP_TAG_INTEGER) jetzt = ippGetInteger(a, 0);
  }
  // The server matches names without regard to case; the listing does not.
  if (w.name != name) return Befund::unbekannt;
  // The same rule as in staende: a change within the server's current second gives no stamp.
  if (stand && jetzt && *stand < *jetzt) w.stand = *stand;
  return Befund::gefunden;
}

}  // namespace

std::optional<CupsDruck::Warteschlange> CupsDruck::warteschlange(const std::string& name, std::stop_token stopp) {
  std::optional<Warteschlange> aus;
  if (schlichterName(name)) {
    // The block ends before the listing below begins, so a connection that answered is already
    // back among the idle ones and warteschlangen can pick it up.
    Leitung leitung(stopp);
    for (;;) {
      if (stopp.stop_requested()) return std::nullopt;
      if (!leitung.get()) throw GeraeteFehler::druckFehler(unerreichbar);
      Warteschlange w;
      Befund befund;
      {
        std::stop_callback trennen(stopp, [h = leitung.get()] { httpShutdown(h); });
        befund = frageWarteschlange(leitung.get(), name, w);
      }
      if (stopp.stop_requested()) return std::nullopt;
      if (befund == Befund::gescheitert) {
        if (!leitung.gehalten()) throw GeraeteFehler::druckFehler(unerreichbar);
        leitung.erneuern(stopp);
        continue;
      }
      // An unknown name is also a complete answer, so the connection is kept in that case too.
      leitung.behalten();
      if (befund == Befund::gefunden) return w;
      break;
    }
  }
  // Whatever the single question did not find is looked for where the listing looks (a class, a
  // name with characters a URI would change).
  for (auto& w : warteschlangen(stopp))
    if (w.name == name) aus = std::move(w);
  // The single question does not ask for the default printer; clearing the mark here keeps a
  // result from the listing in line with it.
  if (aus) aus->standard = false;
  return aus;
}

std::optional<std::string> CupsDruck::optionsZeilen(const std::string& warteschlange, std::stop_token stopp) {
  Leitung leitung(stopp);
  for (;;) {
    // Unlike the queue questions, an unreachable server is no exception here: the caller gets no
    // value and carries on without options.
    if (!leitung.get() || stopp.stop_requested()) return std::nullopt;
    std::optional<std::string> zeilen;
    {
      std::stop_callback trennen(stopp, [h = leitung.get()] { httpShutdown(h); });
      zeilen = zeilenVomServer(leitung.get(), warteschlange);
    }
    if (stopp.stop_requested()) return std::nullopt;
    // A failure on a new connection is returned as it is; only a kept one gets a second attempt.
    if (!zeilen && leitung.gehalten()) {
      leitung.erneuern(stopp);
      continue;
    }
    if (zeilen) leitung.behalten();
    return zeilen;
  }
}

std::optional<std::string> CupsDruck::optionsZeilenAusPpd(const std::filesystem::path& ppd) {
  return zeilenAusPpd(ppd.c_str());
}

// Keys keep their case, and if a key appears twice the later line wins.
CupsDruck::OptionsListe CupsDruck::optionsListe(std::string_view text) {
  OptionsListe liste;
  for (auto zeile : teile(text, "\n"))
    if (auto z = zerlege(zeile)) liste[z->schluessel] = std::move(z->werte);
  return liste;
}

// Looks at what a queue offers, not at its preset. "ColorModel: *Gray RGB" sets farbe because of
// "RGB", while "Duplex: *None" leaves duplex as it was.
CupsDruck::Faehigkeiten CupsDruck::parseOptionen(std::string_view text) {
  Faehigkeiten f;
  // Compares in lower case and accepts the word anywhere in the value, so "DuplexNoTumble" matches
  // "duplexnotumble". The words passed in must therefore be lower case.
  auto bietet = [](const Zeile& z, std::initializer_list<std::string_view> woerter) {
    for (const auto& wert : z.werte)
      for (auto wort : woerter)
        if (klein(wert).find(wort) != std::string::npos) return true;
    return false;
  };
  for (auto zeile : teile(text, "\n")) {
    auto z = zerlege(zeile);
    if (!z) continue;
    const std::string schluessel = klein(z->schluessel);
    if ((schluessel == "duplex" || schluessel == "sides") &&
        bietet(*z, {"duplexnotumble", "two-sided", "duplextumble"}))
      f.duplex = true;
    if ((schluessel == "colormodel" || schluessel == "print-color-mode" ||
         schluessel == "outputmode") &&
        bietet(*z, {"rgb", "color", "cmyk"}))
      f.farbe = true;
  }
  return f;
}

std::vector<std::string> CupsDruck::faecher(const OptionsListe& liste) {
  const auto* werte = werteVon(liste, "InputSlot");
  // MediaSource is consulted only if InputSlot is missing altogether. The values keep their
  // spelling, because optionsArgumente later compares them exactly.
  if (!werte) werte = werteVon(liste, "MediaSource");
  std::vector<std::string> aus;
  if (!werte) return aus;
  for (const auto& w : *werte)
    if (klein(w) != "auto") aus.push_back(w);
  return aus;
}

std::vector<std::string> CupsDruck::formate(const OptionsListe& liste) {
  // Offers the four names below when they match exactly; variants such as "A4.Borderless" are left
  // out.
  const auto* werte = werteVon(liste, "PageSize");
  if (!werte) werte = werteVon(liste, "PageRegion");
  std::vector<std::string> aus;
  if (!werte) return aus;
  for (const auto& w : *werte)
    if (w == "A4" || w == "A5" || w == "A6" || w == "Letter") aus.push_back(w);
  return aus;
}

std::vector<std::string> CupsDruck::optionsArgumente(const DruckOptionen& optionen,
                                                     const OptionsListe& warteschlange) {
  std::vector<std::string> args;
  if (optionen.papierfach) {
    // The same order of keys as in faecher, so a tray is checked against the list it was offered
    // from.
    const char* schluessel = warteschlange.contains("InputSlot")     ? "InputSlot"
                             : warteschlange.contains("MediaSource") ? "MediaSource"
                                                                     : nullptr;
    // A missing tray ends the job here, before lp runs, instead of leaving the choice to the print
    // system.
    if (!schluessel || !enthaelt(warteschlange.at(schluessel), *optionen.papierfach))
      throw GeraeteFehler(GeraeteFehlerArt::papierfachFehlt);
    args.insert(args.end(), {"-o", std::string(schluessel) + "=" + *optionen.papierfach});
  }
  if (optionen.format) {
    const auto* groessen = werteVon(warteschlange, "PageSize");
    if (!groessen || !enthaelt(*groessen, *optionen.format))
      throw GeraeteFehler(GeraeteFehlerArt::formatFehlt);
    args.insert(args.end(), {"-o", "media=" + *optionen.format});
  }
  // In IPP, 3 is portrait and 4 is landscape. Any set value other than "quer" gives portrait.
  if (optionen.ausrichtung)
    args.insert(args.end(), {"-o", *optionen.ausrichtung == "quer" ? "orientation-requested=4"
                                                                   : "orientation-requested=3"});
  // Other values add no argument, which leaves scaling to the queue's own setting.
  if (optionen.skalierung && *optionen.skalierung == "original")
    args.insert(args.end(), {"-o", "print-scaling=none"});
  return args;
}

// Searches lp's reply for the first word that ends in a hyphen and a number. In "request id is
// Office-42 (1 file(s))" that is "Office-42".
std::optional<std::string> CupsDruck::spoolKennung(std::string_view antwort) {
  for (auto token : teile(antwort, " \n")) {
    // The last hyphen counts, because queue names may contain hyphens themselves: "Lab-2-17" is
    // split before "17". A hyphen at the start or the end of the word rules it out.
    auto strich = token.rfind('-');
    if (strich == std::string_view::npos || strich == 0 || strich + 1 >= token.size()) continue;
    bool zahl = true;
    std::int32_t i = static_cast<std::int32_t>(strich + 1);
    const auto laenge = static_cast<std::int32_t>(token.size());
    while (zahl && i < laenge) {
      UChar32 c;
      // Moves i past one character and yields a negative value for malformed UTF-8. That becomes
      // category 0, which is no number, so the word is skipped.
      U8_NEXT(token.data(), i, laenge, c);
      auto art = c < 0 ? 0 : u_charType(c);
      zahl = art == U_DECIMAL_DIGIT_NUMBER || art == U_LETTER_NUMBER || art == U_OTHER_NUMBER;
    }
    if (!zahl) continue;
    // The limit counts code points, so multi-byte characters do not use it up faster.
    if (icu::UnicodeString::fromUTF8(icu::StringPiece(token.data(), static_cast<std::int32_t>(token.size())))
            .countChar32() > 120)
      continue;
    return std::string(token);
  }
  return std::nullopt;
}

std::string CupsDruck::ersteZeichen(std::string_view text, std::size_t anzahl) {
  auto u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // Finds the boundaries between visible characters, so that a letter and its combining accent, or
  // a composed emoji, are not cut apart.
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Starts at the full length, so a text shorter than the limit comes back whole.
  std::int32_t ende = u.length();
  if (U_SUCCESS(status) && it) {
    it->setText(u);
    std::int32_t pos = it->first();
    // For "abc" and a limit of 2, pos goes 0, 1, 2 and the result is "ab". With a limit of 5 the
    // walk reaches DONE and ende keeps the full length.
    for (std::size_t n = 0; n < anzahl && pos != icu::BreakIterator::DONE; ++n) pos = it->next();
    if (pos != icu::BreakIterator::DONE) ende = pos;
  } else if (static_cast<std::size_t>(u.countChar32()) > anzahl) {
    // Fallback without an iterator: counts code points, which at least keeps surrogate pairs
    // together.
    ende = u.moveIndex32(0, static_cast<std::int32_t>(anzahl));
  }
  std::string aus;
  u.tempSubString(0, ende).toUTF8String(aus);
  return aus;
}

std::string CupsDruck::faehigkeitsText(const Warteschlange& w, std::stop_token stopp) const {
  // The cached text counts only if its stamp equals that of the queue. A queue without a stamp is
  // read anew each time.
  if (w.stand) {
    std::scoped_lock l(vorrat_->lock);
    if (auto it = vorrat_->texte.find(w.name); it != vorrat_->texte.end() && it->second.first == *w.stand)
      return it->second.second;
  }
  // Read without holding the lock, so a slow server does not block other threads. Two threads may
  // read the same text at once; the later one simply overwrites the entry.
  auto text = werkzeuge_.optionen ? werkzeuge_.optionen(w.name, stopp) : std::nullopt;
  // A failed read offers no options now and is tried again next time.
  if (!text) return {};
  if (w.stand) {
    std::scoped_lock l(vorrat_->lock);
    vorrat_->texte[w.name] = {*w.stand, *text};
  }
  return *text;
}

std::optional<CupsDruck::Warteschlange> CupsDruck::suche(const std::string& name, std::stop_token stopp) const {
  // Asks for the one queue if the tool for that is set, and otherwise searches the whole listing.
  if (werkzeuge_.warteschlange) return werkzeuge_.warteschlange(name, stopp);
  for (auto& w : werkzeuge_.warteschlangen(stopp))
    if (w.name == name) return std::move(w);
  return std::nullopt;
}

std::optional<CupsDruck::Warteschlange> CupsDruck::standardIn(const std::vector<Warteschlange>& schlangen) {
  const auto it = std::find_if(schlangen.begin(), schlangen.end(), [](const Warteschlange& w) { return w.standard; });
  if (it == schlangen.end()) return std::nullopt;
  return *it;
}

CupsDruck::Warteschlange CupsDruck::waehle(const std::optional<std::string>& drucker,
                                           std::stop_token stopp) const {
  // The job asked for this queue a moment ago; a second question would cost a round trip to the
  // print system on every job and tell nothing new.
  std::optional<Warteschlange> gewaehlt = gemerkte(drucker);
  if (!gewaehlt) gewaehlt = drucker ? suche(*drucker, stopp) : standardIn(werkzeuge_.warteschlangen(stopp));
  // The error tells a named queue that was not found from a missing default printer.
  if (!gewaehlt) throw GeraeteFehler(drucker ? GeraeteFehlerArt::druckerFehlt : GeraeteFehlerArt::keinDrucker);
  // Also applies to a remembered queue, whose state may be as old as merkfrist allows.
  if (!gewaehlt->aktiv) throw GeraeteFehler(GeraeteFehlerArt::druckerOffline);
  return *gewaehlt;
}

DruckerInfo CupsDruck::info(const Warteschlange& w, std::stop_token stopp) const {
  // Fetched once and parsed twice, so all fields of the result describe the same state of the
  // queue.
  const std::string text = faehigkeitsText(w, stopp);
  const auto liste = optionsListe(text);
  const auto f = parseOptionen(text);
  DruckerInfo d;
  d.name = w.name;
  d.standard = w.standard;
  d.duplex = f.duplex;
  d.farbe = f.farbe;
  d.faecher = faecher(liste);
  d.formate = formate(liste);
  // The configuration is asked for on each call, so a change shows without building a new object.
  d.rohdruck = Rohsprache::fuer(w.name, rohdruckKonfig_ ? rohdruckKonfig_() : std::nullopt);
  return d;
}

std::vector<DruckerInfo> CupsDruck::drucker(std::stop_token stopp) {
  std::vector<DruckerInfo> aus;
  const auto schlangen = werkzeuge_.warteschlangen(stopp);
  for (const auto& w : schlangen) aus.push_back(info(w, stopp));
  // Remembered after the options have been read, so that this slow part does not use up merkfrist
  // before a job can follow.
  if (auto standard = standardIn(schlangen)) merken(std::nullopt, *standard);
  // Queues that are gone leave the cache (a new queue of the same name has a new stamp anyway).
  if (!stopp.stop_requested()) {
    // Skipped after a stop, because the listing may then be empty or cut short and would drop
    // texts that are still valid.
    std::scoped_lock l(vorrat_->lock);
    std::erase_if(vorrat_->texte, [&](const auto& eintrag) {
      return std::none_of(schlangen.begin(), schlangen.end(),
                          [&](const Warteschlange& w) { return w.name == eintrag.first; });
    });
  }
  return aus;
}

std::optional<DruckerInfo> CupsDruck::druckerNamens(const std::string& name, std::stop_token stopp) {
  const auto w = suche(name, stopp);
  if (!w) return std::nullopt;
  // A job for the same name that follows on this thread can then skip the lookup in waehle.
  merken(name, *w);
  return info(*w, stopp);
}

void CupsDruck::drucken(const std::filesystem::path& pdf, const std::optional<std::string>& drucker,
                        int kopien, std::optional<bool> duplex, std::stop_token stopp) {
  // Uses a fixed title and no further options, and drops the job id.
  drucken(pdf, drucker, kopien, duplex, "Sorvane", DruckOptionen{}, stopp);
}

std::optional<std::string> CupsDruck::drucken(const std::filesystem::path& pdf,
                                              const std::optional<std::string>& drucker,
                                              int kopien, std::optional<bool> duplex,
                                              const std::string& titel, std::stop_token stopp) {
  return drucken(pdf, drucker, kopien, duplex, titel, DruckOptionen{}, stopp);
}

std::optional<std::string> CupsDruck::drucken(const std::filesystem::path& pdf,
                                              const std::optional<std::string>& drucker,
                                              int kopien, std::optional<bool> duplex,
                                              const std::string& titel,
                                              const DruckOptionen& optionen, std::stop_token stopp) {
  const auto w = waehle(drucker, stopp);
  // The number of copies is forced into the range from 1 to 99: 0 becomes 1 and 500 becomes 99.
  std::vector<std::string> args{"-d", w.name, "-n", std::to_string(std::clamp(kopien, 1, 99))};
  // The options are read only if the job sets some, which saves a plain job a possible question to
  // the server.
  if (!optionen.leer()) {
    auto zusatz = optionsArgumente(optionen, optionsListe(faehigkeitsText(w, stopp)));
    args.insert(args.end(), zusatz.begin(), zusatz.end());
  }
  // Without a value no argument is added, and the queue's own setting applies.
  if (duplex) args.insert(args.end(), {"-o", *duplex ? "sides=two-sided-long-edge" : "sides=one-sided"});
  // "--" ends the options, so a path that begins with "-" is still taken as a file.
  args.insert(args.end(), {"-t", ersteZeichen(titel, titelZeichen), "--", pdf.string()});
  // The last point at which a stop can be reported as a plain refusal, since lp has not been
  // started yet.
  if (stopp.stop_requested()) throw GeraeteFehler::druckFehler(auftragAbgelehnt);
  // From here the job is being handed over: a stop lets lp finish for a while.
  const Prozess::Nachfrist frist(stopp, werkzeuge_.nachfrist);
  // lp gets the token of frist, not stopp itself; passing stopp would cut it off in the middle of
  // the handover.
  const auto e = werkzeuge_.laufen(werkzeuge_.lp, args, druckLimit, frist.token());
  if (e.status != 0 || e.ende != Prozess::Ende::beendet) lpFehlgeschlagen(e, auftragAbgelehnt);
  // No value here means that no id was found in the reply, not that the job failed.
  return spoolKennung(e.aus);
}

std::optional<std::string> CupsDruck::rohdrucken(const std::string& daten, const std::string& drucker,
                                                 const std::string& titel, std::stop_token stopp) {
  const auto w = waehle(drucker, stopp);
  std::filesystem::path ordner;
  try {
    // Thrown inside the try block, so a missing folder source is reported in the same way as a
    // folder that cannot be secured.
    if (!rohOrdner_) throw PrivatOrdnerFehler("kein Ordner für temporäre Dateien");
    ordner = rohOrdner_();
  } catch (const PrivatOrdnerFehler&) {
    // The reason names the folder: it goes along nested, for the log, not the server.
    std::throw_with_nested(GeraeteFehler::druckFehler(rohdateiFehlt));
  }
  // Lives until the function returns, because lp has to be able to read the file while it runs.
  // The destructor then removes it, also when an exception is thrown below.
  Rohdatei datei(ordner, daten);
  if (!datei.gut()) throw GeraeteFehler::druckFehler(rohdateiFehlt);
  if (stopp.stop_requested()) throw GeraeteFehler::druckFehler(rohdruckAbgelehnt);
  const Prozess::Nachfrist frist(stopp, werkzeuge_.nachfrist);
  const auto e = werkzeuge_.laufen(
      werkzeuge_.lp,
      {"-d", w.name, "-o", "raw", "-t", ersteZeichen(titel, titelZeichen), "--", datei.pfad().string()},
      druckLimit, frist.token());
  if (e.status != 0 || e.ende != Prozess::Ende::beendet) lpFehlgeschlagen(e, rohdruckAbgelehnt);
  return spoolKennung(e.aus);
}

}  // namespace pontivo
