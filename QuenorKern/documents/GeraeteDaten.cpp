/*
 * Converts the printer and scanner records to JSON objects and back. json() writes every field,
 * and ausJSON reads the same keys through small typed readers that report a missing key or a wrong
 * type as false. A new field therefore has to be added in both directions, or the record no longer
 * survives the round trip.
 */
#include "QuenorKern/documents/GeraeteDaten.h"

namespace pontivo {
namespace {

JSONWert textListe(const std::vector<std::string>& liste) {
  JSONWert::Liste l;
  l.reserve(liste.size());
  for (const auto& t : liste) l.emplace_back(t);
  return JSONWert(std::move(l));
}

// The pointer refers into the object and is valid only as long as that lives unchanged; null means
// the key is missing.
const JSONWert* feld(const JSONWert::Objekt& o, const char* schluessel) {
  auto it = o.find(schluessel);
  return it == o.end() ? nullptr : &it->second;
}

// The target stays untouched on failure.
bool leseText(const JSONWert::Objekt& o, const char* schluessel, std::string& ziel) {
  const JSONWert* w = feld(o, schluessel);
  if (!w || !w->alsText()) return false;
  ziel = *w->alsText();
  return true;
}

bool leseBool(const JSONWert::Objekt& o, const char* schluessel, bool& ziel) {
  const JSONWert* w = feld(o, schluessel);
  if (!w) return false;
  auto b = w->boolWert();
  if (!b) return false;
  ziel = *b;
  return true;
}

// A non-string entry fails the whole list and leaves the target partly filled; ausJSON then
// discards the record, so no half-read list gets out.
bool leseListe(const JSONWert::Objekt& o, const char* schluessel, std::vector<std::string>& ziel) {
  const JSONWert* w = feld(o, schluessel);
  if (!w || !w->alsListe()) return false;
  ziel.clear();
  for (const auto& e : *w->alsListe()) {
    if (!e.alsText()) return false;
    ziel.push_back(*e.alsText());
  }
  return true;
}

}  // namespace

JSONWert DruckerInfo::json() const {
  JSONWert::Objekt o;
  o.emplace("name", JSONWert(name));
  o.emplace("standard", JSONWert(standard));
  o.emplace("duplex", JSONWert(duplex));
  o.emplace("farbe", JSONWert(farbe));
  o.emplace("faecher", textListe(faecher));
  o.emplace("formate", textListe(formate));
  o.emplace("rohdruck", textListe(rohdruck));
  return JSONWert(std::move(o));
}

std::optional<DruckerInfo> DruckerInfo::ausJSON(const JSONWert& wert) {
  const auto* o = wert.alsObjekt();
  if (!o) return std::nullopt;
  DruckerInfo d;
  // The first reader that fails ends the chain, and the defaults of DruckerInfo never stand in for
  // a missing key. Additional keys are ignored.
  if (!leseText(*o, "name", d.name) || !leseBool(*o, "standard", d.standard) ||
      !leseBool(*o, "duplex", d.duplex) || !leseBool(*o, "farbe", d.farbe) ||
      !leseListe(*o, "faecher", d.faecher) || !leseListe(*o, "formate", d.formate) ||
      !leseListe(*o, "rohdruck", d.rohdruck))
    return std::nullopt;
  return d;
}

JSONWert ScannerInfo::json() const {
  JSONWert::Objekt o;
  o.emplace("id", JSONWert(id));
  o.emplace("name", JSONWert(name));
  o.emplace("einzug", JSONWert(einzug));
  o.emplace("duplex", JSONWert(duplex));
  o.emplace("flachbett", JSONWert(flachbett));
  return JSONWert(std::move(o));
}

std::optional<ScannerInfo> ScannerInfo::ausJSON(const JSONWert& wert) {
  const auto* o = wert.alsObjekt();
  if (!o) return std::nullopt;
  ScannerInfo s;
  // As strict as for printers: a scanner without "flachbett" is rejected, not taken as having
  // none.
  if (!leseText(*o, "id", s.id) || !leseText(*o, "name", s.name) ||
      !leseBool(*o, "einzug", s.einzug) || !leseBool(*o, "duplex", s.duplex) ||
      !leseBool(*o, "flachbett", s.flachbett))
    return std::nullopt;
  return s;
}

}  // namespace pontivo
