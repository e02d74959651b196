/*
 * Turns the server's parsed JSON into a checked job or a long-poll answer. The job reader takes
 * the required keys first and throws at the first one that is missing or unusable, so the executor
 * can name it in its log. Optional values are then clamped, shortened or dropped instead of
 * failing the job. Small helpers fold "key missing" and "wrong type" into one empty result, which
 * both readers build on. No state is shared between calls.
 */
#include "QuenorKern/jobs/Auftrag.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pontivo {

namespace {

constexpr std::size_t kTextHoechstens = 300;

// Stricter than a job id: at most 40 bytes and no capitals, so "Rechnung" fails where "rechnung"
// passes.
bool formularGueltig(std::string_view f) {
  if (f.empty() || f.size() > 40) return false;
  return std::all_of(f.begin(), f.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Null for a missing key and for a value that is no text alike. The text is not owned by the
// caller, so the readers copy what they keep.
const std::string* textVon(const JSONWert& json, std::string_view schluessel) {
  const JSONWert* w = json.finde(schluessel);
  return w ? w->alsText() : nullptr;
}

// A non-empty text, cut to 300 user-perceived characters; anything else is absent.
std::optional<std::string> optionalerText(const JSONWert& json, std::string_view schluessel) {
  const std::string* t = textVon(json, schluessel);
  if (!t || t->empty()) return std::nullopt;
  return AuftragsText::kuerzen(*t, kTextHoechstens);
}

std::optional<bool> wahrheit(const JSONWert& json, std::string_view schluessel) {
  const JSONWert* w = json.finde(schluessel);
  return w ? w->boolWert() : std::nullopt;
}

std::optional<std::int64_t> ganz(const JSONWert& json, std::string_view schluessel) {
  const JSONWert* w = json.finde(schluessel);
  return w ? w->ganzWert() : std::nullopt;
}

// The root locale keeps the result independent of the machine's language setting; under Turkish
// rules "I" would not become "i".
std::string kleinschreiben(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string aus;
  u.toUTF8String(aus);
  return aus;
}

}  // namespace

bool gueltigeJobId(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

std::string AuftragsText::kuerzen(std::string_view text, std::size_t hoechstens) {
  // Every grapheme takes at least one byte: a short text cannot be too long.
  if (text.size() <= hoechstens) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // Without a working iterator the text comes back whole rather than lost.
  if (U_FAILURE(status) || !it || !ut) {
    if (ut) utext_close(ut);
    return std::string(text);
  }
  it->setText(ut, status);
  std::int32_t ende = 0;
  for (std::size_t n = 0; n < hoechstens; ++n) {
    const std::int32_t naechste = it->next();
    // Fewer graphemes than allowed despite more bytes: 200 two-byte letters are 400 bytes and pass
    // the size check above with a limit of 300, then the 201st step ends here and all 400 bytes
    // stay.
    if (naechste == icu::BreakIterator::DONE) {
      ende = static_cast<std::int32_t>(text.size());
      break;
    }
    ende = naechste;  // native index: a byte offset into the UTF-8 text
  }
  // The iterator reads through `ut`, so it is destroyed before `ut` is closed.
  it.reset();
  utext_close(ut);
  return std::string(text.substr(0, static_cast<std::size_t>(ende)));
}

std::optional<Auftrag::Aktion> Auftrag::aktionAus(std::string_view text) {
  if (text == "druck") return Aktion::druck;
  if (text == "scan") return Aktion::scan;
  if (text == "rohdruck") return Aktion::rohdruck;
  return std::nullopt;
}

const char* Auftrag::name(Aktion a) {
  switch (a) {
    case Aktion::druck: return "druck";
    case Aktion::scan: return "scan";
    case Aktion::rohdruck: return "rohdruck";
  }
  return "";
}

// The base class is initialised first, so the message is built from `schluessel` before the member
// moves it away.
Auftrag::Fehler::Fehler(std::string schluessel)
    : pontivo::Fehler<FehlerArt>(FehlerArt::ungueltig, "ungueltig(\"" + schluessel + "\")"),
      schluessel_(std::move(schluessel)) {}

Auftrag Auftrag::lesen(const JSONWert& json) {
  Auftrag a;
  const std::string* jobId = textVon(json, "job_id");
  if (!jobId || !gueltigeJobId(*jobId)) throw Fehler("job_id");
  a.jobId = *jobId;

  const std::string* aktion = textVon(json, "aktion");
  auto art = aktion ? aktionAus(*aktion) : std::nullopt;
  if (!art) throw Fehler("aktion");
  a.aktion = *art;

  const std::string* ziel = textVon(json, "ziel");
  if (!ziel) throw Fehler("ziel");
  a.ziel = *ziel;

  auto exp = ganz(json, "exp");
  if (!exp) throw Fehler("exp");
  a.exp = *exp;

  const std::string* formular = textVon(json, "formular");
  // A missing or non-text value falls back to "sonstiges", but a text that is present and
  // malformed, even an empty one, rejects the job.
  a.formular = formular ? *formular : "sonstiges";
  if (!formularGueltig(a.formular)) throw Fehler("formular");

  // Clamped in 64 bits before narrowing, so a huge number cannot wrap: 0 gives 1, 250 gives 99.
  if (auto k = ganz(json, "kopien")) a.kopien = static_cast<int>(std::clamp<std::int64_t>(*k, 1, 99));

  // A top-level "quelle" text decides alone, also when it is unusable.
  std::optional<std::string> quelle;
  if (const std::string* q = textVon(json, "quelle")) {
    quelle = *q;
  } else if (const JSONWert* optionen = json.finde("optionen")) {
    if (const std::string* q2 = textVon(*optionen, "quelle")) quelle = *q2;
  }
  // An unknown source is dropped without an error: top-level "auto" leaves `quelle` absent even if
  // "optionen" says "einzug".
  if (quelle && (*quelle == "einzug" || *quelle == "flachbett")) a.quelle = quelle;

  a.drucker = optionalerText(json, "drucker");
  a.scanner = optionalerText(json, "scanner");
  a.farbe = optionalerText(json, "farbe");
  a.dateiname = optionalerText(json, "dateiname");
  a.duplex = wahrheit(json, "duplex");

  // Number and text are both accepted, so 4711 and "4711" give the same key for the journal's
  // search for an order already printed.
  if (const JSONWert* nr = json.finde("auftrag_nr")) {
    std::optional<std::string> text;
    if (auto g = nr->ganzWert()) text = std::to_string(*g);
    else if (const std::string* t = nr->alsText()) text = *t;
    // A number that fails the id rule is dropped, and the job then runs without that duplicate
    // check.
    if (text && gueltigeJobId(*text)) a.auftragNr = text;
  }

  // Unlike `kopien`, a missing priority stays absent instead of taking a default; 0 becomes 1 and
  // 12 becomes 9.
  if (auto p = ganz(json, "prioritaet")) a.prioritaet = static_cast<int>(std::clamp<std::int64_t>(*p, 1, 9));
  a.gueltigBis = ganz(json, "gueltig_bis");
  a.versuch = ganz(json, "versuch");

  a.optionen.papierfach = optionalerText(json, "papierfach");
  a.optionen.format = optionalerText(json, "format");
  if (auto r = optionalerText(json, "ausrichtung"); r && (*r == "hoch" || *r == "quer"))
    a.optionen.ausrichtung = r;
  if (const std::string* s = textVon(json, "skalierung"); s && *s == "original")
    a.optionen.skalierung = *s;

  if (auto s = optionalerText(json, "sprache")) a.sprache = kleinschreiben(*s);
  // Here missing and false are the same, whereas `duplex` keeps them apart.
  a.bearbeiten = wahrheit(json, "bearbeiten").value_or(false);
  a.ocr = wahrheit(json, "ocr").value_or(false);
  a.ocrSprache = optionalerText(json, "ocr_sprache");
  return a;
}

WartenAntwort WartenAntwort::lesen(const JSONWert& json) {
  WartenAntwort w;
  if (const JSONWert* a = json.finde("auftrag"); a && a->art() != JSONWert::Art::null)
    w.auftrag = *a;

  if (const JSONWert* n = json.finde("naechster_aufruf_in")) {
    if (auto g = n->ganzWert()) {
      w.naechsterAufrufIn = static_cast<int>(std::clamp<std::int64_t>(*g, 0, 60));
    } else if (auto z = n->zahlWert(); z && !std::isnan(*z)) {
      w.naechsterAufrufIn = static_cast<int>(std::trunc(std::clamp(*z, 0.0, 60.0)));
    }
  }

  w.geraeteInfoAnfordern = wahrheit(json, "geraete_info_anfordern").value_or(false);

  // Entries that are no text are skipped one by one; the ids are not checked until `abbrechen`
  // takes them.
  if (const JSONWert* l = json.finde("abgebrochen"); l && l->alsListe())
    for (const JSONWert& e : *l->alsListe())
      if (const std::string* t = e.alsText()) w.abgebrochen.push_back(*t);

  if (const std::string* p = textVon(json, "proto")) w.proto = *p;

  if (const JSONWert* f = json.finde("features"); f && f->alsObjekt()) {
    for (const auto& [name, wert] : *f->alsObjekt()) {
      // Whole numbers are kept as they are, 0 included, and true counts as 1. A false leaves no
      // entry at all, so it looks the same as a feature never mentioned.
      if (auto g = wert.ganzWert()) w.features[name] = *g;
      else if (wert.boolWert() == std::optional<bool>(true)) w.features[name] = 1;
    }
  }
  return w;
}

}  // namespace pontivo
