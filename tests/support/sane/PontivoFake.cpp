// A SANE backend for the scan tests ("pontivofake"): scanners the `test` backend cannot play, each
// with a feeder of three sheets. SANE's dll backend loads it as libsane-pontivofake.so.1 from a
// folder in LD_LIBRARY_PATH when a dll.conf names it.
//
//   pontivofake:blatt      sheet-fed, sources "ADF Front", "ADF Back", "ADF Duplex"
//   pontivofake:schalter   "Flatbed" and "ADF", a boolean "duplex" (active only for the feeder)
//   pontivofake:modus      "Flatbed" and "Automatic Document Feeder", "adf-mode" Simplex/Duplex
//                          (active only for the feeder)
//   pontivofake:einseitig  sheet-fed, source "ADF" only: one side
//
// A two-sided feeder scan gives two pages per sheet; every page is 8-bit grey, 200 x 280 pixels at
// 200 dpi, with a black band whose height in pixels is 10 times the page's number in the batch.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Plays several small scanners behind the SANE backend calls. Init fills the static device list,
// and open builds one heap-allocated handle holding a model's options and settings, which every
// later call on that scanner casts back. Source and duplex settings decide how many pages a batch
// has; start then moves to the next page, read hands out its computed pixels until end of file,
// and cancel rewinds the batch. No image is stored: a pixel's value follows from the page number
// and the count of bytes already read.
constexpr int kBlaetter = 3;
constexpr int kBreite = 200, kHoehe = 280;

struct Modell {
  const char* id;
  const char* modell;
  // Ends in nullptr because its data() is handed out directly as a SANE string list. The first
  // entry is the source selected on open.
  std::vector<const char*> quellen;  // null-terminated below
  bool schalter;                     // boolean "duplex"
  bool modus;                        // "adf-mode"
};

const Modell kModelle[] = {
    {"blatt", "Blatt", {"ADF Front", "ADF Back", "ADF Duplex", nullptr}, false, false},
    {"schalter", "Schalter", {"Flatbed", "ADF", nullptr}, true, false},
    {"modus", "Modus", {"Flatbed", "Automatic Document Feeder", nullptr}, false, true},
    {"einseitig", "Einseitig", {"ADF", nullptr}, false, false},
};
constexpr int kAnzahl = sizeof kModelle / sizeof kModelle[0];

const SANE_String_Const kModi[] = {"Gray", nullptr};
const SANE_String_Const kAdfModi[] = {"Simplex", "Duplex", nullptr};
// A SANE word list starts with its length, so the leading 2 counts the two resolutions after it.
const SANE_Word kAufloesungen[] = {2, 100, 200};

// Indexes the descriptor array, not the option numbers a frontend sees; Geraet::optionen maps
// those numbers to these values. oEnde only gives the array its size.
enum Opt { oAnzahl, oModus, oAufloesung, oQuelle, oDuplex, oAdfModus, oEnde };

struct Geraet {
  const Modell* m = nullptr;
  SANE_Option_Descriptor d[oEnde]{};
  // Keeps the visible numbers free of gaps: "modus" has no duplex option, so its number 4 is
  // oAdfModus, although that descriptor sits at d[5].
  std::vector<Opt> optionen;  // the options this model has, by their SANE number
  std::string quelle;
  SANE_Bool duplex = SANE_FALSE;
  std::string adfModus = "Simplex";
  // Reaching the end of a page leaves this as it is; only cancel sets it back to 0, so a batch
  // spans several start calls.
  int seite = 0;       // pages started in this batch
  int gelesen = 0;     // bytes of the current page handed out
  bool laeuft = false;

  bool einzug() const { return quelle != "Flatbed"; }
  // The feeder check comes first because duplex and adfModus keep their values when the source
  // changes to "Flatbed", where they must not count.
  bool beidseitig() const {
    return einzug() && (quelle == "ADF Duplex" || duplex == SANE_TRUE || adfModus == "Duplex");
  }
  // Must run after the descriptors are filled, since it edits their cap bits, and again after each
  // change of source. For "schalter", duplex starts inactive on "Flatbed" and becomes active once
  // "ADF" is chosen.
  void aktivieren() {
    auto setze = [&](Opt o, bool an) {
      if (an) d[o].cap &= ~SANE_CAP_INACTIVE;
      else d[o].cap |= SANE_CAP_INACTIVE;
    };
    setze(oDuplex, m->schalter && einzug());
    setze(oAdfModus, m->modus && einzug());
  }
};

// One entry more than there are models, for the nullptr that ends the list.
const SANE_Device* kGeraete[kAnzahl + 1];
SANE_Device kGeraeteDaten[kAnzahl];

SANE_Option_Descriptor beschreibung(const char* name, SANE_Value_Type typ, SANE_Int groesse) {
  SANE_Option_Descriptor d{};
  d.name = name;
  d.title = name;
  d.desc = name;
  d.type = typ;
  d.unit = SANE_UNIT_NONE;
  d.size = groesse;
  d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  d.constraint_type = SANE_CONSTRAINT_NONE;
  return d;
}

SANE_Option_Descriptor textListe(const char* name, const SANE_String_Const* liste) {
  SANE_Int laengste = 0;
  // The option size must hold the longest entry with its terminating zero: "Automatic Document
  // Feeder" has 25 characters, so the size is 26.
  for (auto* s = liste; *s; ++s) laengste = std::max<SANE_Int>(laengste, std::strlen(*s) + 1);
  auto d = beschreibung(name, SANE_TYPE_STRING, laengste);
  d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
  d.constraint.string_list = liste;
  return d;
}

}  // namespace

extern "C" {

SANE_Status sane_pontivofake_init(SANE_Int* version, SANE_Auth_Callback) {
  if (version) *version = SANE_VERSION_CODE(1, 0, 0);
  for (int i = 0; i < kAnzahl; ++i) {
    kGeraeteDaten[i] = {kModelle[i].id, "Pontivo", kModelle[i].modell, "test scanner"};
    kGeraete[i] = &kGeraeteDaten[i];
  }
  kGeraete[kAnzahl] = nullptr;
  return SANE_STATUS_GOOD;
}

void sane_pontivofake_exit() {}

SANE_Status sane_pontivofake_get_devices(const SANE_Device*** liste, SANE_Bool) {
  *liste = kGeraete;
  return SANE_STATUS_GOOD;
}

// A null or empty name picks the first model, "blatt"; an unknown one gives SANE_STATUS_INVAL. The
// caller owns the handle until close deletes it.
SANE_Status sane_pontivofake_open(SANE_String_Const name, SANE_Handle* h) {
  for (const auto& m : kModelle) {
    if (name && *name && std::strcmp(name, m.id) != 0) continue;
    auto* g = new Geraet;
    g->m = &m;
    g->quelle = m.quellen[0];
    g->d[oAnzahl] = beschreibung("", SANE_TYPE_INT, sizeof(SANE_Word));
    // Drops the soft-select bit, as the option count can be read but not set.
    g->d[oAnzahl].cap = SANE_CAP_SOFT_DETECT;
    g->d[oModus] = textListe(SANE_NAME_SCAN_MODE, kModi);
    g->d[oAufloesung] = beschreibung(SANE_NAME_SCAN_RESOLUTION, SANE_TYPE_INT, sizeof(SANE_Word));
    g->d[oAufloesung].unit = SANE_UNIT_DPI;
    g->d[oAufloesung].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    g->d[oAufloesung].constraint.word_list = kAufloesungen;
    g->d[oQuelle] = textListe(SANE_NAME_SCAN_SOURCE, m.quellen.data());
    g->d[oDuplex] = beschreibung("duplex", SANE_TYPE_BOOL, sizeof(SANE_Word));
    g->d[oAdfModus] = textListe("adf-mode", kAdfModi);
    g->optionen = {oAnzahl, oModus, oAufloesung, oQuelle};
    if (m.schalter) g->optionen.push_back(oDuplex);
    if (m.modus) g->optionen.push_back(oAdfModus);
    g->aktivieren();
    *h = g;
    return SANE_STATUS_GOOD;
  }
  return SANE_STATUS_INVAL;
}

void sane_pontivofake_close(SANE_Handle h) { delete static_cast<Geraet*>(h); }

const SANE_Option_Descriptor* sane_pontivofake_get_option_descriptor(SANE_Handle h, SANE_Int n) {
  auto* g = static_cast<Geraet*>(h);
  if (n < 0 || n >= static_cast<SANE_Int>(g->optionen.size())) return nullptr;
  return &g->d[g->optionen[n]];
}

SANE_Status sane_pontivofake_control_option(SANE_Handle h, SANE_Int nummer, SANE_Action a, void* wert,
                                            SANE_Int* info) {
  auto* g = static_cast<Geraet*>(h);
  if (info) *info = 0;
  // Options are locked while a page is being read, until read reports the end of the page or
  // cancel is called.
  if (nummer < 0 || nummer >= static_cast<SANE_Int>(g->optionen.size()) || g->laeuft) return SANE_STATUS_INVAL;
  const Opt n = g->optionen[nummer];
  if (g->d[n].cap & SANE_CAP_INACTIVE) return SANE_STATUS_INVAL;
  auto* wort = static_cast<SANE_Word*>(wert);
  auto* text = static_cast<char*>(wert);
  if (a == SANE_ACTION_GET_VALUE) {
    switch (n) {
      case oAnzahl: *wort = static_cast<SANE_Word>(g->optionen.size()); break;
      case oModus: std::strcpy(text, "Gray"); break;
      case oAufloesung: *wort = 200; break;
      case oQuelle: std::strcpy(text, g->quelle.c_str()); break;
      case oDuplex: *wort = g->duplex; break;
      case oAdfModus: std::strcpy(text, g->adfModus.c_str()); break;
      case oEnde: break;
    }
    return SANE_STATUS_GOOD;
  }
  if (a != SANE_ACTION_SET_VALUE) return SANE_STATUS_UNSUPPORTED;
  // Compares whole strings, case included, so "adf" does not match "ADF".
  auto inListe = [&](const SANE_String_Const* liste) {
    for (auto* s = liste; *s; ++s)
      if (std::strcmp(*s, text) == 0) return true;
    return false;
  };
  switch (n) {
    case oModus: return inListe(kModi) ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
    // Only checks the value: pages keep their fixed size, and reading the option back gives 200.
    case oAufloesung: return *wort == 100 || *wort == 200 ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
    case oQuelle:
      if (!inListe(g->m->quellen.data())) return SANE_STATUS_INVAL;
      g->quelle = text;
      g->aktivieren();
      // The switch may have changed which options are active, so the frontend is told to fetch the
      // descriptors again.
      if (info) *info = SANE_INFO_RELOAD_OPTIONS;
      return SANE_STATUS_GOOD;
    case oDuplex: g->duplex = *wort ? SANE_TRUE : SANE_FALSE; return SANE_STATUS_GOOD;
    case oAdfModus:
      if (!inListe(kAdfModi)) return SANE_STATUS_INVAL;
      g->adfModus = text;
      return SANE_STATUS_GOOD;
    case oAnzahl:
    case oEnde: break;
  }
  return SANE_STATUS_INVAL;
}

SANE_Status sane_pontivofake_get_parameters(SANE_Handle, SANE_Parameters* p) {
  p->format = SANE_FRAME_GRAY;
  p->last_frame = SANE_TRUE;
  p->bytes_per_line = kBreite;
  p->pixels_per_line = kBreite;
  p->lines = kHoehe;
  p->depth = 8;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_pontivofake_start(SANE_Handle h) {
  auto* g = static_cast<Geraet*>(h);
  // One page for the flatbed, three for a one-sided feeder scan, six for a two-sided one. "ADF
  // Back" alone counts as one-sided.
  const int seiten = !g->einzug() ? 1 : g->beidseitig() ? 2 * kBlaetter : kBlaetter;
  // An exhausted feeder keeps answering SANE_STATUS_NO_DOCS, which ends a batch, until cancel
  // resets the page count.
  if (g->seite >= seiten) return g->einzug() ? SANE_STATUS_NO_DOCS : SANE_STATUS_INVAL;
  ++g->seite;
  g->gelesen = 0;
  g->laeuft = true;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_pontivofake_read(SANE_Handle h, SANE_Byte* puffer, SANE_Int max, SANE_Int* n) {
  auto* g = static_cast<Geraet*>(h);
  *n = 0;
  if (!g->laeuft) return SANE_STATUS_INVAL;
  const int gesamt = kBreite * kHoehe;
  // End of file comes on the call after the last bytes, with *n at 0. It also clears laeuft, so
  // another read without a new start gives SANE_STATUS_INVAL.
  if (g->gelesen >= gesamt) {
    g->laeuft = false;
    return SANE_STATUS_EOF;
  }
  // The band's size in bytes, at one byte per pixel: page 2 has 20 black rows, so its first 4000
  // of 56000 bytes are 0 and the rest 255.
  const int band = 10 * g->seite * kBreite;
  while (*n < max && g->gelesen < gesamt) {
    puffer[(*n)++] = g->gelesen < band ? 0 : 255;
    ++g->gelesen;
  }
  return SANE_STATUS_GOOD;
}

void sane_pontivofake_cancel(SANE_Handle h) {
  auto* g = static_cast<Geraet*>(h);
  g->laeuft = false;
  g->seite = 0;
}

SANE_Status sane_pontivofake_set_io_mode(SANE_Handle, SANE_Bool blockieren) {
  // Reads never wait and there is no descriptor to select on, so only blocking mode is accepted.
  return blockieren ? SANE_STATUS_GOOD : SANE_STATUS_UNSUPPORTED;
}

SANE_Status sane_pontivofake_get_select_fd(SANE_Handle, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }

}  // extern "C"
