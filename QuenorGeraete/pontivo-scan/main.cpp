// pontivo-scan: runs SANE for the scan service, one process per listing or scan, so that a
// backend that hangs or crashes takes only this process with it. Speaks the line protocol of
// README-Scannen.md on standard output; everything a backend prints goes to standard error.
#include <fcntl.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuenorKern/jobs/AllesSchreiben.h"
#include "QuenorGeraete/ScanKennung.h"
#include "QuenorGeraete/ScanProtokoll.h"
#include "QuenorKern/documents/JpegBild.h"

namespace {

using namespace pontivo;
using ScanProtokoll::Einheit;

constexpr int kQualitaet = 85;

volatile sig_atomic_t abbruch = 0;
int ereignisFd = 1;
void beiSignal(int) { abbruch = 1; }

// One event line; a service that went away ends us.
void melden(std::initializer_list<std::string_view> teile) {
  if (!allesSchreiben(ereignisFd, ScanProtokoll::zeile(teile))) ::_exit(3);
}

const char* statusName(SANE_Status s) {
  switch (s) {
    case SANE_STATUS_GOOD: return "GOOD";
    case SANE_STATUS_UNSUPPORTED: return "UNSUPPORTED";
    case SANE_STATUS_CANCELLED: return "CANCELLED";
    case SANE_STATUS_DEVICE_BUSY: return "DEVICE_BUSY";
    case SANE_STATUS_INVAL: return "INVAL";
    case SANE_STATUS_EOF: return "EOF";
    case SANE_STATUS_JAMMED: return "JAMMED";
    case SANE_STATUS_NO_DOCS: return "NO_DOCS";
    case SANE_STATUS_COVER_OPEN: return "COVER_OPEN";
    case SANE_STATUS_IO_ERROR: return "IO_ERROR";
    case SANE_STATUS_NO_MEM: return "NO_MEM";
    case SANE_STATUS_ACCESS_DENIED: return "ACCESS_DENIED";
  }
  return "UNKNOWN";
}

// Ends the process once a device was opened. A backend may cancel its reader thread while that
// thread holds the dynamic loader's lock (the SANE test backend does, now and then); sane_exit's
// dlclose and exit's library teardown would then wait for ever. Ending here releases every device
// and connection all the same.
[[noreturn]] void geraetSchliessenUndEnden(SANE_Handle h, int status) {
  sane_cancel(h);
  sane_close(h);
  ::_exit(status);
}

[[noreturn]] void scheitern(std::string_view art, std::string_view text, SANE_Handle h = nullptr) {
  melden({"fehler", art, text});
  if (h) geraetSchliessenUndEnden(h, 1);
  sane_exit();
  ::_exit(1);
}

[[noreturn]] void scheitern(SANE_Status s, SANE_Handle h = nullptr) { scheitern(statusName(s), sane_strstatus(s), h); }

// Options are looked up by name every time: setting one may reload the others.
std::optional<std::pair<SANE_Int, const SANE_Option_Descriptor*>> option(SANE_Handle h, const char* name) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return std::nullopt;
    if (d->name && std::strcmp(d->name, name) == 0) {
      if (!SANE_OPTION_IS_ACTIVE(d->cap)) return std::nullopt;
      return std::make_pair(i, d);
    }
  }
}

std::vector<std::string> texte(const SANE_Option_Descriptor* d) {
  std::vector<std::string> t;
  if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
    for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s) t.emplace_back(*s);
  }
  return t;
}

// What the unit choice needs of the scanner's options, inactive ones included: a backend often
// offers its two-sided switch only while the feeder is the source.
ScanProtokoll::OptionSatz optionSatz(SANE_Handle h) {
  ScanProtokoll::OptionSatz o;
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) break;
    if (!d->name || !SANE_OPTION_IS_SETTABLE(d->cap)) continue;
    const std::string name = d->name;
    if (name == SANE_NAME_SCAN_SOURCE) {
      if (SANE_OPTION_IS_ACTIVE(d->cap)) o.quellen = texte(d);
    } else if (name == "duplex" && d->type == SANE_TYPE_BOOL) {
      o.duplexSchalter = true;
    } else if (!o.modus && ScanProtokoll::istModusOption(name, texte(d))) {
      o.modus = name;
      o.modusWerte = texte(d);
    }
  }
  return o;
}

bool setzeText(SANE_Handle h, const char* name, const std::string& wert) {
  auto o = option(h, name);
  if (!o || !SANE_OPTION_IS_SETTABLE(o->second->cap)) return false;
  std::vector<char> puffer(std::max<std::size_t>(o->second->size, wert.size() + 1), '\0');
  std::memcpy(puffer.data(), wert.c_str(), wert.size());
  SANE_Int info = 0;
  return sane_control_option(h, o->first, SANE_ACTION_SET_VALUE, puffer.data(), &info) == SANE_STATUS_GOOD;
}

// Numeric options of one value, as int or fixed.
bool setzeZahl(SANE_Handle h, const char* name, double wert) {
  auto o = option(h, name);
  if (!o || !SANE_OPTION_IS_SETTABLE(o->second->cap) || o->second->size != sizeof(SANE_Word)) return false;
  SANE_Word w = o->second->type == SANE_TYPE_FIXED ? SANE_FIX(wert) : static_cast<SANE_Word>(std::lround(wert));
  SANE_Int info = 0;
  return sane_control_option(h, o->first, SANE_ACTION_SET_VALUE, &w, &info) == SANE_STATUS_GOOD;
}

std::optional<double> leseZahl(SANE_Handle h, const char* name) {
  auto o = option(h, name);
  if (!o || o->second->size != sizeof(SANE_Word) ||
      (o->second->type != SANE_TYPE_INT && o->second->type != SANE_TYPE_FIXED)) {
    return std::nullopt;
  }
  SANE_Word w = 0;
  if (sane_control_option(h, o->first, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return o->second->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

double zahl(const SANE_Option_Descriptor* d, SANE_Word w) {
  return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

// Sets an option to the low (false) or high (true) end of its range: the scan area.
void anDenRand(SANE_Handle h, const char* name, bool oben) {
  auto o = option(h, name);
  if (!o || o->second->constraint_type != SANE_CONSTRAINT_RANGE) return;
  const SANE_Range* r = o->second->constraint.range;
  setzeZahl(h, name, zahl(o->second, oben ? r->max : r->min));
}

std::optional<double> aufloesungWaehlen(SANE_Handle h) {
  auto o = option(h, SANE_NAME_SCAN_RESOLUTION);
  if (!o) return std::nullopt;
  const auto* d = o->second;
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    std::vector<double> liste;
    for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) liste.push_back(zahl(d, d->constraint.word_list[i]));
    return ScanProtokoll::aufloesungAusListe(liste);
  }
  if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
    const SANE_Range* r = d->constraint.range;
    return ScanProtokoll::aufloesungAusBereich(zahl(d, r->min), zahl(d, r->max), zahl(d, r->quant));
  }
  return std::nullopt;
}

struct Geraet {
  std::string id, name;
};

std::vector<Geraet> geraete() {
  const SANE_Device** liste = nullptr;
  std::vector<Geraet> g;
  if (sane_get_devices(&liste, SANE_FALSE) != SANE_STATUS_GOOD || !liste) return g;
  for (const SANE_Device** d = liste; *d; ++d) {
    Geraet e;
    e.id = (*d)->name && *(*d)->name ? (*d)->name : "scanner";
    std::string name = std::string((*d)->vendor ? (*d)->vendor : "") + " " + ((*d)->model ? (*d)->model : "");
    const auto a = name.find_first_not_of(' ');
    e.name = a == std::string::npos ? "Scanner" : name.substr(a, name.find_last_not_of(' ') - a + 1);
    g.push_back(e);
  }
  return g;
}

int liste() {
  for (const auto& g : geraete()) {
    SANE_Handle h = nullptr;
    if (sane_open(g.id.c_str(), &h) != SANE_STATUS_GOOD) {
      // Busy with a scan, or not reachable just now: listed, its units unknown.
      melden({"geraet", g.id, g.name, "?", "?", "?"});
      continue;
    }
    const auto art = ScanProtokoll::geraeteart(optionSatz(h));
    sane_close(h);
    melden({"geraet", g.id, g.name, art.einzug ? "1" : "0", art.duplex ? "1" : "0", art.flachbett ? "1" : "0"});
  }
  melden({"ende"});
  sane_exit();
  return 0;
}

// One page as 8-bit grey or RGB pixels, whatever depth and frame format the backend delivers.
std::optional<JpegBild::Pixel> seiteLesen(SANE_Handle h, const SANE_Parameters& p) {
  const bool farbe = p.format == SANE_FRAME_RGB;
  if (!farbe && p.format != SANE_FRAME_GRAY) scheitern("UNSUPPORTED", "Bildformat des Scanners nicht unterstützt", h);
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) scheitern("UNSUPPORTED", "Farbtiefe nicht unterstützt", h);
  std::string roh;
  std::vector<SANE_Byte> puffer(1 << 16);
  for (;;) {
    if (abbruch) geraetSchliessenUndEnden(h, 2);
    SANE_Int n = 0;
    const SANE_Status s = sane_read(h, puffer.data(), static_cast<SANE_Int>(puffer.size()), &n);
    if (s == SANE_STATUS_EOF) break;
    if (s != SANE_STATUS_GOOD) scheitern(s, h);
    roh.append(reinterpret_cast<const char*>(puffer.data()), static_cast<std::size_t>(n));
  }
  if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0) return std::nullopt;
  const int zeilen = static_cast<int>(roh.size() / static_cast<std::size_t>(p.bytes_per_line));
  if (zeilen <= 0) return std::nullopt;
  JpegBild::Pixel bild;
  bild.breite = p.pixels_per_line;
  bild.hoehe = zeilen;
  bild.farbraum = farbe ? JpegBild::Farbraum::farbe : JpegBild::Farbraum::grau;
  const int k = farbe ? 3 : 1;
  bild.daten.resize(static_cast<std::size_t>(bild.breite) * zeilen * k);
  auto* o = reinterpret_cast<unsigned char*>(bild.daten.data());
  for (int y = 0; y < zeilen; ++y) {
    const auto* z = reinterpret_cast<const unsigned char*>(roh.data()) + static_cast<std::size_t>(y) * p.bytes_per_line;
    for (int i = 0; i < bild.breite * k; ++i) {
      if (p.depth == 8) {
        *o++ = z[i];
      } else if (p.depth == 16) {
        std::uint16_t w;
        std::memcpy(&w, z + 2 * i, 2);  // native byte order
        *o++ = static_cast<unsigned char>(w >> 8);
      } else {
        // Line art: a set bit is black.
        *o++ = (z[i / 8] >> (7 - i % 8)) & 1 ? 0 : 255;
      }
    }
  }
  return bild;
}

struct Auftrag {
  std::string ordner;
  std::optional<std::string> geraet, quelle;
  std::optional<bool> duplex;
  bool grau = false;
};

int scannen(const Auftrag& a) {
  const auto alle = geraete();
  std::string id;
  if (a.geraet) {
    // An explicit scanner is that scanner or none: never another one.
    for (const auto& g : alle) {
      if (g.id == *a.geraet) id = g.id;
    }
    if (id.empty()) scheitern("KEIN_GERAET", "Scanner nicht gefunden");
  } else {
    if (alle.empty()) scheitern("KEIN_GERAET", "Kein Scanner gefunden");
    id = alle.front().id;
  }
  SANE_Handle h = nullptr;
  const SANE_Status offen = sane_open(id.c_str(), &h);
  if (offen != SANE_STATUS_GOOD) scheitern(offen);
  melden({"offen", id});

  const auto optionen = optionSatz(h);
  const auto wahl = ScanProtokoll::planen(optionen, a.quelle, a.duplex);
  if (const auto* f = std::get_if<ScanProtokoll::PlanFehler>(&wahl)) scheitern(f->art, f->text, h);
  const auto& plan = std::get<ScanProtokoll::Plan>(wahl);
  const auto* einheit = &plan.einheit;
  if (plan.quelle && !setzeText(h, SANE_NAME_SCAN_SOURCE, *plan.quelle)) {
    scheitern("INVAL", *einheit == Einheit::einzug ? "Einzug nicht wählbar" : "Flachbett nicht wählbar", h);
  }
  // The switch counts only when it took: a two-sided job never goes on one-sided.
  const bool beide = a.duplex.value_or(false);
  if (plan.schalter) {
    auto o = option(h, "duplex");
    SANE_Word w = *plan.schalter ? SANE_TRUE : SANE_FALSE;
    const bool gesetzt = o && SANE_OPTION_IS_SETTABLE(o->second->cap) &&
                         sane_control_option(h, o->first, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
    if (!gesetzt && beide) scheitern("KEIN_DUPLEX", "Beidseitig nicht einstellbar", h);
  }
  if (plan.modusWert && optionen.modus && !setzeText(h, optionen.modus->c_str(), *plan.modusWert) && beide) {
    scheitern("KEIN_DUPLEX", "Beidseitig nicht einstellbar", h);
  }
  melden({"einheit", ScanProtokoll::name(*einheit)});

  if (auto o = option(h, SANE_NAME_SCAN_MODE)) {
    for (const auto& m : texte(o->second)) {
      std::string k = m;
      for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const bool passt = a.grau ? (k.find("gray") != std::string::npos || k.find("grey") != std::string::npos)
                                : (k.find("color") != std::string::npos || k.find("colour") != std::string::npos);
      if (passt && setzeText(h, SANE_NAME_SCAN_MODE, m)) break;
    }
  }
  setzeZahl(h, SANE_NAME_BIT_DEPTH, 8);
  if (auto dpi = aufloesungWaehlen(h)) setzeZahl(h, SANE_NAME_SCAN_RESOLUTION, *dpi);
  anDenRand(h, SANE_NAME_SCAN_TL_X, false);
  anDenRand(h, SANE_NAME_SCAN_TL_Y, false);
  anDenRand(h, SANE_NAME_SCAN_BR_X, true);
  anDenRand(h, SANE_NAME_SCAN_BR_Y, true);
  // The backend may have rounded: the page carries the resolution it was really scanned at.
  const double dpi = leseZahl(h, SANE_NAME_SCAN_RESOLUTION).value_or(0);

  for (int n = 1;; ++n) {
    if (abbruch) scheitern("CANCELLED", "Scan abgebrochen", h);
    const SANE_Status start = sane_start(h);
    // An empty feeder after the first page ends the batch.
    if (start == SANE_STATUS_NO_DOCS && n > 1) break;
    if (start != SANE_STATUS_GOOD) scheitern(start, h);
    SANE_Parameters p{};
    const SANE_Status par = sane_get_parameters(h, &p);
    if (par != SANE_STATUS_GOOD) scheitern(par, h);
    const auto bild = seiteLesen(h, p);
    if (!bild) scheitern("IO_ERROR", "Leere Seite vom Scanner", h);
    const auto jpeg = JpegBild::kodieren(*bild, kQualitaet, dpi);
    if (!jpeg) scheitern("DATEI", "Seite nicht kodierbar", h);
    const std::string datei = "seite-" + std::to_string(n) + ".jpg";
    const auto pfad = std::filesystem::path(a.ordner) / datei;
    const auto tmp = std::filesystem::path(a.ordner) / ("." + datei + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool gut = fd >= 0 && allesSchreiben(fd, *jpeg);
    if (fd >= 0 && ::close(fd) != 0) gut = false;
    // Complete pages only: the file appears under its name when it is whole.
    if (!gut || ::rename(tmp.c_str(), pfad.c_str()) != 0) scheitern("DATEI", "Seite nicht speicherbar", h);
    melden({"seite", std::to_string(n), datei});
    if (*einheit != Einheit::einzug) break;
  }
  sane_cancel(h);
  sane_close(h);
  melden({"fertig"});
  ::_exit(0);
}

int falscheArgumente() {
  melden({"fehler", "ARGUMENTE", "Aufruf: pontivo-scan liste | scannen --ordner DIR [--geraet ID] "
                                 "[--quelle einzug|flachbett] [--duplex ja|nein] [--farbe grau|farbe]"});
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the agent, so a scanner is never left claimed by an orphan.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = beiSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  // Backends chatter on standard output at times; only our events may go there.
  ereignisFd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (ereignisFd < 0 || ::dup2(2, 1) < 0) return 70;
  // First of all: which build this is, so a service of another build never reads on.
  melden({HelferKennung::zeile, ScanKennung::eigene()});

  if (argc < 2) return falscheArgumente();
  const std::string befehl = argv[1];
  Auftrag a;
  for (int i = 2; i < argc; ++i) {
    const std::string o = argv[i];
    if (i + 1 >= argc) return falscheArgumente();
    const std::string w = argv[++i];
    if (o == "--ordner") a.ordner = w;
    else if (o == "--geraet") a.geraet = w;
    else if (o == "--quelle") a.quelle = w;
    else if (o == "--duplex" && (w == "ja" || w == "nein")) a.duplex = w == "ja";
    else if (o == "--farbe" && (w == "grau" || w == "farbe")) a.grau = w == "grau";
    else return falscheArgumente();
  }
  SANE_Int version = 0;
  const SANE_Status init = sane_init(&version, nullptr);
  if (init != SANE_STATUS_GOOD) scheitern(init);
  if (befehl == "liste") return liste();
  if (befehl == "scannen" && !a.ordner.empty()) return scannen(a);
  return falscheArgumente();
}
